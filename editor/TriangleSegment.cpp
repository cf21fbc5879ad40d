/*
 * Maps the dot's position on the triangular pad to the two knob sliders, and back. A press or drag
 * becomes a point inside the rounded triangle (clamped when outside), which sets both sliders with
 * asynchronous notifications and repaints. Slider changes come back through sliderValueChanged and
 * move the dot via followKnobs, which the dragging flag blocks until mouseUp. initialiseGeometry
 * must run once the pad has its size, since every conversion uses baseLength, baseLeftX and baseY,
 * and baseLength is 0 until then.
 */
#include "editor/TriangleSegment.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
// Slack for float rounding, so a point lying exactly on a side still counts as inside.
constexpr double sideTolerance = 1.0e-6;
// Radius 47 of each rounded corner, squared so the corner tests need no square root.
constexpr float cornerRadiusSquared = 47.0f * 47.0f;

// Centres of the three rounded corners, fixed to match the artwork.
constexpr float lowerRightCornerX = 391.0f;
constexpr float lowerLeftCornerX = 121.0f;
constexpr float lowerCornersY = 375.0f;
constexpr float topCornerX = 256.0f;
constexpr float topCornerY = 140.0f;

// How far outside the sharp triangle a press may start a drag.
constexpr float dragMargin = 20.0f;
} // namespace

// Both sliders are dereferenced here and again in the destructor, so they must be non-null and
// outlive the pad.
TriangleSegment::TriangleSegment (juce::Slider* knob1Slider, juce::Slider* knob2Slider)
    : knob1Target (knob1Slider),
      knob2Target (knob2Slider)
{
    triangleDotImage = loadAtDrawnSize (BinaryData::triangle_dot_png, BinaryData::triangle_dot_pngSize);

    knob1Target->addListener (this);
    knob2Target->addListener (this);
}

TriangleSegment::~TriangleSegment()
{
    knob1Target->removeListener (this);
    knob2Target->removeListener (this);
}

void TriangleSegment::initialiseGeometry()
{
    // With slope ≈ √3 the base is 512 − 77.94 ≈ 434.06 pixels long, with its left end at x ≈
    // 38.97; a 445-high pad gives baseY = 422.5. The apex then sits at x ≈ 38.97 + 217.03 = 256,
    // matching topCornerX.
    baseLength = 512.0f - 45.0f * slope;
    baseLeftX = 22.5f * slope;
    baseY = (float) getHeight() - 22.5f;
}

void TriangleSegment::setDotFromKnobs (double knob1, double knob2)
{
    // height is knob2 times the triangle's height (baseLength × slope / 2); dotX starts at the
    // left side at that height (height / slope) and adds knob1 of the base. Example: knob1 0,
    // knob2 1 gives height ≈ 375.9 and dotX ≈ 256, the apex. Pairs with knob1 + knob2 > 1 land
    // right of the triangle.
    const auto height = knob2 * 0.5 * (double) baseLength * (double) slope;
    dotX = (float) (height / (double) slope + (double) baseLength * knob1 + (double) baseLeftX);
    dotY = (float) ((double) baseY - height);
    repaint();
}

void TriangleSegment::setKnobsFromDot (float x, float y)
{
    const auto knobs = knobsAt (x, y);
    knob1Target->setValue (knobs.x, juce::sendNotificationAsync);
    knob2Target->setValue (knobs.y, juce::sendNotificationAsync);
}

juce::Point<double> TriangleSegment::knobsAt (float x, float y) const
{
    // Inverse of setDotFromKnobs: knob2 is the height b over the triangle's height, and knob1
    // removes the left side's offset b / slope before dividing by the base.
    const float b = baseY - y;
    const float a = x - baseLeftX;
    return { ((double) a - (double) b / (double) slope) / (double) baseLength,
             (2.0 * (double) b / (double) slope) / (double) baseLength };
}

void TriangleSegment::sliderValueChanged (juce::Slider*)
{
    followKnobs();
}

void TriangleSegment::followKnobs()
{
    // During a drag, every knob update is ignored, including the pad's own asynchronous writes;
    // mouseUp calls this again.
    if (dragging)
        return;

    const auto knob1 = knob1Target->getValue();
    const auto knob2 = knob2Target->getValue();

    // A dot left between two steps of the knobs' grid keeps its place while the knobs hold the
    // values it snaps to; the pad's own writes come back here asynchronously, after the release.
    const auto shown = knobsAt (dotX, dotY);
    const auto snapsTo = [] (double dotValue, double knobValue, double interval)
    {
        // Within half a grid step, plus rounding slack, the knob holds the value the dot snaps to.
        // Example: interval 0.01, dot meaning 0.437, knob 0.44: 0.003 ≤ 0.005, so the dot stays.
        // An interval of 0 leaves only the 1e-6 slack.
        return std::abs (dotValue - knobValue) <= 0.5 * interval + 1.0e-6;
    };

    if (snapsTo (shown.x, knob1, knob1Target->getInterval()) && snapsTo (shown.y, knob2, knob2Target->getInterval()))
        return;

    setDotFromKnobs (knob1, knob2);
}

