/*
 * Tests the pad that maps a dot inside a rounded triangle to two knob values. TrianglePad calls a
 * lone pad's mouse handlers directly over unstepped sliders, which shows the exact mapping.
 * TrianglePadInEditor uses the editor's pad, where values land on the parameters' grid and reach
 * the pad through automation, restored state or the hidden sliders. The base runs along y = 422.5
 * from x = 38.97 to 473.03. The dot sits at x = 38.97 + knob1 × 434.06 + knob2 × 217.03 and y =
 * 422.5 − knob2 × 375.9, so 0.6 / 0.2 gives (342.81, 347.32).
 */
#include "EditorTestSupport.h"

#include <optional>
#include <thread>

using namespace editor_test;

namespace
{
/** A pad on its own, over two sliders without a step, so the unrounded knob values show. */
class TrianglePad : public ::testing::Test
{
protected:
    TrianglePad()
    {
        // setRange with no interval leaves the sliders without a step, so press and drag values
        // stay unrounded.
        for (auto* slider : { &knob1, &knob2 })
            slider->setRange (0.0, 1.0);

        pad.setSize (512, 445);
        pad.initialiseGeometry();
        pad.setDotFromKnobs (0.35, 0.35);
    }

    void press (float x, float y)
    {
        // The third argument is the press position; false marks the event as not yet a drag, as
        // the parameter in drag() names it.
        pad.mouseDown (mouseEvent (pad, { x, y }, { x, y }, false));
    }

    void drag (juce::Point<float> from, juce::Point<float> to, bool countsAsDrag = true)
    {
        pad.mouseDown (mouseEvent (pad, from, from, false));
        // A single drag event to `to`, measured from the same press point.
        pad.mouseDrag (mouseEvent (pad, to, from, countsAsDrag));
    }

    void release (juce::Point<float> at)
    {
        pad.mouseUp (mouseEvent (pad, at, at, false));
    }

