#include "model/GruCellKernel.h"

#include <Eigen/Core>

#include <emmintrin.h>

namespace
{
    struct Sse2
    {
        using Packet = Eigen::internal::Packet4f;
        static constexpr int width = 4;

        static void spread (const Packet (&h)[2], Packet (&values)[8])
        {
            values[0] = _mm_shuffle_ps (h[0], h[0], _MM_SHUFFLE (0, 0, 0, 0));
            values[1] = _mm_shuffle_ps (h[0], h[0], _MM_SHUFFLE (1, 1, 1, 1));
            values[2] = _mm_shuffle_ps (h[0], h[0], _MM_SHUFFLE (2, 2, 2, 2));
            values[3] = _mm_shuffle_ps (h[0], h[0], _MM_SHUFFLE (3, 3, 3, 3));
            values[4] = _mm_shuffle_ps (h[1], h[1], _MM_SHUFFLE (0, 0, 0, 0));
            values[5] = _mm_shuffle_ps (h[1], h[1], _MM_SHUFFLE (1, 1, 1, 1));
            values[6] = _mm_shuffle_ps (h[1], h[1], _MM_SHUFFLE (2, 2, 2, 2));
            values[7] = _mm_shuffle_ps (h[1], h[1], _MM_SHUFFLE (3, 3, 3, 3));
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
