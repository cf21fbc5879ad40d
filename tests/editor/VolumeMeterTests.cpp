/*
 * Drives a VolumeMeter by hand through processTick and checks it, mostly through images from
 * render(). Each level vector holds one side's channels followed by the other's. allAt builds
 * equal halves, and the peak-hold and readout checks show the first half is input and the second
 * is output. The fixture's meter is set to 220 x 410, and every pixel position in the layout,
 * bar-length and readout tests assumes that size. The last test builds the real editor on a
 * processor and calls timerCallback itself, so it controls when ticks happen.
 */
#include "EditorTestSupport.h"

#include <cmath>

using namespace editor_test;

namespace
{
class LevelMeter : public ::testing::Test
{
protected:
    LevelMeter()
    {
        // Every rectangle and column checked below is worked out for a 220 x 410 meter.
        meter.setSize (220, 410);
        // Starting the slow timer is why the first test sees slowInterval before any tick.
        meter.startTimer (VolumeMeter::slowInterval);
    }

    // Taking the vector by value keeps the pointed-to data alive for the whole processTick call.
    void tick (std::vector<float> levels)
    {
        meter.processTick (&levels);
    }

    /** A tick followed by the repaint it asks for. */
    juce::Image tickAndPaint (std::vector<float> levels)
    {
        tick (std::move (levels));
        return render (meter);
    }

    // Returns 2 x channelsPerSide equal values; allAt (2, -60) gives four entries, inputs 0..1 and
    // outputs 2..3.
    static std::vector<float> allAt (int channelsPerSide, float level)
    {
        return std::vector<float> ((size_t) (2 * channelsPerSide), level);
    }

    // Counts opaque, strongly red pixels (alpha above 128, red above 200, green below 60), which
    // is how a visible clip readout is detected.
    static int redPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 128 && c.getRed() > 200 && c.getGreen() < 60)
                    ++count;

        return count;
    }

    // Any nonzero alpha counts as drawn, so faint edges of a bar also pass.
    static bool columnHasPixelAt (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getAlpha() > 0;
    }

    VolumeMeter meter;
};

// The switch happens on the first tick even though -60 dB is silent.
TEST_F (LevelMeter, FirstTickSwitchesToFastWhetherSilentOrNot)
{
    EXPECT_EQ (meter.getTimerInterval(), VolumeMeter::slowInterval);
    tick (allAt (2, -60.0f));
    EXPECT_TRUE (meter.isFastMode());
    EXPECT_EQ (meter.getTimerInterval(), VolumeMeter::fastInterval);
}

// After one signal tick, 45 silent ticks leave the count at 44 because the first of them still
// compares against the signal; the 46th brings it to 45 and drops to slow.
TEST_F (LevelMeter, FallsBackToSlowOnlyAfter45SilentTicksFollowingTheSignal)
{
    tick (allAt (2, -10.0f));

    // The first tick after the signal stops still looks back at the signal.
    for (int i = 0; i < 45; ++i)
        tick (allAt (2, -60.0f));

    EXPECT_TRUE (meter.isFastMode());
    EXPECT_EQ (meter.getSilenceCount(), 44);

    tick (allAt (2, -60.0f));
    EXPECT_FALSE (meter.isFastMode());
    EXPECT_EQ (meter.getTimerInterval(), VolumeMeter::slowInterval);

    // Silent ticks in slow mode keep the count saturated and the timer as it is.
    tick (allAt (2, -60.0f));
    EXPECT_EQ (meter.getSilenceCount(), 45);
    EXPECT_FALSE (meter.isFastMode());

    // Signal again: the tick after it is the first that is not silent, and it goes fast.
    tick (allAt (2, -10.0f));
    EXPECT_FALSE (meter.isFastMode());
    tick (allAt (2, -10.0f));
    EXPECT_TRUE (meter.isFastMode());
    // One non-silent tick resets the count to zero rather than decrementing it.
    EXPECT_EQ (meter.getSilenceCount(), 0);
    EXPECT_EQ (meter.getTimerInterval(), VolumeMeter::fastInterval);
}