bool TriangleSegment::isInsideTriangle (float a, float b) const
{
    // The three sides in (a, b) terms: above the base, with b ≤ slope × a for the left side and b
    // ≤ slope × (baseLength − a) for the right side.
    if ((double) b + sideTolerance < 0.0)
        return false;

    if ((double) (slope * a - b) + sideTolerance < 0.0)
        return false;

    if ((double) (slope * a + b - slope * baseLength) - sideTolerance > 0.0)
        return false;

    // Back in pad coordinates: near each corner, the point must also lie within 47 pixels of that
    // corner's centre.
    const float x = a + baseLeftX;
    const float y = baseY - b;

    if (x >= lowerRightCornerX && y >= 345.0f)
        return juce::square (x - lowerRightCornerX) + juce::square (y - lowerCornersY) < cornerRadiusSquared;

    if (x <= lowerLeftCornerX && y >= 345.0f)
        return juce::square (lowerLeftCornerX - x) + juce::square (y - lowerCornersY) < cornerRadiusSquared;

    if (y <= 109.0f)
        return juce::square (x - topCornerX) + juce::square (topCornerY - y) < cornerRadiusSquared;

    return true;
}

juce::Point<float> TriangleSegment::clampToTriangle (float x, float y) const
{
    // Bisection along the ray from a point near the triangle's centroid. The rounded triangle is
    // convex, so the points on the ray that lie inside form one stretch from t = 0, and lo only
    // ever moves to a tested inside point. Going from [0, 1.1] down to 0.001 takes 11 halvings.
    const float centreX = (float) getWidth() * 0.5f;
    const float centreY = (2.0f * (float) getHeight()) / 3.0f;
    const float dx = x - centreX;
    const float dy = y - centreY;

    float lo = 0.0f;
    float hi = 1.1f;

    do
    {
        const float t = (hi + lo) * 0.5f;
        const float px = centreX + t * dx;
        const float py = centreY + t * dy;

        if (isInsideTriangle (px - baseLeftX, baseY - py))
            lo = t;
        else
            hi = t;
    } while ((double) hi - (double) lo > 0.001);

    return { centreX + lo * dx, centreY + lo * dy };
}

void TriangleSegment::mouseDown (const juce::MouseEvent& event)
{
    const auto press = event.getMouseDownPosition().toFloat();
    // dragging comes from the wider startsDrag test, so a press just outside the triangle still
    // starts a drag, although the dot does not jump below.
    dragging = startsDrag (press);

    if (! isInsideTriangle (press.x - baseLeftX, baseY - press.y))
        return;

    dotX = press.x;
    dotY = press.y;
    setKnobsFromDot (press.x, press.y);
    repaint();
}

void TriangleSegment::mouseDrag (const juce::MouseEvent& event)
{
    if (! event.mouseWasDraggedSinceMouseDown())
        return;

    // Tests the press point, not the current one, so a drag that began near the triangle keeps
    // working after the pointer leaves it.
    if (! startsDrag (event.getMouseDownPosition().toFloat()))
        return;

    const auto x = (float) event.x;
    const auto y = (float) event.y;
    // An outside point goes to where the line from the centre meets the edge, so the dot slides
    // along the border.
    const auto dot = isInsideTriangle (x - baseLeftX, baseY - y) ? juce::Point<float> (x, y)
                                                                 : clampToTriangle (x, y);
    dotY = dot.y;
    dotX = dot.x;
    setKnobsFromDot (dotX, dotY);
    repaint();
}

void TriangleSegment::mouseUp (const juce::MouseEvent&)
{
    // Knobs that something else moved during the drag take the dot now.
    dragging = false;
    // With dragging cleared, the pad's own writes that arrive later meet the snapsTo test and
    // leave the released dot in place.
    followKnobs();
}

bool TriangleSegment::startsDrag (juce::Point<float> press) const
{
    // Only a press on or near the triangle.
    const float a0 = press.x - baseLeftX;
    const float b0 = baseY - press.y;

    // The sharp triangle widened by dragMargin: 20 pixels below the base and 20 pixels
    // horizontally past each slanted side. The rounded corners are not cut here.
    if (b0 + dragMargin < 0.0f)
        return false;

    if ((double) (slope * (a0 + dragMargin) - b0) + sideTolerance < 0.0)
        return false;

    return (double) (slope * (a0 - dragMargin) + b0 - slope * baseLength) - sideTolerance <= 0.0;
}

void TriangleSegment::paint (juce::Graphics& g)
{
    // The 76 × 76 dot picture is centred on the dot, 38 pixels each way.
    g.drawImageWithin (triangleDotImage, (int) (dotX - 38.0f), (int) (dotY - 38.0f), 76, 76,
                       juce::RectanglePlacement::fillDestination);
}
