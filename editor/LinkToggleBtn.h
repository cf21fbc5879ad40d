#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The toggle that links the two gain faders; drawn from its toggle state alone. */
class LinkToggleBtn : public juce::ToggleButton
{
public:
    LinkToggleBtn();

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image onImage;
    juce::Image offImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkToggleBtn)
};
