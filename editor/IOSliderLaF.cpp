#include "editor/IOSliderLaF.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

namespace
{
// The thumb picture's drawn size; its centre marks the value.
constexpr int thumbWidth = 77;
constexpr int thumbHeight = 76;
constexpr float thumbHalfHeight = 38.0f;
// The value written on the thumb, in the editor's blue.
const juce::Colour readoutColour (0xff6f81f9);
constexpr float readoutFontHeight = 13.0f;
// The track's ends, where the fader's drawn scale shows +20 and -20 dB.
constexpr int trackTop = 25;
constexpr int trackBottomMargin = 33;
} // namespace

IOSliderLaF::IOSliderLaF()
{
    thumbImage = loadAtDrawnSize (BinaryData::io_drag_png, BinaryData::io_drag_pngSize);
}

void IOSliderLaF::drawLinearSlider (juce::Graphics& g, int, int y, int, int height,
                                    float, float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto value = slider.getValue();
    const auto lo = slider.getMinimum();
    const auto hi = slider.getMaximum();

    // The thumb follows the value linearly over the slider area, centred on its position.
    const double centre = (double) (y + height) - (value - lo) * (double) height / (hi - lo);
    const auto thumbY = (int) ((float) centre - thumbHalfHeight);

    g.drawImageWithin (thumbImage, 0, thumbY, thumbWidth, thumbHeight, juce::RectanglePlacement::fillDestination);

    g.setColour (readoutColour);
    g.setFont (readoutFontHeight);
    g.drawFittedText (juce::String (value, 1), 0, thumbY, thumbWidth, thumbHeight, juce::Justification::centred, 1);
}

juce::Slider::SliderLayout IOSliderLaF::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, trackTop, slider.getWidth(), slider.getHeight() - trackTop - trackBottomMargin };
    layout.textBoxBounds = {};
    return layout;
}
