/*
 * Drives the processor directly with hand-made blocks to pin down how processBlock behaves at its
 * edges. The tests cover empty and zero-channel blocks, block lengths other than the prepared one,
 * unprepared instances, knob moves, gain ramps and the caller's floating-point modes. Most tests
 * compare one instance with a twin or a reference instance fed the same input, so any difference
 * comes from the one thing the test changes.
 */
#include "ProcessorTestSupport.h"

#if JUCE_INTEL
# include <xmmintrin.h>
#endif

using testsupport::setLayout;
using testsupport::setParameter;

namespace
{
/** Counts the preparations, including the ones processBlock makes itself. */
struct CountingProcessor : DrovenaAudioProcessor
{
    // Counts the call, then forwards to the real preparation so the instance still works.
    void prepareToPlay (double sampleRate, int samplesPerBlock) override
    {
        ++preparations;
        DrovenaAudioProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    }

    int preparations = 0;
};

// Deterministic noise at 0.3 amplitude; the same seed gives the same buffer, which lets twins
// receive identical input.
juce::AudioBuffer<float> noiseBuffer (int numChannels, int numSamples, std::uint32_t seed)
{
    testsupport::Noise noise (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, 0.3f * noise.next());

    return buffer;
}

// Runs one block in place with an empty MIDI buffer.
void process (DrovenaAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
}

TEST (BlockProcessing, EmptyBlockChangesNothing)
{
    // Both instances get the same first block and the same gain change, so they are in the same
    // state before p alone gets an empty block.
    DrovenaAudioProcessor p, twin;
    testsupport::setUp ({ &p, &twin }, juce::AudioChannelSet::stereo(), {}, 48000.0, 128);

    for (auto* instance : { &p, &twin })
    {
        auto block = noiseBuffer (2, 128, 1);
        process (*instance, block);
        setParameter (*instance, Parameters::inputGain, -6.0f);
    }

    const auto levels = p.getLevels();
    juce::AudioBuffer<float> empty (2, 0);
    process (p, empty);
    // An empty block must leave the level readings as they were.
    EXPECT_EQ (p.getLevels(), levels);

    // The gain's move, like everything else, starts with the next block that has samples.
    auto block = noiseBuffer (2, 128, 2), twinBlock = block;
    process (p, block);
    process (twin, twinBlock);
    // Bit-identical output afterwards shows that the empty block advanced neither the gain ramp
    // nor any other state.
    EXPECT_TRUE (testsupport::bitIdentical (block, twinBlock));
}

TEST (BlockProcessing, KnobMoveRegeneratesTheToneOnceWithoutAStep)
{
    DrovenaAudioProcessor p;
    // The 5.1 layout has six channels, matching the channel count of 6 given to processSignal
    // below.
    setLayout (p, juce::AudioChannelSet::create5point1());
    setParameter (p, Parameters::autoGain, 0.0f);
    p.prepareToPlay (48000.0, 512);

    const auto input = testsupport::bandLimitedNoise (512 * 40, 3, 0.9f);
    // The first 20 blocks of 512 run at the default knob settings, and the remaining 20 blocks run
    // after the move.
    auto output = testsupport::processSignal (p, std::vector<float> (input.begin(), input.begin() + 512 * 20), 6, 512);

    setParameter (p, Parameters::knob1, 0.8f);
    setParameter (p, Parameters::knob2, 0.1f);
    const auto after = testsupport::processSignal (p, std::vector<float> (input.begin() + 512 * 20, input.end()), 6, 512);
    output.insert (output.end(), after.begin(), after.end());

    // The move cross-fades: no step across it is larger than the largest step of the signal
    // on either side.
    auto largestStep = [&] (size_t from, size_t to)
    {
        float largest = 0.0f;
        for (auto t = from + 1; t < to; ++t)
            largest = std::max (largest, std::abs (output[t] - output[t - 1]));
        return largest;
    };

    // The steady reference skips the first 8 blocks and the 6 blocks right after the move, where
    // the cross-fade is expected; the span across the move may exceed it by at most 5%.
    const auto steady = std::max (largestStep (512 * 8, 512 * 20), largestStep (512 * 26, 512 * 40));
    EXPECT_LE (largestStep (512 * 20, 512 * 26), steady * 1.05f);
}

TEST (BlockProcessing, AfterAKnobMoveTheSoundSettlesOnThatOfAnInstanceStartedThere)
{
    DrovenaAudioProcessor moved, reference;

    // moved starts at the default knobs and is moved only after preparing, while reference is
    // prepared with the target values from the start.
    testsupport::setUp ({ &moved }, juce::AudioChannelSet::stereo(), { { Parameters::autoGain, 0.0f } }, 48000.0, 256);
    testsupport::setUp ({ &reference }, juce::AudioChannelSet::stereo(),
                        { { Parameters::autoGain, 0.0f }, { Parameters::knob1, 0.7f }, { Parameters::knob2, 0.1f } }, 48000.0, 256);

    setParameter (moved, Parameters::knob1, 0.7f);
    setParameter (moved, Parameters::knob2, 0.1f);

    // The recurrent cell forgets its history within a few hundred milliseconds.
    float lastDifference = 1.0f;

    // 200 blocks of 256 samples at 48000 Hz is about 1.07 s; only the last block's difference is
    // kept, since it is reset on every pass.
    for (std::uint32_t i = 0; i < 200; ++i)
    {
        auto a = noiseBuffer (2, 256, 100 + i);
        auto b = a;
        process (moved, a);
        process (reference, b);

        lastDifference = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 256; ++s)
                lastDifference = std::max (lastDifference, std::abs (a.getSample (c, s) - b.getSample (c, s)));
    }

