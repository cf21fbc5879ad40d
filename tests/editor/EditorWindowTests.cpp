/*
 * Checks the editor window against the processor's parameters. Each test sets parameters through
 * the fixture's host-style setValue, opens an editor, then reads back control values, segment
 * bounds, the triangle dot's position or the parameters. Parameters are set before openEditor when
 * a test checks the state an editor starts from, and after it when the test checks what an open
 * editor does with later changes. The gain-link cases run as a parameterised suite with one
 * LinkCase per row, named by its name field through PrintTo and the suite's name generator.
 */
#include "EditorTestSupport.h"

using namespace editor_test;

namespace
{
class EditorWindow : public EditorFixture
{
};

// Every parameter is set before the editor exists, so each control must take its value when it is
// built, not from a later change notification. Link is on so the test can also check that this
// first sync mirrors nothing.
TEST_F (EditorWindow, OpensWithEveryControlAtItsParameterValue)
{
    setValue (Parameters::inputGain, 3.5f);
    setValue (Parameters::outputGain, -7.25f);
    setValue (Parameters::knob1, 0.2f);
    setValue (Parameters::knob2, 0.4f);
    setValue (Parameters::link, 1.0f);
    setValue (Parameters::autoGain, 0.0f);
    setValue (Parameters::mix, 42.0f);

    openEditor();

    auto& io = editor->getIOSegment();
    EXPECT_DOUBLE_EQ (io.getInputGainSlider().getValue(), 3.5);
    EXPECT_DOUBLE_EQ (io.getOutputGainSlider().getValue(), -7.25);
    EXPECT_TRUE (io.getLinkButton().getToggleState());
    EXPECT_NEAR (editor->getKnob1Slider().getValue(), 0.2, 1e-6);
    EXPECT_NEAR (editor->getKnob2Slider().getValue(), 0.4, 1e-6);
    EXPECT_FALSE (editor->getAutoGainSegment().getAutoGainToggle().getToggleState());
    // Bypass and information are never set here, so these check the state a fresh processor and
    // editor start in.
    EXPECT_FALSE (editor->getBypassSegment().getBypassToggle().getToggleState());
    EXPECT_DOUBLE_EQ (editor->getMixSegment().getMixSlider().getValue(), 42.0);
    EXPECT_FALSE (editor->getInformationSegment().getInfoToggle().getToggleState());

    // Opening with "Link" on moves neither gain.
    EXPECT_FLOAT_EQ (value (Parameters::inputGain), 3.5f);
    EXPECT_FLOAT_EQ (value (Parameters::outputGain), -7.25f);
}

// Each case builds a new editor, so the dot comes from the knob values it reads when it opens.
// Points are in the triangle segment's own coordinates: the apex x of 256 is half its 512-pixel
// width, and the two lower corners mirror each other, since 38.97 + 473.03 = 512.
TEST_F (EditorWindow, PlacesTheDotFromTheToneParametersWhenOpened)
{
    struct Case
    {
        float knob1, knob2, x, y;
    };

    // The fresh default, the two lower corners and the apex of the triangle.
    const Case cases[]{ { 0.35f, 0.35f, 266.85f, 290.93f },
                        { 0.0f, 0.0f, 38.97f, 422.5f },
                        { 1.0f, 0.0f, 473.03f, 422.5f },
                        { 0.0f, 1.0f, 256.0f, 46.6f } };

    for (const auto& c : cases)
    {
        setValue (Parameters::knob1, c.knob1);
        setValue (Parameters::knob2, c.knob2);
        openEditor();

        const auto dot = editor->getTriangleSegment().getDotPosition();
        EXPECT_NEAR (dot.x, c.x, 0.02f) << c.knob1 << ", " << c.knob2;
        EXPECT_NEAR (dot.y, c.y, 0.02f) << c.knob1 << ", " << c.knob2;
        // Closing here means every case reads the dot from a newly built editor.
        closeEditor();
    }
}

TEST_F (EditorWindow, IsFixedAt900By567AndRendersThroughOpenGL)
{
    openEditor();

    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 567);
    EXPECT_FALSE (editor->isResizable());
    // The OpenGL context must target the editor itself, so the whole window draws through it.
    EXPECT_EQ (editor->getOpenGLContext().getTargetComponent(), editor.get());
}

