#include "EditorTestSupport.h"

#include "editor/FactoryPresets.h"
#include "editor/PresetMenuRow.h"

#include <map>

using namespace editor_test;

namespace
{
/** The id of the highlighted preset row of an open menu (menu order: spacer, ids 1..5, spacer), or 0. */
int highlightedPresetId (juce::Component& menuWindow)
{
    int position = 0;

    for (auto* item : menuWindow.getChildren())
    {
        for (auto* child : item->getChildren())
        {
            auto* wrapper = dynamic_cast<juce::PopupMenu::CustomComponent*> (child);

            if (wrapper == nullptr || wrapper->getNumChildComponents() == 0
                || dynamic_cast<PresetMenuRow*> (wrapper->getChildComponent (0)) == nullptr)
                continue;

            ++position;

            if (wrapper->isItemHighlighted())
                return position - 1;
        }
    }

    return 0;
}

/** Moves the menu's highlight to a preset row with the arrow keys and chooses it with Return. */
void choosePreset (juce::Component& menuWindow, int id)
{
    for (int i = 0; i < 10 && highlightedPresetId (menuWindow) != id; ++i)
    {
        const auto current = highlightedPresetId (menuWindow);
        pressKey (menuWindow, current == 0 || current < id ? juce::KeyPress::downKey : juce::KeyPress::upKey);
    }

    pressKey (menuWindow, juce::KeyPress::returnKey);
}

struct Preset
{
    const char* name;
    int id;
    float knob1, knob2;
};

const Preset factoryPresets[]{ { "Default", 1, 0.35f, 0.35f },
                               { "Best Bright", 2, 0.25f, 0.5f },
                               { "Best Dark", 3, 0.5f, 0.25f },
                               { "Brighter", 4, 0.05f, 0.85f },
                               { "Darker", 5, 0.85f, 0.05f } };

class PresetMenu : public EditorFixture
{
protected:
    void SetUp() override
    {
        openEditor();
        paintEditor();
    }

    /** Opens the menu as a click on the preset button does, runs `inMenu` inside it and waits
        for the menu to close.
    */
    void runMenu (std::function<void (juce::Component& menuWindow)> inMenu)
    {
        editor->getPresetSegment().getPresetButton().triggerClick();

        ModalDriver driver ([this, inMenu]
                            {
            auto* window = findMenuWindow (*editor);
            ASSERT_NE (window, nullptr);
            inMenu (*window); });

        for (int i = 0; i < 200 && ! (driver.ranAction() && juce::Component::getCurrentlyModalComponent() == nullptr); ++i)
            pump (20);

        pump (50);
        EXPECT_TRUE (driver.ranAction()) << "the menu never opened";
        EXPECT_FALSE (driver.hitWatchdog()) << "the menu stayed open";
    }

