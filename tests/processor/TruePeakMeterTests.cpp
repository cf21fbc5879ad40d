/*
 * Checks TruePeakMeter: its four-phase, 12-tap interpolation coefficients, the dB level it reports
 * per block for silence, an impulse and a step, that filter history carries across block
 * boundaries and is cleared by prepare, that NaN never raises a level, and how getLevels lists
 * inputs then outputs. blockLevels drives a one-channel meter at 48 kHz through measureInput one
 * block at a time and records the first level after each block. The last test checks that a reader
 * thread calling getLevels sees only whole snapshots while the writer measures and re-prepares.
 */
#include "processor/TruePeakMeter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
/** Feeds a signal to a one-channel meter in blocks; returns the side-0 level of each block. */
std::vector<float> blockLevels (const std::vector<float>& signal, int blockSize)
{
    // Prepared for 48 kHz, one channel and blockSize samples per block.
    TruePeakMeter meter;
    meter.prepare ({ 48000.0, 1, blockSize });
    std::vector<float> levels;
    juce::AudioBuffer<float> block (1, blockSize);

    // Only whole blocks are fed; a shorter tail is dropped, so 12 samples in blocks of 4 give
    // three levels and 64 in blocks of 16 give four.
    for (size_t start = 0; start + (size_t) blockSize <= signal.size(); start += (size_t) blockSize)
    {
        block.copyFrom (0, 0, signal.data() + start, blockSize);
        meter.measureInput (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples());
        // Only measureInput runs here, so entry 0 is the input side's single channel.
        levels.push_back (meter.getLevels()[0]);
    }

    return levels;
}

// Turns a linear gain into the dB figures the meter reports.
float dB (double gain) { return (float) (20.0 * std::log10 (gain)); }
}

TEST (TruePeakMeter, FilterIsTheStandardsFourPhaseInterpolator)
{
    const auto& h = TruePeakMeter::coefficients;
    EXPECT_EQ (h[0][0], 0.0017089843750f);
    // Exact equality is meaningful because these literals are exactly representable in float.
    EXPECT_EQ (h[0][6], 0.9721679687500f);

    double sum = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        // Phase 3 is phase 0 reversed and phase 2 is phase 1 reversed.
        EXPECT_EQ (h[3][k], h[0][11 - k]) << k;
        EXPECT_EQ (h[2][k], h[1][11 - k]) << k;
        sum += h[0][k];
    }

    // The sum of phase 0's taps is its gain at DC, which is what a settled constant reads later on
    // (about +0.014 dB for 1.0).
    EXPECT_DOUBLE_EQ (sum, 1.0015869140625);
}

TEST (TruePeakMeter, ReadsTheReferenceFigures)
{
    // One signal, the block size to feed it in, and the expected level of each block.
    struct Case
    {
        const char* name;
        std::vector<float> signal;
        int blockSize;
        std::vector<float> expected;
    };

    std::vector<float> impulse (12, 0.0f);
    // The impulse sits on sample 3, the last of the first 4-sample block; the level rises over
    // three blocks and peaks at h[0][6]'s value in the third.
    impulse[3] = 1.0f;

    std::vector<float> step (48, 0.0f);
    // The step begins at sample 16: block 0 is silent, block 1 holds the onset and its overshoot
    // of 1.1158..., block 2 reads the settled coefficient sum.
    std::fill (step.begin() + 16, step.end(), 1.0f);

    const auto impulseLevel = dB (0.97216796875);
    const auto firstTapsLevel = dB (0.2003173828125);

    // Silence reads -200, the meter's floor, in every block.
    const Case cases[] = {
        { "silence", std::vector<float> (64, 0.0f), 16, { -200.0f, -200.0f, -200.0f, -200.0f } },
        // The fifth sample after the impulse meets phase 3's largest tap, two blocks later.
        { "impulse", impulse, 4, { dB (0.0291748046875), firstTapsLevel, impulseLevel } },
        // A settled step reads the coefficient sum; the block where it starts, the overshoot.
        { "step", step, 16, { -200.0f, dB (1.1158447265625), dB (1.0015869140625) } },
    };

    for (const auto& c : cases)
    {
        const auto levels = blockLevels (c.signal, c.blockSize);
        ASSERT_EQ (levels.size(), c.expected.size()) << c.name;

        for (size_t b = 0; b < levels.size(); ++b)
            EXPECT_NEAR (levels[b], c.expected[b], 1.0e-4f) << c.name << ", block " << b;
    }

    // Anchors the figures in dB: the impulse reads about -0.245 dB, the overshoot about 0.95 dB,
    // the settled step about 0.014 dB.
    EXPECT_NEAR (impulseLevel, -0.245f, 0.001f);
    EXPECT_NEAR (dB (1.1158447265625), 0.95f, 0.01f);
    EXPECT_NEAR (dB (1.0015869140625), 0.014f, 0.001f);
}

