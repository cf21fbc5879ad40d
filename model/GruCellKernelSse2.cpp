#include "model/GruCellKernel.h"

#include <Eigen/Core>

#include <emmintrin.h>

namespace
{
struct Sse2
{
    using Packet = Eigen::internal::Packet4f;
    static constexpr int width = 4;

    // Four sums: the 1-channel step is bound by its chain, and 8 adds in a row would lengthen it.
    static constexpr int partialSums = 4;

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
                             const float* const* in, float* const* out, int numSamples, float* state,
                             StepValues* last)
{
    runKernel<Sse2> (source, outputWeights, groupSize, in, out, numSamples, state, last);
}

void GruCellKernel::fillRampSse2 (const Ramp& ramp, int position, int count, GruCellWeights* table)
{
    fillRampTable<Sse2> (ramp, position, count, table);
}
