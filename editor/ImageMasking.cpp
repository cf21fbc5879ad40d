/*
 * Clears an ARGB image pixel by pixel wherever a same-sized ARGB mask has nonzero alpha, reading
 * the mask and writing the image through their bitmap data.
 */
#include "editor/ImageMasking.h"

#include <cstring>

void eraseMaskedPixels (juce::Image& image, const juce::Image& mask)
{
    // Both checks are needed because each pixel is addressed in the two images by one shared x and
    // y.
    if (image.getFormat() != juce::Image::ARGB || mask.getFormat() != juce::Image::ARGB
        || image.getBounds() != mask.getBounds())
        return;

    const juce::Image::BitmapData maskPixels (mask, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData imagePixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < imagePixels.height; ++y)
    {
        const auto* maskRow = maskPixels.getLinePointer (y);
        auto* imageRow = imagePixels.getLinePointer (y);

        for (int x = 0; x < imagePixels.width; ++x)
        {
            const auto* maskPixel = reinterpret_cast<const juce::PixelARGB*> (maskRow + x * maskPixels.pixelStride);

            // Zeroing the whole pixel stride clears alpha and colour, so even a mask alpha of 1
            // erases the pixel completely.
            if (maskPixel->getAlpha() != 0)
                std::memset (imageRow + x * imagePixels.pixelStride, 0, (size_t) imagePixels.pixelStride);
        }
    }
}
