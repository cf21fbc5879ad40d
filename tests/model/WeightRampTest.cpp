/*
 * Checks buildWeightRamp against bit-exact expectations. Matrices come from seeded ValueSource
 * streams, so every run sees the same values. Tests cover short and degenerate sample counts, a
 * hand-worked three-entry case and long ramps checked both bit for bit against previous + i x step
 * and within tolerance of the exact line. They also check equal ends and reuse of one list across
 * calls of different length and shape, where capacity must be kept and stale entries replaced.
 */
#include "ModelTestDocuments.h"

#include "model/WeightRamp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Fills the matrix column by column from one stream, so a given seed and shape always give the
// same matrix.
Eigen::MatrixXf randomMatrix (std::uint32_t seed, int rows, int cols)
{
    modeltest::ValueSource source (seed);
    Eigen::MatrixXf m (rows, cols);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            m (r, c) = source.next (2.0f);
    return m;
}

// Compares raw bytes rather than values, so 0.0f and -0.0f differ and any rounding difference,
// however small, fails the check.
bool sameBits (const Eigen::MatrixXf& a, const Eigen::MatrixXf& b)
{
    return a.rows() == b.rows() && a.cols() == b.cols()
        && std::memcmp (a.data(), b.data(), sizeof (float) * std::size_t (a.size())) == 0;
}
}

TEST (WeightRamp, ShortRampsHoldPreviousThenTarget)
{
    const auto previous = randomMatrix (1, 1, 24);
    const auto target = randomMatrix (2, 1, 24);

    // Negative, zero, one and two samples all take the short path: two entries, previous then
    // target, with no step computed.
    for (const int numSamples : { -5, 0, 1, 2 })
    {
        std::vector<Eigen::MatrixXf> list;
        buildWeightRamp (previous, target, numSamples, list);

        ASSERT_EQ (list.size(), 2u) << "N = " << numSamples;
        EXPECT_TRUE (sameBits (list[0], previous)) << "N = " << numSamples;
        EXPECT_TRUE (sameBits (list[1], target)) << "N = " << numSamples;
    }
}

TEST (WeightRamp, ThreeEntriesMeetHalfway)
{
    Eigen::MatrixXf previous (2, 3), target (2, 3);
    previous << 0.0f, 1.0f, -2.0f, 4.0f, 0.5f, 8.0f;
    // The comma initializer fills rows first. Step = (target - previous) / 2, so for example -2 to
    // 2 meets at 0, 4 to -4 at 0, and 8 to 9 at 8.5; every value is exact in float, so EXPECT_EQ
    // can compare values.
    target << 1.0f, 1.0f, 2.0f, -4.0f, 1.5f, 9.0f;

    std::vector<Eigen::MatrixXf> list;
    buildWeightRamp (previous, target, 3, list);

    ASSERT_EQ (list.size(), 3u);
    Eigen::MatrixXf middle (2, 3);
    middle << 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 8.5f;
    EXPECT_EQ (list[0], previous);
    EXPECT_EQ (list[1], middle);
    EXPECT_EQ (list[2], target);
}

TEST (WeightRamp, LongRampIsLinearWithTheExactTargetLast)
{
    const auto previous = randomMatrix (3, 8, 24);
    const auto target = randomMatrix (4, 8, 24);

    bool stepsMissedTheTarget = false;

    for (const int numSamples : { 7, 100, 4096 })
    {
        SCOPED_TRACE (::testing::Message() << "N = " << numSamples);

        std::vector<Eigen::MatrixXf> list;
        buildWeightRamp (previous, target, numSamples, list);
        ASSERT_EQ (list.size(), std::size_t (numSamples));

        const Eigen::ArrayXXf step = (target - previous).array() / float (numSamples - 1);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto& entry = list[std::size_t (i)];
            ASSERT_EQ (entry.rows(), 8);
            ASSERT_EQ (entry.cols(), 24);

            // The last entry is target's own bits. The flag records whether the formula would have
            // missed target at least once, which proves that copying target in directly is
            // exercised.
            if (i == numSamples - 1)
            {
                EXPECT_TRUE (sameBits (entry, target));
                stepsMissedTheTarget |= ! sameBits ((float (i) * step + previous.array()).matrix(), target);
                continue;
            }

            // Each entry is previous + i x step computed afresh (no running sum), and lies on the
            // straight line within single-precision rounding.
            ASSERT_TRUE (sameBits (entry, (float (i) * step + previous.array()).matrix())) << "entry " << i;

            // t runs from 0 to 1. The straight line is evaluated in double and allows 1e-5 for
            // float rounding of the step.
            const double t = double (i) / double (numSamples - 1);
            for (Eigen::Index e = 0; e < entry.size(); ++e)
            {
                const auto exact = double (previous (e)) + t * (double (target (e)) - double (previous (e)));
                ASSERT_NEAR (entry (e), exact, 1.0e-5) << "entry " << i << " element " << e;
            }
        }
    }

    EXPECT_TRUE (stepsMissedTheTarget) << "no case exercises a target that previous + (N - 1) x step misses";
}

TEST (WeightRamp, EqualEndsGiveAFlatRamp)
{
    const auto weights = randomMatrix (5, 8, 24);
    std::vector<Eigen::MatrixXf> list;
    // With equal ends the step is exactly zero, so every entry, including the computed middle
    // ones, is bitwise identical to the input.
    buildWeightRamp (weights, weights, 50, list);

    ASSERT_EQ (list.size(), 50u);
    for (const auto& entry : list)
        EXPECT_TRUE (sameBits (entry, weights));
}

TEST (WeightRamp, RebuildingReplacesEverythingAndKeepsCapacity)
{
    const auto previous = randomMatrix (6, 1, 24);
    const auto target = randomMatrix (7, 1, 24);
    const auto otherTarget = randomMatrix (8, 1, 24);

    // Starts with three stale 4x4 entries, which must all be overwritten.
    std::vector<Eigen::MatrixXf> list (3, Eigen::MatrixXf::Constant (4, 4, 99.0f));
    buildWeightRamp (previous, target, 256, list);
    ASSERT_EQ (list.size(), 256u);
    const auto capacity = list.capacity();

    buildWeightRamp (previous, otherTarget, 10, list);

    ASSERT_EQ (list.size(), 10u);
    EXPECT_TRUE (sameBits (list.front(), previous));
    EXPECT_TRUE (sameBits (list.back(), otherTarget));
    // Shrinking a std::vector with resize never reallocates, so the 256-entry capacity survives
    // the 10-entry rebuild.
    EXPECT_EQ (list.capacity(), capacity);
}

TEST (WeightRamp, EntriesOfADifferentShapeAreReplacedWhole)
{
    const auto previous = randomMatrix (9, 8, 24);
    const auto target = randomMatrix (10, 8, 24);

    std::vector<Eigen::MatrixXf> list;
    buildWeightRamp (randomMatrix (11, 1, 24), randomMatrix (12, 1, 24), 40, list);
    buildWeightRamp (previous, target, 20, list);

    ASSERT_EQ (list.size(), 20u);
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        ASSERT_EQ (list[i].rows(), 8) << "entry " << i;
        ASSERT_EQ (list[i].cols(), 24) << "entry " << i;
    }
    EXPECT_TRUE (sameBits (list.front(), previous));
    // With 20 entries the step divides by 19, and entry 10 must match 10 x step + previous bit for
    // bit.
    EXPECT_TRUE (sameBits (list[10], (10.0f * ((target - previous).array() / 19.0f) + previous.array()).matrix()));
    EXPECT_TRUE (sameBits (list.back(), target));
}
