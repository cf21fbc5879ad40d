// The body eight floats at a time. Built with -mavx2 -mfma (see CMakeLists.txt), only where the
// x86 paths are, and only ever called where SimdDispatch found that the processor has both. Its own code and everything it inlines from Eigen stays
// in this file: nothing here may be linked in place of the plain SSE2 build's functions.

#if ! defined(__AVX2__) || ! defined(__FMA__)
# error "GruCellKernelAvx2.cpp must be built with -mavx2 -mfma"
#endif

#include "model/GruCellKernel.h"

#include <Eigen/Core>

#include <bit>
#include <cstdint>
#include <immintrin.h>

namespace
{
struct Avx2
{
    using Packet = Eigen::internal::Packet8f;
    static constexpr int width = 8;
    static constexpr bool fusedMultiplyAdd = true;

    static Packet set1 (float value) { return _mm256_set1_ps (value); }

    template <std::uint32_t bits>
    static Packet constant()
    {
        return _mm256_set1_ps (std::bit_cast<float> (bits));
    }

    // Two sums keep six accumulators a channel, few enough for four channels to stay in
    // registers. A lone channel has registers to spare, and four sums shorten its chain.
    template <int GroupSize>
    static constexpr int partialSums = GroupSize == 1 ? 4 : 2;

    template <int k>
    static Packet spread (const Packet (&h)[1])
    {
        return _mm256_permutevar8x32_ps (h[0], _mm256_set1_epi32 (k));
    }
};
}

#include "model/GruCellKernelBody.h"

void GruCellKernel::runAvx2 (const WeightSource& source, const float* outputWeights, int groupSize,
                             const float* const* in, float* const* out, int numSamples, float* state)
{
    runKernel<Avx2> (source, outputWeights, groupSize, in, out, numSamples, state);
}

void GruCellKernel::fillRampAvx2 (const Ramp& ramp, int position, int count, GruCellWeights* table)
{
    fillRampTable<Avx2> (ramp, position, count, table);
}
