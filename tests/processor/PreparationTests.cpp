/*
 * Tests what prepareToPlay does. The tests cover which tone-engine variant a host rate selects and
 * the kernel it brings, and when the host is told of a latency change. They also check that gains
 * start at their targets without ramping, that level readings reset only when the channel count
 * changes, that the inactive variant keeps its state across a switch, and that a zero maximum
 * block size still processes correctly.
 */
#include "ProcessorTestSupport.h"

using testsupport::setLayout;
using testsupport::setParameter;

namespace
{
// Counts only change notifications that flag a latency change; parameter changes are ignored.
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyNotifications;
    }

    int latencyNotifications = 0;
};
}

TEST (Preparation, ChoosesTheVariantByHostRate)
{
    struct Case
    {
        double rate;
        double modelRate;
        int kernelLength, dryDelay;
    };

    // The dry delay is the wet path's own lag, as each document declares it: the convolution adds none.
    const Case cases[] = {
        { 8000.0, 96000.0, 1024, 1 },
        { 44100.0, 96000.0, 1024, 1 },
        { 48000.0, 96000.0, 1024, 1 },
        { 48000.5, 192000.0, 2048, 3 },
        { 88200.0, 192000.0, 2048, 3 },
        { 96000.0, 192000.0, 2048, 3 },
        { 192000.0, 192000.0, 2048, 3 },
        { 384000.0, 192000.0, 2048, 3 },
    };

    // One instance is re-prepared for every case, so the table also checks switching back and
    // forth between variants.
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());

    for (const auto& c : cases)
    {
        // Rates up to 48000 pick the 96 kHz, 1024-tap model; anything above, even 48000.5 and
        // rates beyond 192 kHz, picks the 192 kHz, 2048-tap one.
        p.prepareToPlay (c.rate, 512);

        const auto& tone = p.getActiveToneEngine();
        EXPECT_EQ (tone.getSampleRate(), c.modelRate) << c.rate;
        EXPECT_EQ (tone.getKernelLength(), c.kernelLength) << c.rate;
        EXPECT_EQ (tone.getKernelAlignment(), c.dryDelay) << c.rate;
        // The cell state is expected to hold 2 × 8 = 16 values with the stereo layout, whichever
        // variant is active.
        EXPECT_EQ (tone.getCellState().size(), 2u * 8u) << c.rate;
    }
}

TEST (Preparation, NotifiesTheHostOnlyWhenTheLatencyChanges)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    LatencyListener listener;
    p.addListener (&listener);

    p.prepareToPlay (48000.0, 512);
    // Repeating a preparation at the same rate must not notify again, so the count stays at 1.
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (listener.latencyNotifications, 1);

    // 96 kHz switches to the other variant, whose latency differs, giving the second notification.
    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (listener.latencyNotifications, 2);

    // Returning to the lower rate notifies once (3), and repeating it does not.
    p.prepareToPlay (44100.0, 512);
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (listener.latencyNotifications, 3);

    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (listener.latencyNotifications, 4);

    // The listener is destroyed before p, so it is removed first to leave p without a pointer to
    // it.
    p.removeListener (&listener);
}

TEST (Preparation, StartsTheGainsWithoutARamp)
{
    // Each gain alone: linked, their ramps would multiply to a constant and hide each other.
    for (const auto& [inputDb, outputDb, expected] : { std::tuple{ -20.0f, 0.0f, 0.1f }, { 0.0f, 20.0f, 10.0f } })
    {
        SCOPED_TRACE (testing::Message() << inputDb << " dB in, " << outputDb << " dB out");
        DrovenaAudioProcessor p;
        setLayout (p, juce::AudioChannelSet::stereo());
        // All dry with auto gain off at the support rate, the chain is a pure delay, so ones come
        // out as the gain itself: -20 dB in gives 0.1, and +20 dB out gives 10.
        testsupport::makeDryDelayOnly (p);
        setParameter (p, Parameters::inputGain, inputDb);
        setParameter (p, Parameters::outputGain, outputDb);
        p.prepareToPlay (testsupport::dryDelayOnlyRate, 64);

        const auto latency = p.getLatencySamples();
        // Latency plus 64 samples leaves a full block of output after the delay.
        juce::AudioBuffer<float> ones (2, latency + 64);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, ones.getNumSamples());

        const auto out = testsupport::processInBlocks (p, ones, [] (int)
                                                       { return 64; });

        // Every sample from the latency on must match the gain, so even the first delayed sample
        // shows no ramp from unity.
        for (int c = 0; c < 2; ++c)
            for (int i = latency; i < out.getNumSamples(); ++i)
                ASSERT_FLOAT_EQ (out.getSample (c, i), expected) << i;
    }

    // The second part runs at 48 kHz with default mix and checks the input meter rather than the
    // output.
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, Parameters::inputGain, -20.0f);

    // Through the whole block: the input meter sees a step of 0.1, not one ramping down from 1.
    TruePeakMeter reference;
    reference.prepare ({ 48000.0, 2, 64 });
    juce::AudioBuffer<float> step (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (step.getWritePointer (c), 1.0f, 64);
    // A separate meter fed the unscaled step gives the reference level, and the processor's meter
    // after -20 dB should read 20 below it.
    reference.measureInput (step.getArrayOfReadPointers(), 2, 64);
    const auto unitStepLevel = reference.getLevels()[0];

    p.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;
    p.processBlock (step, midi);

    EXPECT_NEAR (p.getLevels()[0], unitStepLevel - 20.0f, 1.0e-4f);
    EXPECT_NEAR (p.getLevels()[1], unitStepLevel - 20.0f, 1.0e-4f);
}

