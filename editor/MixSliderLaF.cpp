#include "editor/MixSliderLaF.h"

#include "editor/ImageMasking.h"

#include "BinaryData.h"

namespace
{
juce::Image halved (const juce::Image& image)
{
    return image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);
}
} // namespace

MixSliderLaF::MixSliderLaF()
{
    ringImage = juce::ImageCache::getFromMemory (BinaryData::mix_knob2_png, BinaryData::mix_knob2_pngSize);
    pointerImage = juce::ImageCache::getFromMemory (BinaryData::mix_knob_png, BinaryData::mix_knob_pngSize);
    knobBodyImage = juce::ImageCache::getFromMemory (BinaryData::mix_knob_bg_png, BinaryData::mix_knob_bg_pngSize);

    pointerImage = halved (pointerImage);
    knobBodyImage = halved (knobBodyImage);
}

void MixSliderLaF::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos,
                                     float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The ring picture is kept at its full 316 x 316 pixels and drawn at half size; the pie that
    // erases it is cut in those pixels, a little wider than the ring so it takes the whole rim.
    constexpr int ringPictureSize = 316;
    constexpr float ringCentre = 158.0f;
    constexpr float pieRadius = 160.0f;
    constexpr float fullTurnEnd = 3.0f * juce::MathConstants<float>::pi;
    // In the knob's area: the ring inside the body's rim, the body's picture at its drawn size,
    // the pointer's pivot at the body's centre, and the value's readout box at the knob's centre.
    const juce::Rectangle<float> ringArea (19.0f, 19.0f, 158.0f, 158.0f);
    constexpr int bodySize = 196;
    constexpr float pivot = 97.5f;
    const juce::Colour readoutColour (0xff6f81f9);
    constexpr float readoutFontHeight = 20.0f;
    constexpr int readoutWidth = 60;
    constexpr int readoutHeight = 20;

    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // Erase the part of the ring beyond the value from a private copy; the cached ring stays whole.
    auto ring = ringImage.createCopy();
    {
        juce::Image mask (juce::Image::ARGB, ringPictureSize, ringPictureSize, true);
        {
            juce::Path pie;
            pie.startNewSubPath (ringCentre, ringCentre);
            pie.addCentredArc (ringCentre, ringCentre, pieRadius, pieRadius, 0.0f, angle, fullTurnEnd, false);
            pie.closeSubPath();

            juce::Graphics maskGraphics (mask);
            maskGraphics.setColour (juce::Colour (0xffffffff));
            maskGraphics.fillPath (pie);
        }

        eraseMaskedPixels (ring, mask);
    }

    if (ring.isValid())
        g.drawImage (ring, ringArea, juce::RectanglePlacement::fillDestination);

    g.drawImageWithin (knobBodyImage, 0, 0, bodySize, bodySize, juce::RectanglePlacement::fillDestination);

    if (pointerImage.isValid())
        g.drawImageTransformed (pointerImage, juce::AffineTransform::rotation (angle, pivot, pivot));

    g.setColour (readoutColour);
    g.setFont (readoutFontHeight);
    g.drawFittedText (juce::String (slider.getValue(), 1), slider.getWidth() / 2 - readoutWidth / 2,
                      slider.getHeight() / 2 - readoutHeight / 2, readoutWidth, readoutHeight, juce::Justification::centred, 1);
}