    EXPECT_LT (lastDifference, 1.0e-4f);
}

TEST (BlockProcessing, ChangingTheBlockLengthNeverPreparesAgain)
{
    CountingProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    p.prepareToPlay (44100.0, 512);
    const auto latency = p.getLatencySamples();

    // The lengths include a single sample, an empty block and 2048, four times the prepared 512;
    // none may trigger another preparation or change the reported latency.
    for (const auto length : { 512, 480, 1, 0, 300, 212, 2048, 512 })
    {
        auto block = noiseBuffer (2, length, (std::uint32_t) length);
        process (p, block);

        EXPECT_EQ (p.preparations, 1) << length;
        EXPECT_EQ (p.getLatencySamples(), latency);
    }

    // An unprepared instance does not prepare itself: it hands the audio back untouched.
    CountingProcessor fresh;
    setLayout (fresh, juce::AudioChannelSet::stereo());
    const auto original = noiseBuffer (2, 128, 1);
    auto block = original;
    process (fresh, block);
    EXPECT_EQ (fresh.preparations, 0);
    EXPECT_TRUE (testsupport::bitIdentical (block, original));
}

// The output gain's moves are held back by the latency, so that they meet the input gain's,
// which go through the chain: at the output, either starts the latency after its block.
TEST (BlockProcessing, GainMovesRampOverAFixedTimeAndMeetAtTheOutput)
{
    for (const auto* id : { Parameters::inputGain, Parameters::outputGain })
    {
        for (const int n : { 1, 100, 4096 })
        {
            SCOPED_TRACE (std::string (id) + ", blocks of " + std::to_string (n));
            DrovenaAudioProcessor p;
            setLayout (p, juce::AudioChannelSet::stereo());
            testsupport::makeDryDelayOnly (p);
            // Prepared with the block length under test, so every full block is exactly one
            // prepared block.
            p.prepareToPlay (testsupport::dryDelayOnlyRate, n);

            const auto rampLength = (int) std::lround (DrovenaAudioProcessor::moveSeconds * testsupport::dryDelayOnlyRate);
            const auto start = p.getLatencySamples();
            // Enough samples for the latency, the untouched first block, the whole ramp and three
            // more blocks of settled gain; the last block may be shorter than n.
            const auto length = start + rampLength + 3 * n;
            juce::AudioBuffer<float> gains (2, length), block (2, n);

            for (int done = 0; done < length; done += n)
            {
                // The move arrives with the block that starts at sample n; the first block keeps the gain.
                if (done == n)
                    setParameter (p, id, -6.0f);

                const auto count = std::min (n, length - done);
                // Only the last block can be shorter, and avoidReallocating keeps the existing
                // storage.
                block.setSize (2, count, false, false, true);

                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, count);

                process (p, block);

                for (int ch = 0; ch < 2; ++ch)
                    gains.copyFrom (ch, done, block, ch, 0, count);
            }

            // -6 dB as a linear gain, about 0.501.
            const auto target = std::pow (10.0f, (float) (-6.0 / 20.0));

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto* g = gains.getReadPointer (ch);

                // The first block's n samples reach the output one latency later and must be at
                // unity; with n = 100, for example, that is samples start to start + 99.
                for (int i = start; i < n + start; ++i)
                    ASSERT_EQ (g[i], 1.0f) << "before the move reaches sample " << i;

                // Equal steps of decibels.
                for (int k = 0; k < rampLength; ++k)
                    ASSERT_NEAR (g[n + start + k], std::pow (target, (float) (k + 1) / (float) rampLength), 1.0e-5f) << k;

                for (int i = n + start + rampLength; i < length; ++i)
                    ASSERT_EQ (g[i], target) << i;
            }
        }
    }
}

