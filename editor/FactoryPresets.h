#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** The factory presets: the names the preset menu lists and the tone each one sets. A preset
    is applied through the parameter state, as host automation would be: the knob sliders, the
    pad's dot and the processor all follow the parameters from there.
*/
class FactoryPresets
{
public:
    struct Preset
    {
        int id; // the preset menu's item id, from 1 on (0 is the menu's "nothing chosen")
        const char* name;
        float knob1;
        float knob2;
    };

    static constexpr int numPresets = 5;

    static const std::array<Preset, numPresets>& all();

    /** Sets "Knob1", then "Knob2", to the preset's values, each only if it differs; an id
        outside the table changes nothing. Message thread only.
    */
    static void apply (int id, juce::AudioProcessorValueTreeState& state);
};
