#include "ProcessorTestSupport.h"

#if JUCE_INTEL
 #include <xmmintrin.h>
#endif

using testsupport::setLayout;
using testsupport::setParameter;
using PI = ProcessorInternals;

namespace
{
    /** Counts the preparations, including the ones processBlock makes itself. */
    struct CountingProcessor : DrovenaAudioProcessor
    {
        void prepareToPlay (double sampleRate, int samplesPerBlock) override
        {
            ++preparations;
            DrovenaAudioProcessor::prepareToPlay (sampleRate, samplesPerBlock);
        }

        int preparations = 0;
    };

    juce::AudioBuffer<float> noiseBuffer (int numChannels, int numSamples, std::uint32_t seed)
    {
        testsupport::Noise noise (seed);
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, 0.3f * noise.next());

        return buffer;
    }

    bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }

    void process (DrovenaAudioProcessor& p, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }
}

TEST (BlockProcessing, EmptyBlockChangesNothing)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    p.prepareToPlay (48000.0, 128);
    auto block = noiseBuffer (2, 128, 1);
    process (p, block);

    const auto levels = p.getLevels();
    setParameter (p, "Input Gain", -6.0f);
    juce::AudioBuffer<float> empty (2, 0);
    process (p, empty);

    EXPECT_EQ (PI::hostBlockSize (p), 128);
    EXPECT_EQ (PI::lastInputGain (p), 1.0f);
    EXPECT_EQ (p.getLevels(), levels);
}

TEST (BlockProcessing, BypassFromHalfOnLeavesTheBlockAndEveryStateAlone)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    p.prepareToPlay (48000.0, 256);

    for (int i = 0; i < 4; ++i)
    {
        auto block = noiseBuffer (2, 256, (std::uint32_t) i);
        process (p, block);
    }

    const auto levels = p.getLevels();
    const Eigen::MatrixXf hiddenState = PI::runner1024 (p).hiddenState;
    const auto inputPower = PI::autoGainAnalyser (p).inputPower;

    // Raw values between the switch's two states reach the threshold test as they are.
    for (auto bypass : { 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        p.valueTreeState.getRawParameterValue ("Bypass")->store (bypass);
        setParameter (p, "Knob1", 0.8f);
        setParameter (p, "Input Gain", -10.0f);

        // A different length as well: a bypassed block must not re-prepare either.
        const auto original = noiseBuffer (2, 100, 42);
        auto block = original;
        process (p, block);

        EXPECT_TRUE (bitIdentical (block, original)) << bypass;
        EXPECT_EQ (PI::hostBlockSize (p), 256);
        EXPECT_FLOAT_EQ (PI::lastKnob1 (p), 0.35f);
        EXPECT_EQ (PI::lastInputGain (p), 1.0f);
        EXPECT_EQ (p.getLevels(), levels);
        EXPECT_EQ (PI::runner1024 (p).hiddenState, hiddenState);
        EXPECT_EQ (PI::autoGainAnalyser (p).inputPower, inputPower);
    }

    // The first processed block afterwards picks up both moves from where they were.
    p.valueTreeState.getRawParameterValue ("Bypass")->store (0.0f);
    auto block = noiseBuffer (2, 256, 9);
    process (p, block);

    EXPECT_FLOAT_EQ (PI::lastKnob1 (p), 0.8f);
    EXPECT_EQ (PI::inputWeightRamp (p).size(), 512u);
    EXPECT_NEAR (PI::lastInputGain (p), std::pow (10.0f, -0.5f), 1.0e-6f);
}

TEST (BlockProcessing, KnobMoveRampsTheWeightsForOneBlockAndReloadsEveryEngine)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::create5point1());
    p.prepareToPlay (48000.0, 512);

    auto block = noiseBuffer (6, 512, 3);
    process (p, block);
    EXPECT_TRUE (PI::inputWeightRamp (p).empty());

    const Eigen::MatrixXf oldInput = PI::activeInputWeights (p);
    const Eigen::MatrixXf oldHidden = PI::activeHiddenWeights (p);

    setParameter (p, "Knob1", 0.5f);
    block = noiseBuffer (6, 512, 4);
    process (p, block);

    const auto& inputRamp = PI::inputWeightRamp (p);
    const auto& hiddenRamp = PI::hiddenWeightRamp (p);
    ASSERT_EQ ((int) inputRamp.size(), PI::modelBlockSize (p));
    ASSERT_EQ ((int) hiddenRamp.size(), PI::modelBlockSize (p));
    EXPECT_EQ (inputRamp.front(), oldInput);
    EXPECT_EQ (hiddenRamp.front(), oldHidden);
    EXPECT_EQ (inputRamp.back(), PI::activeInputWeights (p));
    EXPECT_EQ (hiddenRamp.back(), PI::activeHiddenWeights (p));
    EXPECT_NE (PI::activeInputWeights (p), oldInput);
    EXPECT_FLOAT_EQ (PI::lastKnob1 (p), 0.5f);
    EXPECT_FLOAT_EQ (PI::lastKnob2 (p), 0.35f);

    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (PI::kernelBuffer (p, c).getNumSamples(), 0) << "engine " << c << " did not take its kernel";

    block = noiseBuffer (6, 512, 5);
    process (p, block);
    EXPECT_TRUE (PI::inputWeightRamp (p).empty());
    EXPECT_TRUE (PI::hiddenWeightRamp (p).empty());
}