    void chooseFromMenu (int id)
    {
        runMenu ([id] (juce::Component& window)
                 { choosePreset (window, id); });
    }
};

TEST_F (PresetMenu, ChoosingAPresetSetsBothKnobsAndMovesTheDot)
{
    for (const auto& preset : factoryPresets)
    {
        chooseFromMenu (preset.id);

        EXPECT_EQ (editor->getPresetSegment().getLastPresetId(), preset.id) << preset.name;
        EXPECT_FLOAT_EQ (value (Parameters::knob1), preset.knob1) << preset.name;
        EXPECT_FLOAT_EQ (value (Parameters::knob2), preset.knob2) << preset.name;

        // The dot stands where a newly opened window puts it for these knob values.
        const auto dot = editor->getTriangleSegment().getDotPosition();
        DrovenaAudioProcessorEditor reopened (*processor, processor->valueTreeState);
        EXPECT_EQ (dot, reopened.getTriangleSegment().getDotPosition()) << preset.name;
    }
}

TEST_F (PresetMenu, OpensBelowTheButtonWithRowsStackedFromTheTop)
{
    EXPECT_EQ (editor->getNumChildComponents(), 9);

    runMenu ([this] (juce::Component& window)
             {
        EXPECT_EQ (editor->getNumChildComponents(), 10);
        const auto* area = window.getParentComponent();
        EXPECT_EQ (area->getBounds(), juce::Rectangle<int> (77, 80, 220, 250));
        EXPECT_EQ (area, editor->getChildComponent (9)) << "the menu lies in front of every segment";
        EXPECT_TRUE (area->getLocalBounds().contains (window.getBounds()));
        EXPECT_GE (window.getWidth(), 173) << "the menu picture fits";
        EXPECT_EQ (window.getHeight(), 6 + 5 * 30 + 6);
        EXPECT_FALSE (window.isOpaque());
        EXPECT_EQ (highlightedPresetId (window), 0) << "the first menu highlights no row";
        pressKey (window, juce::KeyPress::escapeKey); });

    EXPECT_EQ (editor->getNumChildComponents(), 9);
}

TEST_F (PresetMenu, ReopenedMenuHighlightsTheLastPresetAndChoosingItAgainAppliesIt)
{
    chooseFromMenu (4);
    setValue (Parameters::knob1, 0.5f);
    setValue (Parameters::knob2, 0.3f);

    int highlighted = -1;
    runMenu ([&highlighted] (juce::Component& window)
             {
        highlighted = highlightedPresetId (window);
        pressKey (window, juce::KeyPress::returnKey); });

    EXPECT_EQ (highlighted, 4);
    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.05f);
    EXPECT_FLOAT_EQ (value (Parameters::knob2), 0.85f);
}

TEST_F (PresetMenu, DismissedMenuChangesNothingAndForgetsTheLastPreset)
{
    chooseFromMenu (2);
    setValue (Parameters::knob1, 0.7f);
    setValue (Parameters::knob2, 0.15f);
    const auto dot = editor->getTriangleSegment().getDotPosition();

    runMenu ([] (juce::Component& window)
             { pressKey (window, juce::KeyPress::escapeKey); });

    EXPECT_EQ (editor->getPresetSegment().getLastPresetId(), 0);
    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.7f);
    EXPECT_FLOAT_EQ (value (Parameters::knob2), 0.15f);
    EXPECT_EQ (editor->getTriangleSegment().getDotPosition(), dot);

    int highlighted = -1;
    runMenu ([&highlighted] (juce::Component& window)
             {
        highlighted = highlightedPresetId (window);
        pressKey (window, juce::KeyPress::escapeKey); });
    EXPECT_EQ (highlighted, 0);
}

TEST_F (PresetMenu, ClosingTheWindowWhileTheMenuIsOpenTouchesNothingDestroyed)
{
    setValue (Parameters::knob1, 0.6f);
    setValue (Parameters::knob2, 0.2f);

    // Another window of the process holds the focus (another plug-in window, say), so the menu
    // cannot close for lack of focus: it must end because its window went.
    juce::Component otherWindow;

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        otherWindow.setBounds (1000, 800, 40, 40);
        otherWindow.addToDesktop (0);
        otherWindow.setVisible (true);
        pump (300);
        otherWindow.getPeer()->grabFocus();
        pump (100);
    }

    runMenu ([this] (juce::Component& window)
             {
        // Highlight a row first, so that a menu that kept running would have a preset to return.
        pressKey (window, juce::KeyPress::downKey);
        editor.reset(); });

    EXPECT_EQ (editor, nullptr);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.6f);
    EXPECT_FLOAT_EQ (value (Parameters::knob2), 0.2f);

    // The processor takes a new window as usual.
    openEditor();
    paintEditor();
    chooseFromMenu (5);
    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.85f);
}

