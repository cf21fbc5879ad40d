// The bundle driven with the block lengths real hosts use: a shorter block now and then must not
// change the sound, and the latency a host reads must not depend on the block length it prepared
// for. The processor's own tests cover every rate and pattern; these check that the VST3 wrapper
// passes the blocks through as they come.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

using namespace varnelle::host;

namespace
{

// Returns null after a non-fatal failure rather than asserting, since ASSERT_* cannot return a
// value here; each caller must check the result with ASSERT_NE before using it.
std::unique_ptr<juce::AudioPluginInstance> preparedPlugin (double rate, int maxBlockLength)
{
    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), rate, maxBlockLength, error);

    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return nullptr;
    }

    // AutoGain goes to normalised 0 before prepareInstance, so the reference render and every
    // patterned render start from the same setting.
    findParameter (*plugin, "AutoGain")->setValueNotifyingHost (0.0f);

    if (! prepareInstance (*plugin, juce::AudioChannelSet::stereo(), rate, maxBlockLength))
    {
        ADD_FAILURE() << "stereo refused";
        return nullptr;
    }

    return plugin;
}

// Calls lengths with the running block index (0, 1, 2, …) and feeds the input through in blocks of
// those lengths; the same output buffer is filled whatever the pattern, so renders can be compared
// sample for sample.
juce::AudioBuffer<float> renderInBlocks (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                         const std::function<int (int)>& lengths)
{
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    // Sized for 512 samples, the longest length any pattern here returns and the maximum block
    // length the plug-in is prepared for.
    juce::AudioBuffer<float> block (input.getNumChannels(), 512);

    for (int index = 0, start = 0; start < input.getNumSamples(); ++index)
    {
        // The last block is clipped to what is left: one second at 44100 Hz in blocks of 512 gives
        // 86 full blocks (44032 samples) and a final block of 68.
        const auto length = std::min (lengths (index), input.getNumSamples() - start);
        processStretch (plugin, input, output, block, start, length);
        start += length;
    }

    return output;
}

} // namespace

TEST (HostedBlockPattern, ShorterBlocksSoundLikeEqualBlocks)
{
    constexpr double rate = 44100.0;
    // One second of stereo, because the sample count is the rate.
    const auto input = makeTestSignal (2, (int) rate, rate);

    auto reference = preparedPlugin (rate, 512);
    ASSERT_NE (reference, nullptr);
    const auto expected = renderInBlocks (*reference, input, [] (int)
                                          { return 512; });
    reference->releaseResources();

    struct Pattern
    {
        const char* name;
        std::function<int (int)> lengths;
    };

    // Second pattern: within every 17 blocks, indices 0 to 14 are 512, 15 is 300 and 16 is 212, so
    // each cycle covers 16 × 512 = 8192 samples and the next cycle starts on a reference block
    // boundary again.
    const Pattern patterns[] = {
        { "alternating 512/480", [] (int i)
          { return i % 2 == 0 ? 512 : 480; } },
        { "one block in 16 split 300+212", [] (int i)
          { return i % 17 < 15 ? 512 : (i % 17 == 15 ? 300 : 212); } },
    };

    for (const auto& pattern : patterns)
    {
        // A fresh instance per pattern, so nothing left over from the previous render can hide or
        // cause a difference.
        auto plugin = preparedPlugin (rate, 512);
        ASSERT_NE (plugin, nullptr);
        const auto output = renderInBlocks (*plugin, input, pattern.lengths);
        plugin->releaseResources();

        // Largest absolute sample difference over both channels, held to 1e-4.
        float worst = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (output.getSample (ch, i) - expected.getSample (ch, i)));

        EXPECT_LE (worst, 1.0e-4f) << pattern.name;
        std::cout << pattern.name << ": largest difference from equal blocks " << worst << "\n";
    }
}

class HostedLatencyPerBlockLength : public ::testing::TestWithParam<double>
{
};

TEST_P (HostedLatencyPerBlockLength, IsTheSameForShortAndLongBlocks)
{
    const auto rate = GetParam();
    // The same rate prepared for 64-sample and 512-sample blocks, so only the block length differs
    // between the two instances.
    auto shortBlocks = preparedPlugin (rate, 64);
    auto longBlocks = preparedPlugin (rate, 512);
    ASSERT_NE (shortBlocks, nullptr);
    ASSERT_NE (longBlocks, nullptr);

    EXPECT_EQ (shortBlocks->getLatencySamples(), longBlocks->getLatencySamples());
    // Without this, two instances both reporting zero would pass the equality check.
    EXPECT_GT (longBlocks->getLatencySamples(), 0);
    std::cout << rate << " Hz: latency " << shortBlocks->getLatencySamples() << " for 64-sample blocks, "
              << longBlocks->getLatencySamples() << " for 512\n";
}

// Names each instance after the rate as a whole number, e.g. 44100.0 becomes "44100", since
// GoogleTest parameter names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Rates, HostedLatencyPerBlockLength, ::testing::Values (44100.0, 48000.0),
                          [] (const auto& testInfo)
                          { return std::to_string ((int) testInfo.param); });