TEST (Preparation, ResetsTheLevelsOnlyWhenTheChannelCountChanges)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    p.prepareToPlay (48000.0, 128);

    // Stereo gives 4 readings (12 for the 6 channels of 5.1 below), all starting at the -60 floor.
    EXPECT_EQ (p.getLevels(), std::vector<float> (4, -60.0f));

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    // A single 0.5 sample at position 40 is enough to lift the first reading off the floor.
    buffer.setSample (0, 40, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    const auto measured = p.getLevels();
    ASSERT_EQ (measured.size(), 4u);
    EXPECT_NE (measured[0], -60.0f);

    p.prepareToPlay (48000.0, 128);
    // Re-preparing with the same channel count keeps the measured readings exactly.
    EXPECT_EQ (p.getLevels(), measured);

    setLayout (p, juce::AudioChannelSet::create5point1());
    p.prepareToPlay (48000.0, 128);
    EXPECT_EQ (p.getLevels(), std::vector<float> (12, -60.0f));
}

TEST (Preparation, SwitchingVariantLeavesTheOtherPairAlone)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    p.prepareToPlay (48000.0, 256);

    // Noise processed at 48 kHz leaves non-zero state in the 1024-tap variant.
    const auto input = testsupport::bandLimitedNoise (256 * 4, 7);
    testsupport::processSignal (p, input, 2, 256);

    const auto& tone1024 = p.getToneEngine (ToneEngine::Variant::taps1024At96k);
    const auto& tone2048 = p.getToneEngine (ToneEngine::Variant::taps2048At192k);
    auto copy = [] (std::span<const float> values)
    { return std::vector<float> (values.begin(), values.end()); };
    const auto kernelOf = [&] (const ToneEngine& tone)
    { return copy ({ tone.getReversedKernel(), (size_t) tone.getKernelLength() }); };

    const auto state1024 = copy (tone1024.getCellState());
    const auto kernel1024 = kernelOf (tone1024);
    // Without non-zero state, the later equality would pass trivially.
    ASSERT_TRUE (std::any_of (state1024.begin(), state1024.end(), [] (float x)
                              { return x != 0.0f; }));

    p.prepareToPlay (96000.0, 256);

    EXPECT_EQ (&p.getActiveToneEngine(), &tone2048);
    EXPECT_EQ (copy (tone1024.getCellState()), state1024);
    EXPECT_EQ (kernelOf (tone1024), kernel1024);
    // The newly active variant starts from 16 zeros, while the inactive one keeps its state and
    // kernel untouched.
    EXPECT_EQ (copy (tone2048.getCellState()), std::vector<float> (2 * 8, 0.0f));
}

TEST (Preparation, AnEmptyMaximumBlockStillProcessesWhateverComes)
{
    DrovenaAudioProcessor empty, sized;

    testsupport::setUp ({ &empty, &sized }, juce::AudioChannelSet::stereo(), { { Parameters::autoGain, 0.0f } });

    // A zero maximum block must give the same latency as a sized one, and 256-sample blocks must
    // then produce bit-identical output.
    empty.prepareToPlay (48000.0, 0);
    sized.prepareToPlay (48000.0, 256);
    EXPECT_EQ (empty.getLatencySamples(), sized.getLatencySamples());

    const auto input = testsupport::bandLimitedNoise (256 * 8, 3);
    const auto output = testsupport::processSignal (empty, input, 2, 256);
    const auto expected = testsupport::processSignal (sized, input, 2, 256);

    ASSERT_EQ (output.size(), expected.size());

    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_EQ (output[i], expected[i]) << i;
}
