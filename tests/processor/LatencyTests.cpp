#include "ProcessorTestSupport.h"

#include <chrono>

using testsupport::setLayout;
using testsupport::setParameter;

namespace
{
std::unique_ptr<DrovenaAudioProcessor> preparedProcessor (double rate, int maxBlockLength, float mix)
{
    auto p = std::make_unique<DrovenaAudioProcessor>();
    setLayout (*p, juce::AudioChannelSet::stereo());
    setParameter (*p, Parameters::autoGain, 0.0f);
    setParameter (*p, Parameters::mix, mix);
    p->prepareToPlay (rate, maxBlockLength);
    return p;
}

/** Delay of the processor's output against band-limited noise, in blocks of the prepared
        length, measured past the first 0.1 s.
    */
double measureChainDelay (DrovenaAudioProcessor& p, double rate, int blockLength)
{
    const auto skip = (int) (0.1 * rate);
    const auto numSamples = (int) (0.4 * rate);
    const auto noise = testsupport::bandLimitedNoise (numSamples, 1234);
    juce::AudioBuffer<float> input (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            input.setSample (c, i, 0.1f * noise[(size_t) i]);

    const auto output = testsupport::processInBlocks (p, input, [blockLength] (int)
                                                      { return blockLength; });
    return testsupport::correlationDelay (noise, testsupport::channel (output, 0), std::min (8192, skip), skip);
}

class DryPathDelay : public ::testing::TestWithParam<double>
{
};
}

TEST_P (DryPathDelay, EqualsTheReportedLatencyWhateverTheBlockLength)
{
    const auto rate = GetParam();
    std::vector<int> reportedLatencies;

    for (auto blockLength : { 64, 512 })
    {
        auto p = preparedProcessor (rate, blockLength, 0.0f);
        const auto reported = p->getLatencySamples();
        const auto delay = measureChainDelay (*p, rate, blockLength);
        reportedLatencies.push_back (reported);

        EXPECT_NEAR (delay, reported, 0.05) << blockLength << "-sample blocks";
        std::cout << "[ measured ] " << rate << " Hz / " << blockLength << ": dry delay " << delay << ", reported "
                  << reported << ", error " << delay - reported << "\n";
    }

    EXPECT_EQ (reportedLatencies[0], reportedLatencies[1]) << "the latency depends on the block length";
}

INSTANTIATE_TEST_SUITE_P (Rates, DryPathDelay, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                          [] (const auto& testInfo)
                          { return std::to_string ((int) testInfo.param); });

TEST (Latency, WetPathLinesUpWithTheDryPath)
{
    // The kernel's main tap sits at the dry delay, so the wet signal arrives with the dry one; the
    // recurrent cell adds a phase lag of its own, some 15 microseconds in the shipped tone.
    constexpr double toleranceSeconds = 25.0e-6;

    struct RateCase
    {
        double rate;
        int blockLength;
    };

    for (const auto& c : { RateCase{ 44100.0, 512 }, RateCase{ 44100.0, 64 }, RateCase{ 48000.0, 512 },
                           RateCase{ 48000.5, 512 }, RateCase{ 88200.0, 512 }, RateCase{ 96000.0, 512 },
                           RateCase{ 192000.0, 512 } })
    {
        const auto dry = measureChainDelay (*preparedProcessor (c.rate, c.blockLength, 0.0f), c.rate, c.blockLength);
        const auto wet = measureChainDelay (*preparedProcessor (c.rate, c.blockLength, 100.0f), c.rate, c.blockLength);

        EXPECT_NEAR (wet, dry, toleranceSeconds * c.rate) << c.rate << " Hz, " << c.blockLength << "-sample blocks";
        std::cout << "[ measured ] " << c.rate << " Hz / " << c.blockLength << ": wet delay " << wet << ", dry " << dry
                  << ", wet lags by " << (wet - dry) / c.rate * 1.0e6 << " us\n";
    }
}

TEST (Latency, At192kHzTheDryPathIsAPureDelay)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, Parameters::autoGain, 0.0f);
    setParameter (p, Parameters::mix, 0.0f);
    p.prepareToPlay (192000.0, 256);
    const auto latency = p.getLatencySamples();

    // White noise: any low-pass on the way would change it far beyond the tolerance.
    testsupport::Noise noise (99);
    std::vector<float> input (256 * 200);
    for (auto& x : input)
        x = 0.5f * noise.next();

    const auto output = testsupport::processSignal (p, input, 2, 256);

    for (size_t t = 256 * 100; t < output.size(); ++t)
        ASSERT_NEAR (output[t], input[t - (size_t) latency], 1.0e-5f) << t;
}

