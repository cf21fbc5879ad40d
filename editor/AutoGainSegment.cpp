#include "editor/AutoGainSegment.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

AutoGainSegment::AutoGainSegment()
{
    onImage = loadAtDrawnSize (BinaryData::auto_gain_btn_on_png, BinaryData::auto_gain_btn_on_pngSize);
    offImage = loadAtDrawnSize (BinaryData::auto_gain_btn_off_png, BinaryData::auto_gain_btn_off_pngSize);

    addAndMakeVisible (autoGainToggle);
    currentImage = autoGainToggle.getToggleState() ? &onImage : &offImage;

    // Every change of the toggle, whether a click or the parameter through the attachment,
    // passes through here, so the picture always shows the parameter's state.
    autoGainToggle.onStateChange = [this]
    { updateToggleImage(); };
}

void AutoGainSegment::updateToggleImage()
{
    currentImage = autoGainToggle.getToggleState() ? &onImage : &offImage;
    repaint();
}

void AutoGainSegment::resized()
{
    autoGainToggle.setBounds (getLocalBounds());
}

void AutoGainSegment::paint (juce::Graphics& g)
{
    if (currentImage != nullptr)
        g.drawImageWithin (*currentImage, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::fillDestination);
}
