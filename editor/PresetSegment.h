#pragma once

#include "editor/PresetImageBtn.h"
#include "editor/PresetPopupMenuLaF.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The factory-preset control: a button that opens a synchronous menu of the factory presets.
    A chosen preset goes to the parameters (FactoryPresets::apply); everything else that shows
    the tone follows them. The menu opens in an area of the window, the segment's parent.
*/
class PresetSegment : public juce::Component
{
public:
    explicit PresetSegment (juce::AudioProcessorValueTreeState& parameterState);

    void resized() override;

    /** Runs the preset menu to its end (a modal loop) and applies a chosen preset. */
    void showPresetMenu();

    /** The result of the last menu: a preset id 1..5, or 0 before the first menu and after a dismissed one. */
    int getLastPresetId() const noexcept { return lastPresetId; }

    PresetImageBtn& getPresetButton() noexcept { return presetButton; }

private:
    juce::AudioProcessorValueTreeState& state;
    int lastPresetId = 0;
    PresetImageBtn presetButton;
    PresetPopupMenuLaF popupMenuLaF;

    // Row pictures are kept per segment: with two editors open, closing one must not blank the
    // other's menu rows.
    juce::Image presetItemImage;
    juce::Image presetItemHighImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSegment)
};
