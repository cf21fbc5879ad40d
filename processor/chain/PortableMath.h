#pragma once

#include <cmath>

/** Logarithms and powers for the audio path that give the same bits on every platform: the C
    libraries' (glibc, MinGW's) differ in the last place, and the Windows and Linux plug-ins must
    render identically. Built from operations IEEE 754 rounds exactly (frexp, ldexp, floor,
    +, -, *, /); accurate to a few units in the last place of a double.
*/
namespace portableMath
{
inline constexpr double ln2 = 0.69314718055994530942;

/** Base-2 logarithm of a positive, finite x. */
inline double log2 (double x)
{
    int exponent = 0;
    auto m = std::frexp (x, &exponent); // [0.5, 1)

    if (m < 0.70710678118654752440)
    {
        m *= 2.0;
        --exponent;
    }

    // ln m = 2 atanh t with t = (m - 1) / (m + 1), |t| < 0.172: the series' 12th term is below 1e-18.
    const auto t = (m - 1.0) / (m + 1.0);
    const auto t2 = t * t;
    auto series = 1.0 / 23.0;

    for (int k = 10; k >= 0; --k)
        series = 1.0 / (2 * k + 1) + t2 * series;

    return exponent + 2.0 * t * series / ln2;
}

/** 2 to the power y; y within +/-1000. */
inline double exp2 (double y)
{
    const auto whole = std::floor (y + 0.5);
    const auto x = (y - whole) * ln2; // |x| <= 0.347: the Taylor series' 16th term is below 1e-19.
    auto series = 1.0;

    for (int k = 15; k >= 1; --k)
        series = 1.0 + x * series / k;

    return std::ldexp (series, static_cast<int> (whole));
}

inline double log10 (double x) { return log2 (x) * 0.30102999566398119521; }
inline double pow10 (double y) { return exp2 (y * 3.32192809488736234787); }

/** base to the power y, for a positive, finite base. */
inline double pow (double base, double y) { return exp2 (y * log2 (base)); }
} // namespace portableMath
