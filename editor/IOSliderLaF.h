#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws a gain fader as its thumb picture with the value in dB on it; no track, no text box. */
class IOSliderLaF : public juce::LookAndFeel_V4
{
public:
    IOSliderLaF();

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

private:
    juce::Image thumbImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IOSliderLaF)
};
