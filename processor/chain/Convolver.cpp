#include "processor/chain/Convolver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
# include <emmintrin.h>
# define VARNELLE_CONVOLVER_SSE2 1
#else
# define VARNELLE_CONVOLVER_SSE2 0
#endif

namespace
{
constexpr int floatsPerLine = (int) (FftwPlan::alignment / sizeof (float));

int roundUp (int value, int granule) { return (value + granule - 1) / granule * granule; }

void copy (float* destination, const float* source, int count) noexcept
{
    std::memcpy (destination, source, sizeof (float) * (size_t) count);
}

void clear (float* destination, int count) noexcept
{
    std::memset (destination, 0, sizeof (float) * (size_t) count);
}

// Complex multiply-accumulate over the partitions, on split (re, im) spectra of binStride
// bins (a multiple of 4, 16-byte aligned). Spectrum p of the input is at ring + offsets[p];
// kernel partition p at kernel + p * spectrumSize; the imaginary parts follow binStride
// floats after the real parts. The sum for each bin stays in registers across partitions.
void multiplyAccumulate (const float* ring, const int* offsets, const float* kernel,
                         int spectrumSize, int binStride, int numParts,
                         float* accRe, float* accIm) noexcept
{
#if VARNELLE_CONVOLVER_SSE2
    for (int k = 0; k < binStride; k += 4)
    {
        auto re = _mm_setzero_ps();
        auto im = _mm_setzero_ps();
        const float* h = kernel + k;

        for (int p = 0; p < numParts; ++p, h += spectrumSize)
        {
            const float* x = ring + offsets[p] + k;
            const auto xr = _mm_load_ps (x);
            const auto xi = _mm_load_ps (x + binStride);
            const auto hr = _mm_load_ps (h);
            const auto hi = _mm_load_ps (h + binStride);
            re = _mm_add_ps (re, _mm_sub_ps (_mm_mul_ps (xr, hr), _mm_mul_ps (xi, hi)));
            im = _mm_add_ps (im, _mm_add_ps (_mm_mul_ps (xr, hi), _mm_mul_ps (xi, hr)));
        }

        _mm_store_ps (accRe + k, re);
        _mm_store_ps (accIm + k, im);
    }
#else
    for (int k = 0; k < binStride; ++k)
    {
        float re = 0.0f, im = 0.0f;
        const float* h = kernel + k;

        for (int p = 0; p < numParts; ++p, h += spectrumSize)
        {
            const float* x = ring + offsets[p] + k;
            re += x[0] * h[0] - x[binStride] * h[binStride];
            im += x[0] * h[binStride] + x[binStride] * h[0];
        }

        accRe[k] = re;
        accIm[k] = im;
    }
#endif
}

// The same for two kernels at once, loading each input spectrum once.
void multiplyAccumulateTwo (const float* ring, const int* offsets, const float* kernelA, const float* kernelB,
                            int spectrumSize, int binStride, int numParts,
                            float* accReA, float* accImA, float* accReB, float* accImB) noexcept
{
#if VARNELLE_CONVOLVER_SSE2
    for (int k = 0; k < binStride; k += 4)
    {
        auto reA = _mm_setzero_ps();
        auto imA = _mm_setzero_ps();
        auto reB = _mm_setzero_ps();
        auto imB = _mm_setzero_ps();
        const float* a = kernelA + k;
        const float* b = kernelB + k;

        for (int p = 0; p < numParts; ++p, a += spectrumSize, b += spectrumSize)
        {
            const float* x = ring + offsets[p] + k;
            const auto xr = _mm_load_ps (x);
            const auto xi = _mm_load_ps (x + binStride);
            auto hr = _mm_load_ps (a);
            auto hi = _mm_load_ps (a + binStride);
            reA = _mm_add_ps (reA, _mm_sub_ps (_mm_mul_ps (xr, hr), _mm_mul_ps (xi, hi)));
            imA = _mm_add_ps (imA, _mm_add_ps (_mm_mul_ps (xr, hi), _mm_mul_ps (xi, hr)));
            hr = _mm_load_ps (b);
            hi = _mm_load_ps (b + binStride);
            reB = _mm_add_ps (reB, _mm_sub_ps (_mm_mul_ps (xr, hr), _mm_mul_ps (xi, hi)));
            imB = _mm_add_ps (imB, _mm_add_ps (_mm_mul_ps (xr, hi), _mm_mul_ps (xi, hr)));
        }

        _mm_store_ps (accReA + k, reA);
        _mm_store_ps (accImA + k, imA);
        _mm_store_ps (accReB + k, reB);
        _mm_store_ps (accImB + k, imB);
    }
#else
    multiplyAccumulate (ring, offsets, kernelA, spectrumSize, binStride, numParts, accReA, accImA);
    multiplyAccumulate (ring, offsets, kernelB, spectrumSize, binStride, numParts, accReB, accImB);
#endif
}
}

