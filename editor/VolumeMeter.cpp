/*
 * Shows per-channel input and output levels as masked bar pictures, with held clip readouts,
 * driven by a timer. Each tick copies the processor's level vector into processTick, which rolls
 * each channel's two-tick history, raises the peak holds and sets displayLevels. paint then limits
 * each bar's fall against lastDrawnLevels and writes the result back, so the next tick starts from
 * what was drawn. updateTimerMode switches the timer between fast and slow intervals from that
 * history; nothing here starts the timer before the first tick.
 */
#include "editor/VolumeMeter.h"

#include "editor/ImageMasking.h"
#include "processor/DrovenaAudioProcessor.h"

#include "BinaryData.h"

#include <algorithm>

namespace
{
// A side counts as signal only above −50 dB, judged on the previous tick's levels.
constexpr float silenceThreshold = -50.0f;
constexpr float maxFallPerTick = 1.5f;
constexpr float barTop = 27.0f;
// −60 dB cuts 355 drawn pixels off the bar's top, and 0 dB cuts none.
constexpr float barPixelsPer60dB = 355.0f;
constexpr int barAreaWidth = 41;

// The peak buttons sit over these readouts, so a click on a readout clears its hold.
const juce::Rectangle<int> inputReadoutArea{ 13, -5, 69, 23 };
const juce::Rectangle<int> outputReadoutArea{ 87, -5, 69, 23 };
} // namespace

VolumeMeter::VolumeMeter()
{
    // Floor values make the first fall limit start from silence.
    lastDrawnLevels.fill (floorLevel);
    displayLevels.fill (floorLevel);

    wideBarImage = juce::ImageCache::getFromMemory (BinaryData::io_bar_fill_png, BinaryData::io_bar_fill_pngSize);
    narrowBarImage = juce::ImageCache::getFromMemory (BinaryData::io_bar_fill_2_png, BinaryData::io_bar_fill_2_pngSize);

    addAndMakeVisible (inputPeakButton);
    addAndMakeVisible (outputPeakButton);
    inputPeakButton.setBounds (inputReadoutArea);
    outputPeakButton.setBounds (outputReadoutArea);

    inputPeakButton.onClick = [this]
    { resetInputPeak(); };
    outputPeakButton.onClick = [this]
    { resetOutputPeak(); };
}

void VolumeMeter::timerCallback()
{
    if (processor == nullptr)
    {
        // With no levels, the histories and holds stay as they are; only the repaint and the
        // timer-mode check run.
        processTick (nullptr);
        return;
    }

    // One whole copy per tick: the processor publishes its levels so that a copy never mixes
    // a resize or a half-written block into what is drawn.
    const auto levels = processor->getLevels();
    processTick (&levels);
}

void VolumeMeter::processTick (const std::vector<float>* levels)
{
    if (levels != nullptr)
    {
        const auto numLevels = (int) levels->size();
        // Half the levels go to each side, capped at 12, and an odd last level is dropped.
        // Example: 5 levels give 2 channels and count 4. Fewer than 2 levels give 0, and paint
        // then draws no bars.
        const auto channels = std::min (numLevels / 2, maxChannelsPerSide);
        const auto count = 2 * channels;
        channelsPerSide = channels;

        for (int i = 0; i < count; ++i)
        {
            // What the last paint left becomes the fall reference, and the display restarts from
            // the floor.
            lastDrawnLevels[(size_t) i] = displayLevels[(size_t) i];
            displayLevels[(size_t) i] = floorLevel;
        }

        for (int i = 0; i < count; ++i)
            levelHistory[(size_t) i].previous = levelHistory[(size_t) i].current;

        for (int i = 0; i < count && i < numLevels; ++i)
        {
            const auto level = (*levels)[(size_t) i];
            // i / channels is 0 for input levels and 1 for output levels; channels is at least 1
            // whenever this loop runs. The hold takes the unclamped level, so it can pass 0 dB.
            auto& hold = peakHold[(size_t) (i / channels)];

            if (level > hold)
                hold = level;

            levelHistory[(size_t) i].current = juce::jlimit (floorLevel, 0.0f, level);
        }

        for (int i = 0; i < count; ++i)
        {
            const auto& history = levelHistory[(size_t) i];
            // Each bar shows the higher of this tick's and the last tick's clamped level.
            displayLevels[(size_t) i] = std::max ({ displayLevels[(size_t) i], history.previous, history.current });
        }
    }

    repaint();
    updateTimerMode();
}

