#include "editor/InformationSegment.h"

InformationSegment::InformationSegment()
{
    // Back to front: the toggle, the window's click shield, the manual link.
    addAndMakeVisible (infoToggle);
    addAndMakeVisible (infoWindowButton);
    addAndMakeVisible (userManualButton);

    userManualButton.onClick = [this]
    { openUserManual(); };
}

void InformationSegment::paint (juce::Graphics&)
{
    infoToggle.setBounds (getLocalBounds());

    // Closed, both buttons keep bounds outside the small logo area, out of sight and reach.
    if (infoToggle.getToggleState())
    {
        infoWindowButton.setBounds (269, 118, 370, 344);
        userManualButton.setBounds (401, 338, 106, 25);
    }
}

juce::URL InformationSegment::getUserManualUrl()
{
    return juce::URL (juce::String (VARNELLE_MAKER_URL) + "/product/varnelle/#user-manual");
}

void InformationSegment::openUserManual()
{
    getUserManualUrl().launchInDefaultBrowser();
}
