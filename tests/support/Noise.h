#pragma once

#include <cstdint>

namespace testsupport
{
/** The tests' one noise source: a linear congruential generator, so the same seed gives the same
    sequence on every platform and compiler, and every value is exactly a float.
*/
class Noise
{
public:
    explicit Noise (std::uint32_t seed) : state (seed) {}

    /** The next 24 random bits as a fraction in [0, 1). */
    float nextUnit()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 16777216.0f;
    }

    /** Uniform in [-1, 1). */
    float next() { return nextUnit() * 2.0f - 1.0f; }

private:
    std::uint32_t state;
};
} // namespace testsupport
