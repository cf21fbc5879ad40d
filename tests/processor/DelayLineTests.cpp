/*
 * Checks that DelayLine hands back each pushed sample exactly the set delay later, with zeros
 * before that, however the stream is cut into blocks. It also checks that resetChannel clears one
 * channel's history without touching the other. Each block is pushed first and then read at the
 * same length.
 */
#include "processor/chain/DelayLine.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

TEST (DelayLine, GivesBackEachSampleExactlyTheDelayLaterHoweverTheStreamIsCut)
{
    // The cases cover a zero delay with one-sample blocks, a delay of 708 that is longer than the
    // largest block of 512, and a short delay with blocks of up to 4096.
    for (const auto& [delay, maxBlock] : { std::pair{ 0, 1 }, { 1, 7 }, { 708, 512 }, { 3, 4096 } })
    {
        SCOPED_TRACE (delay);
        DelayLine line;
        line.setDelay (delay);
        line.prepare ({ 48000.0, 2, maxBlock });

        std::mt19937 random (5);
        std::vector<float> in[2], out[2];
        int counter = 0;

        while ((int) out[0].size() < 6000)
        {
            // The fixed seed makes the block lengths repeat from run to run; each length lies in
            // 1..maxBlock.
            const auto length = 1 + (int) (random() % (unsigned) maxBlock);
            std::array<std::vector<float>, 2> block{ std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };

            for (int i = 0; i < length; ++i, ++counter)
            {
                // The running counter gives every sample its own value, and channel 1 carries the
                // negative, so a lost, repeated or swapped-channel sample shows up at its index.
                block[0][(size_t) i] = (float) counter;
                block[1][(size_t) i] = (float) -counter;
            }

            const float* pushed[] = { block[0].data(), block[1].data() };
            line.push (pushed, 2, length);

            std::array<std::vector<float>, 2> delayed{ std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
            float* read[] = { delayed[0].data(), delayed[1].data() };
            // The read follows the push of the same block, so with delay 0 the block just pushed
            // comes straight back.
            line.read (read, 2, length);

            for (int c = 0; c < 2; ++c)
            {
                in[c].insert (in[c].end(), block[(size_t) c].begin(), block[(size_t) c].end());
                out[c].insert (out[c].end(), delayed[(size_t) c].begin(), delayed[(size_t) c].end());
            }
        }

        for (int c = 0; c < 2; ++c)
            for (size_t t = 0; t < out[c].size(); ++t)
                ASSERT_EQ (out[c][t], t < (size_t) delay ? 0.0f : in[c][t - (size_t) delay]) << "channel " << c << ", sample " << t;
    }
}

TEST (DelayLine, ResettingOneChannelLeavesTheOther)
{
    DelayLine line;
    line.setDelay (4);
    line.prepare ({ 48000.0, 2, 8 });
    const std::vector<float> ones (8, 1.0f);
    const float* pushed[] = { ones.data(), ones.data() };
    line.push (pushed, 2, 8);
    // Trace with delay 4: ten ones are pushed in all, and the read of two gives stream samples 6
    // and 7. Channel 0 still holds them as ones, but channel 1 lost them in the reset, so it reads
    // zeros.
    line.resetChannel (1);
    line.push (pushed, 2, 2);

    std::vector<float> a (2), b (2);
    float* read[] = { a.data(), b.data() };
    line.read (read, 2, 2);

    EXPECT_EQ (a, std::vector<float> (2, 1.0f));
    EXPECT_EQ (b, std::vector<float> (2, 0.0f));
}
