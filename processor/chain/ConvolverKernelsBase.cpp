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
    // One tap's products with sixteen inputs from x + k, added to four sums of four outputs.
    const auto addTap = [x] (float tap, int k, __m128& s0, __m128& s1, __m128& s2, __m128& s3)
    {
        const auto t = _mm_set1_ps (tap);
        const auto* xk = x + k;
        s0 = _mm_add_ps (s0, _mm_mul_ps (t, _mm_loadu_ps (xk)));
        s1 = _mm_add_ps (s1, _mm_mul_ps (t, _mm_loadu_ps (xk + 4)));
        s2 = _mm_add_ps (s2, _mm_mul_ps (t, _mm_loadu_ps (xk + 8)));
        s3 = _mm_add_ps (s3, _mm_mul_ps (t, _mm_loadu_ps (xk + 12)));
    };

    auto e0 = _mm_setzero_ps(), e1 = _mm_setzero_ps(), e2 = _mm_setzero_ps(), e3 = _mm_setzero_ps();
    auto o0 = _mm_setzero_ps(), o1 = _mm_setzero_ps(), o2 = _mm_setzero_ps(), o3 = _mm_setzero_ps();
    int k = 0;

    for (; k + 1 < numTaps; k += 2)
    {
        addTap (taps[k], k, e0, e1, e2, e3);
        addTap (taps[k + 1], k + 1, o0, o1, o2, o3);
    }

    if (k < numTaps)
        addTap (taps[k], k, e0, e1, e2, e3);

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
