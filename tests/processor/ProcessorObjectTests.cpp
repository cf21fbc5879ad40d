/*
 * Tests the processor's fixed host-facing behaviour: tail and latency before preparation, the
 * bypass parameter, and a single unnamed program that ignores program requests. They also cover
 * the default 7.1.4 buses and which layouts are accepted, that both model variants produce sound,
 * that MIDI passes through unchanged whether bypassed or not, and that the created editor refers
 * back to its processor.
 */
#include "ProcessorTestSupport.h"

using testsupport::setParameter;

TEST (ProcessorObject, KeepsOneEmptyProgramWhateverTheHostAsks)
{
    DrovenaAudioProcessor p;

    EXPECT_GT (p.getTailLengthSeconds(), 0.0) << "the kernel rings on after the input stops";
    EXPECT_LT (p.getTailLengthSeconds(), 0.05);
    // Latency reads 0 before any prepareToPlay.
    EXPECT_EQ (p.getLatencySamples(), 0);
    ASSERT_NE (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getBypassParameter()->getName (100), "Bypass");

    // A program switch and a rename are both ignored: one program remains, current index 0, with
    // an empty name.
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
    // 7.1.4 is 12 channels on the input bus.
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

    // Input and output must be the same set with at most 12 channels. Two disabled buses count as
    // equal, while 5.1 and 6.0 both have 6 channels yet are refused, so set equality decides, not
    // the count.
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

    // A layout with no buses at all is accepted too.
    juce::AudioProcessor::BusesLayout missingBuses;
    EXPECT_TRUE (p.isBusesLayoutSupported (missingBuses));
}

// A variant whose weights never arrived has an all-zero kernel: fully wet, it would be silent.
TEST (ProcessorObject, BothShippedVariantsMakeSound)
{
    // These two rates select different variants, so each variant's kernel is exercised.
    for (const auto rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        DrovenaAudioProcessor p;
        testsupport::setLayout (p, juce::AudioChannelSet::stereo());
        // Auto gain off, so the output level comes from the chain alone.
        setParameter (p, Parameters::autoGain, 0.0f);
        p.prepareToPlay (rate, 512);

        const auto input = testsupport::bandLimitedNoise (512 * 20, 4);
        const auto output = testsupport::processSignal (p, input, 2, 512);
        double energy = 0.0;

        // Only the second half counts, past the latency and the start-up; a mean square above 1e-6
        // is about -60 dB.
        for (auto i = output.size() / 2; i < output.size(); ++i)
            energy += (double) output[i] * output[i];

        EXPECT_GT (energy / (double) (output.size() / 2), 1.0e-6);
    }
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

    // The same MIDI buffer is processed with bypass off and then on, and each pass is compared
    // against the untouched copy.
    for (auto bypass : { 0.0f, 1.0f })
    {
        setParameter (p, Parameters::bypass, bypass);
        p.processBlock (audio, midi);

        ASSERT_EQ (midi.getNumEvents(), original.getNumEvents());

        auto a = midi.begin();

        // Events are compared pairwise in order, by sample position and by message description.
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
    // The unique_ptr takes ownership of the created editor, so it is deleted at the end of the
    // test.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), &p);
}
