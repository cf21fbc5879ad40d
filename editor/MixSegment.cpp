/*
 * Sets up the mix knob as a vertical-drag rotary slider with no text box, drawn by its own look
 * and feel.
 */
#include "editor/MixSegment.h"

MixSegment::MixSegment()
{
    addAndMakeVisible (mixSlider);
    mixSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    mixSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    mixSlider.setLookAndFeel (&mixSliderLaF);

    // One full turn, starting and ending at six o'clock.
    const auto pi = juce::MathConstants<float>::pi;
    // Passing true stops a drag at either end instead of wrapping from 3 pi back to pi.
    mixSlider.setRotaryParameters (pi, 3.0f * pi, true);
}

MixSegment::~MixSegment()
{
    mixSlider.setLookAndFeel (nullptr);
}

void MixSegment::resized()
{
    mixSlider.setBounds (getLocalBounds());
}
