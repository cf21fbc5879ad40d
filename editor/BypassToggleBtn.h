#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The bypass button. While bypass is on it fills the whole window and draws a cover over it
    that takes a click anywhere to end the bypass; it draws from its own state alone.
*/
class BypassToggleBtn : public juce::ToggleButton
{
public:
    BypassToggleBtn();

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image coverImage;
    juce::Image buttonImage;
    juce::Image buttonDownImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassToggleBtn)
};