TEST (Latency, PreparationAtTheEdgesOfTheRateRangeTakesUnderASecondAndProcesses)
{
    for (auto rate : { 8000.0, 22050.0, 768000.0 })
    {
        DrovenaAudioProcessor p;
        setLayout (p, juce::AudioChannelSet::stereo());

        const auto started = std::chrono::steady_clock::now();
        p.prepareToPlay (rate, 512);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

        EXPECT_LT (seconds, 1.0) << rate << " Hz";
        std::cout << "[ measured ] preparation at " << rate << " Hz: " << seconds << " s, latency "
                  << p.getLatencySamples() << "\n";

        // Inside the range the chain runs, so its delay shows.
        EXPECT_GT (p.getLatencySamples(), 0) << rate << " Hz";

        const auto input = testsupport::whiteNoise (2, 512 * 8, 3, 0.5f);
        const auto output = testsupport::processInBlocks (p, input, [] (int)
                                                          { return 512; });

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (c, i))) << rate << " Hz, sample " << i;
    }
}

TEST (Latency, OutsideTheRateRangeAudioPassesUnchangedWithNoLatency)
{
    for (auto rate : { 1234.5678, 1234567.8 })
    {
        DrovenaAudioProcessor p;
        setLayout (p, juce::AudioChannelSet::stereo());
        p.prepareToPlay (rate, 512);

        EXPECT_EQ (p.getLatencySamples(), 0) << rate << " Hz";

        const auto input = testsupport::whiteNoise (2, 512 * 8, 4, 0.5f);
        const auto output = testsupport::processInBlocks (p, input, [] (int i)
                                                          { return i % 2 == 0 ? 512 : 300; });

        EXPECT_EQ (testsupport::maxDifference (input, output), 0.0f) << rate << " Hz";
    }
}

// A host cuts a render's end after the latency and the reported tail: the output must be below
// -90 dBFS by then, after loud noise at every supported rate, at the dark and bright corners
// and with the dry signal mixed in.
TEST (Tail, ReportedTailCoversWhatTheOutputRingsOnFor)
{
    const std::pair<float, float> tones[] = { { 0.35f, 0.35f }, { 1.0f, 0.0f }, { 0.0f, 1.0f } };

    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0, 768000.0 })
    {
        double longest = 0.0;
        double reported = 0.0;

        for (const auto& [knob1, knob2] : tones)
        {
            for (const auto mix : { 100.0f, 50.0f })
            {
                DrovenaAudioProcessor p;
                setLayout (p, juce::AudioChannelSet::stereo());
                setParameter (p, Parameters::knob1, knob1);
                setParameter (p, Parameters::knob2, knob2);
                setParameter (p, Parameters::mix, mix);
                p.prepareToPlay (rate, 512);

                const auto loud = (int) (0.2 * rate);
                const auto numSamples = loud + (int) (0.1 * rate);
                auto input = testsupport::whiteNoise (2, numSamples, 5, 0.9f);

                for (int c = 0; c < 2; ++c)
                    input.clear (c, loud, numSamples - loud);

                const auto output = testsupport::processInBlocks (p, input, [] (int)
                                                                  { return 512; });
                int last = 0;

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < numSamples; ++i)
                        if (std::abs (output.getSample (c, i)) > 3.16e-5f)
                            last = std::max (last, i);

                longest = std::max (longest, (last + 1 - loud - p.getLatencySamples()) / rate);
                reported = p.getTailLengthSeconds();
            }
        }

        std::cout << "[ measured ] " << rate << " Hz: output above -90 dBFS for " << longest * 1000.0 << " ms beyond the latency, tail reported "
                  << reported * 1000.0 << " ms\n";
        EXPECT_GE (reported, longest) << rate << " Hz";
        EXPECT_LE (reported, 2.5 * longest) << rate << " Hz: far longer than the output rings";
    }
}
