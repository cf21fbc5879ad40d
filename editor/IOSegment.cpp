#include "editor/IOSegment.h"

namespace
{
// The faders and the link button over the meter's drawn scales, in the segment's coordinates.
const juce::Rectangle<int> inputFaderArea (12, 24, 77, 370);
const juce::Rectangle<int> outputFaderArea (86, 24, 77, 370);
const juce::Rectangle<int> linkButtonArea (68, 178, 38, 49);
} // namespace

IOSegment::IOSegment (DrovenaAudioProcessor* processor)
{
    volumeMeter.setProcessor (processor);
    volumeMeter.startTimer (VolumeMeter::slowInterval);
    addAndMakeVisible (volumeMeter);

    for (auto* fader : { &inputGainSlider, &outputGainSlider })
    {
        fader->setLookAndFeel (&sliderLaF);
        fader->setSliderStyle (juce::Slider::LinearVertical);
        fader->setSliderSnapsToMousePosition (false);
        // The thumb moves with the pointer: a full-range drag is the height of the slider area.
        fader->setMouseDragSensitivity (312);
        addAndMakeVisible (*fader);
    }

    addAndMakeVisible (linkButton);
}

IOSegment::~IOSegment()
{
    inputGainSlider.setLookAndFeel (nullptr);
    outputGainSlider.setLookAndFeel (nullptr);
}

void IOSegment::resized()
{
    volumeMeter.setBounds (getLocalBounds());
    inputGainSlider.setBounds (inputFaderArea);
    outputGainSlider.setBounds (outputFaderArea);
    linkButton.setBounds (linkButtonArea);
}
