// The latency a host reads after preparing the plug-in, per sample rate and across rate changes,
// and whether it is the delay the audio really has (what a host's delay compensation relies on).

#include "HostedPlugin.h"

#include <gtest/gtest.h>

using namespace varnelle::host;

namespace
{

// Pairs a sample rate with the latency expected there, counted in samples at that rate.
struct RateLatency
{
    double sampleRate;
    int latency;
};

// gtest finds this overload by argument lookup and uses it to print a parameter. It shows only the
// rate.
void PrintTo (const RateLatency& value, std::ostream* out)
{
    *out << value.sampleRate << " Hz";
}

// ADD_FAILURE records a non-fatal failure and null is returned, because ASSERT cannot be used in a
// function that returns a value.
std::unique_ptr<juce::AudioPluginInstance> preparedInstance (double rate, int blockSize)
{
    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), rate, blockSize, error);

    if (plugin == nullptr)
        ADD_FAILURE() << error;
    else if (! prepareInstance (*plugin, juce::AudioChannelSet::stereo(), rate, blockSize))
        ADD_FAILURE() << "stereo refused";
    else
        return plugin;

    return nullptr;
}

class HostedLatency : public ::testing::TestWithParam<RateLatency>
{
};

TEST_P (HostedLatency, ReportedAfterPreparation)
{
    const auto [rate, latency] = GetParam();
    auto plugin = preparedInstance (rate, 512);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getLatencySamples(), latency);
    plugin->releaseResources();
}

// Test names come from the whole rate, such as "48000". The expected latency falls from 95 samples
// at 48 kHz to 84 at 96 kHz.
INSTANTIATE_TEST_SUITE_P (Rates, HostedLatency,
                          ::testing::Values (RateLatency{ 48000.0, 95 }, RateLatency{ 96000.0, 84 }),
                          [] (const auto& testInfo)
                          { return std::to_string ((int) testInfo.param.sampleRate); });

// One instance goes through 48, 96 and back to 48 kHz. The latency must follow each new
// preparation and return to 95 rather than keep the previous rate's value.
TEST (HostedLatencyChanges, FollowTheRateInOneInstance)
{
    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;

    for (const auto [rate, latency] : { RateLatency{ 48000.0, 95 }, RateLatency{ 96000.0, 84 },
                                        RateLatency{ 48000.0, 95 } })
    {
        ASSERT_TRUE (prepareInstance (*plugin, juce::AudioChannelSet::stereo(), rate, 256));
        EXPECT_EQ (plugin->getLatencySamples(), latency) << "at " << rate << " Hz";
    }

    plugin->releaseResources();
}

/** The delay of the plug-in's dry path, in samples and fractions of one: with "Mix" at 0 and no
    automatic gain the output is the input low-passed and delayed, so the peak of their
    cross-correlation (refined by a parabola through its neighbours) is that delay.
*/
double measureDryDelay (juce::AudioPluginInstance& plugin, double rate)
{
    const int blockSize = 512;
    // This gives about one second of audio in whole blocks. At 48000 Hz, 48000 / 512 = 93.75
    // rounds up to 94 blocks, or 48128 samples.
    const int numBlocks = (int) std::ceil (rate / blockSize);
    juce::AudioBuffer<float> input (2, numBlocks * blockSize);
    std::uint32_t state = 0x9e3779b9u;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            // A 32-bit linear congruential step whose wrap-around comes from unsigned overflow.
            // Both channels draw from one running sequence, so channel 1 carries on where channel
            // 0 stopped.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits scaled into [0, 1), centred and halved give samples in [-0.25,
            // 0.25).
            input.setSample (ch, i, (float) ((double) (state >> 8) / double (1u << 24) - 0.5) * 0.5f);
        }
    }

    const RenderScenario scenario{ "delay", rate, blockSize, juce::AudioChannelSet::stereo(), numBlocks, {}, {} };
    const auto output = renderHosted (plugin, scenario, input);

    // Past the dry/wet mixer's settling after preparation.
    const int start = (int) (0.25 * rate);
    // The delay is searched up to 1200 samples, which is 25 ms at 48 kHz and 6.25 ms at 192 kHz.
    const int maxLag = 1200;

    auto correlation = [&] (int lag)
    {
        double sum = 0.0;

        // Only channel 0 is correlated. The sum stops where i + lag leaves the buffer, so larger
        // lags add fewer terms.
        for (int i = start; i + lag < input.getNumSamples(); ++i)
            sum += (double) input.getSample (0, i) * output.getSample (0, i + lag);

        return sum;
    };

    int best = 0;
    double bestValue = correlation (0);

    for (int lag = 1; lag <= maxLag; ++lag)
    {
        const auto value = correlation (lag);

        // The comparison is strict, so among equal peaks the smallest lag wins.
        if (value > bestValue)
        {
            best = lag;
            bestValue = value;
        }
    }

    const auto before = correlation (best - 1), after = correlation (best + 1);
    const auto curvature = before - 2.0 * bestValue + after;
    // For example, with before 8, peak 10 and after 9, the curvature is -3 and the offset is 0.5 ×
    // (8 − 9) / −3 ≈ 0.167, which moves toward the larger neighbour. A curvature that is not
    // negative leaves the whole-sample lag.
    return best + (curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0);
}

class HostedDelay : public ::testing::TestWithParam<double>
{
};

TEST_P (HostedDelay, ReportedLatencyIsTheDryPathDelay)
{
    const auto rate = GetParam();
    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), rate, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    // Both are set to normalised 0 before preparation so that the output is the dry path alone.
    for (const auto* name : { "Mix", "AutoGain" })
        findParameter (*plugin, name)->setValueNotifyingHost (0.0f);

    ASSERT_TRUE (prepareInstance (*plugin, juce::AudioChannelSet::stereo(), rate, 512));
    const auto reported = plugin->getLatencySamples();
    const auto measured = measureDryDelay (*plugin, rate);
    plugin->releaseResources();

    std::cout << rate << " Hz: reported " << reported << ", measured " << measured << "\n";
    // The measured delay must be within one sample of the reported latency. Both values are
    // printed so every rate can be compared.
    EXPECT_NEAR (reported, measured, 1.0);
}

// Five rates, names built the same way as in the latency suite.
INSTANTIATE_TEST_SUITE_P (Rates, HostedDelay, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                          [] (const auto& testInfo)
                          { return std::to_string ((int) testInfo.param); });

} // namespace
