#include "editor/DrovenaAudioProcessorEditor.h"

#include "editor/HalfSizeImage.h"
#include "processor/DrovenaAudioProcessor.h"

#include "BinaryData.h"

namespace
{
constexpr int editorWidth = 900;
constexpr int editorHeight = 567;

// The segments' places in the window, fitted to the background picture's drawn panels.
const juce::Rectangle<int> ioArea (50, 100, 220, 410);
const juce::Rectangle<int> triangleArea (193, 49, 512, 445);
const juce::Rectangle<int> autoGainArea (687, 379, 159, 81);
const juce::Rectangle<int> mixArea (672, 151, 195, 195);
const juce::Rectangle<int> presetArea (63, 25, 150, 65);
// The two segments that cover the whole window while their toggles are on, at rest.
const juce::Rectangle<int> bypassButtonArea (713, 25, 120, 65);
const juce::Rectangle<int> logoArea (687, 518, 184, 46);

// A host may build the editor on a thread that the plug-in's JUCE does not take for its message
// thread; the attachments then set their sliders later, asynchronously. The dot and the link
// read these sliders at once, so they take the parameter's value now (the attachment's own
// update then finds it unchanged).
void showParameterValue (juce::Slider& slider, juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    slider.setValue (state.getRawParameterValue (id)->load(), juce::dontSendNotification);
}
} // namespace

DrovenaAudioProcessorEditor::DrovenaAudioProcessorEditor (DrovenaAudioProcessor& processorToEdit,
                                                          juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (processorToEdit),
      audioProcessor (processorToEdit),
      valueTreeState (state),
      ioSegment (&audioProcessor),
      presetSegment (state),
      triangleSegment (&knob1Slider, &knob2Slider),
      backgroundImage (loadAtDrawnSize (BinaryData::Background_png, BinaryData::Background_pngSize))
{
    // The pad follows the knob sliders from their first update on, so it needs its geometry first.
    triangleSegment.setSize (triangleArea.getWidth(), triangleArea.getHeight());
    triangleSegment.initialiseGeometry();

    addAndMakeVisible (ioSegment);

    linkAttachment = std::make_unique<ButtonAttachment> (valueTreeState, Parameters::link, ioSegment.getLinkButton());
    inputGainAttachment = std::make_unique<SliderAttachment> (valueTreeState, Parameters::inputGain, ioSegment.getInputGainSlider());
    outputGainAttachment = std::make_unique<SliderAttachment> (valueTreeState, Parameters::outputGain, ioSegment.getOutputGainSlider());
    showParameterValue (ioSegment.getInputGainSlider(), valueTreeState, Parameters::inputGain);
    showParameterValue (ioSegment.getOutputGainSlider(), valueTreeState, Parameters::outputGain);

    // Only after both gain attachments have set the faders, so their first updates link nothing.
    ioSegment.getInputGainSlider().addListener (this);
    ioSegment.getOutputGainSlider().addListener (this);

    addAndMakeVisible (knob1Slider);
    knob1Slider.setVisible (false);
    knob1Attachment = std::make_unique<SliderAttachment> (valueTreeState, Parameters::knob1, knob1Slider);
    showParameterValue (knob1Slider, valueTreeState, Parameters::knob1);

    addAndMakeVisible (knob2Slider);
    knob2Slider.setVisible (false);
    knob2Attachment = std::make_unique<SliderAttachment> (valueTreeState, Parameters::knob2, knob2Slider);
    showParameterValue (knob2Slider, valueTreeState, Parameters::knob2);

    mixAttachment = std::make_unique<SliderAttachment> (valueTreeState, Parameters::mix, mixSegment.getMixSlider());
    autoGainAttachment = std::make_unique<ButtonAttachment> (valueTreeState, Parameters::autoGain, autoGainSegment.getAutoGainToggle());
    bypassAttachment = std::make_unique<ButtonAttachment> (valueTreeState, Parameters::bypass, bypassSegment.getBypassToggle());

    previousInputGain = ioSegment.getInputGainSlider().getValue();
    previousOutputGain = ioSegment.getOutputGainSlider().getValue();

    addAndMakeVisible (triangleSegment);

    // Back to front; the bypass segment stays in front of everything, an open panel included.
    addAndMakeVisible (autoGainSegment);
    addAndMakeVisible (mixSegment);
    addAndMakeVisible (presetSegment);
    addAndMakeVisible (informationSegment);
    addAndMakeVisible (bypassSegment);

    bypassSegment.getBypassToggle().addListener (this);
    informationSegment.getInfoToggle().addListener (this);

    setSize (editorWidth, editorHeight);

    triangleSegment.setDotFromKnobs (knob1Slider.getValue(), knob2Slider.getValue());

    setResizable (false, false);

    openGLContext.attachTo (*this);
}

DrovenaAudioProcessorEditor::~DrovenaAudioProcessorEditor()
{
    bypassSegment.getBypassToggle().removeListener (this);
    informationSegment.getInfoToggle().removeListener (this);
}

void DrovenaAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.drawImageAt (backgroundImage, 0, 0);
}

void DrovenaAudioProcessorEditor::resized()
{
    ioSegment.setBounds (ioArea);
    triangleSegment.setBounds (triangleArea);
    autoGainSegment.setBounds (autoGainArea);
    mixSegment.setBounds (mixArea);
    presetSegment.setBounds (presetArea);
    bypassSegment.setBounds (bypassSegment.getBypassToggle().getToggleState() ? getLocalBounds() : bypassButtonArea);
    informationSegment.setBounds (informationSegment.getInfoToggle().getToggleState() ? getLocalBounds() : logoArea);
}

void DrovenaAudioProcessorEditor::buttonStateChanged (juce::Button*)
{
    resized();
}

void DrovenaAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    auto& inputGain = ioSegment.getInputGainSlider();
    auto& outputGain = ioSegment.getOutputGainSlider();
    const auto input = inputGain.getValue();
    const auto output = outputGain.getValue();

    if (ioSegment.getLinkButton().getToggleState())
    {
        if (slider == &inputGain)
            outputGain.setValue (output - (input - previousInputGain), juce::sendNotificationAsync);
        else if (slider == &outputGain)
            inputGain.setValue (input - (output - previousOutputGain), juce::sendNotificationAsync);
    }

    previousInputGain = inputGain.getValue();
    previousOutputGain = outputGain.getValue();
}
