#include "editor/LinkToggleBtn.h"

#include "BinaryData.h"

LinkToggleBtn::LinkToggleBtn()
{
    onImage = juce::ImageCache::getFromMemory (BinaryData::io_link_on_png, BinaryData::io_link_on_pngSize);
    offImage = juce::ImageCache::getFromMemory (BinaryData::io_link_off_png, BinaryData::io_link_off_pngSize);
}

void LinkToggleBtn::paintButton (juce::Graphics& g, bool, bool)
{
    g.drawImageWithin (getToggleState() ? onImage : offImage, 0, 0, getWidth(), getHeight(),
                       juce::RectanglePlacement::fillDestination);
}