    juce::Slider knob1, knob2;
    TriangleSegment pad{ &knob1, &knob2 };
};

TEST_F (TrianglePad, HitTestFollowsTheSidesAndTheRoundedCorners)
{
    struct Case
    {
        float x, y;
        bool inside;
    };

    const Case cases[]{
        { 256.0f, 297.0f, true }, // the middle
        { 256.0f, 100.0f, true }, // below the top rounding
        { 256.0f, 92.0f, false }, // above the top rounding, inside the sharp apex
        { 60.0f, 420.0f, false }, // inside the sharp lower left corner, outside its rounding
        { 121.0f, 421.0f, true }, // just above the base under the lower left rounding
        { 452.0f, 420.0f, false }, // the lower right corner's mirror of (60, 420)
        { 256.0f, 422.0f, true }, // just above the base
        { 256.0f, 423.0f, false }, // just below the base
        { 137.0f, 250.0f, false }, // left of the left side (which lies at x = 138.6 there)
        { 140.0f, 250.0f, true },
        { 375.0f, 250.0f, false }, // right of the right side (at x = 373.4 there)
        { 372.0f, 250.0f, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (pad.isInsideTriangle (c.x - 22.5f * 1.73205f, 422.5f - c.y), c.inside) << c.x << ", " << c.y;
}

TEST_F (TrianglePad, PressInsideMovesTheDotThereAndSetsBothKnobs)
{
    press (256.0f, 297.0f);

    EXPECT_EQ (pad.getDotPosition(), juce::Point<float> (256.0f, 297.0f));
    // Unrounded mapping: knob2 = (422.5 − 297) / 375.9 = 0.3339, and knob1 = (256 − 38.97 − 0.3339
    // × 217.03) / 434.06 = 0.3331.
    EXPECT_NEAR (knob1.getValue(), 0.3331, 1e-4);
    EXPECT_NEAR (knob2.getValue(), 0.3339, 1e-4);
}

TEST_F (TrianglePad, PressOutsideTheRoundedTriangleChangesNothing)
{
    knob1.setValue (0.5);
    knob2.setValue (0.2);
    const auto dot = pad.getDotPosition();

    // (60, 420) lies inside the sharp corner but outside its rounding, so a press there must leave
    // the dot and both knobs untouched.
    press (60.0f, 420.0f);

    EXPECT_EQ (pad.getDotPosition(), dot);
    EXPECT_DOUBLE_EQ (knob1.getValue(), 0.5);
    EXPECT_DOUBLE_EQ (knob2.getValue(), 0.2);
}

TEST_F (TrianglePad, DragOutsideClampsTheDotOntoTheEdge)
{
    struct Case
    {
        juce::Point<float> to, dot;
        double knob1, knob2;
    };

    const Case cases[]{
        { { 256.0f, 0.0f }, { 256.0f, 93.0f }, 0.0618, 0.8765 }, // above the apex: onto the top rounding
        { { 256.0f, 500.0f }, { 256.0f, 422.48f }, 0.5, 0.0 }, // below the base: onto the base
    };

    for (const auto& c : cases)
    {
        // Each case presses fresh at (256, 297) inside, then drags outside. At (256, 93), knob2 =
        // 329.5 / 375.9 = 0.8766.
        drag ({ 256.0f, 297.0f }, c.to);

        const auto dot = pad.getDotPosition();
        EXPECT_NEAR (dot.x, c.dot.x, 0.05f);
        EXPECT_NEAR (dot.y, c.dot.y, 0.05f);
        EXPECT_NEAR (knob1.getValue(), c.knob1, 1e-3);
        EXPECT_NEAR (knob2.getValue(), c.knob2, 1e-3);
    }
}

TEST_F (TrianglePad, DragBackInsidePutsTheDotUnderTheMouse)
{
    drag ({ 256.0f, 297.0f }, { 256.0f, 0.0f });
    // The first drag left the dot clamped at the top. This event, still measured from the same
    // press, lies inside, so the dot goes exactly under the mouse.
    pad.mouseDrag (mouseEvent (pad, { 300.0f, 350.0f }, { 256.0f, 297.0f }, true));

    EXPECT_EQ (pad.getDotPosition(), juce::Point<float> (300.0f, 350.0f));
}

TEST_F (TrianglePad, DragStartsOnlyNearTheTriangle)
{
    // Halfway up the left side lies at x = baseLeftX + (triangle height / 2) / slope.
    const float halfY = 422.5f - 187.96f;
    // 187.96 is half the triangle's height of 375.9, and 1.73205 is √3, the sides' slope: 187.96 /
    // 1.73205 = 108.52, so the left side lies at x = 38.97 + 108.52 = 147.49.
    const float leftSideX = 22.5f * 1.73205f + 187.96f / 1.73205f;

    struct Case
    {
        juce::Point<float> from;
        bool moves;
    };

    // The 20-pixel reach is measured square to the side. A point 15 pixels left of it is 15 × sin
    // 60° ≈ 13 away, and 25 pixels left is ≈ 21.7 away. Below the base at 422.5, y = 440 is 17.5
    // away and 444 is 21.5.
    const Case cases[]{
        { { 60.0f, 420.0f }, true }, // outside the rounding, inside the sharp corner
        { { leftSideX - 15.0f, halfY }, true }, // within 20 pixels of the side
        { { leftSideX - 25.0f, halfY }, false }, // beyond them
        { { 256.0f, 440.0f }, true }, // within 20 pixels below the base
        { { 256.0f, 444.0f }, false },
    };

    for (const auto& c : cases)
    {
        // Reset for each case, so an earlier case's drag does not shift `before`.
        pad.setDotFromKnobs (0.35, 0.35);
        const auto before = pad.getDotPosition();

        drag (c.from, { 250.0f, 300.0f });

        // A drag that starts near enough moves the dot to the drag's end at (250, 300), which lies
        // inside.
        const auto expected = c.moves ? juce::Point<float> (250.0f, 300.0f) : before;
        EXPECT_EQ (pad.getDotPosition(), expected) << c.from.toString();
    }
}

TEST_F (TrianglePad, PressOutsideThenDragClampsWhileTheMouseStaysOutside)
{
    const float halfY = 422.5f - 187.96f;
    const float leftSideX = 22.5f * 1.73205f + 187.96f / 1.73205f;

    // Both press and drag stay about 13 pixels outside the left side; the dot must still land
    // inside the triangle, within 12 of the side's x.
    drag ({ leftSideX - 15.0f, halfY }, { leftSideX - 15.0f, halfY + 1.0f });

    const auto dot = pad.getDotPosition();
    EXPECT_TRUE (pad.isInsideTriangle (dot.x - 22.5f * 1.73205f, 422.5f - dot.y));
    EXPECT_NEAR (dot.x, leftSideX, 12.0f);
}

TEST_F (TrianglePad, MovementThatIsNotYetADragLeavesTheDot)
{
    press (256.0f, 297.0f);
    // false marks the motion as not yet a drag, so the 2-pixel move must not shift the dot.
    pad.mouseDrag (mouseEvent (pad, { 258.0f, 298.0f }, { 256.0f, 297.0f }, false));

    EXPECT_EQ (pad.getDotPosition(), juce::Point<float> (256.0f, 297.0f));
}

TEST_F (TrianglePad, KnobsBeyondTheTriangleLeaveTheDotOutsideUntilTheNextPress)
{
    // 1.0 / 1.0 maps to x = 38.97 + 434.06 + 217.03 = 690.06, right of the 512-pixel pad, since
    // setDotFromKnobs places the dot unclamped.
    pad.setDotFromKnobs (1.0, 1.0);
    EXPECT_GT (pad.getDotPosition().x, 512.0f);

    press (200.0f, 350.0f);
    EXPECT_EQ (pad.getDotPosition(), juce::Point<float> (200.0f, 350.0f));
}

TEST_F (TrianglePad, PaintsTheDotCentredOnItsPosition)
{
    pad.setDotFromKnobs (0.35, 0.35);
    const auto image = render (pad);

    // Sums each non-transparent pixel weighted by its alpha and grows a box that covers them all,
    // giving the painted dot's centre and extent.
    double sumX = 0, sumY = 0, sumAlpha = 0;
    juce::Rectangle<int> covered;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto alpha = image.getPixelAt (x, y).getAlpha();

            if (alpha == 0)
                continue;

            covered = covered.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : covered.getUnion ({ x, y, 1, 1 });
            sumX += alpha * (x + 0.5);
            sumY += alpha * (y + 0.5);
            sumAlpha += alpha;
        }
    }

    ASSERT_GT (sumAlpha, 0.0);
    // Knobs 0.35 / 0.35 put the dot at about (266.9, 290.9). The paint must fit in a 76-pixel
    // square centred at (266, 290), and its weighted centre must lie within 1.5 pixels of that
    // point.
    EXPECT_TRUE (juce::Rectangle<int> (228, 252, 76, 76).contains (covered)) << covered.toString();
    EXPECT_NEAR (sumX / sumAlpha, 228 + 38, 1.5);
    EXPECT_NEAR (sumY / sumAlpha, 252 + 38, 1.5);
}

TEST_F (TrianglePad, KnobSlidersMoveTheDotUnlessADragOfItHoldsIt)
{
    // Knob1 0.6, Knob2 0.2 (a fifth of the way up, 60 % of the base along).
    const juce::Point<float> knobPlace (342.81f, 347.32f);

    struct Case
    {
        const char* what;
        std::optional<juce::Point<float>> press;
        bool holds;
    };

    const Case cases[]{
        { "no press", std::nullopt, false },
        { "a press inside the triangle", juce::Point<float> (256.0f, 297.0f), true },
        { "a press near it, which may still drag the dot", juce::Point<float> (256.0f, 440.0f), true },
        { "a press too far from it to drag", juce::Point<float> (256.0f, 444.0f), false },
    };

    for (const auto& c : cases)
    {
        // sendNotificationSync reaches listeners at once, so the dot can be checked without
        // running the message loop.
        knob1.setValue (0.35, juce::sendNotificationSync);
        knob2.setValue (0.35, juce::sendNotificationSync);

        if (c.press)
            press (c.press->x, c.press->y);

        const auto before = pad.getDotPosition();
        knob1.setValue (0.6, juce::sendNotificationSync);
        knob2.setValue (0.2, juce::sendNotificationSync);

        const auto dot = pad.getDotPosition();
        const auto expected = c.holds ? before : knobPlace;
        EXPECT_NEAR (dot.x, expected.x, 0.02f) << c.what;
        EXPECT_NEAR (dot.y, expected.y, 0.02f) << c.what;

        // After the release the dot shows the knobs again.
        if (c.press)
            release (*c.press);

        EXPECT_NEAR (pad.getDotPosition().x, knobPlace.x, 0.02f) << c.what;
        EXPECT_NEAR (pad.getDotPosition().y, knobPlace.y, 0.02f) << c.what;
    }
}

class TrianglePadInEditor : public EditorFixture
{
protected:
    void SetUp() override
    {
        openEditor();
        paintEditor();
    }

