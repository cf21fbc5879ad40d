#pragma once

#include "editor/IOSliderLaF.h"
#include "editor/LinkToggleBtn.h"
#include "editor/VolumeMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

class DrovenaAudioProcessor;

/** The left panel: input and output gain faders, the link toggle between them and the level
    meter behind all three. The editor binds the controls to their parameters.
*/
class IOSegment : public juce::Component
{
public:
    explicit IOSegment (DrovenaAudioProcessor* processor);
    ~IOSegment() override;

    void resized() override;

    juce::Slider& getInputGainSlider() noexcept { return inputGainSlider; }
    juce::Slider& getOutputGainSlider() noexcept { return outputGainSlider; }
    LinkToggleBtn& getLinkButton() noexcept { return linkButton; }
    VolumeMeter& getVolumeMeter() noexcept { return volumeMeter; }

private:
    IOSliderLaF sliderLaF;
    juce::Slider inputGainSlider;
    juce::Slider outputGainSlider;
    LinkToggleBtn linkButton;
    VolumeMeter volumeMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IOSegment)
};
