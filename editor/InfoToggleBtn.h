#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The logo that opens the information window. While open it fills the whole window: it draws
    the logo and the information window and takes every click outside that window to close it.
*/
class InfoToggleBtn : public juce::ToggleButton
{
public:
    InfoToggleBtn();

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image infoWindowImage;
    juce::Image logoImage;
    juce::Image logoHoverImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoToggleBtn)
};