// A channel counts as silent at -50 dB exactly, and one louder channel on either side is enough to
// break silence.
TEST_F (LevelMeter, SilenceMeansEveryChannelAtOrBelowMinus50)
{
    struct Case
    {
        const char* name;
        std::vector<float> levels;
        int expectedCount;
    };

    const std::vector<Case> cases{
        { "all at -50", allAt (2, -50.0f), 2 },
        { "one output channel at -49.9", { -60.0f, -60.0f, -60.0f, -49.9f }, 0 },
        { "one input channel loud", { -3.0f, -60.0f, -60.0f, -60.0f }, 0 },
    };

    for (const auto& c : cases)
    {
        VolumeMeter fresh;
        // Two ticks make these levels both the current and the stored ones, so a silent case
        // counts 2 and any other case counts 0.
        fresh.processTick (&c.levels);
        fresh.processTick (&c.levels);
        EXPECT_EQ (fresh.getSilenceCount(), c.expectedCount) << c.name;
    }
}

// Each value is the level shown after that tick's paint. A fall first shows one tick late, then
// drops 1.5 dB per tick, for example 0, 0, -1.5, -3.0 after a 0 dB tick.
TEST_F (LevelMeter, BarsRiseAtOnceAndFallAtMost1Point5DbPerTick)
{
    struct Case
    {
        const char* name;
        std::vector<float> inputLevels; // channel 0, one entry per tick
        std::vector<float> expectedShown; // after each tick's paint
    };

    const std::vector<Case> cases{
        { "jump from silence to 0 dB", { -60.0f, 0.0f }, { -60.0f, 0.0f } },
        { "drop of 1 dB shows one tick later", { -10.0f, -11.0f, -11.0f }, { -10.0f, -10.0f, -11.0f } },
        { "one tick at -20 then silence", { -20.0f, -60.0f, -60.0f, -60.0f }, { -20.0f, -20.0f, -21.5f, -23.0f } },
        { "0 dB then silence", { 0.0f, -60.0f, -60.0f, -60.0f }, { 0.0f, 0.0f, -1.5f, -3.0f } },
    };

    for (const auto& c : cases)
    {
        VolumeMeter fresh;
        fresh.setSize (220, 410);

        for (size_t i = 0; i < c.inputLevels.size(); ++i)
        {
            // Only input channel 0 changes; the other three stay at -60 so they cannot affect
            // channel 0's display.
            std::vector<float> levels (4, -60.0f);
            levels[0] = c.inputLevels[i];
            fresh.processTick (&levels);
            render (fresh);
            EXPECT_FLOAT_EQ (fresh.getDisplayLevel (0), c.expectedShown[i]) << c.name << ", tick " << i;
        }
    }
}

// The first silent tick still shows 0 dB. Each of the next 39 drops 1.5 dB, 0 - 39 x 1.5 = -58.5,
// and the 40th reaches the -60 floor.
TEST_F (LevelMeter, AFullBarIsGone40TicksAfterTheSignalStops)
{
    tickAndPaint (allAt (2, 0.0f));
    tickAndPaint (allAt (2, -60.0f));

    for (int i = 0; i < 39; ++i)
        tickAndPaint (allAt (2, -60.0f));

    EXPECT_FLOAT_EQ (meter.getDisplayLevel (0), -58.5f);
    tickAndPaint (allAt (2, -60.0f));
    EXPECT_FLOAT_EQ (meter.getDisplayLevel (0), -60.0f);
}

TEST_F (LevelMeter, ClipReadoutsHoldLevelsAbove0DbUntilClicked)
{
    // Both readouts are 69 x 18 at the top, input from x 13 and output from x 87.
    const juce::Rectangle<int> inputReadout (13, 0, 69, 18);
    const juce::Rectangle<int> outputReadout (87, 0, 69, 18);

    auto image = tickAndPaint (allAt (2, 0.0f));
    EXPECT_EQ (redPixels (image, inputReadout), 0) << "exactly 0 dB shows no readout";

    // Each side's hold takes the loudest channel of that side: inputs 0.3 and -10 give 0.3,
    // outputs -10 and 0.74 give 0.74.
    image = tickAndPaint ({ 0.3f, -10.0f, -10.0f, 0.74f });
    EXPECT_FLOAT_EQ (meter.getPeakHold (0), 0.3f);
    EXPECT_FLOAT_EQ (meter.getPeakHold (1), 0.74f);
    EXPECT_GT (redPixels (image, inputReadout), 10);
    EXPECT_GT (redPixels (image, outputReadout), 10);

    // The readouts stay when the level drops, and only the clicked side clears.
    image = tickAndPaint (allAt (2, -30.0f));
    EXPECT_GT (redPixels (image, inputReadout), 10);

    meter.getInputPeakButton().triggerClick();
    pump();
    image = render (meter);
    // Clearing resets the input hold to the -60 floor and leaves the output hold alone.
    EXPECT_FLOAT_EQ (meter.getPeakHold (0), -60.0f);
    EXPECT_FLOAT_EQ (meter.getPeakHold (1), 0.74f);
    EXPECT_EQ (redPixels (image, inputReadout), 0);
    EXPECT_GT (redPixels (image, outputReadout), 10);

    // A new level above 0 dB arms the cleared readout again.
    image = tickAndPaint ({ 1.2f, -10.0f, -10.0f, -10.0f });
    EXPECT_FLOAT_EQ (meter.getPeakHold (0), 1.2f);
    EXPECT_GT (redPixels (image, inputReadout), 10);
}

