#pragma once

#include "editor/AutoGainSegment.h"
#include "editor/BypassSegment.h"
#include "editor/IOSegment.h"
#include "editor/InformationSegment.h"
#include "editor/MixSegment.h"
#include "editor/PresetSegment.h"
#include "editor/TriangleSegment.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>

class DrovenaAudioProcessor;

/** Varnelle's window, 900 x 567 and fixed in size: gain faders with meters and link, the tone
    pad, the mix knob, the auto-gain and bypass switches, the preset menu and the information
    panel, over the background picture. Every control is bound to its parameter by ID.
*/
class DrovenaAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Slider::Listener,
                                    private juce::Button::Listener
{
public:
    DrovenaAudioProcessorEditor (DrovenaAudioProcessor& processorToEdit, juce::AudioProcessorValueTreeState& state);
    ~DrovenaAudioProcessorEditor() override;

    /** Draws the background picture. */
    void paint (juce::Graphics& g) override;

    /** Lays out the segments; the bypass and information segments as their toggles say. */
    void resized() override;

    /** Keeps the sum of the two gains while "Link" is on. */
    void sliderValueChanged (juce::Slider* slider) override;

    IOSegment& getIOSegment() noexcept { return ioSegment; }
    AutoGainSegment& getAutoGainSegment() noexcept { return autoGainSegment; }
    MixSegment& getMixSegment() noexcept { return mixSegment; }
    PresetSegment& getPresetSegment() noexcept { return presetSegment; }
    BypassSegment& getBypassSegment() noexcept { return bypassSegment; }
    InformationSegment& getInformationSegment() noexcept { return informationSegment; }
    TriangleSegment& getTriangleSegment() noexcept { return triangleSegment; }
    juce::Slider& getKnob1Slider() noexcept { return knob1Slider; }
    juce::Slider& getKnob2Slider() noexcept { return knob2Slider; }
    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }

private:
    // The bypass and information toggles: each change of either lays the window out again.
    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button* button) override;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    DrovenaAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    IOSegment ioSegment;
    AutoGainSegment autoGainSegment;
    MixSegment mixSegment;
    PresetSegment presetSegment;
    BypassSegment bypassSegment;
    InformationSegment informationSegment;
    juce::Slider knob1Slider;
    juce::Slider knob2Slider;
    TriangleSegment triangleSegment;

    std::unique_ptr<SliderAttachment> inputGainAttachment;
    std::unique_ptr<SliderAttachment> outputGainAttachment;
    std::unique_ptr<SliderAttachment> knob1Attachment;
    std::unique_ptr<SliderAttachment> knob2Attachment;
    std::unique_ptr<ButtonAttachment> linkAttachment;
    std::unique_ptr<ButtonAttachment> autoGainAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;

    double previousInputGain = 0.0;
    double previousOutputGain = 0.0;

    juce::OpenGLContext openGLContext;
    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrovenaAudioProcessorEditor)
};
