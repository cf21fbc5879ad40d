#pragma once

// The multiply-accumulate loop of ConvolverKernels.h, written once for every width. Lanes gives
// the width, the vector type, aligned load and store, zero, and accumulateProduct, which adds
// x * h (complex) to a running sum in that width's own arithmetic. Each bin's sums stay in
// registers across the partitions. Included only by the files that build one width.

namespace convolverKernels
{
template <class Lanes, int numKernels>
inline void multiplyAccumulateLoop (const float* ring, const int* offsets, const float* const* kernels, int spectrumSize,
                                    int binStride, int numParts, float* const* accRe, float* const* accIm) noexcept
{
    for (int k = 0; k < binStride; k += Lanes::width)
    {
        typename Lanes::Vector re[numKernels], im[numKernels];

        for (int n = 0; n < numKernels; ++n)
            re[n] = im[n] = Lanes::zero();

        for (int p = 0; p < numParts; ++p)
        {
            const float* x = ring + offsets[p] + k;
            const auto xr = Lanes::load (x);
            const auto xi = Lanes::load (x + binStride);

            for (int n = 0; n < numKernels; ++n)
            {
                const float* h = kernels[n] + p * spectrumSize + k;
                Lanes::accumulateProduct (re[n], im[n], xr, xi, Lanes::load (h), Lanes::load (h + binStride));
            }
        }

        for (int n = 0; n < numKernels; ++n)
        {
            Lanes::store (accRe[n] + k, re[n]);
            Lanes::store (accIm[n] + k, im[n]);
        }
    }
}

/** The entry points of one width, from its Lanes. */
template <class Lanes>
struct MultiplyAccumulate
{
    static void one (const float* ring, const int* offsets, const float* kernel, int spectrumSize, int binStride,
                     int numParts, float* accRe, float* accIm) noexcept
    {
        multiplyAccumulateLoop<Lanes, 1> (ring, offsets, &kernel, spectrumSize, binStride, numParts, &accRe, &accIm);
    }

    static void two (const float* ring, const int* offsets, const float* kernelA, const float* kernelB, int spectrumSize,
                     int binStride, int numParts, float* accReA, float* accImA, float* accReB, float* accImB) noexcept
    {
        const float* kernels[] = { kernelA, kernelB };
        float* re[] = { accReA, accReB };
        float* im[] = { accImA, accImB };
        multiplyAccumulateLoop<Lanes, 2> (ring, offsets, kernels, spectrumSize, binStride, numParts, re, im);
    }
};
} // namespace convolverKernels