TEST (BlockProcessing, AfterAKnobMoveTheSoundSettlesOnThatOfAnInstanceStartedThere)
{
    // The engines take the new kernel asynchronously; keep processing until the moved
    // instance sounds like one that started at the new knobs, or fail after a bound.
    DrovenaAudioProcessor moved, reference;

    for (auto* p : { &moved, &reference })
    {
        setLayout (*p, juce::AudioChannelSet::stereo());
        setParameter (*p, "AutoGain", 0.0f);
    }

    setParameter (reference, "Knob1", 0.7f);
    setParameter (reference, "Knob2", 0.1f);

    for (auto* p : { &moved, &reference })
    {
        p->prepareToPlay (48000.0, 256);
        ASSERT_TRUE (testsupport::settleKernels (*p, 2, 256));
    }

    setParameter (moved, "Knob1", 0.7f);
    setParameter (moved, "Knob2", 0.1f);

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    int matchingBlocks = 0;
    float lastDifference = 0.0f;

    for (std::uint32_t i = 0; matchingBlocks < 8; ++i)
    {
        ASSERT_LT (juce::Time::getMillisecondCounter(), deadline) << "last difference " << lastDifference;

        auto a = noiseBuffer (2, 256, 100 + i);
        auto b = a;
        process (moved, a);
        process (reference, b);

        lastDifference = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 256; ++s)
                lastDifference = std::max (lastDifference, std::abs (a.getSample (c, s) - b.getSample (c, s)));

        matchingBlocks = lastDifference < 1.0e-4f ? matchingBlocks + 1 : 0;

        if (matchingBlocks == 0)
            juce::Thread::sleep (1);
    }
}

TEST (BlockProcessing, ChangingTheBlockLengthPreparesAgain)
{
    CountingProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    p.prepareToPlay (44100.0, 512);
    ASSERT_EQ (p.preparations, 1);

    const int lengths[] = { 512, 480, 480, 512, 480, 512, 512 };
    const int expectedPreparations[] = { 1, 2, 2, 3, 4, 5, 5 };

    for (size_t i = 0; i < std::size (lengths); ++i)
    {
        auto block = noiseBuffer (2, lengths[i], (std::uint32_t) i);
        process (p, block);

        EXPECT_EQ (p.preparations, expectedPreparations[i]) << "block " << i;
        EXPECT_EQ (PI::hostBlockSize (p), lengths[i]);
        EXPECT_EQ (PI::modelBlockSize (p), (int) std::ceil (lengths[i] * 96000.0 / 44100.0));
        EXPECT_EQ (PI::truePeakMeter (p).history.getNumSamples(), lengths[i] + 12);
    }

    // An unprepared instance prepares itself on its first block.
    CountingProcessor fresh;
    setLayout (fresh, juce::AudioChannelSet::stereo());
    auto block = noiseBuffer (2, 128, 1);
    process (fresh, block);
    EXPECT_EQ (fresh.preparations, 1);
    EXPECT_EQ (PI::hostBlockSize (fresh), 128);
}

