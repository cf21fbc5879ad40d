#include "editor/IOSliderLaF.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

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
    const auto thumbY = (int) ((float) centre - 38.0f);

    g.drawImageWithin (thumbImage, 0, thumbY, 77, 76, juce::RectanglePlacement::fillDestination);

    g.setColour (juce::Colour (0xff6f81f9));
    g.setFont (13.0f);
    g.drawFittedText (juce::String (value, 1), 0, thumbY, 77, 76, juce::Justification::centred, 1);
}

juce::Slider::SliderLayout IOSliderLaF::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 25, slider.getWidth(), slider.getHeight() - 58 };
    layout.textBoxBounds = {};
    return layout;
}
