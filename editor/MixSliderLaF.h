#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws the mix knob: a value ring growing clockwise from six o'clock, the knob body over it,
    a pointer turned to the value and the value as text in the middle.
*/
class MixSliderLaF : public juce::LookAndFeel_V4
{
public:
    MixSliderLaF();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    juce::Image ringImage;
    juce::Image pointerImage;
    juce::Image knobBodyImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixSliderLaF)
};
