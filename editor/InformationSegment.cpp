#include "editor/InformationSegment.h"

namespace
{
// In the open panel, which covers the window: the panel picture (a click there keeps the panel
// open) and the manual's link drawn on it.
const juce::Rectangle<int> infoWindowArea (269, 118, 370, 344);
const juce::Rectangle<int> manualLinkArea (401, 338, 106, 25);
} // namespace

InformationSegment::InformationSegment()
{
    // Back to front: the toggle, the window's click shield, the manual link.
    addAndMakeVisible (infoToggle);
    addAndMakeVisible (infoWindowButton);
    addAndMakeVisible (userManualButton);

    userManualButton.onClick = [this]
    { openUserManual(); };
}

void InformationSegment::resized()
{
    infoToggle.setBounds (getLocalBounds());

    // Closed, both buttons keep bounds outside the small logo area, out of sight and reach.
    if (infoToggle.getToggleState())
    {
        infoWindowButton.setBounds (infoWindowArea);
        userManualButton.setBounds (manualLinkArea);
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
