/*
 * Draws the gain-link toggle by stretching one of two half-size pictures over its bounds.
 */
#include "editor/LinkToggleBtn.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

LinkToggleBtn::LinkToggleBtn()
{
    onImage = loadAtDrawnSize (BinaryData::io_link_on_png, BinaryData::io_link_on_pngSize);
    offImage = loadAtDrawnSize (BinaryData::io_link_off_png, BinaryData::io_link_off_pngSize);
}

void LinkToggleBtn::paintButton (juce::Graphics& g, bool, bool)
{
    // Hover and press are ignored, so the picture changes only when the toggle state flips.
    g.drawImageWithin (getToggleState() ? onImage : offImage, 0, 0, getWidth(), getHeight(),
                       juce::RectanglePlacement::fillDestination);
}