// The segments of a window on the screen leave it one by one while it is destroyed; a preset
// chosen earlier must not be applied again then (a build with -fsanitize=undefined also reports
// any call into a half-destroyed editor).
TEST_F (PresetMenu, ClosingTheWindowAfterAChosenPresetAppliesNothing)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display: only a window on the screen hears its children leave";

    editor.reset();
    editor = std::make_unique<DrovenaAudioProcessorEditor> (*processor, processor->valueTreeState);
    editor->addToDesktop (0);
    editor->setVisible (true);

    for (int i = 0; i < 100 && ! editor->isShowing(); ++i)
        pump (20);

    ASSERT_TRUE (editor->isShowing());
    paintEditor();

    chooseFromMenu (3);
    EXPECT_EQ (editor->getPresetSegment().getLastPresetId(), 3);

    setValue (Parameters::knob1, 0.6f);
    setValue (Parameters::knob2, 0.1f);
    closeEditor();

    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.6f);
    EXPECT_FLOAT_EQ (value (Parameters::knob2), 0.1f);

    // The processor takes a new window, whose dot stands where the parameters are.
    openEditor();
    EXPECT_NEAR (editor->getTriangleSegment().getDotPosition().x, 321.11f, 0.02f);
    EXPECT_NEAR (editor->getTriangleSegment().getDotPosition().y, 384.91f, 0.02f);
}

TEST_F (PresetMenu, RowPicturesSurviveAnotherWindowClosing)
{
    DrovenaAudioProcessor secondProcessor;
    auto second = std::make_unique<DrovenaAudioProcessorEditor> (secondProcessor, secondProcessor.valueTreeState);
    render (*second);

    // Closing the first window must leave the second window's menu rows their pictures.
    editor.reset();
    pump();
    std::swap (editor, second);

    chooseFromMenu (3);

    juce::Image menuImage;
    runMenu ([&menuImage] (juce::Component& window)
             {
        menuImage = render (window);
        pressKey (window, juce::KeyPress::escapeKey); });

    // Row 3 is highlighted: its picture differs from the plain rows' picture.
    const auto rowCentre = [] (int id)
    { return 6 + 30 * (id - 1) + 15; };
    const auto highlighted = menuImage.getPixelAt (150, rowCentre (3));
    const auto plain = menuImage.getPixelAt (150, rowCentre (1));

    EXPECT_GT (plain.getAlpha(), 200);
    EXPECT_GT (colourDistance (highlighted, plain), 2);
    EXPECT_EQ (colourDistance (menuImage.getPixelAt (150, rowCentre (5)), plain), 0);

    editor.reset();
}

TEST_F (PresetMenu, ButtonShowsItsPressedPictureOnlyWhileHeldDown)
{
    auto& button = editor->getPresetSegment().getPresetButton();
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 150, 65));

    const auto normal = render (button);
    button.setState (juce::Button::buttonOver);
    const auto over = render (button);
    button.setState (juce::Button::buttonDown);
    const auto down = render (button);
    button.setState (juce::Button::buttonNormal);

    EXPECT_TRUE (imagesEqual (normal, over));
    EXPECT_GT (maxDifference (normal, normal.getBounds(), down, {}), 10);
}

/** A stand-in for the menu's wrapper around a row, whose highlight the test sets. */
struct RowWrapper : public juce::PopupMenu::CustomComponent
{
    RowWrapper() : juce::PopupMenu::CustomComponent (true) {}
    void getIdealSize (int& w, int& h) override
    {
        w = 200;
        h = 30;
    }
};

