#include "ProcessorTestSupport.h"

using testsupport::setLayout;
using testsupport::setParameter;
using PI = ProcessorInternals;

namespace
{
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

    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());

    for (const auto& c : cases)
    {
        p.prepareToPlay (c.rate, 512);

        EXPECT_EQ (PI::modelSampleRate (p), c.modelRate) << c.rate;
        EXPECT_EQ (PI::kernelLength (p), c.kernelLength) << c.rate;
        EXPECT_EQ (PI::dryDelaySamples (p), c.dryDelay) << c.rate;
        EXPECT_EQ (PI::workBuffer (p).getNumChannels(), 2) << c.rate;
        EXPECT_GE (PI::workBuffer (p).getNumSamples(), (int) std::ceil (512 * c.modelRate / c.rate)) << c.rate;
        EXPECT_EQ (PI::activeKernel (p).cols(), c.kernelLength) << c.rate;
    }
}

TEST (Preparation, NotifiesTheHostOnlyWhenTheLatencyChanges)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    LatencyListener listener;
    p.addListener (&listener);

    p.prepareToPlay (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (listener.latencyNotifications, 1);

    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (listener.latencyNotifications, 2);

    p.prepareToPlay (44100.0, 512);
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (listener.latencyNotifications, 3);

    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (listener.latencyNotifications, 4);

    p.removeListener (&listener);
}

TEST (Preparation, StartsTheGainsWithoutARamp)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, Parameters::inputGain, -20.0f);
    setParameter (p, Parameters::outputGain, 20.0f);
    p.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> ones (2, 64);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 64);

    PI::applyInputGain (p, ones);
    for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ (ones.getSample (1, i), 0.1f) << i;

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 64);

    PI::applyOutputGain (p, ones);
    for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ (ones.getSample (0, i), 10.0f) << i;

    // Through the whole block: the input meter sees a step of 0.1, not one ramping down from 1.
    TruePeakMeter reference;
    reference.prepare (2, 64);
    juce::AudioBuffer<float> step (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (step.getWritePointer (c), 1.0f, 64);
    reference.measure (step, 0);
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

    EXPECT_EQ (p.getLevels(), std::vector<float> (4, -60.0f));

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    buffer.setSample (0, 40, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    const auto measured = p.getLevels();
    ASSERT_EQ (measured.size(), 4u);
    EXPECT_NE (measured[0], -60.0f);

    p.prepareToPlay (48000.0, 128);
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

    const auto input = testsupport::bandLimitedNoise (256 * 4, 7);
    testsupport::processSignal (p, input, 2, 256);

    const Eigen::MatrixXf state1024 = PI::runner1024 (p).hiddenState;
    const Eigen::MatrixXf kernel1024 = PI::model1024 (p).kernel;
    ASSERT_GT (state1024.cwiseAbs().maxCoeff(), 0.0f);

    p.prepareToPlay (96000.0, 256);

    EXPECT_EQ (PI::runner1024 (p).hiddenState, state1024);
    EXPECT_EQ (PI::model1024 (p).kernel, kernel1024);
    EXPECT_EQ (PI::runner2048 (p).hiddenState, Eigen::MatrixXf::Zero (2, 8));
    EXPECT_EQ (PI::model2048 (p).kernel.cols(), 2048);
}

TEST (Preparation, AnEmptyMaximumBlockStillProcessesWhateverComes)
{
    DrovenaAudioProcessor empty, sized;

    for (auto* p : { &empty, &sized })
    {
        setLayout (*p, juce::AudioChannelSet::stereo());
        setParameter (*p, Parameters::autoGain, 0.0f);
    }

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