TEST (TruePeakMeter, FilterRunsOnAcrossBlockBoundaries)
{
    // The same signal in blocks of 5 and in one block: the overall peak is the same.
    std::vector<float> signal (40);
    // Sample 24 is at full amplitude and the rest at 0.3; in blocks of 5 it is the last sample of
    // block 4, so its interpolated peak is only complete in block 5.
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin (2.3f * (float) i) * (i == 24 ? 1.0f : 0.3f);

    const auto whole = blockLevels (signal, 40);
    const auto pieces = blockLevels (signal, 5);
    EXPECT_NEAR (*std::max_element (pieces.begin(), pieces.end()), whole[0], 1.0e-6f);

    // A peak on a block's last sample is measured in full in the next block.
    std::vector<float> late (10, 0.0f);
    late[4] = 1.0f;
    const auto levels = blockLevels (late, 5);
    // late[4] ends the first 5-sample block; the second block must still read the full largest-tap
    // value.
    EXPECT_NEAR (levels[1], dB (0.97216796875), 1.0e-4f);
}

TEST (TruePeakMeter, NaNNeverRaisesThePeak)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // A block made only of NaN reads the floor, not a NaN or infinite level.
    EXPECT_EQ (blockLevels (std::vector<float> (32, nan), 32)[0], -200.0f);

    std::vector<float> mixed (32, 0.0f);
    mixed[2] = nan;
    mixed[20] = 0.5f;
    mixed[31] = nan;
    const auto level = blockLevels (mixed, 32)[0];
    // NaNs on both sides of the 0.5 sample must leave the level finite.
    EXPECT_TRUE (std::isfinite (level));
}

TEST (TruePeakMeter, LevelsListInputsThenOutputsPerChannel)
{
    TruePeakMeter meter;
    meter.prepare ({ 48000.0, 3, 32 });
    // After preparing three channels there are six levels, all -60 until something is measured.
    EXPECT_EQ (meter.getLevels(), std::vector<float> (6, -60.0f));

    juce::AudioBuffer<float> in (3, 32), out (3, 32);
    in.clear();
    out.clear();

    // Settled constants read their value times the coefficient sum.
    const float inputs[] = { 0.5f, 0.25f, 0.125f }, outputs[] = { 0.1f, 0.2f, 0.4f };
    for (int c = 0; c < 3; ++c)
    {
        juce::FloatVectorOperations::fill (in.getWritePointer (c), inputs[c], 32);
        juce::FloatVectorOperations::fill (out.getWritePointer (c), outputs[c], 32);
    }

    // Two blocks of 32, so the filter is full of the constant and reads it settled: 0.5 gives
    // dB(0.5 * 1.0015869...), about -6.007 dB.
    for (int b = 0; b < 2; ++b)
    {
        meter.measureInput (in.getArrayOfReadPointers(), in.getNumChannels(), in.getNumSamples());
        meter.measureOutput (out.getArrayOfReadPointers(), out.getNumChannels(), out.getNumSamples());
    }

    const auto levels = meter.getLevels();
    ASSERT_EQ (levels.size(), 6u);

    for (int c = 0; c < 3; ++c)
    {
        // Inputs fill entries 0 to 2 and outputs entries 3 to 5, in channel order.
        EXPECT_NEAR (levels[(size_t) c], dB (inputs[c] * 1.0015869140625), 1.0e-4f) << c;
        EXPECT_NEAR (levels[(size_t) c + 3], dB (outputs[c] * 1.0015869140625), 1.0e-4f) << c;
    }
}

