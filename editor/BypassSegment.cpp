/*
 * Holds the bypass button and sizes it to fill the whole segment.
 */
#include "editor/BypassSegment.h"

BypassSegment::BypassSegment()
{
    addAndMakeVisible (bypassToggle);
}

void BypassSegment::resized()
{
    bypassToggle.setBounds (getLocalBounds());
}
