/*
 * Draws one preset menu row as a custom popup item. Preset rows paint a row picture, switching to
 * its highlighted twin under the pointer, and write the name over it. Other kinds paint nothing
 * and only take up height.
 */
#include "editor/PresetCustomComponent.h"

// Passing true to the base lets a click on the row trigger its menu item.
PresetCustomComponent::PresetCustomComponent (juce::String name, int kind, juce::Image rowImage,
                                              juce::Image highlightedRowImage)
    : juce::PopupMenu::CustomComponent (true),
      itemName (std::move (name)),
      itemKind (kind),
      itemImage (std::move (rowImage)),
      itemHighImage (std::move (highlightedRowImage))
{
}

void PresetCustomComponent::paint (juce::Graphics& g)
{
    g.setFont (13.0f);

    if (itemKind != presetRow)
        return;

    // The menu wraps each row in an item of its own; that wrapper knows the highlight.
    const auto* wrapper = dynamic_cast<const juce::PopupMenu::CustomComponent*> (getParentComponent());
    // When there is no wrapper parent, the row is drawn unhighlighted.
    const bool highlighted = wrapper != nullptr && wrapper->isItemHighlighted();

    g.drawImageWithin (highlighted ? itemHighImage : itemImage, 0, 0, 171, 30,
                       juce::RectanglePlacement::fillDestination);

    g.setColour (juce::Colour (0xff868c94));
    g.drawFittedText (itemName, 12, 6, 100, 18, juce::Justification::centredLeft, 1);
}

void PresetCustomComponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 200;
    // Every row reports width 200. Only preset rows get the 30-pixel height that matches the
    // picture drawn in paint.
    idealHeight = itemKind == presetRow ? 30 : 6;
}
