#include "processor/chain/PortableMath.h"

#include <gtest/gtest.h>

#include <cmath>

// The audio path's own logarithms and powers (the same bits on every platform) against the C
// library's, over the ranges the chain uses them in: levels from silence to far beyond full
// scale, gains of +/-40 dB, ramps' fractional powers.

TEST (PortableMath, AgreesWithTheCLibraryToAFewUnitsInTheLastPlace)
{
    for (const auto x : { 1.0e-30, 3.7e-12, 1.0e-7, 0.0123, 0.5, 0.70710678, 0.7071068, 1.0, 1.0000001, 1.41421356, 2.0, 10.0, 1000.0, 6.02e23 })
    {
        EXPECT_NEAR (portableMath::log2 (x), std::log2 (x), 4.0e-15 * std::max (1.0, std::abs (std::log2 (x)))) << x;
        EXPECT_NEAR (portableMath::log10 (x), std::log10 (x), 4.0e-15 * std::max (1.0, std::abs (std::log10 (x)))) << x;
    }

    EXPECT_EQ (portableMath::log2 (1.0), 0.0);
    EXPECT_EQ (portableMath::log2 (0.25), -2.0);

    for (const auto y : { -99.7, -20.0, -2.0, -0.5, -1.0e-9, 0.0, 0.3, 0.5, 0.4999, 1.0, 7.25, 63.9 })
    {
        EXPECT_NEAR (portableMath::exp2 (y), std::exp2 (y), 4.0e-16 * std::exp2 (y)) << y;
        EXPECT_NEAR (portableMath::pow10 (y / 20.0), std::pow (10.0, y / 20.0), 4.0e-15 * std::pow (10.0, y / 20.0)) << y;
    }

    EXPECT_EQ (portableMath::exp2 (0.0), 1.0);
    EXPECT_EQ (portableMath::exp2 (-3.0), 0.125);

    for (const auto& [base, exponent] : { std::pair (0.25, 1.0 / 960.0), std::pair (15.85, 0.5), std::pair (1.0e-6, 1.0 / 7.0), std::pair (3.0, 4.0) })
        EXPECT_NEAR (portableMath::pow (base, exponent), std::pow (base, exponent), 8.0e-15 * std::pow (base, exponent)) << base << " ^ " << exponent;
}
