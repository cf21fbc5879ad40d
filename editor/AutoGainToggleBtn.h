#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An invisible toggle over the auto-gain switch picture; the segment draws the picture. */
class AutoGainToggleBtn : public juce::ToggleButton
{
public:
    AutoGainToggleBtn() = default;

    void paintButton (juce::Graphics&, bool, bool) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoGainToggleBtn)
};
