/*
 * Checks the processor's timing. The delay measured on its dry path must equal the latency it
 * reports and must not change with block length. The wet path must line up with the dry one, a
 * half mix must average dry and wet without cancelling, and the reported tail must cover the
 * output's ring-out. Each case builds a fresh processor and sets its layout and parameters before
 * prepareToPlay. It then feeds noise through the testsupport helpers and compares the output with
 * the input. Rates beyond the tested edges must pass audio through unchanged with zero latency.
 */
#include "ProcessorTestSupport.h"

#include <chrono>
#include <complex>

using testsupport::setLayout;
using testsupport::setParameter;

namespace
{
// Layout and parameters are set before prepareToPlay, the order every test here follows; AutoGain
// is off in every instance built here, and the tests pass mix as 0, 50 or 100.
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
    // At 48 kHz the input is 19200 samples and the first 4800 are skipped; the correlation
    // argument is capped at 8192, which only bites above 81920 Hz, e.g. 192 kHz gives a skip of
    // 19200 but passes 8192.
    const auto skip = (int) (0.1 * rate);
    const auto numSamples = (int) (0.4 * rate);
    const auto noise = testsupport::bandLimitedNoise (numSamples, 1234);
    juce::AudioBuffer<float> input (2, numSamples);

    // Both channels carry the same scaled noise, while the delay is read from output channel 0
    // alone.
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

// Runs once per rate at 64- and 512-sample blocks: the measured delay must sit within 0.05 samples
// of the reported latency, and the reported value must match across the two block lengths.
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

// The rate is cast to int for the test name, so 44100.0 becomes 44100 with no decimal point.
INSTANTIATE_TEST_SUITE_P (Rates, DryPathDelay, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                          [] (const auto& testInfo)
                          { return std::to_string ((int) testInfo.param); });

TEST (Latency, WetPathLinesUpWithTheDryPath)
{
    // The tone's own lag (its low-pass and shelves) is matched by a dry delay of whole internal
    // samples: within a quarter of a host sample where the host rate is a half or a quarter of
    // the internal one; at the internal rate itself a sample is 5 microseconds.
    struct RateCase
    {
        double rate;
        int blockLength;
        double toleranceSamples;
    };

    // The 48000.5 case exercises a non-integer rate; 192 kHz alone is allowed a whole sample
    // rather than a quarter.
    for (const auto& c : { RateCase{ 44100.0, 512, 0.25 }, RateCase{ 44100.0, 64, 0.25 }, RateCase{ 48000.0, 512, 0.25 },
                           RateCase{ 48000.5, 512, 0.25 }, RateCase{ 88200.0, 512, 0.25 }, RateCase{ 96000.0, 512, 0.25 },
                           RateCase{ 192000.0, 512, 1.0 } })
    {
        // Two separate processors, dry at mix 0 and wet at mix 100, are measured alike, so only
        // the mix differs between them.
        const auto dry = measureChainDelay (*preparedProcessor (c.rate, c.blockLength, 0.0f), c.rate, c.blockLength);
        const auto wet = measureChainDelay (*preparedProcessor (c.rate, c.blockLength, 100.0f), c.rate, c.blockLength);

        EXPECT_NEAR (wet, dry, c.toleranceSamples) << c.rate << " Hz, " << c.blockLength << "-sample blocks";
        std::cout << "[ measured ] " << c.rate << " Hz / " << c.blockLength << ": wet delay " << wet << ", dry " << dry
                  << ", wet lags by " << wet - dry << " samples\n";
    }
}

TEST (Latency, HalfMixNeitherCombsNorBendsAcrossTheAudibleBand)
{
    // Transfer functions at -40 dBFS, where the tone is all but linear: a half mix is the mean
    // of the dry and the wet response, and where the two meet out of phase it would dip below
    // the louder half of them.
    constexpr int segment = 4096;
    // The signal is 26 segments long: segment 0 is left out so start-up does not count, and the
    // spare last segment leaves room to read output at t + latency, which stays in bounds as long
    // as the latency is at most 4096 samples.
    constexpr int segments = 24;

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto numSamples = segment * (segments + 2);
        testsupport::Noise noise (321);
        std::vector<float> input ((size_t) numSamples);
        for (auto& x : input)
            x = 0.017f * noise.next(); // -40 dBFS RMS

        std::vector<std::vector<std::complex<double>>> responses;

        // Order matters: responses[0] is dry, [1] wet and [2] the half mix, as read below.
        for (const auto mix : { 0.0f, 100.0f, 50.0f })
        {
            auto p = preparedProcessor (rate, 512, mix);
            const auto output = testsupport::processSignal (*p, input, 2, 512);
            const auto latency = p->getLatencySamples();
            // cross accumulates Y times conj X and power accumulates |X|^2 over the 24
            // Hann-windowed segments; their ratio per bin is the averaged transfer function, with
            // the reported latency already removed by the output offset.
            std::vector<std::complex<double>> cross (segment / 2, 0.0), power (segment / 2, 0.0);

            for (int s = 1; s <= segments; ++s)
            {
                std::vector<std::complex<double>> x (segment), y (segment);
                for (int i = 0; i < segment; ++i)
                {
                    const auto window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / segment);
                    const auto t = s * segment + i;
                    x[(size_t) i] = window * input[(size_t) t];
                    y[(size_t) i] = window * output[(size_t) (t + latency)];
                }

                testsupport::fft (x);
                testsupport::fft (y);

                for (int k = 0; k < segment / 2; ++k)
                {
                    cross[(size_t) k] += y[(size_t) k] * std::conj (x[(size_t) k]);
                    power[(size_t) k] += std::norm (x[(size_t) k]);
                }
            }

            for (int k = 0; k < segment / 2; ++k)
                cross[(size_t) k] /= power[(size_t) k];

            responses.push_back (cross);
        }

