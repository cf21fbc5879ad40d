/*
 * Paints the information toggle from three half-size pictures. Closed, it shows the logo, or its
 * hover picture under the pointer. Open, it shows the logo at its corner place and the information
 * window.
 */
#include "editor/InfoToggleBtn.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

namespace
{
// These are window coordinates, which hold only while open, when the button covers the whole
// window; closed, the logo fills the button's own bounds.
const juce::Rectangle<int> logoArea{ 687, 518, 184, 46 };
const juce::Rectangle<int> infoWindowArea{ 269, 118, 370, 344 };
} // namespace

InfoToggleBtn::InfoToggleBtn()
{
    infoWindowImage = loadAtDrawnSize (BinaryData::info_window_png, BinaryData::info_window_pngSize);
    logoImage = loadAtDrawnSize (BinaryData::QV_logo_png, BinaryData::QV_logo_pngSize);
    logoHoverImage = loadAtDrawnSize (BinaryData::QV_logo_down_png, BinaryData::QV_logo_down_pngSize);
}

void InfoToggleBtn::paintButton (juce::Graphics& g, bool, bool)
{
    const bool down = getState() == juce::Button::buttonDown;
    const bool open = getToggleState();
    const auto placement = juce::RectanglePlacement::fillDestination;

    if (open)
        g.drawImageWithin (logoImage, logoArea.getX(), logoArea.getY(), logoArea.getWidth(), logoArea.getHeight(), placement);

    // While a press on the open button is held, only the logo is drawn, so the information window
    // disappears until release.
    if (down && open)
        return;

    if (open)
        g.drawImageAt (infoWindowImage, infoWindowArea.getX(), infoWindowArea.getY());
    else
        g.drawImageWithin (isMouseOver() ? logoHoverImage : logoImage, 0, 0, getWidth(), getHeight(), placement);
}
