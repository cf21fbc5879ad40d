// The convolver's loops for the baseline: SSE2 on x86, plain C++ elsewhere.

#include "processor/chain/ConvolverKernelBody.h"
#include "processor/chain/ConvolverKernels.h"

#if VARNELLE_X86_SIMD
# include <emmintrin.h>
#endif

namespace convolverKernels
{
namespace
{
#if VARNELLE_X86_SIMD
struct Lanes
{
    static constexpr int width = 4;
    using Vector = __m128;
    static Vector zero() { return _mm_setzero_ps(); }
    static Vector load (const float* p) { return _mm_load_ps (p); }
    static void store (float* p, Vector v) { _mm_store_ps (p, v); }

    static void accumulateProduct (Vector& re, Vector& im, Vector xr, Vector xi, Vector hr, Vector hi)
    {
        re = _mm_add_ps (re, _mm_sub_ps (_mm_mul_ps (xr, hr), _mm_mul_ps (xi, hi)));
        im = _mm_add_ps (im, _mm_add_ps (_mm_mul_ps (xr, hi), _mm_mul_ps (xi, hr)));
    }
};
#else
struct Lanes
{
    static constexpr int width = 1;
    using Vector = float;
    static Vector zero() { return 0.0f; }
    static Vector load (const float* p) { return *p; }
    static void store (float* p, Vector v) { *p = v; }

    static void accumulateProduct (Vector& re, Vector& im, Vector xr, Vector xi, Vector hr, Vector hi)
    {
        re += xr * hr - xi * hi;
        im += xr * hi + xi * hr;
    }
};
#endif
} // namespace

void multiplyAccumulateBase (const float* ring, const int* offsets, const float* kernel, int spectrumSize,
                             int binStride, int numParts, float* accRe, float* accIm) noexcept
{
    MultiplyAccumulate<Lanes>::one (ring, offsets, kernel, spectrumSize, binStride, numParts, accRe, accIm);
}

void multiplyAccumulateTwoBase (const float* ring, const int* offsets, const float* kernelA, const float* kernelB,
                                int spectrumSize, int binStride, int numParts,
                                float* accReA, float* accImA, float* accReB, float* accImB) noexcept
{
    MultiplyAccumulate<Lanes>::two (ring, offsets, kernelA, kernelB, spectrumSize, binStride, numParts, accReA, accImA, accReB, accImB);
}

// Sixteen outputs of the direct head: out[l] = sum over k of taps[k] * x[k + l], the even taps
// and the odd ones summed apart (ascending) and then added, so that four sums per lane run at
// once and every output is formed the same way wherever it falls in a group.
void directGroupBase (const float* taps, int numTaps, const float* x, float* out) noexcept
{
#if VARNELLE_X86_SIMD
    auto e0 = _mm_setzero_ps(), e1 = _mm_setzero_ps(), e2 = _mm_setzero_ps(), e3 = _mm_setzero_ps();
    auto o0 = _mm_setzero_ps(), o1 = _mm_setzero_ps(), o2 = _mm_setzero_ps(), o3 = _mm_setzero_ps();
    int k = 0;

    for (; k + 1 < numTaps; k += 2)
    {
        const auto even = _mm_set1_ps (taps[k]);
        const auto* xe = x + k;
        e0 = _mm_add_ps (e0, _mm_mul_ps (even, _mm_loadu_ps (xe)));
        e1 = _mm_add_ps (e1, _mm_mul_ps (even, _mm_loadu_ps (xe + 4)));
        e2 = _mm_add_ps (e2, _mm_mul_ps (even, _mm_loadu_ps (xe + 8)));
        e3 = _mm_add_ps (e3, _mm_mul_ps (even, _mm_loadu_ps (xe + 12)));

        const auto odd = _mm_set1_ps (taps[k + 1]);
        const auto* xo = xe + 1;
        o0 = _mm_add_ps (o0, _mm_mul_ps (odd, _mm_loadu_ps (xo)));
        o1 = _mm_add_ps (o1, _mm_mul_ps (odd, _mm_loadu_ps (xo + 4)));
        o2 = _mm_add_ps (o2, _mm_mul_ps (odd, _mm_loadu_ps (xo + 8)));
        o3 = _mm_add_ps (o3, _mm_mul_ps (odd, _mm_loadu_ps (xo + 12)));
    }

    if (k < numTaps)
    {
        const auto even = _mm_set1_ps (taps[k]);
        const auto* xe = x + k;
        e0 = _mm_add_ps (e0, _mm_mul_ps (even, _mm_loadu_ps (xe)));
        e1 = _mm_add_ps (e1, _mm_mul_ps (even, _mm_loadu_ps (xe + 4)));
        e2 = _mm_add_ps (e2, _mm_mul_ps (even, _mm_loadu_ps (xe + 8)));
        e3 = _mm_add_ps (e3, _mm_mul_ps (even, _mm_loadu_ps (xe + 12)));
    }

    _mm_storeu_ps (out, _mm_add_ps (e0, o0));
    _mm_storeu_ps (out + 4, _mm_add_ps (e1, o1));
    _mm_storeu_ps (out + 8, _mm_add_ps (e2, o2));
    _mm_storeu_ps (out + 12, _mm_add_ps (e3, o3));
#else
    float even[16] = {}, odd[16] = {};

    for (int k = 0; k < numTaps; ++k)
        for (int l = 0; l < 16; ++l)
            (k % 2 == 0 ? even : odd)[l] += taps[k] * x[k + l];

    for (int l = 0; l < 16; ++l)
        out[l] = even[l] + odd[l];
#endif
}
} // namespace convolverKernels