        double worstDeviation = 0.0, worstMargin = 1.0e9;

        // Bins run from k = 1; at 48 kHz a bin is 11.72 Hz wide, so the audible band covers k = 2
        // (23.4 Hz) through k = 1706 (19992 Hz).
        for (int k = 1; k < segment / 2; ++k)
        {
            const auto frequency = k * rate / segment;
            if (frequency < 20.0 || frequency > 20000.0)
                continue;

            const auto dry = responses[0][(size_t) k], wet = responses[1][(size_t) k], half = responses[2][(size_t) k];
            const auto expected = 0.5 * dry + 0.5 * wet;
            // louder is half of the larger magnitude, the level one branch alone would give at a
            // half mix; a margin below zero means dry and wet partly cancel.
            const auto louder = 0.5 * std::max (std::abs (dry), std::abs (wet));
            worstDeviation = std::max (worstDeviation, std::abs (20.0 * std::log10 (std::abs (half) / std::abs (expected))));
            worstMargin = std::min (worstMargin, 20.0 * std::log10 (std::abs (half) / louder));
        }

        EXPECT_LE (worstDeviation, 0.2) << rate << " Hz";
        EXPECT_GE (worstMargin, -0.2) << rate << " Hz";
        std::cout << "[ measured ] " << rate << " Hz: half mix off the mean of dry and wet by up to " << worstDeviation
                  << " dB; least margin over the louder half " << worstMargin << " dB\n";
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

    // Checking starts after 100 blocks (25600 samples), past any settling, and compares each
    // sample with the input delayed by exactly the reported latency, within 1e-5.
    for (size_t t = 256 * 100; t < output.size(); ++t)
        ASSERT_NEAR (output[t], input[t - (size_t) latency], 1.0e-5f) << t;
}

TEST (Latency, PreparationAtTheEdgesOfTheRateRangeTakesUnderASecondAndProcesses)
{
    for (auto rate : { 8000.0, 22050.0, 768000.0 })
    {
        DrovenaAudioProcessor p;
        setLayout (p, juce::AudioChannelSet::stereo());

        // Only prepareToPlay is timed, on a steady clock, at 8000, 22050 and 768000 Hz.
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

        // ASSERT stops at the first non-finite sample rather than flooding the log.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (c, i))) << rate << " Hz, sample " << i;
    }
}

TEST (Latency, OutsideTheRateRangeAudioPassesUnchangedWithNoLatency)
{
    // Both rates lie beyond the edge rates tested above, one below 8000 Hz and one above 768000
    // Hz.
    for (auto rate : { 1234.5678, 1234567.8 })
    {
        DrovenaAudioProcessor p;
        setLayout (p, juce::AudioChannelSet::stereo());
        p.prepareToPlay (rate, 512);

        EXPECT_EQ (p.getLatencySamples(), 0) << rate << " Hz";

        const auto input = testsupport::whiteNoise (2, 512 * 8, 4, 0.5f);
        // Blocks alternate between 512 and 300 samples, and the output must equal the input bit
        // for bit, with a maximum difference of exactly 0.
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
    // Knob pairs: a middle setting and the two opposite corners, each tried at full and at half
    // mix.
    const std::pair<float, float> tones[] = { { 0.35f, 0.35f }, { 1.0f, 0.0f }, { 0.0f, 1.0f } };

    for (const auto rate : { 8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0, 768000.0 })
    {
        double longest = 0.0;
        int latency = 0;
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

                // At 48 kHz the noise fills 9600 samples and 4800 silent samples follow for the
                // ring-out.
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

                // Ring time is counted past the end of the noise and the latency: at 48 kHz with
                // last = 10000 and latency 100, (10001 - 9600 - 100) / 48000 is about 6.3 ms.
                longest = std::max (longest, (last + 1 - loud - p.getLatencySamples()) / rate);
                // reported and latency are overwritten on each pass, so the printout and checks
                // use the last instance, the bright corner at half mix.
                reported = p.getTailLengthSeconds();
                latency = p.getLatencySamples();
            }
        }

        std::cout << "[ measured ] " << rate << " Hz, latency " << latency << ": output above -90 dBFS for " << longest * 1000.0 << " ms beyond the latency, tail reported "
                  << reported * 1000.0 << " ms\n";
        EXPECT_GE (reported, longest) << rate << " Hz";
        // The reported tail must cover the longest ring across all six settings, yet be no more
        // than 2.5 times it.
        EXPECT_LE (reported, 2.5 * longest) << rate << " Hz: far longer than the output rings";
    }
}
