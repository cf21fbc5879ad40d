// varnelle_host: checks the built Varnelle.vst3 as a VST3 host sees it (GoogleTest); with the first
// argument "render" it renders sound files through the plug-in for listening, and with "compare"
// it compares two renders.

#include "WavCompare.h"
#include "WavRender.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

int main (int argc, char** argv)
{
    // Without a window manager Xlib otherwise exits on the first BadAtom from JUCE's probing.
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);

    if (argc > 1 && (std::strcmp (argv[1], "render") == 0 || std::strcmp (argv[1], "compare") == 0))
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::StringArray arguments;

        for (int i = 2; i < argc; ++i)
            arguments.add (juce::String::fromUTF8 (argv[i]));

        if (std::strcmp (argv[1], "render") == 0)
            return varnelle::host::runRenderCommand (arguments, std::cout, std::cerr);

        return varnelle::host::runCompareCommand (arguments, std::cout, std::cerr);
    }

    testing::InitGoogleTest (&argc, argv);

    // Where ctest's fixtures put the installed bundle and the reference renders.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument.startsWith ("--vst3="))
            setenv ("VARNELLE_VST3", argument.fromFirstOccurrenceOf ("=", false, false).toRawUTF8(), 1);
        else if (argument.startsWith ("--reference="))
            setenv ("VARNELLE_REFERENCE_DIR", argument.fromFirstOccurrenceOf ("=", false, false).toRawUTF8(), 1);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
