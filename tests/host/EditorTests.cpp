// The plug-in's editor opened by a host on a real X display (Xvfb in CI): its size, and whether its
// pixels, drawn by the plug-in into its own embedded window, reach the screen and follow the host.
// Under Wine (the Windows bundle) only its size and place are checked.

#include "HostedPlugin.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
# include <X11/Xlib.h>
# include <X11/Xutil.h>
#endif

#include <set>

using namespace varnelle::host;

namespace
{
#if JUCE_LINUX

/** The screen's pixels in `area`, read back from the X server's root window. */
juce::Image grabScreen (Display* display, juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    XImage* shot = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                              (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (shot == nullptr)
        return {};

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (shot, x, y);
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff)));
        }
    }

    XDestroyImage (shot);
    return image;
}

/** The tone pad's dot has a white centre, which stands out from the pad's blue. */
bool isDotCentre (juce::Colour colour)
{
    return juce::jmin (colour.getRed(), colour.getGreen(), colour.getBlue()) > 235;
}

int countColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return (int) colours.size();
}

int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    int different = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            different += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return different;
}

/** Grabs the area until `ready` accepts it and two grabs in a row agree, or until `seconds` have
    passed: GL frames arrive when the renderer gets to them, later on a busy machine, and a moving
    control may take a few frames to come to rest. Returns the last grab.
*/
template <typename Predicate>
juce::Image grabWhen (Display* display, juce::Rectangle<int> area, double seconds, Predicate ready)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    juce::Image previous;

    for (;;)
    {
        pumpMessages (200);
        auto image = grabScreen (display, area);

        if (ready (image) && previous.isValid() && countDifferentPixels (previous, image) == 0)
            return image;

        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return image;

        previous = image;
    }
}

void savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

#endif

TEST (HostedEditor, OpensAt900x567AndItsPixelsReachTheScreen)
{
#if JUCE_LINUX
    std::unique_ptr<Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), &XCloseDisplay);

    if (display == nullptr)
        GTEST_SKIP() << "no X display (run under xvfb-run)";
#endif

    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (prepareInstance (*plugin, juce::AudioChannelSet::stereo(), 48000.0, 512));

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

#if ! JUCE_LINUX
    editor->setTopLeftPosition (40, 30);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (500);

    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 567);
    EXPECT_EQ (editor->getScreenBounds(), juce::Rectangle<int> (40, 30, 900, 567));

    editor.reset();
    pumpMessages (200);
    plugin->releaseResources();
    GTEST_SKIP() << "the window opens at its size and place, but its pixels cannot be read here: under "
                    "Wine the plug-in's OpenGL child window is drawn outside its device context, and a "
                    "BitBlt of that window reads back black";
#else
    const juce::Rectangle<int> area (40, 30, 900, 567);
    const auto empty = grabScreen (display.get(), area);

    editor->setTopLeftPosition (area.getPosition());
    editor->addToDesktop (0);
    editor->setVisible (true);

    const auto shown = grabWhen (display.get(), area, 10.0,
                                 [&] (const auto& image)
                                 { return countColours (image) > 64; });
    savePng (shown, "editor-shown.png");

    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 567);
    EXPECT_EQ (editor->getScreenBounds(), area);

    // The empty screen is one flat colour; the editor fills the area with its artwork.
    EXPECT_EQ (countColours (empty), 1);
    EXPECT_GT (countColours (shown), 64);
    EXPECT_GT (countDifferentPixels (empty, shown), area.getWidth() * area.getHeight() / 2);

    // The tone pad's dot opens where the knobs are (0.35 / 0.35: centre near (460, 340) in the
    // window), even though the host builds the editor off the plug-in's own message thread.
    const juce::Point<int> openingDot (460, 340);
    EXPECT_TRUE (isDotCentre (shown.getPixelAt (openingDot.x, openingDot.y)))
        << shown.getPixelAt (openingDot.x, openingDot.y).toDisplayString (false);

    // Host automation of "Mix" from 100 % to 0 % must redraw part of the window, not all of it.
    plugin->getParameters()[7]->setValueNotifyingHost (0.0f);
    const auto moved = grabWhen (display.get(), area, 5.0,
                                 [&] (const auto& image)
                                 { return countDifferentPixels (shown, image) > 50; });
    savePng (moved, "editor-mix-0.png");

    const auto changed = countDifferentPixels (shown, moved);
    EXPECT_GT (changed, 50);
    EXPECT_LT (changed, area.getWidth() * area.getHeight() / 4);

    // Host automation of the tone knobs moves the dot: at 0.1 / 0.7 its centre lies near
    // (427, 208), and where it stood the pad shows again.
    auto& knob1 = *plugin->getParameters()[2];
    auto& knob2 = *plugin->getParameters()[3];
    ASSERT_EQ (knob1.getName (32), "Knob1");
    ASSERT_EQ (knob2.getName (32), "Knob2");
    knob1.setValueNotifyingHost (0.1f);
    knob2.setValueNotifyingHost (0.7f);

    const juce::Point<int> automatedDot (427, 208);
    const auto toned = grabWhen (display.get(), area, 5.0,
                                 [&] (const auto& image)
                                 { return isDotCentre (image.getPixelAt (automatedDot.x, automatedDot.y)); });
    savePng (toned, "editor-knobs-automated.png");

    EXPECT_TRUE (isDotCentre (toned.getPixelAt (automatedDot.x, automatedDot.y)))
        << toned.getPixelAt (automatedDot.x, automatedDot.y).toDisplayString (false);
    EXPECT_FALSE (isDotCentre (toned.getPixelAt (openingDot.x, openingDot.y)))
        << toned.getPixelAt (openingDot.x, openingDot.y).toDisplayString (false);

    editor.reset();
    pumpMessages (200);
    plugin->releaseResources();
#endif
}

} // namespace
