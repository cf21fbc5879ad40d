#include "editor/DrovenaAudioProcessorEditor.h"

#include "editor/HalfSizeImage.h"
#include "processor/DrovenaAudioProcessor.h"

#include "BinaryData.h"

#include <array>

namespace
{
struct FactoryPreset
{
    int id;
    float knob1;
    float knob2;
};

// Ids as in the preset menu: Default, Best Bright, Best Dark, Brighter, Darker.
constexpr std::array<FactoryPreset, 5> factoryPresets{ {
    { 1, 0.35f, 0.35f },
    { 2, 0.25f, 0.5f },
    { 3, 0.5f, 0.25f },
    { 4, 0.05f, 0.85f },
    { 5, 0.85f, 0.05f },
} };

constexpr int editorWidth = 900;
constexpr int editorHeight = 567;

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
      presetSegment (this),
      triangleSegment (&knob1Slider, &knob2Slider),
      backgroundImage (loadAtDrawnSize (BinaryData::Background_png, BinaryData::Background_pngSize))
{
    // The pad follows the knob sliders from their first update on, so it needs its geometry first.
    triangleSegment.setSize (512, 445);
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

    setSize (editorWidth, editorHeight);

    triangleSegment.setDotFromKnobs (knob1Slider.getValue(), knob2Slider.getValue());

    setResizable (false, false);

    openGLContext.attachTo (*this);
}

DrovenaAudioProcessorEditor::~DrovenaAudioProcessorEditor()
{
    // Each segment leaves the window as it is destroyed, which calls childrenChanged while
    // others, the preset segment among them, are already gone.
    closing = true;
}

void DrovenaAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.drawImageAt (backgroundImage, 0, 0);

    // The layout lives here: the bypass and information segments follow their toggles.
    ioSegment.setBounds (50, 100, 220, 410);
    triangleSegment.setBounds (193, 49, 512, 445);
    autoGainSegment.setBounds (687, 379, 159, 81);
    mixSegment.setBounds (672, 151, 195, 195);
    presetSegment.setBounds (63, 25, 150, 65);

    if (bypassSegment.getBypassToggle().getToggleState())
        bypassSegment.setBounds (0, 0, getWidth(), getHeight());
    else
        bypassSegment.setBounds (713, 25, 120, 65);

    if (informationSegment.getInfoToggle().getToggleState())
        informationSegment.setBounds (0, 0, getWidth(), getHeight());
    else
        informationSegment.setBounds (687, 518, 184, 46);
}

void DrovenaAudioProcessorEditor::resized()
{
}

void DrovenaAudioProcessorEditor::childrenChanged()
{
    if (closing || ! presetSegment.isPresetPending())
        return;

    presetSegment.clearPresetPending();
    const auto id = presetSegment.getLastPresetId();

    for (const auto& preset : factoryPresets)
    {
        if (preset.id == id)
        {
            knob1Slider.setValue ((double) preset.knob1, juce::sendNotificationAsync);
            knob2Slider.setValue ((double) preset.knob2, juce::sendNotificationAsync);
        }
    }

    triangleSegment.setDotFromKnobs (knob1Slider.getValue(), knob2Slider.getValue());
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
