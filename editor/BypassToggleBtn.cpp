#include "editor/BypassToggleBtn.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

namespace
{
// Where the button sits while not bypassed, in the window's (and so the full cover's) coordinates.
const juce::Point<int> buttonPlaceInWindow (713, 25);
} // namespace

BypassToggleBtn::BypassToggleBtn()
{
    coverImage = loadAtDrawnSize (BinaryData::bypass_cover_png, BinaryData::bypass_cover_pngSize);
    buttonImage = loadAtDrawnSize (BinaryData::bypass_btn_png, BinaryData::bypass_btn_pngSize);
    buttonDownImage = loadAtDrawnSize (BinaryData::bypass_btn_down_png, BinaryData::bypass_btn_down_pngSize);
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
        g.drawImageAt (buttonImage, buttonPlaceInWindow.x, buttonPlaceInWindow.y);

    if (picture != nullptr)
        g.drawImageAt (*picture, 0, 0);
}
