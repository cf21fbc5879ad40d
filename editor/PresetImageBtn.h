#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The preset button: its own picture at rest and while held down, nothing for hovering. */
class PresetImageBtn : public juce::ImageButton
{
public:
    PresetImageBtn();

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image buttonImage;
    juce::Image buttonDownImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetImageBtn)
};
