/*
 * Checks the editor's auto gain and bypass switches by rendering them to images and hit-testing
 * points in the editor. Auto gain must show its parameter from the first paint, follow host
 * changes and ignore hover and press. Bypass must draw a pressed state. While bypassed, it must
 * also lay an 80 % slate cover over the whole window, and that cover takes every click until the
 * toggle ends the bypass. Pixel checks compare renders within tolerances rather than exact
 * colours.
 */
#include "EditorTestSupport.h"

using namespace editor_test;

namespace
{
// The bypass button's bounds in editor coordinates while not bypassed: 713–832 across, 25–89 down.
const juce::Rectangle<int> bypassButtonArea (713, 25, 120, 65);
// The cover's colour at full alpha.
const juce::Colour coverSlate (81, 89, 104);

class Switches : public EditorFixture
{
protected:
    juce::Image renderAutoGain()
    {
        return render (editor->getAutoGainSegment());
    }
};

TEST_F (Switches, AutoGainPictureFollowsTheParameterFromTheFirstPaint)
{
    setValue (Parameters::autoGain, 0.0f);
    // Each picture comes from a freshly opened editor, so it shows the first paint after the
    // parameter was set.
    openEditor();
    paintEditor();
    const auto off = renderAutoGain();
    closeEditor();

    setValue (Parameters::autoGain, 1.0f);
    openEditor();
    paintEditor();
    const auto on = renderAutoGain();

    // The switch's picture is 159 × 81 pixels.
    EXPECT_EQ (on.getBounds(), juce::Rectangle<int> (0, 0, 159, 81));
    // Off and on must differ by more than 40 in at least one pixel.
    EXPECT_GT (maxDifference (on, on.getBounds(), off, {}), 40);

    // Host automation switches the picture without a click.
    setValue (Parameters::autoGain, 0.0f);
    EXPECT_TRUE (imagesEqual (renderAutoGain(), off));
    setValue (Parameters::autoGain, 1.0f);
    EXPECT_TRUE (imagesEqual (renderAutoGain(), on));

    // Hovering or pressing changes no picture.
    auto& toggle = editor->getAutoGainSegment().getAutoGainToggle();
    for (const auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
    {
        toggle.setState (state);
        EXPECT_TRUE (imagesEqual (renderAutoGain(), on)) << (int) state;
    }
    // Put back to normal so later renders see the plain button.
    toggle.setState (juce::Button::buttonNormal);
}

TEST_F (Switches, AClickAnywhereOnTheAutoGainSwitchTogglesIt)
{
    openEditor();
    paintEditor();
    auto& toggle = editor->getAutoGainSegment().getAutoGainToggle();

    // (687, 379) and (845, 459) are the first and last pixels of a 159 × 81 box starting at (687,
    // 379), and (760, 420) lies near its middle, so the whole picture is clickable.
    for (const auto& p : { juce::Point<int> (687, 379), juce::Point<int> (845, 459), juce::Point<int> (760, 420) })
        EXPECT_EQ (editor->getComponentAt (p), &toggle) << p.toString();

    // The switch opens on, so the first click turns it off and the second turns it back on.
    toggle.triggerClick();
    pump();
    EXPECT_FLOAT_EQ (value (Parameters::autoGain), 0.0f);
    toggle.triggerClick();
    pump();
    EXPECT_FLOAT_EQ (value (Parameters::autoGain), 1.0f);
}

TEST_F (Switches, BypassButtonDrawsFromItsOwnState)
{
    openEditor();
    paintEditor();
    auto& segment = editor->getBypassSegment();
    auto& button = segment.getBypassToggle();

    const auto atRest = render (segment);
    button.setState (juce::Button::buttonOver);
    // Hovering must leave the picture unchanged.
    EXPECT_TRUE (imagesEqual (render (segment), atRest)) << "no hover picture";
    button.setState (juce::Button::buttonDown);
    const auto pressed = render (segment);
    EXPECT_GT (maxDifference (pressed, pressed.getBounds(), atRest, {}), 10);
    button.setState (juce::Button::buttonNormal);

    setValue (Parameters::bypass, 1.0f);
    paintEditor();
    ASSERT_EQ (segment.getBounds(), editor->getLocalBounds());

    // Bypassed: the button at its usual place under an 80 % slate cover.
    const auto covered = render (segment);
    // (100, 300) lies far from the button, so it shows only the cover: 80 % of 255 is 204, the
    // alpha checked below.
    const auto plain = covered.getPixelAt (100, 300);
    EXPECT_NEAR (plain.getAlpha(), 204, 6);
    // Made opaque before the comparison, since coverSlate has full alpha.
    EXPECT_LT (colourDistance (plain.withAlpha ((juce::uint8) 255), coverSlate), 8);
    // The button stays drawn in its usual place under the cover, so its area must differ from the
    // render taken before the bypass.
    EXPECT_GT (maxDifference (covered, bypassButtonArea, atRest, {}), 10);

    // Held down while bypassed: only the button, no cover.
    button.setState (juce::Button::buttonDown);
    const auto held = render (segment);
    button.setState (juce::Button::buttonNormal);
    // Within 2 of the at-rest picture: while held, the button is drawn without the cover.
    EXPECT_LE (maxDifference (held, bypassButtonArea, atRest, {}), 2);
    EXPECT_EQ (held.getPixelAt (100, 300).getAlpha(), 0);
    // (712, 24) is one pixel up and left of the button area's corner at (713, 25), so it must be
    // clear too.
    EXPECT_EQ (held.getPixelAt (712, 24).getAlpha(), 0);
}

TEST_F (Switches, BypassCoverDimsTheWindowAndTakesEveryClick)
{
    openEditor();
    const auto open = paintEditor();
    auto& toggle = editor->getBypassSegment().getBypassToggle();

    // Not bypassed, only the button's area reacts.
    EXPECT_EQ (editor->getComponentAt (714, 26), &toggle);
    EXPECT_NE (editor->getComponentAt (712, 26), &toggle);
    EXPECT_NE (editor->getComponentAt (450, 300), &toggle);

    setValue (Parameters::bypass, 1.0f);
    paintEditor();
    const auto bypassed = paintEditor();

    // The corners (1, 1) and (898, 565) and the points between all reach the toggle, so the cover
    // catches clicks everywhere.
    for (const auto& p : { juce::Point<int> (1, 1), juce::Point<int> (450, 300), juce::Point<int> (300, 200),
                           juce::Point<int> (760, 420), juce::Point<int> (898, 565) })
        EXPECT_EQ (editor->getComponentAt (p), &toggle) << p.toString();

    // The window shows through the cover: 80 % slate over what lies beneath.
    for (const auto& p : { juce::Point<int> (100, 300), juce::Point<int> (600, 480), juce::Point<int> (450, 120) })
    {
        const auto under = open.getPixelAt (p.x, p.y);
        // Each expected colour is the unbypassed pixel moved 204 / 255 = 0.8 of the way toward the
        // slate, which is what drawing the cover over it gives.
        const auto expected = under.interpolatedWith (coverSlate, 204.0f / 255.0f);
        EXPECT_LT (colourDistance (bypassed.getPixelAt (p.x, p.y), expected), 8) << p.toString();
    }

    toggle.triggerClick();
    pump();
    EXPECT_FLOAT_EQ (value (Parameters::bypass), 0.0f);
    paintEditor();
    // After the click, the segment shrinks back to the button's own area.
    EXPECT_EQ (editor->getBypassSegment().getBounds(), bypassButtonArea);
}

TEST_F (Switches, OpeningWhileBypassedShowsTheCoverFromTheFirstPaint)
{
    // Set before the editor opens, so the cover must come from the initial state rather than from
    // a change.
    setValue (Parameters::bypass, 1.0f);
    openEditor();
    paintEditor();

    EXPECT_EQ (editor->getBypassSegment().getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->getComponentAt (300, 300), &editor->getBypassSegment().getBypassToggle());
}
} // namespace
