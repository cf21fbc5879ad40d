#include "editor/PresetPopupMenuLaF.h"

#include "editor/HalfSizeImage.h"

#include "BinaryData.h"

PresetPopupMenuLaF::PresetPopupMenuLaF()
{
    menuBackgroundImage = loadAtDrawnSize (BinaryData::preset_bg_png, BinaryData::preset_bg_pngSize);
}

void PresetPopupMenuLaF::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    // The menu picture at its drawn size, from the window's top left, whatever the window's size.
    constexpr int pictureWidth = 173;
    constexpr int pictureHeight = 164;
    g.drawImageWithin (menuBackgroundImage, 0, 0, pictureWidth, pictureHeight, juce::RectanglePlacement::fillDestination);
}

int PresetPopupMenuLaF::getPopupMenuBorderSize()
{
    return 0;
}

void PresetPopupMenuLaF::preparePopupMenuWindow (juce::Component& menuWindow)
{
    menuWindow.setOpaque (findColour (juce::PopupMenu::backgroundColourId).isOpaque());
}
