/*
 * Reads every processor parameter as a ranged parameter and checks it for the fuzzer. One pass
 * collects raw values in parameter order; the other returns a description of the first parameter
 * whose normalised or raw value is non-finite or outside its range.
 */
#include "ParameterChecks.h"

#include <cmath>

namespace
{
juce::RangedAudioParameter& ranged (juce::AudioProcessorParameter& parameter)
{
    // Casting a reference throws std::bad_cast if a parameter is not ranged.
    return dynamic_cast<juce::RangedAudioParameter&> (parameter);
}
} // namespace

std::vector<float> rawParameterValues (DrovenaAudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (processor.valueTreeState.getRawParameterValue (ranged (*parameter).getParameterID())->load());

    return values;
}

std::string findParameterOutOfRange (DrovenaAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto& rangedParameter = ranged (*parameter);
        const auto& range = rangedParameter.getNormalisableRange();
        const auto normalised = parameter->getValue();
        const auto raw = processor.valueTreeState.getRawParameterValue (rangedParameter.getParameterID())->load();

        // A NaN fails the isfinite checks before the range comparisons are considered, so NaN
        // values are reported as out of range.
        const auto inRange = std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f
            && std::isfinite (raw) && raw >= range.start && raw <= range.end;

        // Produces text like "id: raw 2, normalised 1, range 0 to 1" and stops at the first
        // failing parameter.
        if (! inRange)
            return (rangedParameter.getParameterID() + ": raw " + juce::String (raw) + ", normalised "
                    + juce::String (normalised) + ", range " + juce::String (range.start) + " to "
                    + juce::String (range.end))
                .toStdString();
    }

    return {};
}
