#include "editor/FactoryPresets.h"

#include "processor/Parameters.h"

namespace
{
// Each value lies on the knobs' 0.05 grid, so the parameter holds it as it stands here.
constexpr std::array<FactoryPresets::Preset, FactoryPresets::numPresets> presets{ {
    { 1, "Default", 0.35f, 0.35f },
    { 2, "Best Bright", 0.25f, 0.5f },
    { 3, "Best Dark", 0.5f, 0.25f },
    { 4, "Brighter", 0.05f, 0.85f },
    { 5, "Darker", 0.85f, 0.05f },
} };

// As a slider attachment passes a programmatic change on: no gesture, and nothing at all when
// the parameter already holds the value.
void setIfDifferent (juce::AudioProcessorValueTreeState& state, const char* id, float value)
{
    auto* parameter = state.getParameter (id);
    jassert (parameter != nullptr);
    const auto normalised = parameter->convertTo0to1 (value);

    if (parameter->getValue() != normalised)
        parameter->setValueNotifyingHost (normalised);
}
} // namespace

const std::array<FactoryPresets::Preset, FactoryPresets::numPresets>& FactoryPresets::all()
{
    return presets;
}

void FactoryPresets::apply (int id, juce::AudioProcessorValueTreeState& state)
{
    for (const auto& preset : presets)
    {
        if (preset.id == id)
        {
            setIfDifferent (state, Parameters::knob1, preset.knob1);
            setIfDifferent (state, Parameters::knob2, preset.knob2);
        }
    }
}