TEST (BlockProcessing, AutoGainAtHalfCountsAsOff)
{
    DrovenaAudioProcessor half, off;

    testsupport::setUp ({ &half, &off }, juce::AudioChannelSet::stereo(), { { Parameters::knob1, 0.8f }, { Parameters::autoGain, 0.0f } });

    // Writes 0.5 straight into the parameter's stored value, while off stays at 0, so the two
    // instances differ only in that value.
    half.valueTreeState.getRawParameterValue (Parameters::autoGain)->store (0.5f);

    const auto input = testsupport::bandLimitedNoise (256 * 40, 8, 0.8f);
    half.prepareToPlay (48000.0, 256);
    off.prepareToPlay (48000.0, 256);
    // Sample-for-sample equal output means 0.5 is treated like 0.
    EXPECT_EQ (testsupport::processSignal (half, input, 2, 256), testsupport::processSignal (off, input, 2, 256));
}

TEST (BlockProcessing, RestoresTheCallersFloatingPointModesOnEveryPath)
{
#if ! JUCE_INTEL
    GTEST_SKIP() << "reads the SSE control register";
#else
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    p.prepareToPlay (48000.0, 64);

    // The register as the test found it, written back at the end so later tests run with the same
    // modes.
    const auto original = _mm_getcsr();

    struct Path
    {
        const char* name;
        float bypass;
        int length;
    };

    // Each path gets its own block: normal processing, a block half the prepared 64, bypass on,
    // and an empty block.
    const Path paths[] = { { "processed", 0.0f, 64 }, { "re-prepared", 0.0f, 32 }, { "bypassed", 1.0f, 64 }, { "empty", 0.0f, 0 } };

    // Flush-to-zero and denormals-are-zero both off, then both on.
    for (auto mode : { 0, 1 })
    {
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (mode == 1);
        const auto before = _mm_getcsr();

        for (const auto& path : paths)
        {
            setParameter (p, Parameters::bypass, path.bypass);
            auto block = noiseBuffer (2, path.length, 5);
            process (p, block);
            // Every path must leave the control register exactly as the caller set it, in both
            // modes.
            EXPECT_EQ (_mm_getcsr(), before) << path.name << ", mode " << mode;
        }
    }

    _mm_setcsr (original);
#endif
}

TEST (BlockProcessing, MixZeroPassesTheGainedInputDelayed)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, Parameters::autoGain, 0.0f);
    setParameter (p, Parameters::mix, 0.0f);
    setParameter (p, Parameters::inputGain, -6.0f);
    // -6 dB in and +12 dB out give +6 dB overall at mix 0.
    setParameter (p, Parameters::outputGain, 12.0f);
    p.prepareToPlay (48000.0, 512);

    auto input = testsupport::bandLimitedNoise (512 * 60, 5, 0.8f);
    const auto output = testsupport::processSignal (p, input, 2, 512);

    double correlation = 0.0;
    const auto delay = testsupport::measureDelay (input, output, 1000, 512 * 20, &correlation);
    // The dry path must be delayed by exactly the reported latency and keep its shape.
    EXPECT_NEAR (delay, p.getLatencySamples(), 0.05);
    EXPECT_GT (correlation, 0.999);

    double energyIn = 0.0, energyOut = 0.0;
    // Energy is summed from block 20 on, pairing each output sample with the input sample one
    // latency earlier.
    for (size_t t = 512 * 20; t < output.size(); ++t)
    {
        energyIn += (double) input[t - (size_t) p.getLatencySamples()] * input[t - (size_t) p.getLatencySamples()];
        energyOut += (double) output[t] * output[t];
    }

    // 10·log10 of the energy ratio is the overall gain in dB, which must be 6 within 0.05.
    EXPECT_NEAR (10.0 * std::log10 (energyOut / energyIn), 6.0, 0.05);
}

TEST (BlockProcessing, DisabledBusesProcessWithoutChannels)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::disabled());
    p.prepareToPlay (48000.0, 256);

    // A buffer with no channels at all, as the disabled layout delivers.
    juce::AudioBuffer<float> none (0, 256);
    process (p, none);
    process (p, none);

    EXPECT_GT (p.getLatencySamples(), 0) << "the chain was prepared";
    // With no channels there are no levels to report.
    EXPECT_TRUE (p.getLevels().empty());
}
