/*
 * Checks the information segment. Closed, it is the logo in the corner; open, it spans the editor
 * and routes clicks between the info window image, the user-manual link and its own toggle, while
 * the bypass toggle stays in front. The fixture opens and paints the editor in SetUp, and click
 * drives a button and repaints around the timer tick that ends its pressed look. The browser test
 * puts an xdg-open script first on the PATH, and that script writes the address it receives to a
 * file.
 */
#include "EditorTestSupport.h"

#include <cstdlib>

using namespace editor_test;

namespace
{
// Areas in editor coordinates: the closed panel, then the window image and the manual link while
// the panel is open.
const juce::Rectangle<int> logoArea (687, 518, 184, 46);
const juce::Rectangle<int> windowArea (269, 118, 370, 344);
const juce::Rectangle<int> manualLinkArea (401, 338, 106, 25);

class InformationPanel : public EditorFixture
{
protected:
    void SetUp() override
    {
        openEditor();
        paintEditor();
    }

    InformationSegment& panel() { return editor->getInformationSegment(); }

    /** A click and the paints after it; the button shows a click as a short press, which ends
        on the first timer tick after a paint.
    */
    void click (juce::Button& button)
    {
        // The first pump delivers the click. The paint after it gives the press look its paint,
        // and the 150 ms pump lets the timer end that look before the final paint.
        button.triggerClick();
        pump();
        paintEditor();
        pump (150);
        paintEditor();
    }
};

TEST_F (InformationPanel, ClosedPanelIsTheLogoArea)
{
    EXPECT_EQ (panel().getBounds(), logoArea);
    EXPECT_EQ (panel().getInfoToggle().getBounds(), juce::Rectangle<int> (0, 0, 184, 46));
    // (688, 519) is one pixel inside the logo area's top-left corner.
    EXPECT_EQ (editor->getComponentAt (688, 519), &panel().getInfoToggle());

    const auto logo = render (panel());
    int drawn = 0;
    for (int y = 0; y < logo.getHeight(); ++y)
        for (int x = 0; x < logo.getWidth(); ++x)
            drawn += logo.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    // More than 200 drawn pixels shows the logo is actually painted, not just sized.
    EXPECT_GT (drawn, 200);
}

TEST_F (InformationPanel, OpenPanelCoversTheWindowAndRoutesClicks)
{
    click (panel().getInfoToggle());

    EXPECT_EQ (panel().getBounds(), editor->getLocalBounds());
    EXPECT_EQ (panel().getInfoWindowButton().getBounds(), windowArea);
    EXPECT_EQ (panel().getUserManualButton().getBounds(), manualLinkArea);

    struct Case
    {
        juce::Point<int> at;
        juce::Component* expected;
    };

    // (50, 50) and (760, 420) lie outside the window image, yet they still reach the info toggle,
    // which spans the editor behind the image. (720, 40) shows the bypass toggle staying in front.
    const Case cases[]{
        { { 450, 350 }, &panel().getUserManualButton() },
        { { 300, 150 }, &panel().getInfoWindowButton() },
        { { 600, 450 }, &panel().getInfoWindowButton() },
        { { 50, 50 }, &panel().getInfoToggle() },
        { { 760, 420 }, &panel().getInfoToggle() },
        { { 700, 530 }, &panel().getInfoToggle() },
        { { 720, 40 }, &editor->getBypassSegment().getBypassToggle() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (editor->getComponentAt (c.at), c.expected) << c.at.toString();

    // A click on the window image leaves it open; one elsewhere, the logo included, closes it.
    click (panel().getInfoWindowButton());
    EXPECT_TRUE (panel().getInfoToggle().getToggleState());

    click (panel().getInfoToggle());
    EXPECT_FALSE (panel().getInfoToggle().getToggleState());
    EXPECT_EQ (panel().getBounds(), logoArea);
    // Closed again, the centre point falls through to the triangle segment.
    EXPECT_EQ (editor->getComponentAt (450, 350), &editor->getTriangleSegment());

    // Reopened, the link is where it was.
    click (panel().getInfoToggle());
    EXPECT_EQ (editor->getComponentAt (450, 350), &panel().getUserManualButton());
}

TEST_F (InformationPanel, OpenPanelDrawsTheWindowOverTheEditorUnlessPressed)
{
    click (panel().getInfoToggle());
    auto& toggle = panel().getInfoToggle();

    const auto open = render (toggle);
    const auto inWindow = open.getPixelAt (300, 150);
    // Inside the window area at (300, 150), alpha is about 204 of 255. Outside it, at (100, 100),
    // nothing is drawn.
    EXPECT_NEAR (inWindow.getAlpha(), 204, 8) << "the window image lets the editor show through";
    EXPECT_EQ (open.getPixelAt (100, 100).getAlpha(), 0);

    toggle.setState (juce::Button::buttonDown);
    const auto pressed = render (toggle);
    toggle.setState (juce::Button::buttonNormal);

    EXPECT_EQ (pressed.getPixelAt (300, 150).getAlpha(), 0) << "pressed, only the logo shows";
    // The pressed and open pictures must match exactly over the logo area, with both compared at
    // the same position.
    EXPECT_EQ (maxDifference (pressed, logoArea, open, logoArea.getPosition()), 0);

    int logoPixels = 0;
    for (int y = logoArea.getY(); y < logoArea.getBottom(); ++y)
        for (int x = logoArea.getX(); x < logoArea.getRight(); ++x)
            logoPixels += pressed.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (logoPixels, 200);
    const juce::Image blank (juce::Image::ARGB, 900, 567, true);
    // Everything left of x 680 must match a transparent image; the logo starts at x 687.
    EXPECT_EQ (maxDifference (pressed, { 0, 0, 680, 567 }, blank, {}), 0);
}

TEST_F (InformationPanel, ManualLinkOpensTheUserManualInTheBrowser)
{
#if ! JUCE_LINUX
    GTEST_SKIP() << "Linux only: the stand-in browser is an xdg-open script on the PATH; Windows opens "
                    "the address through the shell (ShellExecute), which offers no such stand-in";
#else
    // A stand-in browser on the PATH records the address it is asked to open.
    const auto directory = juce::File::createTempFile ("browser");
    ASSERT_TRUE (directory.createDirectory());
    const auto opened = directory.getChildFile ("opened.txt");
    const auto browser = directory.getChildFile ("xdg-open");
    // printf '%s' writes the address without a trailing newline, so the file compares exactly with
    // the expected string.
    ASSERT_TRUE (browser.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.getFullPathName() + "'\n",
                                          false, false, "\n"));
    ASSERT_TRUE (browser.setExecutePermission (true));

    const juce::String oldPath (std::getenv ("PATH"));
    // Putting the temporary directory first makes this script the xdg-open that gets found.
    setenv ("PATH", (directory.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    click (panel().getInfoToggle());
    click (panel().getUserManualButton());

    // The script runs outside this process, so the test waits up to 100 x 20 ms = 2 s for the
    // file, then 50 ms more for the write to finish.
    for (int i = 0; i < 100 && ! opened.existsAsFile(); ++i)
        juce::Thread::sleep (20);
    juce::Thread::sleep (50);

    // PATH is restored before the checks, so a failing expectation does not leave it changed.
    setenv ("PATH", oldPath.toRawUTF8(), 1);

    EXPECT_EQ (opened.loadFileAsString(), juce::String (VARNELLE_MAKER_URL) + "/product/varnelle/#user-manual");
    EXPECT_TRUE (panel().getInfoToggle().getToggleState()) << "the panel stays open";
    directory.deleteRecursively();
#endif
}
} // namespace
