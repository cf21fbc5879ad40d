#include "editor/BypassToggleBtn.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

BypassToggleBtn::BypassToggleBtn()
{
    coverImage = halfSizeCopy (juce::ImageCache::getFromMemory (BinaryData::bypass_cover_png,
                                                                BinaryData::bypass_cover_pngSize));
    buttonImage = juce::ImageCache::getFromMemory (BinaryData::bypass_btn_png, BinaryData::bypass_btn_pngSize);
    buttonDownImage = juce::ImageCache::getFromMemory (BinaryData::bypass_btn_down_png, BinaryData::bypass_btn_down_pngSize);
}

void BypassToggleBtn::paintButton (juce::Graphics& g, bool, bool)
{
    const bool down = getState() == juce::Button::buttonDown;
    const bool bypassed = getToggleState();

    const juce::Image* picture = nullptr;

    if (down && bypassed)
        picture = nullptr;
    else if (down)
        picture = &buttonDownImage;
    else if (bypassed)
        picture = &coverImage;
    else
        picture = &buttonImage;

    // While bypassed the button fills the window; its own picture stays at its usual place.
    if (bypassed)
        g.drawImageWithin (buttonImage, 713, 25, 120, 65, juce::RectanglePlacement::fillDestination);

    if (picture == &coverImage)
        g.drawImageAt (coverImage, 0, 0);
    else if (picture != nullptr)
        g.drawImageWithin (*picture, 0, 0, picture->getWidth() / 2, picture->getHeight() / 2,
                           juce::RectanglePlacement::fillDestination);
}
