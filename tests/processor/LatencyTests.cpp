#include "ProcessorTestSupport.h"

using testsupport::setLayout;
using testsupport::setParameter;

namespace
{
    struct RateCase
    {
        double rate;
        int blockSize;
    };

    const RateCase rateCases[] = {
        { 44100.0, 512 }, { 44100.0, 64 }, { 48000.0, 512 }, { 48000.5, 512 },
        { 88200.0, 512 }, { 96000.0, 512 }, { 192000.0, 512 },
    };

    /** Delay of the processor's output against a band-limited noise input, with the dry/wet
        mix at the given percentage and the automatic gain off.
    */
    double measureChainDelay (const RateCase& c, float mix, double* correlation, int* reported)
    {
        DrovenaAudioProcessor p;
        setLayout (p, juce::AudioChannelSet::stereo());
        setParameter (p, "AutoGain", 0.0f);
        setParameter (p, "Mix", mix);
        p.prepareToPlay (c.rate, c.blockSize);
        *reported = p.getLatencySamples();

        // Long enough for the mixer's smoothing to settle and the delay to show several times over.
        const auto numSamples = c.blockSize * (int) std::ceil (0.5 * c.rate / c.blockSize);
        auto input = testsupport::bandLimitedNoise (numSamples, 1234);

        for (auto& x : input)
            x *= 0.1f;

        const auto output = testsupport::processSignal (p, input, 2, c.blockSize);
        return testsupport::measureDelay (input, output, 1200, (int) (0.2 * c.rate), correlation);
    }
}

TEST (Latency, DryPathDelayMatchesTheReportedLatencyAtEveryRate)
{
    for (const auto& c : rateCases)
    {
        double correlation = 0.0;
        int reported = 0;
        const auto delay = measureChainDelay (c, 0.0f, &correlation, &reported);

        EXPECT_NEAR (delay, reported, 1.0) << c.rate << " Hz, " << c.blockSize << "-sample blocks";
        EXPECT_GT (correlation, 0.99) << c.rate << " Hz: the Mix 0 path is more than a delay";
        std::cout << "[ measured ] " << c.rate << " Hz / " << c.blockSize << ": dry delay " << delay
                  << ", reported " << reported << ", correlation " << correlation << "\n";
    }
}

TEST (Latency, WetPathLinesUpWithTheDryPath)
{
    // The kernel's main tap sits at the dry delay, so the wet signal arrives with the dry one; the
    // recurrent cell adds a phase lag of its own, some 15 microseconds in the shipped tone.
    constexpr double toleranceSeconds = 25.0e-6;

    for (const auto& c : rateCases)
    {
        double correlation = 0.0;
        int reported = 0;
        const auto dry = measureChainDelay (c, 0.0f, &correlation, &reported);
        const auto wet = measureChainDelay (c, 100.0f, &correlation, &reported);

        EXPECT_NEAR (wet, dry, toleranceSeconds * c.rate) << c.rate << " Hz, " << c.blockSize << "-sample blocks";
        std::cout << "[ measured ] " << c.rate << " Hz / " << c.blockSize << ": wet delay " << wet << ", dry " << dry
                  << ", wet lags by " << (wet - dry) / c.rate * 1.0e6 << " us, correlation " << correlation << "\n";
    }
}

TEST (Latency, At192kHzTheDryPathIsAPureDelay)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, "AutoGain", 0.0f);
    setParameter (p, "Mix", 0.0f);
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
