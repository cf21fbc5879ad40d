/*
 * Checks the batch exponential `fastExpInPlace` and the sigmoid variant `fastExpForSigmoid`
 * against double-precision `std::exp`. Arguments go into a 64-float, 64-byte-aligned `Batch` and
 * are transformed in place, either all at once or one Eigen packet at a time through
 * `pload`/`pstore`, then compared element by element. The first test sweeps the unclamped range
 * for the worst error in units in the last place. The second pins exact points and out-of-range
 * inputs, which must come back finite at the clamped ends. The third checks 1 / (e^x + 1) built on
 * the sigmoid variant for accuracy and saturation.
 */
#include "model/FastExp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Batch length, given to `fastExpInPlace` as its template argument. The sigmoid lambda also steps
// through it `packetSize` floats at a time, so it has to stay a multiple of Eigen's float packet
// size.
constexpr int batch = 64;

// Aligned to 64 bytes so that every packet offset is aligned: `pload` and `pstore` are Eigen's
// aligned load and store.
struct alignas (64) Batch
{
    float values[batch];
};
}

TEST (FastExp, IsAccurateToSinglePrecisionAcrossItsRange)
{
    // Every argument in the unclamped range on a fine, irregular grid.
    double worstUlps = 0.0;
    float worstAt = 0.0f;
    Batch b;
    // Starts just inside the lower end. Within a batch the step grows with e, from 0.000713 to
    // about 0.00154 at e = 63, so the sample points do not repeat a regular lattice.
    float x = -87.3f;

    while (x < 88.3f)
    {
        // The arguments are kept apart from `b.values` because `fastExpInPlace` overwrites those
        // with the results.
        float arguments[batch];
        for (int e = 0; e < batch; ++e)
        {
            // The final batch may step x past the top end part way through; the min holds those
            // arguments at exactly 88.3.
            arguments[e] = std::min (x, 88.3f);
            b.values[e] = arguments[e];
            x += 0.000713f + 0.0000131f * float (e);
        }

        fastExpInPlace<batch> (b.values);

        for (int e = 0; e < batch; ++e)
        {
            const auto exact = std::exp (double (arguments[e]));
            // One unit in the last place at the float nearest the exact result, taken as the gap
            // to the next float up. For an exact result near 1 this is 2^-23, about 1.19e-7.
            const auto ulp = double (std::nextafter (float (exact), std::numeric_limits<float>::infinity()) - float (exact));
            // The error is measured against the double result, so it includes the up-to-half-ULP
            // rounding of that result to float.
            const auto ulps = std::abs (double (b.values[e]) - exact) / ulp;
            if (ulps > worstUlps)
            {
                worstUlps = ulps;
                worstAt = arguments[e];
            }
        }
    }

    EXPECT_LE (worstUlps, 2.0) << "at " << worstAt;
}

TEST (FastExp, ExactPointsAndClampedEnds)
{
    struct Case
    {
        float x;
        float expected;
    };

    // Zero of either sign and a tiny argument must give 1. Cases 3 and 4 (-1000 and -infinity)
    // must land on the lower clamp's result, and cases 5 and 6 (1000 and +infinity) on the upper
    // one.
    const Case cases[]{ { 0.0f, 1.0f },
                        { -0.0f, 1.0f },
                        { 1.0e-30f, 1.0f },
                        { -1000.0f, std::exp (-87.3365f) },
                        { -std::numeric_limits<float>::infinity(), std::exp (-87.3365f) },
                        { 1000.0f, std::exp (88.3762f) },
                        { std::numeric_limits<float>::infinity(), std::exp (88.3762f) } };

    // Zero-initialised, so the slots after the seven cases hold 0, an ordinary argument.
    Batch b{};
    for (std::size_t n = 0; n < std::size (cases); ++n)
        b.values[n] = cases[n].x;

    fastExpInPlace<batch> (b.values);

    for (std::size_t n = 0; n < std::size (cases); ++n)
    {
        EXPECT_TRUE (std::isfinite (b.values[n])) << "x = " << cases[n].x;
        // A ratio rather than a difference, because the expected values lie far from 1 at both
        // clamped ends.
        EXPECT_NEAR (b.values[n] / cases[n].expected, 1.0f, 3.0e-7f) << "x = " << cases[n].x;
    }

    // The sigmoid built on it saturates cleanly at both ends.
    EXPECT_EQ (1.0f / (b.values[3] + 1.0f), 1.0f);
    // Case 3's result is so small that adding 1 rounds to exactly 1. Case 5's result is large but
    // finite, so its reciprocal is tiny but no NaN appears.
    EXPECT_LT (1.0f / (b.values[5] + 1.0f), 1.0e-38f);
}

TEST (FastExp, SigmoidOnTheSigmoidsExpIsAccurateAndSaturatesCleanly)
{
    using Packet = Eigen::internal::packet_traits<float>::type;
    // Number of floats per SIMD packet in this build; the lambda steps through the batch in
    // strides of this size.
    constexpr int packetSize = Eigen::internal::packet_traits<float>::size;

    // Applies `fastExpForSigmoid` packet by packet, then 1 / (v + 1) per element, which gives
    // sigmoid(-x) for each argument.
    const auto sigmoids = [] (const Batch& arguments)
    {
        Batch result;
        for (int e = 0; e < batch; e += packetSize)
            Eigen::internal::pstore (result.values + e,
                                     fastExpForSigmoid (Eigen::internal::pload<Packet> (arguments.values + e)));
        for (auto& value : result.values)
            value = 1.0f / (value + 1.0f);
        return result;
    };

    // 1 / (e^x + 1) = sigmoid (-x) against double precision, well past both saturation points.
    double worst = 0.0;
    float worstAt = 0.0f;
    // Steps of 0.000917 from -120 to 120 give about 262,000 arguments, reaching well beyond both
    // ends where the sigmoid saturates.
    float x = -120.0f;

    while (x < 120.0f)
    {
        Batch arguments;
        for (auto& value : arguments.values)
        {
            value = x;
            x += 0.000917f;
        }

        const auto result = sigmoids (arguments);

        for (int e = 0; e < batch; ++e)
        {
            // Reference computed entirely in double, so it includes no single-precision rounding.
            const auto error = std::abs (double (result.values[e]) - 1.0 / (std::exp (double (arguments.values[e])) + 1.0));
            if (error > worst)
            {
                worst = error;
                worstAt = arguments.values[e];
            }
        }
    }

    // The division's own rounding is up to 6e-8 near 1; the exp adds less than 6e-8.
    EXPECT_LE (worst, 1.0e-7) << "at " << worstAt;

    // Clamped: finite, and 0 or 1 to far better than single precision, whatever comes in.
    Batch extremes{};
    // The first three arguments give a huge but finite exponential, so the sigmoid is a tiny
    // positive number rather than 0. The last three give an exponential that vanishes next to 1,
    // so the sigmoid is exactly 1. Slots from 6 on stay zero.
    const float ends[]{ 69.0f, 1000.0f, std::numeric_limits<float>::infinity(), -69.0f, -1000.0f,
                        -std::numeric_limits<float>::infinity() };
    std::copy (std::begin (ends), std::end (ends), extremes.values);
    const auto result = sigmoids (extremes);

    // Pairs each positive end e with its negative counterpart 3 + e.
    for (int e = 0; e < 3; ++e)
    {
        EXPECT_GT (result.values[e], 0.0f) << "x = " << ends[e];
        EXPECT_LT (result.values[e], 1.0e-29f) << "x = " << ends[e];
        EXPECT_EQ (result.values[3 + e], 1.0f) << "x = " << ends[3 + e];
    }
}
