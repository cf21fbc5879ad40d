/*
 * Decodes an embedded picture once through the image cache and returns a copy redrawn at half its
 * pixel size.
 */
#include "editor/HalfSizeImage.h"

juce::Image loadAtDrawnSize (const char* data, int size)
{
    const auto image = juce::ImageCache::getFromMemory (data, size);

    if (! image.isValid())
        return {};

    // Integer halving drops an odd last pixel: a picture 155 pixels wide gives 77.
    juce::Image half (juce::Image::ARGB, image.getWidth() / 2, image.getHeight() / 2, true);
    juce::Graphics g (half);
    g.drawImageWithin (image, 0, 0, half.getWidth(), half.getHeight(), juce::RectanglePlacement::fillDestination);
    return half;
}
