#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
// Last: Xlib's macros (None, Bool, Status, ...) break the headers above.
# include <X11/Xlib.h>

namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
} // namespace
#endif

int main (int argc, char** argv)
{
#if JUCE_LINUX
    // Without a window manager Xlib otherwise exits on the first BadAtom from JUCE's probing.
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
#endif

    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
