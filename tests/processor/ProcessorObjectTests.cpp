#include "ProcessorTestSupport.h"

using testsupport::setParameter;

TEST (ProcessorObject, AnswersTheHostLikeAnEffectWithOneEmptyProgram)
{
    DrovenaAudioProcessor p;

    EXPECT_EQ (p.getName(), "Varnelle");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_GT (p.getTailLengthSeconds(), 0.0) << "the kernel rings on after the input stops";
    EXPECT_LT (p.getTailLengthSeconds(), 0.05);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    ASSERT_NE (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getBypassParameter()->getName (100), "Bypass");

    p.setCurrentProgram (3);
    p.changeProgramName (0, "Crunch");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
}

TEST (ProcessorObject, DefaultBusesAre714InAndOut)
{
    DrovenaAudioProcessor p;

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::create7point1point4());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::create7point1point4());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabled());
    EXPECT_EQ (p.getTotalNumInputChannels(), 12);
}

TEST (ProcessorObject, AcceptsEqualLayoutsOfAtMostTwelveChannels)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set input, output;
        bool accepted;
    };

    const Case cases[] = {
        { "stereo", Set::stereo(), Set::stereo(), true },
        { "mono", Set::mono(), Set::mono(), true },
        { "5.1", Set::create5point1(), Set::create5point1(), true },
        { "7.1.4", Set::create7point1point4(), Set::create7point1point4(), true },
        { "12 discrete", Set::discreteChannels (12), Set::discreteChannels (12), true },
        { "both disabled", Set::disabled(), Set::disabled(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false },
        { "stereo in, 5.1 out", Set::stereo(), Set::create5point1(), false },
        { "two different 6-channel sets", Set::create5point1(), Set::create6point0(), false },
        { "disabled in, stereo out", Set::disabled(), Set::stereo(), false },
        { "13 discrete", Set::discreteChannels (13), Set::discreteChannels (13), false },
        { "16 discrete", Set::discreteChannels (16), Set::discreteChannels (16), false },
    };

    DrovenaAudioProcessor p;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted) << c.name;
    }

    juce::AudioProcessor::BusesLayout missingBuses;
    EXPECT_TRUE (p.isBusesLayoutSupported (missingBuses));
}

TEST (ProcessorObject, ConstructionTakesTheGainsAndTheFirstPreparationTheKnobs)
{
    DrovenaAudioProcessor p;

    EXPECT_EQ (ProcessorInternals::inputGainTarget (p), 1.0f);
    EXPECT_EQ (ProcessorInternals::outputGainTarget (p), 1.0f);

    // Nothing is generated or loaded before the first preparation.
    EXPECT_EQ (ProcessorInternals::model1024 (p).kernel.size(), 0);
    EXPECT_EQ (ProcessorInternals::model2048 (p).kernel.size(), 0);
    EXPECT_EQ (ProcessorInternals::workBuffer (p).getNumSamples(), 0);

    // The preparation generates the chosen variant's tone from the knobs' values, and only it.
    testsupport::setLayout (p, juce::AudioChannelSet::stereo());
    p.prepareToPlay (48000.0, 256);

    EXPECT_FLOAT_EQ (ProcessorInternals::lastKnob1 (p), 0.35f);
    EXPECT_FLOAT_EQ (ProcessorInternals::lastKnob2 (p), 0.35f);
    EXPECT_EQ (ProcessorInternals::model1024 (p).kernel.cols(), 1024);
    EXPECT_EQ (ProcessorInternals::model2048 (p).kernel.size(), 0);
}

TEST (ProcessorObject, LoadsBothShippedVariants)
{
    DrovenaAudioProcessor p;

    // A model that never received its weights generates all zeros.
    auto& m1024 = ProcessorInternals::model1024 (p);
    auto& m2048 = ProcessorInternals::model2048 (p);
    m1024.generateWeights (0.5f, 0.5f);
    m2048.generateWeights (0.5f, 0.5f);

    EXPECT_EQ (m1024.kernel.cols(), 1024);
    EXPECT_EQ (m2048.kernel.cols(), 2048);
    EXPECT_GT (m1024.kernel.cwiseAbs().maxCoeff(), 0.0f);
    EXPECT_GT (m2048.kernel.cwiseAbs().maxCoeff(), 0.0f);

    auto outputWeightsNonZero = [] (const GruRunner& r)
    {
        return std::any_of (std::begin (r.outputWeights), std::end (r.outputWeights), [] (float w)
                            { return w != 0.0f; });
    };

    EXPECT_TRUE (outputWeightsNonZero (ProcessorInternals::runner1024 (p)));
    EXPECT_TRUE (outputWeightsNonZero (ProcessorInternals::runner2048 (p)));
}

TEST (ProcessorObject, LeavesMidiUntouched)
{
    DrovenaAudioProcessor p;
    testsupport::setLayout (p, juce::AudioChannelSet::stereo());
    p.prepareToPlay (48000.0, 256);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 100);
    const juce::MidiBuffer original (midi);

    juce::AudioBuffer<float> audio (2, 256);
    audio.clear();

    for (auto bypass : { 0.0f, 1.0f })
    {
        setParameter (p, Parameters::bypass, bypass);
        p.processBlock (audio, midi);

        ASSERT_EQ (midi.getNumEvents(), original.getNumEvents());

        auto a = midi.begin();

        for (const auto event : original)
        {
            const auto copy = *a++;
            EXPECT_EQ (copy.samplePosition, event.samplePosition);
            EXPECT_EQ (copy.getMessage().getDescription(), event.getMessage().getDescription());
        }
    }
}

TEST (ProcessorObject, CreatesAnEditorForItself)
{
    DrovenaAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), &p);
}
