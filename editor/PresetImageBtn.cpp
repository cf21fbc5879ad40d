/*
 * Paints the preset button from two half-size pictures and switches to the pressed one while it is
 * held.
 */
#include "editor/PresetImageBtn.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

PresetImageBtn::PresetImageBtn()
    : juce::ImageButton (juce::String())
{
    buttonImage = loadAtDrawnSize (BinaryData::preset_btn_png, BinaryData::preset_btn_pngSize);
    buttonDownImage = loadAtDrawnSize (BinaryData::preset_btn_down_png, BinaryData::preset_btn_down_pngSize);
}

void PresetImageBtn::paintButton (juce::Graphics& g, bool, bool)
{
    // The picture is drawn unscaled at the origin, so its own size, not the button's bounds,
    // decides what shows.
    g.drawImageAt (getState() == juce::Button::buttonDown ? buttonDownImage : buttonImage, 0, 0);
}
