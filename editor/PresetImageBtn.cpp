#include "editor/PresetImageBtn.h"

#include "BinaryData.h"

PresetImageBtn::PresetImageBtn()
    : juce::ImageButton (juce::String())
{
    buttonImage = juce::ImageCache::getFromMemory (BinaryData::preset_btn_png, BinaryData::preset_btn_pngSize);
    buttonDownImage = juce::ImageCache::getFromMemory (BinaryData::preset_btn_down_png, BinaryData::preset_btn_down_pngSize);
}

void PresetImageBtn::paintButton (juce::Graphics& g, bool, bool)
{
    const auto& image = getState() == juce::Button::buttonDown ? buttonDownImage : buttonImage;
    g.drawImageWithin (image, 0, 0, image.getWidth() / 2, image.getHeight() / 2,
                       juce::RectanglePlacement::fillDestination);
}
