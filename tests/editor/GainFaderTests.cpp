/*
 * Checks the IO segment's input fader and link button: their layout, where the thumb is drawn for
 * a given gain, how presses and drags change the value, and the link button's picture. The fixture
 * opens and paints the editor once in SetUp. drawnRows sets the fader to a gain and renders the
 * fader alone to find the vertical extent of what is drawn.
 */
#include "EditorTestSupport.h"

using namespace editor_test;

namespace
{
class GainFader : public EditorFixture
{
protected:
    void SetUp() override
    {
        openEditor();
        paintEditor();
    }

    juce::Slider& inputFader() { return editor->getIOSegment().getInputGainSlider(); }

    /** First and last rows of the fader with anything drawn in them. */
    std::pair<int, int> drawnRows (double gain)
    {
        inputFader().setValue (gain, juce::sendNotificationSync);
        const auto image = render (inputFader());
        int first = -1, last = -1;

        // Each row stops at its first drawn pixel. first keeps the earliest such row and last is
        // overwritten by each later one, so both stay -1 when nothing is drawn.
        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    if (first < 0)
                        first = y;

                    last = y;
                    break;
                }
            }
        }

        return { first, last };
    }
};

TEST_F (GainFader, FadersAndLinkSitInTheSegmentOnceItHasItsSize)
{
    auto& io = editor->getIOSegment();
    EXPECT_EQ (io.getVolumeMeter().getBounds(), juce::Rectangle<int> (0, 0, 220, 410));
    EXPECT_EQ (io.getInputGainSlider().getBounds(), juce::Rectangle<int> (12, 24, 77, 370));
    EXPECT_EQ (io.getOutputGainSlider().getBounds(), juce::Rectangle<int> (86, 24, 77, 370));
    EXPECT_EQ (io.getLinkButton().getBounds(), juce::Rectangle<int> (68, 178, 38, 49));

    // A segment built on its own has never been sized, so its children must still be empty. Their
    // bounds come from sizing, not from the constructor.
    IOSegment unsized (nullptr);
    EXPECT_TRUE (unsized.getInputGainSlider().getBounds().isEmpty());
    EXPECT_TRUE (unsized.getLinkButton().getBounds().isEmpty());
}

TEST_F (GainFader, ThumbFollowsTheValueLinearlyOverTheSliderArea)
{
    // At 0 dB the thumb's 77 x 76 rectangle starts at y 143; -20 dB puts it 156 pixels lower
    // (y 299, clipped at the fader's foot), +20 dB 156 pixels higher (y -13, clipped at the top).
    const auto [top, bottom] = drawnRows (0.0);
    ASSERT_GE (top, 143);
    // 143 + 75 is the last row of a 76-pixel-high thumb whose top row is 143.
    ASSERT_LE (bottom, 143 + 75);

    const auto [minTop, minBottom] = drawnRows (-20.0);
    EXPECT_EQ (minTop, top + 156);

    const auto [maxTop, maxBottom] = drawnRows (20.0);
    EXPECT_EQ (maxBottom, bottom - 156);
    EXPECT_EQ (maxTop, std::max (0, top - 156));

    // The scale is 312 pixels per 40 dB, or 7.8 per dB, so +10 dB lifts the top 78 pixels from its
    // 0 dB row.
    const auto [quarterTop, quarterBottom] = drawnRows (10.0);
    EXPECT_EQ (quarterTop, top - 78);
}

// At -20 dB the thumb sits at the foot. A press and release near the top at y 60 must leave the
// value and the parameter untouched.
TEST_F (GainFader, PressingTheTrackAwayFromTheThumbKeepsTheValue)
{
    setValue (Parameters::inputGain, -20.0f);
    auto& fader = inputFader();

    fader.mouseDown (mouseEvent (fader, { 38.0f, 60.0f }, { 38.0f, 60.0f }, false));
    fader.mouseUp (mouseEvent (fader, { 38.0f, 60.0f }, { 38.0f, 60.0f }, false));
    pump();

    EXPECT_DOUBLE_EQ (fader.getValue(), -20.0);
    EXPECT_FLOAT_EQ (value (Parameters::inputGain), -20.0f);
}

TEST_F (GainFader, DragCovers40DbIn312Pixels)
{
    struct Case
    {
        float start, pixelsUp, expected;
    };

    const Case cases[]{ { -20.0f, 156.0f, 0.0f }, { 0.0f, 78.0f, 10.0f }, { 5.0f, -39.0f, 0.0f }, { 10.0f, 200.0f, 20.0f } };

    for (const auto& c : cases)
    {
        setValue (Parameters::inputGain, c.start);
        auto& fader = inputFader();
        // The thumb's centre is at y 337 at -20 dB and rises 7.8 pixels per dB, so 0 dB puts it at
        // 337 - 156 = 181. The last case asks for 200 / 7.8 ≈ 25.6 dB above 10 and must stop at
        // 20. The case {5, -39} drags 5 dB down to 0.
        const juce::Point<float> thumb (38.0f, 337.0f - (c.start + 20.0f) * 312.0f / 40.0f);
        const auto end = thumb.translated (0.0f, -c.pixelsUp);

        fader.mouseDown (mouseEvent (fader, thumb, thumb, false));
        fader.mouseDrag (mouseEvent (fader, end, thumb, true));
        fader.mouseUp (mouseEvent (fader, end, thumb, true));
        pump();

        EXPECT_NEAR (value (Parameters::inputGain), c.expected, 0.011f) << c.start << " dB dragged " << c.pixelsUp;
    }
}

TEST_F (GainFader, LinkButtonShowsTheLinkStateWhateverTheMouseDoes)
{
    auto& link = editor->getIOSegment().getLinkButton();

    setValue (Parameters::link, 0.0f);
    const auto off = render (link);
    setValue (Parameters::link, 1.0f);
    const auto on = render (link);

    // On and off must differ by more than 40 in some channel at some pixel, so the equality checks
    // below can tell the two pictures apart.
    EXPECT_GT (maxDifference (on, on.getBounds(), off, {}), 40);

    for (const auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
    {
        link.setState (state);
        EXPECT_TRUE (imagesEqual (render (link), on)) << (int) state;
    }

    // Held down while the parameter turns off, the button must show off: its picture follows the
    // parameter, not its press state.
    link.setState (juce::Button::buttonDown);
    setValue (Parameters::link, 0.0f);
    EXPECT_TRUE (imagesEqual (render (link), off));
    // The normal state is restored so the button is not left pressed.
    link.setState (juce::Button::buttonNormal);
}
} // namespace
