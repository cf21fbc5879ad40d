#pragma once

#include "editor/BypassToggleBtn.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Holds the bypass button; the editor stretches it over the whole window while bypassed. */
class BypassSegment : public juce::Component
{
public:
    BypassSegment();

    void resized() override;

    BypassToggleBtn& getBypassToggle() noexcept { return bypassToggle; }

private:
    BypassToggleBtn bypassToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassSegment)
};
