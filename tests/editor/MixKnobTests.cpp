/*
 * Checks the mix knob's rotary setup and what its value ring shows. renderAt sets the mix
 * parameter and renders the slider alone. ringPoint maps a JUCE angle to a pixel on the ring, and
 * angularDistance gives the shorter way round between two angles. Together they let the ring test
 * compare each sampled point of a partial value against the full and empty pictures.
 */
#include "EditorTestSupport.h"

#include <cmath>

using namespace editor_test;

namespace
{
class MixKnob : public EditorFixture
{
protected:
    void SetUp() override
    {
        openEditor();
        paintEditor();
    }

    juce::Image renderAt (float mix)
    {
        setValue (Parameters::mix, mix);
        return render (editor->getMixSegment().getMixSlider());
    }

    /** A point on the value ring, at a JUCE angle (clockwise from twelve o'clock). */
    static juce::Point<int> ringPoint (float angle)
    {
        const float radius = 67.0f;
        // The centre is (98, 98). With y pointing down and angles clockwise from twelve, x = 98 +
        // r sin a and y = 98 - r cos a, so pi (six o'clock) lands on (98, 165).
        return { juce::roundToInt (98.0f + radius * std::sin (angle)), juce::roundToInt (98.0f - radius * std::cos (angle)) };
    }

    static float angularDistance (float a, float b)
    {
        const auto twoPi = juce::MathConstants<float>::twoPi;
        // fmod folds the gap into 0..2pi, then the smaller of it and its complement is taken.
        // Angles 0.1 and 6.2 give 6.1, so the result is 2pi - 6.1 ≈ 0.18.
        const auto d = std::fmod (std::abs (a - b), twoPi);
        return std::min (d, twoPi - d);
    }
};

TEST_F (MixKnob, SliderIsARotaryWithoutTextBoxTurningOnceFromSixOClock)
{
    auto& knob = editor->getMixSegment().getMixSlider();
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (0, 0, 195, 195));
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);

    const auto rotary = knob.getRotaryParameters();
    // Start pi and end 3pi make exactly one clockwise turn, from six o'clock back to six o'clock.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 3.0f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_DOUBLE_EQ (knob.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (knob.getMaximum(), 100.0);
}

TEST_F (MixKnob, RingShowsFromSixOClockClockwiseToTheValue)
{
    const auto pi = juce::MathConstants<float>::pi;
    const auto full = renderAt (100.0f);
    const auto empty = renderAt (0.0f);

    for (const auto mix : { 0.0f, 25.0f, 50.0f, 100.0f })
    {
        const auto image = renderAt (mix);
        // At 25 % the arc ends at pi + pi/2, nine o'clock.
        const auto end = pi + mix / 100.0f * 2.0f * pi;

        for (int degrees = 0; degrees < 360; degrees += 10)
        {
            const auto angle = pi + juce::degreesToRadians ((float) degrees);

            // Leave out the hard ends of the arc and the pointer, which sits at the value.
            if (angularDistance (angle, pi) < 0.3f || angularDistance (angle, end) < 0.3f)
                continue;

            const auto p = ringPoint (angle);
            // First confirm that the full and empty pictures differ here, so the on/off comparison
            // below can tell them apart.
            ASSERT_GT (colourDistance (full.getPixelAt (p.x, p.y), empty.getPixelAt (p.x, p.y)), 40)
                << "the ring must show at " << degrees << " degrees past six o'clock";

            // The angle and the end both count up from pi, so a plain comparison tells whether the
            // point lies between six o'clock and the value.
            const bool onArc = angle < end;
            const auto& reference = onArc ? full : empty;
            EXPECT_LT (colourDistance (image.getPixelAt (p.x, p.y), reference.getPixelAt (p.x, p.y)), 8)
                << mix << " %, " << degrees << " degrees past six o'clock, " << (onArc ? "on" : "off") << " the arc";
        }
    }
}

TEST_F (MixKnob, PaintingNeverWearsDownTheRingPicture)
{
    const auto before = renderAt (100.0f);
    renderAt (0.0f);
    renderAt (37.0f);
    const auto after = renderAt (100.0f);

    // Rendering 0 % and 37 % in between must leave the 100 % picture unchanged, pixel for pixel.
    EXPECT_TRUE (imagesEqual (before, after));
}
} // namespace