TEST (TruePeakMeter, PrepareKeepsLevelsUnlessTheChannelCountChanges)
{
    TruePeakMeter meter;
    // A meter never prepared lists two levels at 0.
    EXPECT_EQ (meter.getLevels(), std::vector<float> (2, 0.0f));

    meter.prepare ({ 48000.0, 2, 16 });
    juce::AudioBuffer<float> block (2, 16);
    block.clear();
    block.setSample (1, 10, 0.5f); // within the taps the next block reads back
    meter.measureInput (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples());
    meter.measureOutput (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples());
    const auto measured = meter.getLevels();

    meter.prepare ({ 48000.0, 2, 64 });
    // Same channel count, different block size: the measured levels survive prepare.
    EXPECT_EQ (meter.getLevels(), measured);

    // The filter starts afresh: the peak just measured does not ring into the next block.
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    meter.measureInput (silence.getArrayOfReadPointers(), 2, 64);
    meter.measureOutput (silence.getArrayOfReadPointers(), 2, 64);
    for (auto level : meter.getLevels())
        EXPECT_LT (level, -190.0f);

    // A new channel count discards the old levels and starts ten new ones at -60.
    meter.prepare ({ 48000.0, 5, 64 });
    EXPECT_EQ (meter.getLevels(), std::vector<float> (10, -60.0f));
}

TEST (TruePeakMeter, ReaderNeverSeesATornOrResizedSnapshot)
{
    // Every channel gets the same signal, so a whole snapshot holds one value per side. The
    // writer also switches the channel count now and then, which resizes the level set.
    TruePeakMeter meter;
    // Twelve channels give 24 levels; every thousandth block the writer prepares for 6 channels
    // (12 levels) or back to 12 in turn.
    meter.prepare ({ 48000.0, 12, 64 });

    std::atomic<bool> done{ false };
    std::atomic<int> torn{ 0 }, reads{ 0 };

    std::thread reader ([&]
                        {
        while (! done.load())
        {
            const auto levels = meter.getLevels();
            ++reads;

            // Any size other than the two channel counts' level sets counts as torn.
            if (levels.size() != 24 && levels.size() != 12)
            {
                ++torn;
                continue;
            }

            const auto perSide = levels.size() / 2;

            // Within a side all channels got the same block, so any entry unlike the side's first
            // shows a snapshot mixed from two blocks.
            for (size_t side = 0; side < 2; ++side)
                for (size_t c = 1; c < perSide; ++c)
                    if (levels[side * perSide + c] != levels[side * perSide])
                        ++torn;
        } });

    juce::AudioBuffer<float> block (12, 64);

    for (int i = 0; i < 20000; ++i)
    {
        if (i % 1000 == 999)
            meter.prepare ({ 48000.0, i % 2000 == 999 ? 6 : 12, 64 });

        // The value cycles through 700 steps from 0.001 to 0.7, so neighbouring blocks differ and
        // a mix is visible.
        const auto value = 0.001f * (float) (1 + i % 700);
        for (int c = 0; c < 12; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), value, 64);

        // Alternating input and output keeps both sides changing.
        if (i % 2 == 0)
            meter.measureInput (block.getArrayOfReadPointers(), 12, 64);
        else
            meter.measureOutput (block.getArrayOfReadPointers(), 12, 64);
    }

    done = true;
    reader.join();

    EXPECT_EQ (torn.load(), 0);
    // Ensures the reader actually took snapshots, so zero tears means something.
    EXPECT_GT (reads.load(), 0);
}