TEST (PresetRow, DrawsItsPictureByHighlightAndSpacersDrawNothing)
{
    juce::Image plainPicture (juce::Image::ARGB, 342, 60, true);
    plainPicture.clear (plainPicture.getBounds(), juce::Colour (0xffeff3f9));
    juce::Image highPicture (juce::Image::ARGB, 342, 60, true);
    highPicture.clear (highPicture.getBounds(), juce::Colour (0xff203040));

    for (const auto kind : { PresetMenuRow::topSpacer, PresetMenuRow::bottomSpacer })
    {
        PresetMenuRow spacer ({}, kind, plainPicture, highPicture);
        int w = 0, h = 0;
        spacer.getIdealSize (w, h);
        EXPECT_EQ (w, 200);
        EXPECT_EQ (h, 6);

        spacer.setSize (200, 6);
        EXPECT_TRUE (imagesEqual (render (spacer), juce::Image (juce::Image::ARGB, 200, 6, true))) << kind;
    }

    RowWrapper wrapper;
    PresetMenuRow row ("Best Dark", PresetMenuRow::presetRow, plainPicture, highPicture);
    int w = 0, h = 0;
    row.getIdealSize (w, h);
    EXPECT_EQ (h, 30);

    wrapper.setSize (200, 30);
    wrapper.addAndMakeVisible (row);
    row.setSize (200, 30);

    auto image = render (row);
    EXPECT_EQ (image.getPixelAt (150, 15), juce::Colour (0xffeff3f9));
    EXPECT_EQ (image.getPixelAt (185, 15).getAlpha(), 0) << "the picture is 171 pixels wide";

    // The name in grey, from 12 pixels in.
    int namePixels = 0;
    auto darkest = juce::Colour (0xffeff3f9);
    for (int y = 6; y < 24; ++y)
    {
        for (int x = 0; x < 171; ++x)
        {
            if (const auto c = image.getPixelAt (x, y); c != juce::Colour (0xffeff3f9))
            {
                EXPECT_GE (x, 12);
                ++namePixels;

                if (c.getBrightness() < darkest.getBrightness())
                    darkest = c;
            }
        }
    }
    EXPECT_GT (namePixels, 20);
    EXPECT_LT (colourDistance (darkest, juce::Colour (0xff868c94)), 12) << darkest.toDisplayString (true);

    wrapper.setHighlighted (true);
    image = render (row);
    EXPECT_EQ (image.getPixelAt (150, 15), juce::Colour (0xff203040));
}

/** Counts the parameter changes a host hears, by parameter index. */
struct HostEar : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, int> changes;
};

// A preset reaches the host as a slider's programmatic change did: one change of each knob that
// moves, none of a knob that already holds its value, and nothing at all for an id outside the
// table (the menu's 0 for "dismissed" among them).
TEST (FactoryPresetTable, SetsOnlyTheKnobsThatMoveAndNothingForAnUnknownId)
{
    DrovenaAudioProcessor processor;
    auto& state = processor.valueTreeState;
    const auto indexOf = [&state] (const char* id)
    { return state.getParameter (id)->getParameterIndex(); };

    struct Case
    {
        int id;
        float knob1Before, knob2Before;
        int knob1Changes, knob2Changes;
        float knob1After, knob2After;
    };

    const Case cases[]{
        { 2, 0.35f, 0.35f, 1, 1, 0.25f, 0.5f },
        { 1, 0.35f, 0.2f, 0, 1, 0.35f, 0.35f },
        { 5, 0.85f, 0.05f, 0, 0, 0.85f, 0.05f },
        { 0, 0.6f, 0.1f, 0, 0, 0.6f, 0.1f },
        { 6, 0.6f, 0.1f, 0, 0, 0.6f, 0.1f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "preset " << c.id);

        for (const auto& [id, value] : { std::pair{ Parameters::knob1, c.knob1Before }, { Parameters::knob2, c.knob2Before } })
            state.getParameter (id)->setValueNotifyingHost (state.getParameter (id)->convertTo0to1 (value));

        HostEar ear;
        processor.addListener (&ear);
        FactoryPresets::apply (c.id, state);
        processor.removeListener (&ear);

        EXPECT_EQ (ear.changes[indexOf (Parameters::knob1)], c.knob1Changes);
        EXPECT_EQ (ear.changes[indexOf (Parameters::knob2)], c.knob2Changes);
        EXPECT_EQ (ear.changes.size(), 2u) << "no other parameter changes";
        EXPECT_FLOAT_EQ (state.getRawParameterValue (Parameters::knob1)->load(), c.knob1After);
        EXPECT_FLOAT_EQ (state.getRawParameterValue (Parameters::knob2)->load(), c.knob2After);
    }
}
} // namespace