TEST_F (LevelMeter, ClickAreasCoverTheReadouts)
{
    // The click areas share the readouts' x, width and bottom edge, but reach 5 px higher, to y
    // -5.
    EXPECT_EQ (meter.getInputPeakButton().getBounds(), juce::Rectangle<int> (13, -5, 69, 23));
    EXPECT_EQ (meter.getOutputPeakButton().getBounds(), juce::Rectangle<int> (87, -5, 69, 23));
}

// Up to 5 channels per side the bars are 5 px wide, and from 6 on they are 2 px. The step between
// bars shrinks with the count: with 2 channels, inputs sit at 41 and 56 and outputs at 115 and
// 130.
TEST_F (LevelMeter, LaysOutBarsByChannelCount)
{
    struct Case
    {
        int channels;
        int barWidth;
        int firstInputX, firstOutputX, step;
    };

    const Case cases[]{
        { 2, 5, 41, 115, 15 },
        { 3, 5, 37, 111, 11 },
        { 5, 5, 34, 108, 7 },
        { 6, 2, 40, 114, 4 },
        { 10, 2, 37, 111, 3 },
        { 12, 2, 34, 108, 3 },
    };

    // A row near the middle of the bar area, which runs from y 27 to just past 27 + 354.
    const int midRow = 27 + 177;

    for (const auto& c : cases)
    {
        VolumeMeter fresh;
        fresh.setSize (220, 410);
        const auto levels = allAt (c.channels, 0.0f);
        fresh.processTick (&levels);
        const auto image = render (fresh);

        // Marks every column that belongs to a bar; any unmarked column must be empty on the
        // middle row, so nothing else is drawn across it.
        std::vector<bool> expected ((size_t) fresh.getWidth(), false);

        for (int k = 0; k < c.channels; ++k)
        {
            for (const auto start : { c.firstInputX, c.firstOutputX })
            {
                const auto x = start + k * c.step;

                for (int dx = 0; dx < c.barWidth; ++dx)
                    expected[(size_t) (x + dx)] = true;

                // Samples each bar's middle column, x + 2 for 5 px bars or x + 1 for 2 px bars, at
                // the middle row, at the foot (row 381) and just below it (row 383).
                EXPECT_TRUE (columnHasPixelAt (image, x + c.barWidth / 2, midRow)) << c.channels << " channels, bar at " << x;
                EXPECT_TRUE (columnHasPixelAt (image, x + c.barWidth / 2, 27 + 354)) << c.channels << " channels, foot of bar at " << x;
                EXPECT_FALSE (columnHasPixelAt (image, x + c.barWidth / 2, 27 + 356)) << c.channels << " channels, below bar at " << x;
            }
        }

        for (int x = 0; x < fresh.getWidth(); ++x)
        {
            if (! expected[(size_t) x])
            {
                EXPECT_FALSE (columnHasPixelAt (image, x, midRow)) << c.channels << " channels, gap at " << x;
            }
        }
    }
}

