// varnelle_host: checks the built Varnelle.vst3 as a VST3 host sees it (GoogleTest); with the first
// argument "render" it renders sound files through the plug-in for listening, with "compare"
// it compares two renders, and with "platform-renders" it writes the renders that another
// platform's build of the bundle must match.

#include "PlatformRenders.h"
#include "WavCompare.h"
#include "WavRender.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
# include <X11/Xlib.h>
#endif

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
#if JUCE_LINUX
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}
#endif

void setEnvironmentVariable (const char* name, const juce::String& value)
{
#if JUCE_WINDOWS
    _putenv_s (name, value.toRawUTF8());
#else
    setenv (name, value.toRawUTF8(), 1);
#endif
}
} // namespace

int main (int argc, char** argv)
{
#if JUCE_LINUX
    // Without a window manager Xlib otherwise exits on the first BadAtom from JUCE's probing.
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
#endif

    const auto command = juce::String (argc > 1 ? argv[1] : "");

    if (command == "render" || command == "compare" || command == "platform-renders")
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::StringArray arguments;

        for (int i = 2; i < argc; ++i)
            arguments.add (juce::String::fromUTF8 (argv[i]));

        if (command == "render")
            return varnelle::host::runRenderCommand (arguments, std::cout, std::cerr);

        if (command == "platform-renders")
            return varnelle::host::runPlatformRendersCommand (arguments, std::cout, std::cerr);

        return varnelle::host::runCompareCommand (arguments, std::cout, std::cerr);
    }

    testing::InitGoogleTest (&argc, argv);

    // Where ctest's fixtures put the installed bundle, the reference renders and the renders of
    // another platform's bundle.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        const auto value = argument.fromFirstOccurrenceOf ("=", false, false);

        if (argument.startsWith ("--vst3="))
            setEnvironmentVariable ("VARNELLE_VST3", value);
        else if (argument.startsWith ("--reference="))
            setEnvironmentVariable ("VARNELLE_REFERENCE_DIR", value);
        else if (argument.startsWith ("--platform-renders="))
            setEnvironmentVariable ("VARNELLE_PLATFORM_RENDERS", value);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
