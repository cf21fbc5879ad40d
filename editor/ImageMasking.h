#pragma once

#include <juce_graphics/juce_graphics.h>

/** Makes every pixel of an ARGB image fully transparent where the mask has any coverage
    (alpha other than 0), so anti-aliased mask edges cut the picture with a hard edge.
    Images of another format, or a mask of another size, leave the image as it is.
*/
void eraseMaskedPixels (juce::Image& image, const juce::Image& mask);
