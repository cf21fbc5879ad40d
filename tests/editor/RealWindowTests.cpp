/*
 * Runs the editor in a real top-level window and drives it with pointer input from the xdotool
 * program, so clicks, drags and hovers travel from the X server through to the components. The
 * fixture puts the window at (40, 40) on screen and maps editor-local points to screen pixels.
 * Each xdotool command runs to its end, and the message loop is then pumped so the editor handles
 * the events. Because those events arrive asynchronously, the tests poll with waitFor for the
 * state they expect before they assert.
 */
#include "EditorTestSupport.h"

#include <atomic>
#include <cstdlib>

using namespace editor_test;

namespace
{
/** The editor in a real desktop window under the X server, driven with real input through
    xdotool. Real input goes to whatever window lies under the pointer, so these tests run only
    alone: ctest's editor_real_window_input entry runs them serially (it sets
    VARNELLE_REAL_INPUT_TESTS). Skipped otherwise, and without a display or xdotool.
*/
class RealWindow : public EditorFixture
{
protected:
    void SetUp() override
    {
        // This check comes first, so an ordinary test run skips at once without probing the
        // display or xdotool.
        if (std::getenv ("VARNELLE_REAL_INPUT_TESTS") == nullptr)
            GTEST_SKIP() << "real input runs only alone: ctest -R editor_real_window_input";

        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

        if (display == nullptr)
            GTEST_SKIP() << "no display";

        // The rectangle starts at (40, 40), where the window is placed below; if the screen cannot
        // hold it, points the tests click could fall off screen.
        if (! display->totalArea.contains (juce::Rectangle<int> (40, 40, 900, 567)))
            GTEST_SKIP() << "the screen is too small for the window (xvfb-run -s \"-screen 0 1280x1024x24\")";

        if (! juce::File ("/usr/bin/xdotool").existsAsFile())
            GTEST_SKIP() << "xdotool is not installed";

        openEditor();
        // Placed at the same corner the size check above assumed.
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // Waits at most 100 × 20 ms, about two seconds, for the window to show; the assertion
        // after it reports a window that never appeared.
        for (int i = 0; i < 100 && ! editor->isShowing(); ++i)
            pump (20);

        ASSERT_TRUE (editor->isShowing());
        // Half a second more so the first paints settle before the pointer moves.
        pump (500);
    }

    void TearDown() override
    {
        // The xdotool process that the preset menu test starts is released here, before the
        // fixture's own teardown closes the editor.
        background.reset();
        EditorFixture::TearDown();
    }

    juce::Point<int> screen (juce::Point<float> inEditor) const
    {
        // xdotool takes whole screen pixels, so the float point is rounded after it is mapped
        // through the window's position on screen.
        return editor->localPointToGlobal (inEditor).roundToInt();
    }

    static juce::StringArray xdotool (std::initializer_list<juce::String> arguments)
    {
        // ChildProcess::start takes the program as the first entry and its arguments after it.
        juce::StringArray command{ "/usr/bin/xdotool" };

        for (const auto& a : arguments)
            command.add (a);

        return command;
    }

    /** Runs xdotool to its end, then lets the editor handle the events. */
    void run (juce::StringArray command, int settleMilliseconds = 300)
    {
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (command));
        // Waits up to ten seconds. A failed start makes ASSERT_TRUE return only from this helper,
        // so the test goes on and its later checks fail instead.
        process.waitForProcessToFinish (10000);
        pump (settleMilliseconds);
    }

    static juce::StringArray moveTo (juce::Point<int> p)
    {
        return xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
    }

    template <typename Condition>
    void waitFor (Condition condition)
    {
        // Polls for at most 100 × 20 ms, about two seconds, and returns quietly on timeout, so
        // each caller checks the state again afterwards.
        for (int i = 0; i < 100 && ! condition(); ++i)
            pump (20);
    }

    std::unique_ptr<juce::ChildProcess> background;
};