TEST (BlockProcessing, GainChangeRampsAcrossExactlyOneBlock)
{
    struct Case
    {
        const char* id;
        void (*apply) (DrovenaAudioProcessor&, juce::AudioBuffer<float>&);
    };

    const Case cases[] = { { "Input Gain", PI::applyInputGain }, { "Output Gain", PI::applyOutputGain } };

    for (const auto& c : cases)
    {
        DrovenaAudioProcessor p;
        setLayout (p, juce::AudioChannelSet::stereo());
        p.prepareToPlay (48000.0, 100);

        const int n = 100;
        juce::AudioBuffer<float> ones (2, n);
        auto fillOnes = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, n);
        };

        fillOnes();
        c.apply (p, ones);
        EXPECT_EQ (ones.getSample (0, 0), 1.0f) << c.id;
        EXPECT_EQ (ones.getSample (1, n - 1), 1.0f) << c.id;

        setParameter (p, c.id, -6.0f);
        const auto target = std::pow (10.0f, (float) (-6.0 / 20.0));
        ASSERT_NEAR (target, 0.501f, 1.0e-3f);

        fillOnes();
        c.apply (p, ones);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (ones.getSample (ch, 0), 1.0f) << c.id;
            EXPECT_NEAR (ones.getSample (ch, n / 2), 1.0f + 0.5f * (target - 1.0f), 1.0e-5f) << c.id;
            EXPECT_NEAR (ones.getSample (ch, n - 1), 1.0f + (float) (n - 1) / n * (target - 1.0f), 1.0e-5f) << c.id;

            for (int i = 1; i < n; ++i)
                ASSERT_LT (ones.getSample (ch, i), ones.getSample (ch, i - 1)) << c.id << " " << i;
        }

        fillOnes();
        c.apply (p, ones);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (ones.getSample (ch, i), target) << c.id << " " << i;
    }
}

TEST (BlockProcessing, AutoGainAtHalfCountsAsOffButTheInputIsStillMeasured)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    p.prepareToPlay (48000.0, 256);

    for (int i = 0; i < 3; ++i)
    {
        auto block = noiseBuffer (2, 256, (std::uint32_t) i);
        process (p, block);
    }

    const auto outputPower = PI::autoGainAnalyser (p).outputPower;
    const auto gains = PI::autoGainAnalyser (p).appliedGains;
    const auto inputPower = PI::autoGainAnalyser (p).inputPower;
    ASSERT_GT (gains[0], 0.0f);

    p.valueTreeState.getRawParameterValue ("AutoGain")->store (0.5f);
    auto block = noiseBuffer (2, 256, 77);
    process (p, block);

    EXPECT_EQ (PI::autoGainAnalyser (p).outputPower, outputPower);
    EXPECT_EQ (PI::autoGainAnalyser (p).appliedGains, gains);
    EXPECT_NE (PI::autoGainAnalyser (p).inputPower, inputPower);
}

TEST (BlockProcessing, RestoresTheCallersFloatingPointModesOnEveryPath)
{
   #if ! JUCE_INTEL
    GTEST_SKIP() << "reads the SSE control register";
   #else
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    p.prepareToPlay (48000.0, 64);

    const auto original = _mm_getcsr();

    struct Path
    {
        const char* name;
        float bypass;
        int length;
    };

    const Path paths[] = { { "processed", 0.0f, 64 }, { "re-prepared", 0.0f, 32 }, { "bypassed", 1.0f, 64 }, { "empty", 0.0f, 0 } };

    // Flush-to-zero and denormals-are-zero both off, then both on.
    for (auto mode : { 0, 1 })
    {
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (mode == 1);
        const auto before = _mm_getcsr();

        for (const auto& path : paths)
        {
            setParameter (p, "Bypass", path.bypass);
            auto block = noiseBuffer (2, path.length, 5);
            process (p, block);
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
    setParameter (p, "AutoGain", 0.0f);
    setParameter (p, "Mix", 0.0f);
    setParameter (p, "Input Gain", -6.0f);
    setParameter (p, "Output Gain", 12.0f);
    p.prepareToPlay (48000.0, 512);

    auto input = testsupport::bandLimitedNoise (512 * 60, 5, 0.8f);
    const auto output = testsupport::processSignal (p, input, 2, 512);

    double correlation = 0.0;
    const auto delay = testsupport::measureDelay (input, output, 1000, 512 * 20, &correlation);
    EXPECT_NEAR (delay, p.getLatencySamples(), 1.0);
    EXPECT_GT (correlation, 0.999);

    double energyIn = 0.0, energyOut = 0.0;
    for (size_t t = 512 * 20; t < output.size(); ++t)
    {
        energyIn += (double) input[t - (size_t) p.getLatencySamples()] * input[t - (size_t) p.getLatencySamples()];
        energyOut += (double) output[t] * output[t];
    }

    EXPECT_NEAR (10.0 * std::log10 (energyOut / energyIn), 6.0, 0.05);
}

TEST (BlockProcessing, DisabledBusesProcessWithoutChannels)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::disabled());
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> none (0, 256);
    process (p, none);
    process (p, none);

    EXPECT_EQ (PI::hostBlockSize (p), 256);
    EXPECT_TRUE (p.getLevels().empty());
}
