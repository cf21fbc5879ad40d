#pragma once

#include "editor/PresetImageBtn.h"
#include "editor/PresetPopupMenuLaF.h"

#include <juce_gui_basics/juce_gui_basics.h>

class DrovenaAudioProcessorEditor;

/** The factory-preset control: a button that opens a synchronous menu of five presets. A chosen
    preset is handed to the editor through a pending flag and a direct call of its
    childrenChanged; the segment itself touches no parameter.
*/
class PresetSegment : public juce::Component
{
public:
    explicit PresetSegment (DrovenaAudioProcessorEditor* ownerEditor);

    void paint (juce::Graphics& g) override;

    /** Runs the preset menu to its end (a modal loop) and hands a chosen preset to the editor. */
    void showPresetMenu();

    /** The result of the last menu: a preset id 1..5, or 0 before the first menu and after a dismissed one. */
    int getLastPresetId() const noexcept { return lastPresetId; }
    bool isPresetPending() const noexcept { return presetPending; }
    void clearPresetPending() noexcept { presetPending = false; }

    PresetImageBtn& getPresetButton() noexcept { return presetButton; }

private:
    int lastPresetId = 0;
    PresetImageBtn presetButton;
    PresetPopupMenuLaF popupMenuLaF;
    DrovenaAudioProcessorEditor* editor;
    bool presetPending = false;

    // Row pictures are kept per segment: with two editors open, closing one must not blank the
    // other's menu rows.
    juce::Image presetItemImage;
    juce::Image presetItemHighImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSegment)
};
