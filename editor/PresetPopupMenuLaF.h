#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The preset menu's look: a picture as the whole background and no border around the rows. */
class PresetPopupMenuLaF : public juce::LookAndFeel_V4
{
public:
    PresetPopupMenuLaF();

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    int getPopupMenuBorderSize() override;

    /** Keeps the menu window see-through around its picture, also where JUCE would make it
        opaque because the desktop cannot do semi-transparent windows (the menu lives inside
        the editor, so that limit does not apply to it).
    */
    void preparePopupMenuWindow (juce::Component& menuWindow) override;

private:
    juce::Image menuBackgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPopupMenuLaF)
};
