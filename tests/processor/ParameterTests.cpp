/*
 * Tests the processor's parameter set as a host sees it. They check the count, the order, the ids,
 * the names and the types, then the values a fresh instance holds, how host-side normalised values
 * land on each parameter's grid, and that a reset to the default gives the snapped default. Values
 * are read back in their own units through rawValue.
 */
#include "ProcessorTestSupport.h"

using testsupport::rawValue;

namespace
{
// Sets the normalised 0..1 value directly, as a host would, skipping the conversion from the
// parameter's own units that setParameter does.
void setNormalised (DrovenaAudioProcessor& p, const juce::String& id, float normalised)
{
    p.valueTreeState.getParameter (id)->setValueNotifyingHost (normalised);
}
}

TEST (Parameters, HostSeesEightParametersInOrderNamedByTheirIds)
{
    DrovenaAudioProcessor p;
    // Each id is expected to double as the display name, and the index order is the order the host
    // enumerates them in.
    const juce::StringArray expected{ "Input Gain", "Output Gain", "Knob1", "Knob2",
                                      "Link", "AutoGain", "Bypass", "Mix" };

    const auto& parameters = p.getParameters();
    ASSERT_EQ (parameters.size(), expected.size());

    for (int i = 0; i < expected.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), expected[i]);
        // The name is asked for with room for 100 characters, so the full name is expected, not a
        // shortened one.
        EXPECT_EQ (withId->getName (100), expected[i]);
        EXPECT_EQ (withId->getLabel(), "");
    }

    for (auto* id : { "Link", "AutoGain", "Bypass" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p.valueTreeState.getParameter (id)), nullptr) << id;

    // Pins the state tree's type name, so a rename shows up here as a failure.
    EXPECT_EQ (p.valueTreeState.state.getType().toString(), "APVT");
}

TEST (Parameters, FreshInstanceReadsTheDefaults)
{
    DrovenaAudioProcessor p;

    const std::pair<const char*, float> defaults[] = {
        { "Input Gain", 0.0f },
        { "Output Gain", 0.0f },
        { "Knob1", 0.35f },
        { "Knob2", 0.35f },
        { "Link", 0.0f },
        { "AutoGain", 1.0f },
        { "Bypass", 0.0f },
        { "Mix", 100.0f },
    };

    for (const auto& [id, value] : defaults)
        EXPECT_FLOAT_EQ (rawValue (p, id), value) << id;
}

TEST (Parameters, ValuesSnapToTheirGrids)
{
    struct Case
    {
        const char* id;
        float normalised;
        float expected;
    };

    // The cases imply these grids: the knobs step by 0.05 over 0..1 (0.33 goes to 0.35, 0.32 to
    // 0.3), the gains span -20..20 dB in 0.01 steps ((3.456 + 20) / 40 reads 3.46), Mix spans
    // 0..100 in whole steps (0.504 gives 50.4 and snaps to 50), and the booleans switch on at 0.5.
    const Case cases[] = {
        { "Knob1", 0.33f, 0.35f },
        { "Knob1", 0.32f, 0.3f },
        { "Knob1", 0.31f, 0.3f },
        { "Knob1", 1.0f, 1.0f },
        { "Knob1", 0.0f, 0.0f },
        { "Knob2", 0.33f, 0.35f },
        { "Input Gain", 0.5f, 0.0f },
        { "Input Gain", 0.0f, -20.0f },
        { "Input Gain", 1.0f, 20.0f },
        { "Output Gain", (3.456f + 20.0f) / 40.0f, 3.46f },
        { "Mix", 0.504f, 50.0f },
        { "Mix", 0.506f, 51.0f },
        { "AutoGain", 0.5f, 1.0f },
        { "AutoGain", 0.49f, 0.0f },
        { "Bypass", 0.5f, 1.0f },
        { "Bypass", 0.49f, 0.0f },
        { "Link", 0.5f, 1.0f },
    };

    DrovenaAudioProcessor p;

    for (const auto& c : cases)
    {
        setNormalised (p, c.id, c.normalised);
        // The 1e-5 tolerance absorbs float error in the range conversion, not a grid step.
        EXPECT_NEAR (rawValue (p, c.id), c.expected, 1.0e-5f) << c.id << " at " << c.normalised;
    }
}

TEST (Parameters, ResettingTheKnobsGivesTheSnappedDefault)
{
    DrovenaAudioProcessor p;

    for (auto* id : { "Knob1", "Knob2" })
    {
        auto* parameter = p.valueTreeState.getParameter (id);
        // Moving away first ensures the reset really changes the value.
        parameter->setValueNotifyingHost (0.8f);
        // getDefaultValue is normalised, and reading back exactly 0.35 shows the default sits on
        // the 0.05 grid rather than being snapped to a neighbour.
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        EXPECT_FLOAT_EQ (rawValue (p, id), 0.35f) << id;
    }
}
