#include "editor/TriangleSegment.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

namespace
{
constexpr double sideTolerance = 1.0e-6;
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

TriangleSegment::TriangleSegment (juce::Slider* knob1Slider, juce::Slider* knob2Slider)
    : knob1Target (knob1Slider),
      knob2Target (knob2Slider)
{
    triangleDotImage = loadAtDrawnSize (BinaryData::triangle_dot_png, BinaryData::triangle_dot_pngSize);
}

TriangleSegment::~TriangleSegment() = default;

void TriangleSegment::initialiseGeometry()
{
    baseLength = 512.0f - 45.0f * slope;
    baseLeftX = 22.5f * slope;
    baseY = (float) getHeight() - 22.5f;
}

void TriangleSegment::setDotFromKnobs (double knob1, double knob2)
{
    const auto height = knob2 * 0.5 * (double) baseLength * (double) slope;
    dotX = (float) (height / (double) slope + (double) baseLength * knob1 + (double) baseLeftX);
    dotY = (float) ((double) baseY - height);
    repaint();
}

void TriangleSegment::setKnobsFromDot (float x, float y)
{
    const float b = baseY - y;
    const float a = x - baseLeftX;
    const double knob1 = ((double) a - (double) b / (double) slope) / (double) baseLength;
    const double knob2 = (2.0 * (double) b / (double) slope) / (double) baseLength;

    knob1Target->setValue (knob1, juce::sendNotificationAsync);
    knob2Target->setValue (knob2, juce::sendNotificationAsync);
}

bool TriangleSegment::isInsideTriangle (float a, float b) const
{
    if ((double) b + sideTolerance < 0.0)
        return false;

    if ((double) (slope * a - b) + sideTolerance < 0.0)
        return false;

    if ((double) (slope * a + b - slope * baseLength) - sideTolerance > 0.0)
        return false;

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
    }
    while ((double) hi - (double) lo > 0.001);

    return { centreX + lo * dx, centreY + lo * dy };
}

void TriangleSegment::mouseDown (const juce::MouseEvent& event)
{
    const auto press = event.getMouseDownPosition().toFloat();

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

    // A drag counts only when it started on or near the triangle.
    const auto press = event.getMouseDownPosition().toFloat();
    const float a0 = press.x - baseLeftX;
    const float b0 = baseY - press.y;

    if (b0 + dragMargin < 0.0f)
        return;

    if ((double) (slope * (a0 + dragMargin) - b0) + sideTolerance < 0.0)
        return;

    if ((double) (slope * (a0 - dragMargin) + b0 - slope * baseLength) - sideTolerance > 0.0)
        return;

    const auto x = (float) event.x;
    const auto y = (float) event.y;
    const auto dot = isInsideTriangle (x - baseLeftX, baseY - y) ? juce::Point<float> (x, y)
                                                                 : clampToTriangle (x, y);
    dotY = dot.y;
    dotX = dot.x;
    setKnobsFromDot (dotX, dotY);
    repaint();
}

void TriangleSegment::paint (juce::Graphics& g)
{
    g.drawImageWithin (triangleDotImage, (int) (dotX - 38.0f), (int) (dotY - 38.0f), 76, 76,
                       juce::RectanglePlacement::fillDestination);
}
