#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The XY pad for the two tone controls: a dot inside an equilateral triangle with rounded
    corners (the triangle itself is part of the editor's background).

    The dot's height above the base, as a fraction of the triangle's height, is "Knob2"; its
    distance from the left side at that height, as a fraction of the base, is "Knob1". The pad
    writes both into the editor's hidden knob sliders; their attachments reach the parameters.
*/
class TriangleSegment : public juce::Component
{
public:
    TriangleSegment (juce::Slider* knob1Slider, juce::Slider* knob2Slider);
    ~TriangleSegment() override;

    /** Computes the triangle from the pad's size; called once the pad is 512 x 445. */
    void initialiseGeometry();

    /** Places the dot for the two knob values, without checking that they fit the triangle. */
    void setDotFromKnobs (double knob1, double knob2);

    /** Sets both knob sliders from a point in pad coordinates; the sliders snap the values. */
    void setKnobsFromDot (float x, float y);

    /** True when the point (baseLeftX + a, baseY - b) lies inside the rounded triangle. */
    bool isInsideTriangle (float a, float b) const;

    /** The point where the line from the pad's centre towards (x, y) leaves the rounded triangle. */
    juce::Point<float> clampToTriangle (float x, float y) const;

    juce::Point<float> getDotPosition() const noexcept { return { dotX, dotY }; }

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    float slope = 1.73205f;
    float dotX = 0.0f;
    float dotY = 0.0f;
    float baseLength = 0.0f;
    float baseLeftX = 0.0f;
    float baseY = 0.0f;
    juce::Slider* knob1Target;
    juce::Slider* knob2Target;
    juce::Image triangleDotImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriangleSegment)
};
