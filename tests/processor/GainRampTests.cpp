#include "processor/chain/GainRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The gain the processor moves its input and output gains with: a fixed time per move, from
// where it stands, held back by a fixed delay, the same however the stream is cut.

namespace
{
/** The gains applied to a stream of ones, in calls of callLength, with targets set at samples. */
std::vector<float> gainsOf (int rampSamples, int delay, int numSamples, int callLength, const std::vector<std::pair<int, float>>& targets)
{
    GainRamp ramp;
    ramp.setMoveLength (rampSamples);
    ramp.setDelay (delay);
    ramp.prepare ({ 48000.0, 1, callLength });
    std::vector<float> out ((size_t) numSamples, 1.0f);

    for (int start = 0; start < numSamples;)
    {
        auto length = std::min (callLength, numSamples - start);

        for (const auto& [at, gain] : targets)
        {
            if (at == start)
                ramp.setTarget (gain);
            else if (at > start)
                length = std::min (length, at - start);
        }

        float* channels[] = { out.data() + start };
        ramp.process (channels, 1, length);
        start += length;
    }

    return out;
}
} // namespace

TEST (GainRamp, AMoveDuringAMoveContinuesFromWhereItStands)
{
    // Down towards 0.25 from sample 10; half way there (in decibels), back up to 2.
    const auto g = gainsOf (100, 0, 400, 64, { { 10, 0.25f }, { 60, 2.0f } });

    for (int i = 0; i < 10; ++i)
        ASSERT_EQ (g[(size_t) i], 1.0f);

    EXPECT_NEAR (g[59], 0.5f, 1.0e-6f);
    double largestStep = 0.0;

    for (size_t i = 1; i < g.size(); ++i)
        largestStep = std::max (largestStep, std::abs (std::log ((double) g[i] / g[i - 1])));

    // The second move covers a factor of 4 in 100 samples: its steps are the largest, and there
    // is no jump.
    EXPECT_NEAR (largestStep, std::log (4.0) / 100.0, 1.0e-5);

    for (size_t i = 159; i < g.size(); ++i)
        ASSERT_EQ (g[i], 2.0f) << i;
}

TEST (GainRamp, OppositeMovesKeepTheirProductAllAlong)
{
    // A linked move: one gain up by 12 dB while the other goes down by as much, twice over.
    const auto up = gainsOf (960, 0, 4000, 512, { { 100, 3.98107f }, { 1000, 0.5f } });
    const auto down = gainsOf (960, 0, 4000, 512, { { 100, 1.0f / 3.98107f }, { 1000, 2.0f } });

    for (size_t i = 0; i < up.size(); ++i)
        ASSERT_NEAR (up[i] * down[i], 1.0f, 1.0e-5f) << i;
}

TEST (GainRamp, DelayHoldsTheMoveBackAndCallLengthsDoNotMatter)
{
    const std::vector<std::pair<int, float>> targets = { { 5, 0.25f }, { 30, 4.0f }, { 31, 1.5f } };
    const auto undelayed = gainsOf (40, 0, 300, 512, targets);
    const auto delayed = gainsOf (40, 17, 300, 512, targets);

    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (delayed[(size_t) i], i < 17 ? 1.0f : undelayed[(size_t) i - 17]) << i;

    for (const auto callLength : { 1, 3, 16, 100 })
        EXPECT_EQ (gainsOf (40, 17, 300, callLength, targets), delayed) << "calls of " << callLength;
}
