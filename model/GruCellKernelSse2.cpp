// The body four floats at a time with SSE2, which every x86-64 processor has. Built only where
// the x86 paths are (VARNELLE_X86_SIMD).

#include "model/GruCellKernel.h"

#include <Eigen/Core>

#include <bit>
#include <cstdint>
#include <emmintrin.h>

namespace
{
template <std::uint32_t bits>
struct Splat
{
    static constexpr float value = std::bit_cast<float> (bits);
    alignas (16) static constexpr float lanes[4]{ value, value, value, value };
};

struct Sse2
{
    using Packet = Eigen::internal::Packet4f;
    static constexpr int width = 4;
    static constexpr bool fusedMultiplyAdd = false;

    static Packet set1 (float value) { return _mm_set1_ps (value); }

    // GCC builds a constant packet from a scalar load and a shuffle, and the shuffles compete
    // with the arithmetic for its pipes. With the lanes' contents hidden from it, it loads all
    // 16 bytes, mostly as an operand of the arithmetic itself.
    template <std::uint32_t bits>
    static Packet constant()
    {
        const float* lanes = Splat<bits>::lanes;
        asm(""
            : "+r"(lanes));
        return _mm_load_ps (lanes);
    }

    // A lone channel waits on its chain: a sum per hidden value leaves only the tree of adds on
    // it. Groups keep two, which spares registers for the other channels.
    template <int GroupSize>
    static constexpr int partialSums = GroupSize == 1 ? 8 : 2;

    template <int k>
    static Packet spread (const Packet (&h)[2])
    {
        // pshufd: one instruction, and it leaves h as it is.
        return _mm_castsi128_ps (_mm_shuffle_epi32 (_mm_castps_si128 (h[k / 4]), _MM_SHUFFLE (k % 4, k % 4, k % 4, k % 4)));
    }
};
}

#include "model/GruCellKernelBody.h"

void GruCellKernel::runSse2 (const WeightSource& source, const float* outputWeights, int groupSize,
                             const float* const* in, float* const* out, int numSamples, float* state)
{
    runKernel<Sse2> (source, outputWeights, groupSize, in, out, numSamples, state);
}

void GruCellKernel::fillRampSse2 (const Ramp& ramp, int position, int count, GruCellWeights* table)
{
    fillRampTable<Sse2> (ramp, position, count, table);
}
