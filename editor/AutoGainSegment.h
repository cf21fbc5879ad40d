#pragma once

#include "editor/AutoGainToggleBtn.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The auto-gain slide switch: a picture of the switch, swapped whenever its toggle changes. */
class AutoGainSegment : public juce::Component
{
public:
    AutoGainSegment();

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** Shows the picture for the toggle's current state. */
    void updateToggleImage();

    AutoGainToggleBtn& getAutoGainToggle() noexcept { return autoGainToggle; }

private:
    const juce::Image* currentImage = nullptr;
    juce::Image onImage;
    juce::Image offImage;
    AutoGainToggleBtn autoGainToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoGainSegment)
};