void Convolver::prepare (int numChannels, int maxKernelLength, int partitionSizeToUse)
{
    numPreparedChannels = std::max (0, numChannels);
    partitionSize = std::max (1, partitionSizeToUse);
    numBins = partitionSize + 1;
    binStride = roundUp (numBins, 4);
    numPartitions = std::max (1, (std::max (1, maxKernelLength) + partitionSize - 1) / partitionSize);

    plan = FftwPlan::forSize (2 * partitionSize);

    // Every buffer starts on an alignment boundary: FFTW runs on the plans' alignment.
    blockStride = roundUp (2 * partitionSize, floatsPerLine);
    outputStride = roundUp (partitionSize, floatsPerLine);
    spectraStride = roundUp (numPartitions * 2 * binStride, floatsPerLine);
    const auto spectrumFloats = roundUp (2 * numBins, floatsPerLine);
    const auto accumulatorFloats = roundUp (4 * binStride, floatsPerLine);

    const auto total = numPreparedChannels * (blockStride + outputStride + spectraStride)
        + numSlots * spectraStride + spectrumFloats + 2 * blockStride
        + accumulatorFloats + outputStride;

    storage.assign ((size_t) (total + floatsPerLine), 0.0f);
    const auto misalignment = reinterpret_cast<std::uintptr_t> (storage.data()) % FftwPlan::alignment;
    auto* next = storage.data() + (misalignment == 0 ? 0 : (FftwPlan::alignment - misalignment) / sizeof (float));

    auto take = [&next] (int count)
    {
        auto* start = next;
        next += count;
        return start;
    };

    inputs = take (numPreparedChannels * blockStride);
    outputs = take (numPreparedChannels * outputStride);
    history = take (numPreparedChannels * spectraStride);
    slots = take (numSlots * spectraStride);
    spectrum = take (spectrumFloats);
    time = take (blockStride);
    fadeOutput = take (blockStride);
    accumulators = take (accumulatorFloats);
    fadeGains = take (outputStride);

    ringOffsets.assign ((size_t) numPartitions, 0);

    slotPartitions = {};
    currentSlot = 0;
    fadingSlot = -1;
    pendingSlot = -1;
    fadeStarted = false;
    fadeLength = 0;
    pendingFadeLength = 0;

    reset();
}

void Convolver::reset()
{
    // The newest kernel stays: a fade over a silent restart would only delay it.
    if (fadingSlot >= 0)
    {
        currentSlot = pendingSlot >= 0 ? pendingSlot : fadingSlot;
        fadingSlot = -1;
        pendingSlot = -1;
        fadeStarted = false;
    }

    if (storage.empty())
        return;

    clear (inputs, numPreparedChannels * blockStride);
    clear (outputs, numPreparedChannels * outputStride);
    clear (history, numPreparedChannels * spectraStride);
    fill = 0;
    ringHead = 0;
    fadePosition = 0;
}

void Convolver::setKernel (const float* impulseResponse, int length)
{
    fadingSlot = -1;
    pendingSlot = -1;
    fadeStarted = false;
    computeSpectra (currentSlot, impulseResponse, length);
}

void Convolver::changeKernel (const float* impulseResponse, int length, int fadeLengthToUse)
{
    auto freeSlot = [this]
    {
        for (int slot = 0; slot < numSlots; ++slot)
            if (slot != currentSlot && slot != fadingSlot && slot != pendingSlot)
                return slot;

        return -1;
    };

    if (fadingSlot < 0)
    {
        fadingSlot = freeSlot();
        fadeStarted = false;
        fadeLength = fadeLengthToUse;
        computeSpectra (fadingSlot, impulseResponse, length);
    }
    else if (! fadeStarted)
    {
        // Not heard yet: the newer kernel takes its place.
        fadeLength = fadeLengthToUse;
        computeSpectra (fadingSlot, impulseResponse, length);
    }
    else
    {
        if (pendingSlot < 0)
            pendingSlot = freeSlot();

        pendingFadeLength = fadeLengthToUse;
        computeSpectra (pendingSlot, impulseResponse, length);
    }
}

void Convolver::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, numPreparedChannels);

    if (numSamples <= 0 || numChannels <= 0)
        return;

    for (int done = 0; done < numSamples;)
    {
        // A block's output is computed when its first sample is due, so a kernel change made
        // between calls on a partition boundary is heard from the next call's first sample.
        if (fill == partitionSize)
        {
            computePartition (numChannels);
            fill = 0;
        }

        const auto count = std::min (numSamples - done, partitionSize - fill);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* samples = channels[c] + done;
            copy (inputs + c * blockStride + partitionSize + fill, samples, count);
            copy (samples, outputs + c * outputStride + fill, count);
        }

        fill += count;
        done += count;
    }
}

