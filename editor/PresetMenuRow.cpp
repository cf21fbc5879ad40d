#include "editor/PresetMenuRow.h"

namespace
{
// The row picture's drawn size: a little narrower than the row, it ends inside the menu picture.
constexpr int rowPictureWidth = 171;
// The name, left-aligned on the picture's lighter band.
const juce::Rectangle<int> nameArea (12, 6, 100, 18);
constexpr float nameFontHeight = 13.0f;
const juce::Colour nameColour (0xff868c94);
} // namespace

PresetMenuRow::PresetMenuRow (juce::String name, int kind, juce::Image rowImage, juce::Image highlightedRowImage)
    : juce::PopupMenu::CustomComponent (true),
      itemName (std::move (name)),
      itemKind (kind),
      itemImage (std::move (rowImage)),
      itemHighImage (std::move (highlightedRowImage))
{
}

void PresetMenuRow::paint (juce::Graphics& g)
{
    g.setFont (nameFontHeight);

    if (itemKind != presetRow)
        return;

    // The menu wraps each row in an item of its own; that wrapper knows the highlight.
    const auto* wrapper = dynamic_cast<const juce::PopupMenu::CustomComponent*> (getParentComponent());
    const bool highlighted = wrapper != nullptr && wrapper->isItemHighlighted();

    g.drawImageWithin (highlighted ? itemHighImage : itemImage, 0, 0, rowPictureWidth, presetRowHeight,
                       juce::RectanglePlacement::fillDestination);

    g.setColour (nameColour);
    g.drawFittedText (itemName, nameArea.getX(), nameArea.getY(), nameArea.getWidth(), nameArea.getHeight(),
                      juce::Justification::centredLeft, 1);
}

void PresetMenuRow::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = rowWidth;
    idealHeight = itemKind == presetRow ? presetRowHeight : spacerHeight;
}