TEST_F (LevelMeter, BarLengthFollowsTheLevel)
{
    struct Case
    {
        float level;
        int emptyRow, filledRow;
    };

    // The bar's top lies (level / -60 x 355 + 2) drawn pixels below y 27, a little higher at its middle.
    const Case cases[]{
        { 0.0f, -1, 27 + 6 },
        { -30.0f, 27 + 175, 27 + 185 },
        { -54.0f, 27 + 315, 27 + 330 },
    };

    for (const auto& c : cases)
    {
        VolumeMeter fresh;
        fresh.setSize (220, 410);
        const auto levels = allAt (2, c.level);
        fresh.processTick (&levels);
        const auto image = render (fresh);

        // The middle columns of the two-channel bars: 41 + 2, 56 + 2, 115 + 2 and 130 + 2.
        for (const auto x : { 43, 58, 117, 132 })
        {
            if (c.emptyRow >= 0)
            {
                EXPECT_FALSE (columnHasPixelAt (image, x, c.emptyRow)) << c.level << " dB at x " << x;
            }

            EXPECT_TRUE (columnHasPixelAt (image, x, c.filledRow)) << c.level << " dB at x " << x;
        }
    }

    const auto silentImage = tickAndPaint (allAt (2, -60.0f));

    // ASSERT stops at the first drawn row instead of reporting the whole column.
    for (int y = 0; y < silentImage.getHeight(); ++y)
        ASSERT_FALSE (columnHasPixelAt (silentImage, 43, y)) << "no bar at -60 dB, row " << y;
}

// Two values give one channel per side; the input readout still appears for 0.5 dB, but no bar is
// drawn.
TEST_F (LevelMeter, MonoAndShortVectorsDrawNoBarsButKeepTheReadouts)
{
    const auto image = tickAndPaint ({ 0.5f, -3.0f });
    EXPECT_EQ (meter.getChannelsPerSide(), 1);
    EXPECT_GT (redPixels (image, { 13, 0, 69, 18 }), 10);

    for (int x = 20; x < 160; ++x)
        EXPECT_FALSE (columnHasPixelAt (image, x, 200)) << x;

    // One value gives zero channels per side, since the count is half the length rounded down.
    tick ({ -3.0f });
    EXPECT_EQ (meter.getChannelsPerSide(), 0);

    // An odd length ignores its last value.
    tick ({ -1.0f, -2.0f, -3.0f, -4.0f, 0.0f });
    EXPECT_EQ (meter.getChannelsPerSide(), 2);
    EXPECT_FLOAT_EQ (meter.getDisplayLevel (3), -4.0f);
}

// After two signal ticks, a null tick changes neither the shown level nor the silence count.
TEST_F (LevelMeter, WithoutAProcessorATickOnlyRunsTheSilenceLogic)
{
    tick (allAt (2, -10.0f));
    tick (allAt (2, -10.0f));
    meter.processTick (nullptr);
    EXPECT_FLOAT_EQ (meter.getDisplayLevel (0), -10.0f);
    EXPECT_EQ (meter.getSilenceCount(), 0) << "the stored history still holds the signal";

    // A direct timer callback on this meter, which has no processor, leaves both unchanged too.
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.getDisplayLevel (0), -10.0f);
    EXPECT_EQ (meter.getSilenceCount(), 0);
}

class LevelMeterOnProcessor : public EditorFixture
{
};

// Fills every channel with a constant 0.5 for two blocks, then checks that the editor's meter
// shows about 20 x log10 (0.5 x 1.0015869) = -6.007 dB per channel, within 0.05 dB.
TEST_F (LevelMeterOnProcessor, ShowsTheProcessorsTruePeakLevelsPerChannel)
{
    constexpr int blockSize = 512;
    processor->prepareToPlay (48000.0, blockSize);
    const auto channels = processor->getTotalNumOutputChannels();

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 2; ++block)
    {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, blockSize);

        processor->processBlock (buffer, midi);
    }

    // No message loop runs from here on: the meter's timer ticks only when the test calls it, so
    // a slow build of the editor (under a sanitizer) cannot slip a tick in before the first check.
    editor = std::make_unique<DrovenaAudioProcessorEditor> (*processor, processor->valueTreeState);
    auto& meter = editor->getIOSegment().getVolumeMeter();
    EXPECT_EQ (meter.getTimerInterval(), VolumeMeter::slowInterval);
    EXPECT_FALSE (meter.isFastMode());

    // A single callback reads the processor's levels and, because they are not silent, switches to
    // fast mode.
    meter.timerCallback();

    // ASSERT stops the test before the loop reads channels the meter does not have.
    ASSERT_EQ (meter.getChannelsPerSide(), channels);
    const auto expected = 20.0f * std::log10 (0.5f * 1.0015869f);

    for (int c = 0; c < channels; ++c)
        EXPECT_NEAR (meter.getDisplayLevel (c), expected, 0.05f) << "input channel " << c;

    EXPECT_TRUE (meter.isFastMode());
    EXPECT_EQ (meter.getTimerInterval(), VolumeMeter::fastInterval);
}
} // namespace