float* Convolver::slotSpectrum (int slot) noexcept
{
    return slots + slot * spectraStride;
}

void Convolver::computeSpectra (int slot, const float* impulseResponse, int length) noexcept
{
    if (storage.empty())
        return;

    length = std::clamp (length, 0, numPartitions * partitionSize);
    const auto used = (length + partitionSize - 1) / partitionSize;
    const auto scale = 1.0f / (float) (2 * partitionSize); // the inverse FFT's 1 / N, folded in
    auto* re = slotSpectrum (slot);

    for (int p = 0; p < numPartitions; ++p, re += 2 * binStride)
    {
        auto* im = re + binStride;

        if (p >= used)
        {
            clear (re, numBins);
            clear (im, numBins);
            continue;
        }

        const auto taps = std::min (partitionSize, length - p * partitionSize);
        copy (time, impulseResponse + p * partitionSize, taps);
        clear (time + taps, 2 * partitionSize - taps);
        plan.forward (time, spectrum);

        for (int k = 0; k < numBins; ++k)
        {
            re[k] = spectrum[2 * k] * scale;
            im[k] = spectrum[2 * k + 1] * scale;
        }
    }

    slotPartitions[(size_t) slot] = used;
}

void Convolver::computePartition (int numChannels) noexcept
{
    if (fadingSlot >= 0 && ! fadeStarted)
    {
        if (fadeLength <= 1)
        {
            currentSlot = fadingSlot;
            fadingSlot = -1;
        }
        else
        {
            fadeStarted = true;
            fadePosition = 0;
        }
    }

    const auto fading = fadingSlot >= 0;
    auto numParts = slotPartitions[(size_t) currentSlot];

    if (fading)
    {
        numParts = std::max (numParts, slotPartitions[(size_t) fadingSlot]);

        for (int j = 0; j < partitionSize; ++j)
            fadeGains[j] = std::min (1.0f, (float) (fadePosition + j + 1) / (float) fadeLength);
    }

    ringHead = ringHead + 1 == numPartitions ? 0 : ringHead + 1;

    for (int p = 0; p < numPartitions; ++p)
        ringOffsets[(size_t) p] = ((ringHead - p + numPartitions) % numPartitions) * 2 * binStride;

    const auto spectrumSize = 2 * binStride;
    auto* accRe = accumulators;
    auto* accIm = accRe + binStride;
    auto* fadeRe = accIm + binStride;
    auto* fadeIm = fadeRe + binStride;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* input = inputs + c * blockStride;
        auto* ring = history + c * spectraStride;
        auto* newest = ring + ringOffsets[0];

        plan.forward (input, spectrum);

        for (int k = 0; k < numBins; ++k)
        {
            newest[k] = spectrum[2 * k];
            newest[binStride + k] = spectrum[2 * k + 1];
        }

        // The block just transformed is the previous one for the next partition.
        copy (input, input + partitionSize, partitionSize);

        auto* output = outputs + c * outputStride;

        if (! fading)
        {
            multiplyAccumulate (ring, ringOffsets.data(), slotSpectrum (currentSlot),
                                spectrumSize, binStride, numParts, accRe, accIm);
            inverseToOutput (accRe, accIm, time);
            copy (output, time + partitionSize, partitionSize);
            continue;
        }

        multiplyAccumulateTwo (ring, ringOffsets.data(), slotSpectrum (currentSlot), slotSpectrum (fadingSlot),
                               spectrumSize, binStride, numParts, accRe, accIm, fadeRe, fadeIm);
        inverseToOutput (accRe, accIm, time);
        inverseToOutput (fadeRe, fadeIm, fadeOutput);

        for (int j = 0; j < partitionSize; ++j)
        {
            const auto gain = fadeGains[j];
            output[j] = time[partitionSize + j] * (1.0f - gain) + fadeOutput[partitionSize + j] * gain;
        }
    }

    if (fading)
    {
        fadePosition += partitionSize;

        if (fadePosition >= fadeLength)
        {
            currentSlot = fadingSlot;
            fadingSlot = pendingSlot;
            fadeLength = pendingFadeLength;
            pendingSlot = -1;
            fadeStarted = false;
        }
    }
}

void Convolver::inverseToOutput (const float* re, const float* im, float* destination) noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        spectrum[2 * k] = re[k];
        spectrum[2 * k + 1] = im[k];
    }

    plan.inverse (spectrum, destination);
}

void Convolver::resetChannel (int channel) noexcept
{
    if (channel < 0 || channel >= numPreparedChannels)
        return;

    std::fill_n (inputs + channel * blockStride, blockStride, 0.0f);
    std::fill_n (outputs + channel * outputStride, outputStride, 0.0f);
    std::fill_n (history + channel * spectraStride, spectraStride, 0.0f);
}
