// The resampler's output loop for AVX2 with FMA. Built with -mavx2 -mfma (processor/CMakeLists.txt);
// run only where the processor has both.

#include "processor/chain/ResamplerKernels.h"

#if VARNELLE_X86_SIMD
# include <immintrin.h>

namespace resamplerKernels
{
namespace
{
/** Dot products of one phase with numOutputs x groupSize windows (windows[o * groupSize + g]
    for output o of channel g), eight lanes at a time with fused multiply-adds, sharing the
    coefficient loads. Each sum is formed in the same order whatever is formed beside it, so
    grouping never changes a result.
*/
template <int groupSize, int numOutputs>
__attribute__ ((always_inline)) inline void dotProductsAvx2 (const float* c, const float* const* windows, float* const* output,
                                                             int written, int taps)
{
    constexpr int numSums = numOutputs * groupSize;
    __m256 a[numSums][2];

    for (auto& sum : a)
        sum[0] = sum[1] = _mm256_setzero_ps();

    int j = 0;

    for (; j + 16 <= taps; j += 16)
    {
        for (int k = 0; k < 2; ++k)
        {
            const auto coefficient = _mm256_loadu_ps (c + j + 8 * k);

            for (int w = 0; w < numSums; ++w)
                a[w][k] = _mm256_fmadd_ps (coefficient, _mm256_loadu_ps (windows[w] + j + 8 * k), a[w][k]);
        }
    }

    for (int w = 0; w < numSums; ++w)
    {
        const auto both = _mm256_add_ps (a[w][0], a[w][1]);
        auto sum = _mm_add_ps (_mm256_castps256_ps128 (both), _mm256_extractf128_ps (both, 1));

        for (int k = j; k < taps; k += 4)
            sum = _mm_fmadd_ps (_mm_loadu_ps (c + k), _mm_loadu_ps (windows[w] + k), sum);

        sum = _mm_add_ps (sum, _mm_movehl_ps (sum, sum));
        sum = _mm_add_ss (sum, _mm_shuffle_ps (sum, sum, 1));
        output[w % groupSize][written + w / groupSize] = _mm_cvtss_f32 (sum);
    }
}
} // namespace

/** Every output of a call for processors with AVX2 and FMA (chosen once, at preparation). The
    loop is compiled for them as a whole, so the dot products inline and nothing comes between
    outputs. A whole-factor down-sampler uses one phase for every output: there consecutive
    outputs share the coefficient loads, four dot products (eight accumulators) at a time.
    Elsewhere grouping outputs measured slower than one at a time.
*/
template <int groupSize>
void walkOutputsAvx2 (OutputWalk walk, float* const* newest, float* const* output,
                      int numInputSamples)
{
    constexpr int numOutputs = 4 / groupSize;
    int written = 0;

    if (walk.stepPhase == 0)
    {
        for (; walk.inputIndex + (numOutputs - 1) * walk.stepInputs < numInputSamples; written += numOutputs)
        {
            const float* windows[numOutputs * groupSize];

            for (int o = 0; o < numOutputs; ++o)
                for (int g = 0; g < groupSize; ++g)
                    windows[o * groupSize + g] = newest[g] - (walk.inputIndex + o * walk.stepInputs);

            dotProductsAvx2<groupSize, numOutputs> (walk.phase(), windows, output, written, (int) walk.taps);
            walk.inputIndex += numOutputs * walk.stepInputs;
        }
    }

    for (; walk.inputIndex < numInputSamples; walk.advance())
    {
        const float* windows[groupSize];

        for (int g = 0; g < groupSize; ++g)
            windows[g] = newest[g] - walk.inputIndex;

        dotProductsAvx2<groupSize, 1> (walk.phase(), windows, output, written++, (int) walk.taps);
    }
}

template void walkOutputsAvx2<1> (OutputWalk, float* const*, float* const*, int);
template void walkOutputsAvx2<2> (OutputWalk, float* const*, float* const*, int);
} // namespace resamplerKernels
#endif