    TriangleSegment& pad() { return editor->getTriangleSegment(); }

    /** Runs the message loop until the dot stands at `place` or a second has passed. */
    void waitForDotAt (juce::Point<float> place)
    {
        for (int i = 0; i < 50 && pad().getDotPosition().getDistanceFrom (place) > 0.02f; ++i)
            pump (20);
    }

    void press (juce::Point<float> at) { pad().mouseDown (mouseEvent (pad(), at, at, false)); }
    void dragTo (juce::Point<float> to, juce::Point<float> from) { pad().mouseDrag (mouseEvent (pad(), to, from, true)); }
    void release (juce::Point<float> at) { pad().mouseUp (mouseEvent (pad(), at, at, false)); }
};

// Where the dot stands for knob values on the grid: the lower corners, the apex, and a point inside.
struct KnobPlace
{
    float knob1, knob2;
    juce::Point<float> dot;
};

// (0, 0) is the base's left corner at 22.5 × √3 = 38.97, (1, 0) is its mirror 512 − 38.97, and (0,
// 1) is the apex at 422.5 − 375.9 = 46.6.
const KnobPlace knobPlaces[]{ { 0.0f, 0.0f, { 38.97f, 422.5f } },
                              { 1.0f, 0.0f, { 473.03f, 422.5f } },
                              { 0.0f, 1.0f, { 256.0f, 46.6f } },
                              { 0.6f, 0.2f, { 342.81f, 347.32f } } };

TEST_F (TrianglePadInEditor, DotFollowsTheToneParametersWhateverMovesThem)
{
    // A second processor whose saved state carries the new knob values into the editor's processor
    // through setStateInformation.
    DrovenaAudioProcessor stateSource;

    // Each change is wrapped in a begin/end gesture, as host automation does; convertTo0to1 turns
    // the knob value into the parameter's normalised form.
    const auto setFromHost = [] (juce::RangedAudioParameter& p, float newValue)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 (newValue));
        p.endChangeGesture();
    };

    struct Mover
    {
        const char* what;
        std::function<void (float knob1, float knob2)> move;
    };

    const Mover movers[]{
        { "host automation on the message thread",
          [&] (float knob1, float knob2)
          {
              setFromHost (parameter (Parameters::knob1), knob1);
              setFromHost (parameter (Parameters::knob2), knob2);
          } },
        { "host automation from another thread",
          [&] (float knob1, float knob2)
          {
              auto& p1 = parameter (Parameters::knob1);
              auto& p2 = parameter (Parameters::knob2);
              // Joined before returning; waitForDotAt then pumps the message loop while the dot
              // catches up.
              std::thread ([&]
                           { setFromHost (p1, knob1); setFromHost (p2, knob2); })
                  .join();
          } },
        { "a restored state",
          [&] (float knob1, float knob2)
          {
              auto& state = stateSource.valueTreeState;
              setFromHost (*state.getParameter (Parameters::knob1), knob1);
              setFromHost (*state.getParameter (Parameters::knob2), knob2);
              juce::MemoryBlock chunk;
              stateSource.getStateInformation (chunk);
              processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
          } },
        { "the hidden knob sliders",
          [&] (float knob1, float knob2)
          {
              // sendNotificationAsync leaves the listeners to the message loop, which waitForDotAt
              // pumps.
              editor->getKnob1Slider().setValue (knob1, juce::sendNotificationAsync);
              editor->getKnob2Slider().setValue (knob2, juce::sendNotificationAsync);
          } },
    };

    // Each mover visits all four places in turn, so every step starts from the place before it.
    for (const auto& mover : movers)
    {
        for (const auto& place : knobPlaces)
        {
            mover.move (place.knob1, place.knob2);
            waitForDotAt (place.dot);

            EXPECT_FLOAT_EQ (value (Parameters::knob1), place.knob1) << mover.what;
            EXPECT_FLOAT_EQ (value (Parameters::knob2), place.knob2) << mover.what;
            EXPECT_NEAR (pad().getDotPosition().x, place.dot.x, 0.02f) << mover.what << ", " << place.knob1 << " / " << place.knob2;
            EXPECT_NEAR (pad().getDotPosition().y, place.dot.y, 0.02f) << mover.what << ", " << place.knob1 << " / " << place.knob2;
        }
    }
}

