#include "editor/PresetSegment.h"

#include "editor/DrovenaAudioProcessorEditor.h"
#include "editor/PresetCustomComponent.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

#include <array>

namespace
{
constexpr int topSpacerId = 998;
constexpr int bottomSpacerId = 999;
constexpr int rowWidth = 200;
constexpr int rowHeight = 30;
constexpr int spacerHeight = 6;

const std::array<const char*, 5> presetNames{ "Default", "Best Bright", "Best Dark", "Brighter", "Darker" };
} // namespace

PresetSegment::PresetSegment (DrovenaAudioProcessorEditor* ownerEditor)
    : editor (ownerEditor)
{
    presetItemHighImage = loadAtDrawnSize (BinaryData::preset_item_high_png, BinaryData::preset_item_high_pngSize);
    presetItemImage = loadAtDrawnSize (BinaryData::preset_item_png, BinaryData::preset_item_pngSize);

    addAndMakeVisible (presetButton);

    // Not opaque, so the menu window shows only its background picture and the rows.
    popupMenuLaF.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00ffffff));

    presetButton.onClick = [this]
    { showPresetMenu(); };
}

void PresetSegment::paint (juce::Graphics&)
{
    presetButton.setBounds (getLocalBounds());
}

void PresetSegment::showPresetMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&popupMenuLaF);

    PresetCustomComponent topSpacer ({}, PresetCustomComponent::topSpacer, presetItemImage, presetItemHighImage);
    PresetCustomComponent row1 (presetNames[0], PresetCustomComponent::presetRow, presetItemImage, presetItemHighImage);
    PresetCustomComponent row2 (presetNames[1], PresetCustomComponent::presetRow, presetItemImage, presetItemHighImage);
    PresetCustomComponent row3 (presetNames[2], PresetCustomComponent::presetRow, presetItemImage, presetItemHighImage);
    PresetCustomComponent row4 (presetNames[3], PresetCustomComponent::presetRow, presetItemImage, presetItemHighImage);
    PresetCustomComponent row5 (presetNames[4], PresetCustomComponent::presetRow, presetItemImage, presetItemHighImage);
    PresetCustomComponent bottomSpacer ({}, PresetCustomComponent::bottomSpacer, presetItemImage, presetItemHighImage);

    menu.addCustomItem (topSpacerId, topSpacer, rowWidth, spacerHeight, false);
    menu.addCustomItem (1, row1, rowWidth, rowHeight, true);
    menu.addCustomItem (2, row2, rowWidth, rowHeight, true);
    menu.addCustomItem (3, row3, rowWidth, rowHeight, true);
    menu.addCustomItem (4, row4, rowWidth, rowHeight, true);
    menu.addCustomItem (5, row5, rowWidth, rowHeight, true);
    menu.addCustomItem (bottomSpacerId, bottomSpacer, rowWidth, spacerHeight, false);

    // The menu opens inside this area below the button, as a child of the editor.
    juce::Component menuArea;
    editor->addAndMakeVisible (menuArea);
    menuArea.setBounds (77, 80, 220, 250);

    auto options = juce::PopupMenu::Options()
                       .withMinimumWidth (rowWidth)
                       .withStandardItemHeight (rowHeight);

    if (lastPresetId != 0)
        options = options.withInitiallySelectedItem (lastPresetId);

    options = options.withMaximumNumColumns (1)
                  .withParentComponent (&menuArea);

    // The host may close the window while the menu runs: the menu then ends (its area leaves the
    // window), and nothing of this segment or its editor may be touched afterwards.
    const juce::Component::SafePointer<PresetSegment> safeThis (this);

    const auto result = menu.showMenu (options);

    if (safeThis == nullptr)
        return;

    lastPresetId = result;

    if (lastPresetId != 0)
    {
        presetPending = true;
        editor->childrenChanged();
    }
}
