#include "editor/BypassSegment.h"

BypassSegment::BypassSegment()
{
    addAndMakeVisible (bypassToggle);
}

void BypassSegment::paint (juce::Graphics&)
{
    bypassToggle.setBounds (getLocalBounds());
}
