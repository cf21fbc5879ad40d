#pragma once

#include <juce_graphics/juce_graphics.h>

/** An embedded picture (through the image cache, so decoded once) at the size it is drawn.

    The artwork is stored at twice its drawn size. It is scaled to half its pixel size once here,
    exactly as a paint would scale it (fillDestination, the default resampling quality), so a
    paint only copies pixels instead of resampling the picture every time.
*/
juce::Image loadAtDrawnSize (const char* data, int size);
