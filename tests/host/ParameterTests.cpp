// The parameter list as a VST3 host shows it: order, names, units, steps, defaults and the value
// texts across each range (which is where a host sees the ranges and their grids).

#include "HostedInstance.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

using namespace varnelle::host;

namespace
{

class HostedParameters : public HostedInstance
{
protected:
    juce::AudioProcessorParameter& parameter (int index) { return *plugin->getParameters()[index]; }
};

struct ExpectedParameter
{
    const char* name;
    bool discrete;
    int steps;
    float defaultValue; // normalised
    const char* defaultText;
};

constexpr int continuous = 0x7fffffff;

// JUCE's float parameters declare no step count to the host (their grid shows in the values they
// take); its switches are two-step.
const ExpectedParameter expectedParameters[] = {
    { "Input Gain", false, continuous, 0.5f, "0.00" },
    { "Output Gain", false, continuous, 0.5f, "0.00" },
    { "Knob1", false, continuous, 0.35f, "0.35" },
    { "Knob2", false, continuous, 0.35f, "0.35" },
    { "Link", true, 2, 0.0f, "Off" },
    { "AutoGain", true, 2, 1.0f, "On" },
    { "Bypass", true, 2, 0.0f, "Off" },
    { "Mix", false, continuous, 1.0f, "100" },
};

TEST_F (HostedParameters, EightParametersInOrderWithOurBypassAsTheHostsBypass)
{
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto& expected = expectedParameters[i];
        auto& p = parameter (i);
        SCOPED_TRACE (expected.name);

        EXPECT_EQ (p.getName (128), expected.name);
        EXPECT_EQ (p.getLabel(), "");
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_EQ (p.isDiscrete(), expected.discrete);
        EXPECT_EQ (p.getNumSteps(), expected.steps);
        EXPECT_NEAR (p.getDefaultValue(), expected.defaultValue, 1.0e-6f);
        EXPECT_NEAR (p.getValue(), expected.defaultValue, 1.0e-6f);
        EXPECT_EQ (p.getText (p.getDefaultValue(), 128), expected.defaultText);
    }

    // The host sees one switch named "Bypass": ours, flagged as the host's bypass.
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    EXPECT_EQ (hostBypass, parameters[6]);

    int named = 0;
    for (auto* p : parameters)
        named += p->getName (128) == "Bypass" ? 1 : 0;

    EXPECT_EQ (named, 1);
}

struct ValueText
{
    int index;
    float normalised;
    const char* text;
};

TEST_F (HostedParameters, ValueTextsShowRangesAndGrids)
{
    const ValueText cases[] = {
        { 0, 0.0f, "-20.00" },
        { 0, 1.0f, "20.00" },
        { 0, 0.5f, "0.00" },
        { 0, 0.5864f, "3.46" }, // 3.456 dB lands on the 0.01 dB grid
        { 1, 0.0f, "-20.00" },
        { 1, 1.0f, "20.00" },
        { 1, 0.35f, "-6.00" },
        { 2, 0.0f, "0.00" },
        { 2, 1.0f, "1.00" },
        { 2, 0.33f, "0.35" },
        { 2, 0.32f, "0.30" },
        { 2, 0.31f, "0.30" },
        { 3, 0.0f, "0.00" },
        { 3, 1.0f, "1.00" },
        { 3, 0.62f, "0.60" },
        { 3, 0.63f, "0.65" },
        { 4, 0.49f, "Off" },
        { 4, 0.5f, "On" },
        { 5, 0.0f, "Off" },
        { 5, 1.0f, "On" },
        { 6, 0.49f, "Off" },
        { 6, 0.5f, "On" },
        { 7, 0.0f, "0" },
        { 7, 1.0f, "100" },
        { 7, 0.504f, "50" },
        { 7, 0.506f, "51" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parameter (c.index).getText (c.normalised, 128), c.text)
            << parameter (c.index).getName (128) << " at " << c.normalised;
}

TEST_F (HostedParameters, TypedValuesLandOnTheGrid)
{
    const ValueText cases[] = {
        { 0, 0.5f, "0" },
        { 0, 0.0f, "-20" },
        { 0, 1.0f, "20" },
        { 0, 0.0f, "-35" },
        { 0, 0.58625f, "3.45" },
        { 1, 0.35f, "-6" },
        { 2, 0.35f, "0.35" },
        { 2, 1.0f, "1" },
        { 7, 0.5f, "50" },
        { 7, 1.0f, "250" },
        { 5, 0.0f, "Off" },
        { 5, 1.0f, "On" },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (parameter (c.index).getValueForText (c.text), c.normalised, 1.0e-5f)
            << parameter (c.index).getName (128) << " from \"" << c.text << "\"";
}

} // namespace
