#pragma once

#include "model/SimdConfig.h"

/** The convolver's inner loops, built once for the baseline (SSE2, or plain C++ where the x86
    paths are off) and once more for AVX2 with FMA in a file compiled for it; the convolver picks
    one set per process. The multiply-accumulate loops share one body (ConvolverKernelBody.h);
    each width brings only its arithmetic.

    multiplyAccumulate: the complex products of the input spectra with a kernel's partitions,
    summed over the partitions, on split (re, im) spectra of binStride bins (a multiple of 8,
    32-byte aligned). Spectrum p of the input is at ring + offsets[p]; kernel partition p at
    kernel + p * spectrumSize; the imaginary parts follow binStride floats after the real parts.
    multiplyAccumulateTwo: the same for two kernels, each input spectrum loaded once.
    directGroup: sixteen outputs of the direct head, out[l] = sum over k of taps[k] * x[k + l].
*/
namespace convolverKernels
{
void multiplyAccumulateBase (const float* ring, const int* offsets, const float* kernel, int spectrumSize,
                             int binStride, int numParts, float* accRe, float* accIm) noexcept;
void multiplyAccumulateTwoBase (const float* ring, const int* offsets, const float* kernelA, const float* kernelB,
                                int spectrumSize, int binStride, int numParts,
                                float* accReA, float* accImA, float* accReB, float* accImB) noexcept;
void directGroupBase (const float* taps, int numTaps, const float* x, float* out) noexcept;

#if VARNELLE_X86_SIMD
void multiplyAccumulateAvx2 (const float* ring, const int* offsets, const float* kernel, int spectrumSize,
                             int binStride, int numParts, float* accRe, float* accIm) noexcept;
void multiplyAccumulateTwoAvx2 (const float* ring, const int* offsets, const float* kernelA, const float* kernelB,
                                int spectrumSize, int binStride, int numParts,
                                float* accReA, float* accImA, float* accReB, float* accImB) noexcept;
void directGroupAvx2 (const float* taps, int numTaps, const float* x, float* out) noexcept;
#endif
} // namespace convolverKernels
