// The body built a float at a time in plain C++: Eigen's packet functions on a float are the
// scalar operations, so this file compiles for any processor and needs no intrinsics.

#include "model/GruCellKernel.h"

#include <bit>
#include <cstdint>

namespace
{
struct Portable
{
    using Packet = float;
    static constexpr int width = 1;
    static constexpr bool fusedMultiplyAdd = false;

    static Packet set1 (float value) { return value; }

    template <std::uint32_t bits>
    static Packet constant()
    {
        return std::bit_cast<float> (bits);
    }

    // As the SSE2 build: the same sums in the same order give each gate row the same rounding.
    template <int GroupSize>
    static constexpr int partialSums = GroupSize == 1 ? 8 : 2;

    template <int k>
    static Packet spread (const Packet (&h)[8])
    {
        return h[k];
    }
};
}

#include "model/GruCellKernelBody.h"

void GruCellKernel::runPortable (const WeightSource& source, const float* outputWeights, int groupSize,
                                 const float* const* in, float* const* out, int numSamples, float* state)
{
    runKernel<Portable> (source, outputWeights, groupSize, in, out, numSamples, state);
}

void GruCellKernel::fillRampPortable (const Ramp& ramp, int position, int count, GruCellWeights* table)
{
    fillRampTable<Portable> (ramp, position, count, table);
}