TEST_F (TrianglePadInEditor, DragHoldsTheDotAgainstAutomationAndTheParametersTakeItAfterTheRelease)
{
    // held maps unrounded to knob2 = 72.5 / 375.9 = 0.193 and knob1 = 0.505, which land as 0.2 /
    // 0.5.
    const juce::Point<float> start (256.0f, 297.0f), held (300.0f, 350.0f);
    press (start);
    dragTo (held, start);
    pump (100);

    // The drag has set 0.5 / 0.2. Automation during the drag reaches the parameters, from the
    // message thread or another one, but not the dot.
    setValue (Parameters::knob1, 0.8f);
    auto& knob2 = parameter (Parameters::knob2);
    // Automation from a thread other than the message thread, joined before the pump.
    std::thread ([&knob2]
                 { knob2.setValueNotifyingHost (0.1f); })
        .join();
    pump (100);

    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.8f);
    EXPECT_FLOAT_EQ (value (Parameters::knob2), 0.1f);
    EXPECT_EQ (pad().getDotPosition(), held);

    // Still the drag's: a further move of the mouse puts the dot under it (0.3 / 0.35 snapped).
    const juce::Point<float> moved (250.0f, 300.0f);
    // Measured from start, the press point. moved maps to knob2 = 122.5 / 375.9 = 0.326 and knob1
    // = 0.323, which land as 0.35 / 0.3.
    dragTo (moved, start);
    pump (100);
    EXPECT_EQ (pad().getDotPosition(), moved);
    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.3f);
    EXPECT_FLOAT_EQ (value (Parameters::knob2), 0.35f);

    setValue (Parameters::knob1, 0.6f);
    setValue (Parameters::knob2, 0.2f);
    // Still inside the drag, so these changes also leave the dot where the mouse put it.
    EXPECT_EQ (pad().getDotPosition(), moved);

    release (moved);
    // After the release, the dot goes to the place for 0.6 / 0.2.
    waitForDotAt ({ 342.81f, 347.32f });
    EXPECT_NEAR (pad().getDotPosition().x, 342.81f, 0.02f);
    EXPECT_NEAR (pad().getDotPosition().y, 347.32f, 0.02f);

    // Following again.
    setValue (Parameters::knob1, 0.0f);
    setValue (Parameters::knob2, 1.0f);
    // Knobs 0 / 1 put the dot at the apex, (256, 46.6).
    EXPECT_NEAR (pad().getDotPosition().x, 256.0f, 0.02f);
    EXPECT_NEAR (pad().getDotPosition().y, 46.6f, 0.02f);
}

