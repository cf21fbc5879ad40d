#include <X11/Xlib.h>

namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

// Kept apart from the JUCE code: Xlib's macros clash with JUCE names.
void prepareXlib()
{
    // Without a window manager Xlib otherwise exits on the first BadAtom from JUCE's probing.
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
}
