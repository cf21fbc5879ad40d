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
    constexpr float ringCentre = 158.0f;
    constexpr float pieRadius = 160.0f;
    constexpr float fullTurnEnd = 3.0f * juce::MathConstants<float>::pi;

    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // Erase the part of the ring beyond the value from a private copy; the cached ring stays whole.
    auto ring = ringImage.createCopy();
    {
        juce::Image mask (juce::Image::ARGB, 316, 316, true);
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
        g.drawImage (ring, { 19.0f, 19.0f, 158.0f, 158.0f }, juce::RectanglePlacement::fillDestination);

    g.drawImageWithin (knobBodyImage, 0, 0, 196, 196, juce::RectanglePlacement::fillDestination);

    if (pointerImage.isValid())
        g.drawImageTransformed (pointerImage, juce::AffineTransform::rotation (angle, 97.5f, 97.5f));

    g.setColour (juce::Colour (0xff6f81f9));
    g.setFont (20.0f);
    g.drawFittedText (juce::String (slider.getValue(), 1), slider.getWidth() / 2 - 30, slider.getHeight() / 2 - 10,
                      60, 20, juce::Justification::centred, 1);
}
