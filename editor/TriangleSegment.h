#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The XY pad for the two tone controls: a dot inside an equilateral triangle with rounded
    corners (the triangle itself is part of the editor's background).

    The dot's height above the base, as a fraction of the triangle's height, is "Knob2"; its
    distance from the left side at that height, as a fraction of the base, is "Knob1". The pad
    writes both into the editor's hidden knob sliders; their attachments reach the parameters.
    It also listens to those sliders, so the dot follows the knobs whatever moves them, except
    during a drag of the dot.
*/
class TriangleSegment : public juce::Component,
                        private juce::Slider::Listener
{
public:
    /** The two sliders must outlive the pad. */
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
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    void sliderValueChanged (juce::Slider* slider) override;

    /** Moves the dot to the knob sliders' values, unless a drag holds it or it already stands
        on a place that means those values.
    */
    void followKnobs();

    /** The knob values for a point in pad coordinates, before the sliders snap them. */
    juce::Point<double> knobsAt (float x, float y) const;

    /** True when a press at this point starts a drag of the dot. */
    bool startsDrag (juce::Point<float> press) const;

    float slope = 1.73205f;
    float dotX = 0.0f;
    float dotY = 0.0f;
    float baseLength = 0.0f;
    float baseLeftX = 0.0f;
    float baseY = 0.0f;
    bool dragging = false; // from a press on or near the triangle until its release
    juce::Slider* knob1Target;
    juce::Slider* knob2Target;
    juce::Image triangleDotImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriangleSegment)
};
