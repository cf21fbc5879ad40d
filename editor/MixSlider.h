#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The dry/wet knob; its look comes entirely from MixSliderLaF. */
class MixSlider : public juce::Slider
{
};