TEST_F (EditorWindow, CreateEditorMakesThisEditor)
{
    // createEditor hands back a new editor that the caller owns, so it goes into a unique_ptr and
    // is deleted when the test ends.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
    EXPECT_NE (dynamic_cast<DrovenaAudioProcessorEditor*> (created.get()), nullptr);
}

// The editor is visible but never added to the desktop, so openEditor's pump paints nothing. The
// layout must therefore come from sizing, not from paint.
TEST_F (EditorWindow, LaysOutTheSegmentsBeforeAnyPaint)
{
    openEditor();

    EXPECT_EQ (editor->getIOSegment().getBounds(), juce::Rectangle<int> (50, 100, 220, 410));
    EXPECT_EQ (editor->getTriangleSegment().getBounds(), juce::Rectangle<int> (193, 49, 512, 445));
    EXPECT_EQ (editor->getAutoGainSegment().getBounds(), juce::Rectangle<int> (687, 379, 159, 81));
    EXPECT_EQ (editor->getMixSegment().getBounds(), juce::Rectangle<int> (672, 151, 195, 195));
    EXPECT_EQ (editor->getPresetSegment().getBounds(), juce::Rectangle<int> (63, 25, 150, 65));
    EXPECT_EQ (editor->getBypassSegment().getBounds(), juce::Rectangle<int> (713, 25, 120, 65));
    EXPECT_EQ (editor->getInformationSegment().getBounds(), juce::Rectangle<int> (687, 518, 184, 46));
    // The knob sliders carry the tone values, as the first test shows, but are not shown.
    EXPECT_FALSE (editor->getKnob1Slider().isVisible());
    EXPECT_FALSE (editor->getKnob2Slider().isVisible());
}

// Each segment must grow to the full 900 x 567 window straight from its notification, with no
// paint in between. Bypass is driven through its parameter and information through its toggle,
// with a synchronous notification.
TEST_F (EditorWindow, BypassAndInformationFollowTheirTogglesWithoutAPaint)
{
    openEditor();

    const juce::Rectangle<int> window (0, 0, 900, 567);
    auto& bypass = editor->getBypassSegment();
    auto& information = editor->getInformationSegment();

    setValue (Parameters::bypass, 1.0f);
    EXPECT_EQ (bypass.getBounds(), window);

    information.getInfoToggle().setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (information.getBounds(), window);

    // The bypass cover lies in front of the open panel.
    EXPECT_EQ (editor->getComponentAt (450, 300), &bypass.getBypassToggle());

    // With bypass off, the point (100, 300) now reaches the information toggle, which still covers
    // the window.
    setValue (Parameters::bypass, 0.0f);
    EXPECT_EQ (bypass.getBounds(), juce::Rectangle<int> (713, 25, 120, 65));
    EXPECT_EQ (editor->getComponentAt (100, 300), &information.getInfoToggle());

    information.getInfoToggle().setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (information.getBounds(), juce::Rectangle<int> (687, 518, 184, 46));
}

// One row of the gain-link table: whether link is on, the starting input and output gains, which
// fader moves and to what value, and the gains expected on both afterwards.
struct LinkCase
{
    const char* name;
    bool link;
    float input, output;
    bool moveInput;
    float newValue;
    float expectedInput, expectedOutput;
};