TEST_F (RealWindow, BypassButtonAndTheDotAnswerRealMouseInput)
{
    // Press the bypass button: the cover comes up over the whole window.
    run (moveTo (screen ({ 773.0f, 57.0f })));
    // (773, 57) is the middle of the bypass button, whose area runs 713–832 across and 25–89 down.
    run (xdotool ({ "click", "1" }));
    waitFor ([this]
             { return value (Parameters::bypass) > 0.5f; });
    EXPECT_FLOAT_EQ (value (Parameters::bypass), 1.0f);

    // While bypassed, the bypass segment grows to cover the whole editor.
    waitFor ([this]
             { return editor->getBypassSegment().getBounds() == editor->getLocalBounds(); });
    ASSERT_EQ (editor->getBypassSegment().getBounds(), editor->getLocalBounds());

    // A click anywhere on the cover ends the bypass.
    run (moveTo (screen ({ 300.0f, 300.0f })));
    run (xdotool ({ "click", "1" }));
    waitFor ([this]
             { return value (Parameters::bypass) < 0.5f; });
    EXPECT_FLOAT_EQ (value (Parameters::bypass), 0.0f);
    // Back to its 120-pixel button width once the bypass has ended.
    waitFor ([this]
             { return editor->getBypassSegment().getBounds().getWidth() == 120; });

    // Drag the dot from its place up the triangle.
    const juce::Point<float> padOrigin (193.0f, 49.0f);
    // The dot's position is local to the pad, and padOrigin is where the pad sits in the editor,
    // so their sum is the editor point to grab.
    const auto dot = editor->getTriangleSegment().getDotPosition();
    run (moveTo (screen (padOrigin + dot)));
    run (xdotool ({ "mousedown", "1" }), 100);

    for (int step = 1; step <= 10; ++step)
    {
        const auto t = (float) step / 10.0f;
        // Ten steps along the straight line from the dot to (256, 150); for example, step 5 has t
        // = 0.5 and lies halfway. Each step waits 30 ms so the editor handles every motion while
        // the button is held.
        run (moveTo (screen (padOrigin + dot + (juce::Point<float> (256.0f, 150.0f) - dot) * t)), 30);
    }

    run (xdotool ({ "mouseup", "1" }));
    // Waits until knob2 passes 0.6, on its way to the 0.7 that the drag ends at.
    waitFor ([this]
             { return value (Parameters::knob2) > 0.6f; });

    EXPECT_EQ (editor->getTriangleSegment().getDotPosition(), juce::Point<float> (256.0f, 150.0f));
    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.15f);
    EXPECT_FLOAT_EQ (value (Parameters::knob2), 0.7f);
}

TEST_F (RealWindow, RendersThroughAnOpenGLContext)
{
    auto& context = editor->getOpenGLContext();
    EXPECT_TRUE (context.isAttached());

    std::atomic<bool> current{ false };
    // The final true blocks until the callback has run on the GL thread, so current is read after
    // it is written; it is atomic because two threads touch it.
    context.executeOnGLThread ([&current] (juce::OpenGLContext& c)
                               { current = c.isActive(); },
                               true);
    EXPECT_TRUE (current.load());
}

TEST_F (RealWindow, LogoLightensOnlyWhileTheMouseIsOverIt)
{
    auto& logo = editor->getInformationSegment().getInfoToggle();

    // (500, 540) lies away from the logo and (779, 541) over it. Each move waits for isMouseOver
    // to agree before the logo is rendered.
    run (moveTo (screen ({ 500.0f, 540.0f })));
    waitFor ([&logo]
             { return ! logo.isMouseOver(); });
    const auto away = render (logo);

    run (moveTo (screen ({ 779.0f, 541.0f })));
    waitFor ([&logo]
             { return logo.isMouseOver(); });
    const auto over = render (logo);

    run (moveTo (screen ({ 500.0f, 540.0f })));
    waitFor ([&logo]
             { return ! logo.isMouseOver(); });
    const auto awayAgain = render (logo);

    // Some pixel must differ by more than 10 while the pointer is over the logo, and the picture
    // must come back exactly once the pointer leaves.
    EXPECT_GT (maxDifference (over, over.getBounds(), away, {}), 10);
    EXPECT_TRUE (imagesEqual (away, awayAgain));
}

TEST_F (RealWindow, PresetMenuTakesRealClicksAndIgnoresItsSpacers)
{
    editor->getPeer()->grabFocus();
    pump (100);

    juce::Point<int> spacer, brighterRow;
    ModalDriver driver ([&]
                        {
        auto* window = findMenuWindow (*editor);
        ASSERT_NE (window, nullptr);

        const auto topLeft = window->getScreenPosition();
        spacer = topLeft + juce::Point<int> (100, 3);
        // 6 + 3 × 30 + 15 = 111 pixels below the menu's top, against 3 for the spacer; a click
        // there is expected to choose preset 4.
        brighterRow = topLeft + juce::Point<int> (100, 6 + 3 * 30 + 15);

        // Clicked from outside the message thread's loop, which is busy running the menu. The
        // menu polls the mouse buttons, so each press is held long enough for it to see.
        background = std::make_unique<juce::ChildProcess>();
        background->start (xdotool ({ "mousemove", juce::String (spacer.x), juce::String (spacer.y), "sleep", "0.3",
                                      "mousedown", "1", "sleep", "0.2", "mouseup", "1", "sleep", "0.6",
                                      "mousemove", juce::String (brighterRow.x), juce::String (brighterRow.y), "sleep", "0.3",
                                      "mousedown", "1", "sleep", "0.2", "mouseup", "1" })); });

    // A click at (138, 57) opens the preset menu.
    run (moveTo (screen ({ 138.0f, 57.0f })));
    run (xdotool ({ "click", "1" }), 100);
    // Finished only when the chosen item's action has run and the menu has closed, leaving no
    // modal component.
    waitFor ([&driver]
             { return driver.ranAction() && juce::Component::getCurrentlyModalComponent() == nullptr; });
    pump (100);

    ASSERT_TRUE (driver.ranAction());
    EXPECT_FALSE (driver.hitWatchdog());
    // Preset 4 and its knob values show that the row click took effect after the spacer click left
    // the menu open.
    EXPECT_EQ (editor->getPresetSegment().getLastPresetId(), 4);
    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.05f);
    EXPECT_FLOAT_EQ (value (Parameters::knob2), 0.85f);
}
} // namespace
