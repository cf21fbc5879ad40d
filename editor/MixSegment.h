#pragma once

#include "editor/MixSlider.h"
#include "editor/MixSliderLaF.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The dry/wet control: one rotary knob that the editor binds to "Mix". */
class MixSegment : public juce::Component
{
public:
    MixSegment();
    ~MixSegment() override;

    void resized() override;

    MixSlider& getMixSlider() noexcept { return mixSlider; }

private:
    MixSliderLaF mixSliderLaF;
    MixSlider mixSlider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixSegment)
};