TEST_F (TrianglePadInEditor, ReleasedDotStaysBetweenGridStepsUntilTheParametersChange)
{
    // (300, 350) lies between steps of the knobs' grid: it snaps to 0.5 / 0.2, whose own place
    // is (299.41, 347.32). The drag's writes reach the parameters only after the release.
    const juce::Point<float> start (256.0f, 297.0f), dropped (300.0f, 350.0f);
    press (start);
    dragTo (dropped, start);
    release (dropped);
    pump (100);

    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.5f);
    EXPECT_FLOAT_EQ (value (Parameters::knob2), 0.2f);
    EXPECT_EQ (pad().getDotPosition(), dropped);

    setValue (Parameters::knob1, 0.55f);
    // 38.97 + 0.55 × 434.06 + 0.2 × 217.03 = 321.11; y stays at the 0.2 height of 347.32.
    EXPECT_NEAR (pad().getDotPosition().x, 321.11f, 0.02f);
    EXPECT_NEAR (pad().getDotPosition().y, 347.32f, 0.02f);
}

TEST_F (TrianglePadInEditor, PressAndDragReachTheToneParametersOnTheirGrid)
{
    auto& pad = editor->getTriangleSegment();

    // Unrounded 0.3331 / 0.3339 for this point land as 0.35 / 0.35 on the parameters.
    pad.mouseDown (mouseEvent (pad, { 256.0f, 297.0f }, { 256.0f, 297.0f }, false));
    pump (100);
    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.35f);
    EXPECT_FLOAT_EQ (value (Parameters::knob2), 0.35f);

    // The drag above the apex clamps onto the top rounding at y = 93, whose unrounded 0.0618 /
    // 0.8766 land as 0.05 / 0.9.
    pad.mouseDrag (mouseEvent (pad, { 256.0f, 0.0f }, { 256.0f, 297.0f }, true));
    pump (100);
    EXPECT_FLOAT_EQ (value (Parameters::knob1), 0.05f);
    EXPECT_FLOAT_EQ (value (Parameters::knob2), 0.9f);
    EXPECT_NEAR (pad.getDotPosition().y, 93.0f, 0.05f);
}
} // namespace
