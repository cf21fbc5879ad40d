#include "editor/IOSegment.h"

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

void IOSegment::paint (juce::Graphics&)
{
    volumeMeter.setBounds (getLocalBounds());
    inputGainSlider.setBounds (12, 24, 77, 370);
    outputGainSlider.setBounds (86, 24, 77, 370);
    linkButton.setBounds (68, 178, 38, 49);
}
