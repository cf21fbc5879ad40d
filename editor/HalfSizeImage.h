#pragma once

#include <juce_graphics/juce_graphics.h>

/** The picture as it is drawn: scaled to half its pixel size exactly as a paint would scale it
    (fillDestination, the default resampling quality). Large pictures are scaled once this way,
    so a paint only copies pixels instead of resampling a full-window image every time.
*/
juce::Image halfSizeCopy (const juce::Image& image);