void VolumeMeter::updateTimerMode()
{
    bool silent = true;

    for (int i = 0; i < 2 * channelsPerSide; ++i)
        if (levelHistory[(size_t) i].previous > silenceThreshold)
            silent = false;

    if (silent)
    {
        // The count stops at 45, so a long silence cannot overflow it.
        if (silenceCount < silentTicksBeforeSlow)
            ++silenceCount;

        if (silenceCount == silentTicksBeforeSlow && fastMode == 1)
        {
            fastMode = 0;
            startTimer (slowInterval);
            return;
        }
    }
    else
    {
        silenceCount = 0;
    }

    // A tick with the count below 45 in slow mode restarts the 50 ms timer. This includes the
    // first call, since fastMode starts at 0; a non-silent tick has already reset the count.
    if (silenceCount < silentTicksBeforeSlow && fastMode == 0)
    {
        fastMode = 1;
        startTimer (fastInterval);
    }
}

void VolumeMeter::paint (juce::Graphics& g)
{
    g.setFont (g.getCurrentFont().withHeight (13.0f));
    g.setColour (juce::Colour (0xffff0000));

    // A readout appears only after its side went above 0 dB, shown with one decimal.
    if (peakHold[0] > 0.0f)
        g.drawText (juce::String (peakHold[0], 1) + " dB", inputReadoutArea.toFloat(), juce::Justification::centred, true);

    if (peakHold[1] > 0.0f)
        g.drawText (juce::String (peakHold[1], 1) + " dB", outputReadoutArea.toFloat(), juce::Justification::centred, true);

    const auto channels = channelsPerSide;

    // Mono or no channels: readouts only.
    if (channels < 2)
        return;

    const bool wide = channels <= 5;
    const auto& barImage = wide ? wideBarImage : narrowBarImage;
    int gap = 0;
    int step = 0;

    if (wide)
    {
        // Up to 5 bars per side use the wide picture at 5 pixels per bar, with gaps shared evenly
        // across 41 pixels: 2 channels give a gap of (41 − 10) / 3 = 10 and a step of 15. The
        // narrow picture steps by 4 (up to 9 channels) or by 3, centred by half the leftover
        // width: 12 channels give (42 − 36) / 2 = 3.
        gap = (barAreaWidth - 5 * channels) / (channels + 1);
        step = gap + 5;
    }
    else if (channels <= 9)
    {
        gap = (43 - 4 * channels) / 2;
        step = 4;
    }
    else
    {
        gap = (42 - 3 * channels) / 2;
        step = 3;
    }

    // Both tables are indexed by channels − 2 and cover 2 to 12 channels.
    const auto inputStart = inputBarX[(size_t) (channels - 2)];
    const auto outputStart = outputBarX[(size_t) (channels - 2)];

    for (int k = 0; k < channels; ++k)
    {
        for (const auto index : { k, channels + k })
        {
            auto& level = displayLevels[(size_t) index];
            // The fall limit is written back into displayLevels, so the next tick's
            // lastDrawnLevels hold it. Example: last drawn −10, new −30: the bar shows −11.5.
            level = std::max (level, lastDrawnLevels[(size_t) index] - maxFallPerTick);

            const auto areaStart = index < channels ? inputStart : outputStart;
            // Length in drawn pixels: −30 dB gives 30 × 355 / 60 = 177.5.
            drawLevelBar (g, barImage, (float) (areaStart + gap + k * step), barTop,
                          level * -barPixelsPer60dB / 60.0f);
        }
    }
}

void VolumeMeter::drawLevelBar (juce::Graphics& g, const juce::Image& barImage, float x, float y, float length)
{
    if (! barImage.isValid())
        return;

    // A private copy: the cached picture is shared and must never change.
    auto bar = barImage.createCopy();
    const auto width = bar.getWidth();
    const auto height = bar.getHeight();

    // Erase everything above a dome whose ends lie `length` drawn pixels below the bar's top.
    juce::Image mask (juce::Image::ARGB, width, height, true);
    {
        const float half = (float) width / 2.0f;
        // The picture is drawn at half size, so drawn lengths double in picture pixels: a length
        // of 100 puts the dome's ends at y = 204.
        const float cutY = 2.0f * (length + 2.0f);
        const auto halfPi = juce::MathConstants<float>::halfPi;

        juce::Path cut;
        // A top half-circle at the picture's top, a right edge down to cutY, and an upward dome of
        // the same radius back to the left, closed into one shape.
        cut.addCentredArc (half, 2.0f, half, half, 0.0f, -halfPi, halfPi, true);
        cut.lineTo ((float) width, cutY);
        cut.addCentredArc (half, cutY, half, half, 0.0f, halfPi, -halfPi, false);
        cut.closeSubPath();

        juce::Graphics maskGraphics (mask);
        maskGraphics.setColour (juce::Colours::white);
        maskGraphics.fillPath (cut);
    }

    eraseMaskedPixels (bar, mask);

    g.drawImageWithin (bar, (int) x, (int) y, width / 2, height / 2, juce::RectanglePlacement::fillDestination);
}

void VolumeMeter::resetInputPeak()
{
    // Back to −60 dB, below the 0 dB the readout needs, so it disappears from the next paint.
    peakHold[0] = floorLevel;
}

void VolumeMeter::resetOutputPeak()
{
    peakHold[1] = floorLevel;
}
