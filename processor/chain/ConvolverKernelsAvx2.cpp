// The convolver's loops for AVX2 with FMA. Built with -mavx2 -mfma (processor/CMakeLists.txt);
// run only where the processor has both.

#include "processor/chain/ConvolverKernels.h"

#if VARNELLE_X86_SIMD
# include "processor/chain/ConvolverKernelBody.h"

# include <immintrin.h>

namespace convolverKernels
{
namespace
{
// One width for the shared multiply-accumulate body: eight floats per __m256. load and store use
// the aligned forms, so every address must be 32-byte aligned.
struct Lanes
{
    static constexpr int width = 8;
    using Vector = __m256;
    static Vector zero() { return _mm256_setzero_ps(); }
    static Vector load (const float* p) { return _mm256_load_ps (p); }
    static void store (float* p, Vector v) { _mm256_store_ps (p, v); }

    // Adds (xr + i xi)(hr + i hi) to the sums: re gains xr hr - xi hi, and im gains xr hi + xi hr.
    // Each fused step rounds once, so the last bits can differ from the baseline's separate
    // multiplies and adds.
    static void accumulateProduct (Vector& re, Vector& im, Vector xr, Vector xi, Vector hr, Vector hi)
    {
        re = _mm256_fnmadd_ps (xi, hi, _mm256_fmadd_ps (xr, hr, re));
        im = _mm256_fmadd_ps (xi, hr, _mm256_fmadd_ps (xr, hi, im));
    }
};
} // namespace

void multiplyAccumulateAvx2 (const float* ring, const int* offsets, const float* kernel, int spectrumSize,
                             int binStride, int numParts, float* accRe, float* accIm) noexcept
{
    MultiplyAccumulate<Lanes>::one (ring, offsets, kernel, spectrumSize, binStride, numParts, accRe, accIm);
}

void multiplyAccumulateTwoAvx2 (const float* ring, const int* offsets, const float* kernelA, const float* kernelB,
                                int spectrumSize, int binStride, int numParts,
                                float* accReA, float* accImA, float* accReB, float* accImB) noexcept
{
    MultiplyAccumulate<Lanes>::two (ring, offsets, kernelA, kernelB, spectrumSize, binStride, numParts, accReA, accImA, accReB, accImB);
}

// Sixteen head outputs, the taps summed in four interleaved runs (k mod 4) that are then added
// pairwise: eight independent sums keep the fused multiply-adds busy.
void directGroupAvx2 (const float* taps, int numTaps, const float* x, float* out) noexcept
{
    // The a, b, c and d sums take taps with k mod 4 equal to 0, 1, 2 and 3. The 0 vectors hold
    // outputs 0 to 7, and the 1 vectors hold outputs 8 to 15.
    auto a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
    auto c0 = _mm256_setzero_ps(), c1 = _mm256_setzero_ps(), d0 = _mm256_setzero_ps(), d1 = _mm256_setzero_ps();
    int k = 0;

    // The loads are unaligned because x + k moves one float per tap. x must hold numTaps + 15
    // floats, since the last load reaches x[numTaps + 14].
    for (; k + 3 < numTaps; k += 4)
    {
        const auto* xk = x + k;
        auto tap = _mm256_broadcast_ss (taps + k);
        a0 = _mm256_fmadd_ps (tap, _mm256_loadu_ps (xk), a0);
        a1 = _mm256_fmadd_ps (tap, _mm256_loadu_ps (xk + 8), a1);
        tap = _mm256_broadcast_ss (taps + k + 1);
        b0 = _mm256_fmadd_ps (tap, _mm256_loadu_ps (xk + 1), b0);
        b1 = _mm256_fmadd_ps (tap, _mm256_loadu_ps (xk + 9), b1);
        tap = _mm256_broadcast_ss (taps + k + 2);
        c0 = _mm256_fmadd_ps (tap, _mm256_loadu_ps (xk + 2), c0);
        c1 = _mm256_fmadd_ps (tap, _mm256_loadu_ps (xk + 10), c1);
        tap = _mm256_broadcast_ss (taps + k + 3);
        d0 = _mm256_fmadd_ps (tap, _mm256_loadu_ps (xk + 3), d0);
        d1 = _mm256_fmadd_ps (tap, _mm256_loadu_ps (xk + 11), d1);
    }

    // The one to three leftover taps go into the a sums. For example, with numTaps = 6, taps 4 and
    // 5 land here. With numTaps = 0, sixteen zeros are stored.
    for (; k < numTaps; ++k)
    {
        const auto tap = _mm256_broadcast_ss (taps + k);
        a0 = _mm256_fmadd_ps (tap, _mm256_loadu_ps (x + k), a0);
        a1 = _mm256_fmadd_ps (tap, _mm256_loadu_ps (x + k + 8), a1);
    }

    // Every lane is combined as (a + b) + (c + d), always in this order.
    _mm256_storeu_ps (out, _mm256_add_ps (_mm256_add_ps (a0, b0), _mm256_add_ps (c0, d0)));
    _mm256_storeu_ps (out + 8, _mm256_add_ps (_mm256_add_ps (a1, b1), _mm256_add_ps (c1, d1)));
}
} // namespace convolverKernels
#endif