// Lets gtest name a case by its name field alone in failure output.
void PrintTo (const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class GainLink : public EditorFixture,
                 public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P (GainLink, MovingOneFaderMirrorsTheOtherWhileLinked)
{
    const auto& c = GetParam();
    setValue (Parameters::inputGain, c.input);
    setValue (Parameters::outputGain, c.output);
    setValue (Parameters::link, c.link ? 1.0f : 0.0f);
    openEditor();

    auto& io = editor->getIOSegment();
    auto& fader = c.moveInput ? io.getInputGainSlider() : io.getOutputGainSlider();
    // A synchronous notification runs the slider's listeners at once, as a user's move would. The
    // 100 ms pump then lets any queued parameter and slider updates land before the checks.
    fader.setValue (c.newValue, juce::sendNotificationSync);
    pump (100);

    EXPECT_NEAR (value (Parameters::inputGain), c.expectedInput, 1e-4f);
    EXPECT_NEAR (value (Parameters::outputGain), c.expectedOutput, 1e-4f);
    EXPECT_NEAR (io.getInputGainSlider().getValue(), c.expectedInput, 1e-4);
    EXPECT_NEAR (io.getOutputGainSlider().getValue(), c.expectedOutput, 1e-4);
}

// While linked, the other gain moves by the same amount the opposite way. In OutputDownTwoInputUp,
// output goes from 4 to 2 (-2), so input goes from 1 to 3. The other gain stops at ±20: in
// OtherGainStopsAtMinus20, +3 on input would take output to -19 - 3 = -22, so it holds at -20. In
// OtherGainStopsAtPlus20, -3 on input would take output to 21.5, so it holds at 20.
INSTANTIATE_TEST_SUITE_P (Cases, GainLink,
                          ::testing::Values (LinkCase{ "InputUpThreeOutputDown", true, 0.0f, 0.0f, true, 3.0f, 3.0f, -3.0f },
                                             LinkCase{ "OutputDownTwoInputUp", true, 1.0f, 4.0f, false, 2.0f, 3.0f, 2.0f },
                                             LinkCase{ "OtherGainStopsAtMinus20", true, 0.0f, -19.0f, true, 3.0f, 3.0f, -20.0f },
                                             LinkCase{ "OtherGainStopsAtPlus20", true, -5.0f, 18.5f, true, -8.0f, -8.0f, 20.0f },
                                             LinkCase{ "UnlinkedMovesOnlyOne", false, 0.0f, 0.0f, true, 3.0f, 3.0f, 0.0f }),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

// Host automation is mirrored only while an editor is open. After closeEditor, a change of input
// leaves output where the last mirrored change put it.
TEST_F (EditorWindow, HostAutomationOfOneGainMovesTheOtherOnlyWhileOpenAndLinked)
{
    setValue (Parameters::link, 1.0f);
    openEditor();

    setValue (Parameters::inputGain, 4.0f);
    pump (100);
    EXPECT_NEAR (value (Parameters::outputGain), -4.0f, 1e-4f);

    // Output goes from -4 to -1.5, up 2.5, so input drops from 4 to 4 - 2.5 = 1.5.
    setValue (Parameters::outputGain, -1.5f);
    pump (100);
    EXPECT_NEAR (value (Parameters::inputGain), 1.5f, 1e-4f);

    closeEditor();
    setValue (Parameters::inputGain, 6.0f);
    pump (100);
    EXPECT_NEAR (value (Parameters::outputGain), -1.5f, 1e-4f);
}

// Turning link on keeps the existing 5 / -2 pair. Only the later +1 on input, from 5 to 6, is
// mirrored, taking output from -2 to -3.
TEST_F (EditorWindow, TurningLinkOnAlignsNothingAndMirrorsOnlyLaterChanges)
{
    setValue (Parameters::inputGain, 5.0f);
    setValue (Parameters::outputGain, -2.0f);
    openEditor();

    setValue (Parameters::link, 1.0f);
    pump (100);
    EXPECT_FLOAT_EQ (value (Parameters::inputGain), 5.0f);
    EXPECT_FLOAT_EQ (value (Parameters::outputGain), -2.0f);

    editor->getIOSegment().getInputGainSlider().setValue (6.0, juce::sendNotificationSync);
    pump (100);
    EXPECT_NEAR (value (Parameters::outputGain), -3.0f, 1e-4f);
}

// Adding a child and letting it be destroyed calls the editor's childrenChanged twice: once on
// add, and once when the component's destructor removes it from its parent. Neither call may apply
// a preset or move the dot.
TEST_F (EditorWindow, ChildrenChangedFromAddedAndRemovedChildrenAppliesNoPreset)
{
    setValue (Parameters::knob1, 0.6f);
    setValue (Parameters::knob2, 0.1f);
    openEditor();
    const auto dot = editor->getTriangleSegment().getDotPosition();

    {
        juce::Component extra;
        editor->addAndMakeVisible (extra);
    }
    pump();

    EXPECT_NEAR (value (Parameters::knob1), 0.6f, 1e-6f);
    EXPECT_NEAR (value (Parameters::knob2), 0.1f, 1e-6f);
    EXPECT_EQ (editor->getTriangleSegment().getDotPosition(), dot);
}
} // namespace
