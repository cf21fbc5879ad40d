#pragma once

#include "editor/InfoToggleBtn.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The logo in the lower right corner and the information window it opens, with a link to the
    online user manual. The editor gives it the whole window while the window is open.
*/
class InformationSegment : public juce::Component
{
public:
    InformationSegment();

    void resized() override;

    /** Opens the user manual in the default web browser. */
    void openUserManual();

    /** The address of the user manual on the maker's web site. */
    static juce::URL getUserManualUrl();

    InfoToggleBtn& getInfoToggle() noexcept { return infoToggle; }
    juce::Button& getUserManualButton() noexcept { return userManualButton; }
    juce::Button& getInfoWindowButton() noexcept { return infoWindowButton; }

private:
    juce::ImageButton userManualButton;
    juce::ImageButton infoWindowButton;
    InfoToggleBtn infoToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InformationSegment)
};
