#include "editor/PresetSegment.h"

#include "editor/FactoryPresets.h"
#include "editor/HalfSizeImage.h"
#include "editor/PresetMenuRow.h"

#include "BinaryData.h"

#include <vector>

namespace
{
// Item ids of the two spacer rows, clear of the presets' ids and of the menu's 0 for "dismissed".
constexpr int topSpacerId = 998;
constexpr int bottomSpacerId = 999;

constexpr int rowWidth = PresetMenuRow::rowWidth;
constexpr int rowHeight = PresetMenuRow::presetRowHeight;
// Thin empty rows above and below the presets, where the menu picture has its rounded ends.
constexpr int spacerHeight = PresetMenuRow::spacerHeight;

// Where the menu may open, in the window's coordinates: below the button, over the pad's corner.
const juce::Rectangle<int> menuAreaInWindow (77, 80, 220, 250);
} // namespace

PresetSegment::PresetSegment (juce::AudioProcessorValueTreeState& parameterState)
    : state (parameterState)
{
    presetItemHighImage = loadAtDrawnSize (BinaryData::preset_item_high_png, BinaryData::preset_item_high_pngSize);
    presetItemImage = loadAtDrawnSize (BinaryData::preset_item_png, BinaryData::preset_item_pngSize);

    addAndMakeVisible (presetButton);

    // Not opaque, so the menu window shows only its background picture and the rows.
    popupMenuLaF.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00ffffff));

    presetButton.onClick = [this]
    { showPresetMenu(); };
}

void PresetSegment::resized()
{
    presetButton.setBounds (getLocalBounds());
}

void PresetSegment::showPresetMenu()
{
    auto* window = getParentComponent();

    if (window == nullptr)
        return;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&popupMenuLaF);

    PresetMenuRow topSpacer ({}, PresetMenuRow::topSpacer, presetItemImage, presetItemHighImage);
    PresetMenuRow bottomSpacer ({}, PresetMenuRow::bottomSpacer, presetItemImage, presetItemHighImage);
    std::vector<std::unique_ptr<PresetMenuRow>> rows;

    menu.addCustomItem (topSpacerId, topSpacer, rowWidth, spacerHeight, false);

    for (const auto& preset : FactoryPresets::all())
    {
        rows.push_back (std::make_unique<PresetMenuRow> (preset.name, PresetMenuRow::presetRow,
                                                         presetItemImage, presetItemHighImage));
        menu.addCustomItem (preset.id, *rows.back(), rowWidth, rowHeight, true);
    }

    menu.addCustomItem (bottomSpacerId, bottomSpacer, rowWidth, spacerHeight, false);

    // The menu opens inside this area, a child of the window in front of every segment.
    juce::Component menuArea;
    window->addAndMakeVisible (menuArea);
    menuArea.setBounds (menuAreaInWindow);

    auto options = juce::PopupMenu::Options()
                       .withMinimumWidth (rowWidth)
                       .withStandardItemHeight (rowHeight);

    if (lastPresetId != 0)
        options = options.withInitiallySelectedItem (lastPresetId);

    options = options.withMaximumNumColumns (1)
                  .withParentComponent (&menuArea);

    // The host may close the window while the menu runs: the menu then ends (its area leaves the
    // window), and nothing of this segment may be touched afterwards.
    const juce::Component::SafePointer<PresetSegment> safeThis (this);

    const auto result = menu.showMenu (options);

    if (safeThis == nullptr)
        return;

    lastPresetId = result;
    FactoryPresets::apply (lastPresetId, state);
}
