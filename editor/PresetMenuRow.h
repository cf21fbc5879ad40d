#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One row of the preset menu: a preset name on a row picture, or an empty spacer. The row
    pictures are handed in by the segment that builds the menu, so each editor keeps its own.
*/
class PresetMenuRow : public juce::PopupMenu::CustomComponent
{
public:
    static constexpr int topSpacer = 1;
    static constexpr int presetRow = 2;
    static constexpr int bottomSpacer = 3;

    static constexpr int rowWidth = 200;
    static constexpr int presetRowHeight = 30;
    static constexpr int spacerHeight = 6;

    PresetMenuRow (juce::String name, int kind, juce::Image rowImage, juce::Image highlightedRowImage);

    void paint (juce::Graphics& g) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

private:
    juce::String itemName;
    int itemKind;
    juce::Image itemImage;
    juce::Image itemHighImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMenuRow)
};
