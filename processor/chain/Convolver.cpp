/*
 * Convolves each channel with a kernel split into a head, which is computed directly in the time
 * domain for every output sample, and stages of equal-size partitions that are done by FFT, so the
 * output has no latency. At each stage's block boundary the newest input block is transformed into
 * a ring of spectra. The stage's output for the next block is then formed from those spectra and
 * read out sample by sample until the next boundary. Two kernel slots let changeKernel cross-fade
 * from the kernel being heard to a new one. prepare() lays all storage out in one aligned block,
 * and computeKernel does nothing before it.
 */
#include "processor/chain/Convolver.h"

#include "model/SimdDispatch.h"
#include "processor/chain/ConvolverKernels.h"

#include <algorithm>
#include <cstring>

namespace
{
// Floats per alignment unit; every buffer is padded to a multiple of this so that the next buffer
// starts aligned.
constexpr int floatsPerLine = (int) (FftwPlan::alignment / sizeof (float));

// Rounds up to a multiple of granule: roundUp (10, 8) is 16.
int roundUp (int value, int granule) { return (value + granule - 1) / granule * granule; }

// A modulo that stays in [0, modulus) for negative values too: wrap (-1, 8) is 7, which maps
// positions before the stream onto the ring's end.
int wrap (std::int64_t value, int modulus) { return (int) (((value % modulus) + modulus) % modulus); }

void copy (float* destination, const float* source, int count) noexcept
{
    std::memcpy (destination, source, sizeof (float) * (size_t) count);
}

void clear (float* destination, int count) noexcept
{
    std::memset (destination, 0, sizeof (float) * (size_t) count);
}

bool processorHasAvx2()
{
#if VARNELLE_X86_SIMD
    return SimdDispatch::isSupported (InstructionSet::avx2Fma);
#else
    return false;
#endif
}

// Chosen once per process; every output of a run is then formed one way.
bool useAvx2()
{
    static const bool supported = processorHasAvx2();
    return supported;
}

// Picks the AVX2 or the base routine, with the same arguments passed to either.
void multiplyAccumulate (const float* ring, const int* offsets, const float* kernel,
                         int spectrumSize, int binStride, int numParts, float* accRe, float* accIm) noexcept
{
#if VARNELLE_X86_SIMD
    if (useAvx2())
        return convolverKernels::multiplyAccumulateAvx2 (ring, offsets, kernel, spectrumSize, binStride, numParts, accRe, accIm);
#endif
    convolverKernels::multiplyAccumulateBase (ring, offsets, kernel, spectrumSize, binStride, numParts, accRe, accIm);
}

void multiplyAccumulateTwo (const float* ring, const int* offsets, const float* kernelA, const float* kernelB,
                            int spectrumSize, int binStride, int numParts,
                            float* accReA, float* accImA, float* accReB, float* accImB) noexcept
{
#if VARNELLE_X86_SIMD
    if (useAvx2())
        return convolverKernels::multiplyAccumulateTwoAvx2 (ring, offsets, kernelA, kernelB, spectrumSize, binStride, numParts,
                                                            accReA, accImA, accReB, accImB);
#endif
    convolverKernels::multiplyAccumulateTwoBase (ring, offsets, kernelA, kernelB, spectrumSize, binStride, numParts,
                                                 accReA, accImA, accReB, accImB);
}

// Computes one group of head outputs from the reversed taps and the history starting at x,
// choosing the routine the same way.
void directGroup (const float* taps, int numTaps, const float* x, float* out) noexcept
{
#if VARNELLE_X86_SIMD
    if (useAvx2())
        return convolverKernels::directGroupAvx2 (taps, numTaps, x, out);
#endif
    convolverKernels::directGroupBase (taps, numTaps, x, out);
}
}

Convolver::Layout Convolver::Layout::forKernelLength (int maxKernelLength)
{
    // A head of 64 taps, then partitions of 64, so that every block does the same work; longer
    // kernels take partitions of 256 from tap 256 on. Of the splits in the convolver benchmark
    // these were among the cheapest, steady and during a fade.
    Layout layout;
    layout.headLength = std::min (64, std::max (1, maxKernelLength));
    auto covered = layout.headLength;

    // For a length of 2048 this gives a head of 64, three partitions of 64 up to tap 256, then
    // seven partitions of 256 up to tap 2048.
    if (covered < maxKernelLength)
    {
        // Kernels up to 1024 taps are covered by partitions of 64 alone: a length of 1000 gives
        // (1000 - 64 + 63) / 64 = 15 partitions, reaching tap 1024. For longer kernels the 64s
        // stop at tap 256.
        const auto count = (std::min (maxKernelLength, maxKernelLength > 1024 ? 256 : maxKernelLength) - covered + 63) / 64;
        layout.stages.push_back ({ 64, count });
        covered += 64 * count;
    }

    if (covered < maxKernelLength)
        layout.stages.push_back ({ 256, (maxKernelLength - covered + 255) / 256 });

    return layout;
}

void Convolver::setMaxKernelLength (int length)
{
    setMaxKernelLength (length, Layout::forKernelLength (length));
}

void Convolver::setMaxKernelLength (int length, const Layout& layoutToUse)
{
    // These are only stored; nothing is resized until the next prepare().
    maxKernelLengthToPrepare = length;
    layout = layoutToUse;
}

void Convolver::prepare (const ChainFormat& format)
{
    const auto maxKernelLengthToUse = maxKernelLengthToPrepare;
    numPreparedChannels = std::max (0, format.numChannels);
    headLength = std::max (0, layout.headLength);
    headStride = roundUp (std::max (1, headLength), floatsPerLine);

    // New plans are taken before the old ones go, so a re-preparation never replans.
    std::vector<StageState> newStages (layout.stages.size());
    auto offset = headLength;
    largestPartition = 0;
    smallestPartition = 0;

    for (size_t s = 0; s < newStages.size(); ++s)
    {
        auto& stage = newStages[s];
        stage.partitionSize = layout.stages[s].partitionSize;
        stage.numPartitions = std::max (1, layout.stages[s].numPartitions);
        stage.firstTap = offset;
        // The number of blocks of this size that the stage's first tap lies behind, at least one.
        // A stage starting at tap 256 with partitions of 256 reads the block that was just
        // transformed.
        stage.firstBlockDelay = std::max (1, offset / stage.partitionSize);
        // A real FFT of 2B points gives B + 1 bins. Each row is padded to a multiple of 8 floats,
        // with the real parts first and then the imaginary parts.
        stage.numBins = stage.partitionSize + 1;
        stage.binStride = roundUp (stage.numBins, 8);
        // Partitions read the blocks that lie firstBlockDelay - 1 through firstBlockDelay +
        // numPartitions - 2 behind the newest written block, so that many spectra must stay in the
        // ring; a delay of 1 with 3 partitions keeps 3.
        stage.ringLength = stage.firstBlockDelay + stage.numPartitions - 1;
        stage.plan = FftwPlan::forSize (2 * stage.partitionSize);
        stage.offsets.assign ((size_t) stage.numPartitions, 0);
        offset += stage.partitionSize * stage.numPartitions;
        largestPartition = std::max (largestPartition, stage.partitionSize);
        smallestPartition = s == 0 ? stage.partitionSize : std::min (smallestPartition, stage.partitionSize);
    }

    stages = std::move (newStages);
    // The kernel length is capped to the taps the layout covers.
    maxKernelLength = std::clamp (maxKernelLengthToUse, 0, offset);

    // Chunks never cross a stage's block boundary; without stages they are capped all the same.
    const auto maxChunk = stages.empty() ? 256 : smallestPartition;
    ringSize = 1;

    // The ring must hold a 2B window for the largest FFT, and also the head's reach of headLength
    // - 1 samples back across a chunk plus a spare group; with partitions of 256 it has at least
    // 512 samples.
    while (ringSize < std::max (2 * largestPartition, headLength + maxChunk + headGroup))
        ringSize *= 2;

    // Each channel's history is stored twice over, so its row holds 2 * ringSize floats.
    ringStride = roundUp (2 * ringSize, floatsPerLine);
    const auto headOutputStride = roundUp (maxChunk, floatsPerLine);

    // Every buffer starts on an alignment boundary: FFTW runs on the plans' alignment.
    auto total = numPreparedChannels * ringStride + numSlots * headStride + 2 * headOutputStride
        + roundUp (maxChunk, floatsPerLine) + roundUp (2 * (largestPartition + 1), floatsPerLine)
        + roundUp (2 * largestPartition, floatsPerLine) + numSlots * roundUp (2 * (largestPartition + 8), floatsPerLine);

    // Per stage: one spectrum ring per channel, the kernel partitions for each slot, and one
    // output block for each slot and channel.
    for (const auto& stage : stages)
    {
        const auto spectrumSize = 2 * stage.binStride;
        total += numPreparedChannels * roundUp (stage.ringLength * spectrumSize, floatsPerLine);
        total += numSlots * roundUp (stage.numPartitions * spectrumSize, floatsPerLine);
        total += numSlots * numPreparedChannels * roundUp (stage.partitionSize, floatsPerLine);
    }

    // One extra line of floats leaves room to move the start onto an alignment boundary.
    storage.assign ((size_t) (total + floatsPerLine), 0.0f);
    const auto misalignment = reinterpret_cast<std::uintptr_t> (storage.data()) % FftwPlan::alignment;
    auto* next = storage.data() + (misalignment == 0 ? 0 : (FftwPlan::alignment - misalignment) / sizeof (float));

    auto take = [&next] (int count)
    {
        auto* start = next;
        next += roundUp (count, floatsPerLine);
        return start;
    };

    inputHistory = take (numPreparedChannels * ringStride);
    headKernels = take (numSlots * headStride);
    headOutputs = take (2 * headOutputStride);
    fadeGains = take (maxChunk);
    spectrum = take (2 * (largestPartition + 1));
    time = take (2 * largestPartition);
    // There is one accumulator set per slot, so a fade can sum both kernels in a single pass.
    accumulators = take (numSlots * roundUp (2 * (largestPartition + 8), floatsPerLine));

    for (auto& stage : stages)
    {
        const auto spectrumSize = 2 * stage.binStride;
        // The channels' rings follow one another, roundUp (ringLength * spectrumSize) floats
        // apart; resetChannel and transformInput recompute this same stride.
        stage.spectra = next;

        for (int c = 0; c < numPreparedChannels; ++c)
            take (stage.ringLength * spectrumSize);

        for (auto& kernel : stage.kernels)
            kernel = take (stage.numPartitions * spectrumSize);

        for (auto& output : stage.outputs)
        {
            output = next;

            for (int c = 0; c < numPreparedChannels; ++c)
                take (stage.partitionSize);
        }

        // No partition is in use yet, and the storage is zeroed, so every tap of both slots starts
        // at zero.
        stage.usedPartitions = {};
    }

    currentSlot = 0;
    fading = false;
    fadeLength = 0;
    fadePosition = 0;

    reset();
}

void Convolver::reset()
{
    // The newest kernel stays: a fade over a silent restart would only delay it.
    if (fading)
    {
        currentSlot = 1 - currentSlot;
        fading = false;
    }

    // Restarting at position 0 puts every stage at a block boundary, with the rings and outputs
    // cleared as if the stream had just begun.
    position = 0;

    for (int c = 0; c < numPreparedChannels; ++c)
        resetChannel (c);
}

void Convolver::resetChannel (int channel) noexcept
{
    if (channel < 0 || channel >= numPreparedChannels)
        return;

    // This clears both copies of the history, the stage rings and both slots' pending output
    // blocks for this channel only; position is shared and is left unchanged.
    clear (inputHistory + channel * ringStride, ringStride);

    for (auto& stage : stages)
    {
        const auto ringFloats = roundUp (stage.ringLength * 2 * stage.binStride, floatsPerLine);
        const auto outputFloats = roundUp (stage.partitionSize, floatsPerLine);
        clear (stage.spectra + channel * ringFloats, ringFloats);

        for (auto* output : stage.outputs)
            clear (output + channel * outputFloats, outputFloats);
    }
}

void Convolver::setKernel (const float* impulseResponse, int length) noexcept
{
    // Cancels any fade and overwrites the slot being heard. The block each stage is reading out is
    // recomputed, so the new taps take effect at once.
    fading = false;
    computeKernel (currentSlot, impulseResponse, length);
    recomputePendingBlocks (currentSlot);
}

void Convolver::changeKernel (const float* impulseResponse, int length, int fadeLengthToUse) noexcept
{
    // A change during a fade first turns what is heard into the current kernel. For example,
    // fadePosition 120 of 480 gives a gain of 0.25, which is the gain of the last sample written,
    // so the new fade starts from there without a jump.
    if (fading && fadePosition > 0)
        fold (std::min (1.0f, (float) fadePosition / (float) fadeLength));

    const auto target = 1 - currentSlot;
    computeKernel (target, impulseResponse, length);
    recomputePendingBlocks (target);

    fading = true;
    // The fade restarts at zero and runs for at least one sample.
    fadeLength = std::max (1, fadeLengthToUse);
    fadePosition = 0;
}

void Convolver::fold (float gain) noexcept
{
    // Kernels, their spectra and the blocks they gave are all linear in the taps, so the mixture
    // heard last becomes a kernel of its own.
    const auto keep = 1.0f - gain;
    const auto target = 1 - currentSlot;

    auto mix = [keep, gain] (float* into, const float* from, int count)
    {
        for (int i = 0; i < count; ++i)
            into[i] = into[i] * keep + from[i] * gain;
    };

    mix (headTaps (currentSlot), headTaps (target), headLength);

    for (auto& stage : stages)
    {
        auto& used = stage.usedPartitions;
        // The folded kernel must span every partition either slot used. Partitions past a slot's
        // count are zeros, so mixing up to the larger count is exact.
        used[(size_t) currentSlot] = std::max (used[(size_t) currentSlot], used[(size_t) target]);
        mix (stage.kernels[(size_t) currentSlot], stage.kernels[(size_t) target],
             used[(size_t) currentSlot] * 2 * stage.binStride);

        const auto outputFloats = roundUp (stage.partitionSize, floatsPerLine);
        // The blocks already computed are mixed too, so the stage output heard until the next
        // boundary matches the folded kernel.
        mix (stage.outputs[(size_t) currentSlot], stage.outputs[(size_t) target], numPreparedChannels * outputFloats);
    }
}

void Convolver::computeKernel (int slot, const float* impulseResponse, int length) noexcept
{
    if (storage.empty())
        return;

    // Taps past maxKernelLength are dropped; a length of 0 reads no samples and leaves every tap
    // at zero.
    length = std::clamp (length, 0, maxKernelLength);
    auto* head = headTaps (slot);

    // The head is stored reversed, with head[k] holding tap headLength - 1 - k, so a forward dot
    // product over the history ending at sample n gives the output at n.
    for (int k = 0; k < headLength; ++k)
    {
        const auto tap = headLength - 1 - k;
        head[k] = tap < length ? impulseResponse[tap] : 0.0f;
    }

    for (auto& stage : stages)
    {
        const auto size = stage.partitionSize;
        const auto scale = 1.0f / (float) (2 * size); // the inverse FFT's 1 / N, folded in
        // Counts the taps from this stage's first tap on. A length of 364 with firstTap 64 leaves
        // 300 taps, which fill 5 partitions of 64.
        const auto taps = std::max (0, length - stage.firstTap);
        const auto used = std::min (stage.numPartitions, (taps + size - 1) / size);
        auto* re = stage.kernels[(size_t) slot];

        for (int p = 0; p < stage.numPartitions; ++p, re += 2 * stage.binStride)
        {
            auto* im = re + stage.binStride;

            if (p >= used)
            {
                clear (re, stage.numBins);
                clear (im, stage.numBins);
                continue;
            }

            // Each partition is zero-padded to 2B for overlap-save; the last one may be only
            // partly filled.
            const auto count = std::min (size, taps - p * size);
            copy (time, impulseResponse + stage.firstTap + p * size, count);
            clear (time + count, 2 * size - count);
            stage.plan.forward (time, spectrum);

            for (int k = 0; k < stage.numBins; ++k)
            {
                re[k] = spectrum[2 * k] * scale;
                im[k] = spectrum[2 * k + 1] * scale;
            }
        }

        stage.usedPartitions[(size_t) slot] = used;
    }
}

void Convolver::prepareOffsets (StageState& stage, std::int64_t blockEnd) noexcept
{
    // The block for [blockEnd, blockEnd + B) takes partition p from input block
    // blockEnd / B - firstBlockDelay - p; blocks before the stream are the ring's zeros.
    const auto newest = blockEnd / stage.partitionSize - stage.firstBlockDelay;

    // Offsets are in floats into the ring, at one spectrum (2 * binStride floats) per block.
    for (int p = 0; p < stage.numPartitions; ++p)
        stage.offsets[(size_t) p] = wrap (newest - p, stage.ringLength) * 2 * stage.binStride;
}

void Convolver::transformInput (StageState& stage, int channel, std::int64_t blockEnd) noexcept
{
    const auto size = stage.partitionSize;
    const auto* history = inputHistory + channel * ringStride;
    // The FFT window is the last 2B samples before blockEnd, which the doubled history keeps
    // contiguous.
    copy (time, history + wrap (blockEnd - 2 * size, ringSize), 2 * size);
    stage.plan.forward (time, spectrum);

    const auto ringFloats = roundUp (stage.ringLength * 2 * stage.binStride, floatsPerLine);
    // The spectrum is stored at the ring index of the block that ends at blockEnd, the same index
    // that prepareOffsets computes.
    auto* re = stage.spectra + channel * ringFloats + wrap (blockEnd / size - 1, stage.ringLength) * 2 * stage.binStride;
    auto* im = re + stage.binStride;

    for (int k = 0; k < stage.numBins; ++k)
    {
        re[k] = spectrum[2 * k];
        im[k] = spectrum[2 * k + 1];
    }
}

void Convolver::computeBlock (StageState& stage, int channel, int slot) noexcept
{
    const auto size = stage.partitionSize;
    const auto ringFloats = roundUp (stage.ringLength * 2 * stage.binStride, floatsPerLine);
    auto* accRe = accumulators;
    auto* accIm = accRe + stage.binStride;

    // Only the partitions that the slot's kernel uses are summed.
    multiplyAccumulate (stage.spectra + channel * ringFloats, stage.offsets.data(), stage.kernels[(size_t) slot],
                        2 * stage.binStride, stage.binStride, stage.usedPartitions[(size_t) slot], accRe, accIm);

    for (int k = 0; k < stage.numBins; ++k)
    {
        spectrum[2 * k] = accRe[k];
        spectrum[2 * k + 1] = accIm[k];
    }

    // Overlap-save: of the 2B inverse samples, only the last B are free of wrap-around, and they
    // form the stage's output for the next B samples. The 1 / 2B scale is already in the kernel.
    stage.plan.inverse (spectrum, time);
    copy (stage.outputs[(size_t) slot] + channel * roundUp (size, floatsPerLine), time + size, size);
}

void Convolver::computeBlocks (StageState& stage, int channel) noexcept
{
    const auto other = 1 - currentSlot;

    if (! fading)
    {
        computeBlock (stage, channel, currentSlot);
        return;
    }

    // When both kernels use the same number of partitions, they are run against the ring in one
    // pass; otherwise each slot takes its own pass.
    const auto numParts = stage.usedPartitions[(size_t) currentSlot];

    if (numParts != stage.usedPartitions[(size_t) other])
    {
        computeBlock (stage, channel, currentSlot);
        computeBlock (stage, channel, other);
        return;
    }

    const auto size = stage.partitionSize;
    const auto ringFloats = roundUp (stage.ringLength * 2 * stage.binStride, floatsPerLine);
    auto* accRe = accumulators;
    auto* accIm = accRe + stage.binStride;
    // The second slot's accumulator set, laid out after the first by prepare().
    auto* otherRe = accumulators + roundUp (2 * (largestPartition + 8), floatsPerLine);
    auto* otherIm = otherRe + stage.binStride;

    multiplyAccumulateTwo (stage.spectra + channel * ringFloats, stage.offsets.data(),
                           stage.kernels[(size_t) currentSlot], stage.kernels[(size_t) other],
                           2 * stage.binStride, stage.binStride, numParts, accRe, accIm, otherRe, otherIm);

    auto inverseToOutput = [&] (const float* re, const float* im, int slot)
    {
        for (int k = 0; k < stage.numBins; ++k)
        {
            spectrum[2 * k] = re[k];
            spectrum[2 * k + 1] = im[k];
        }

        stage.plan.inverse (spectrum, time);
        copy (stage.outputs[(size_t) slot] + channel * roundUp (size, floatsPerLine), time + size, size);
    };

    inverseToOutput (accRe, accIm, currentSlot);
    inverseToOutput (otherRe, otherIm, other);
}

void Convolver::recomputePendingBlocks (int slot) noexcept
{
    // The blocks being read out were computed at each stage's last boundary; the spectra they
    // came from are still in the rings.
    for (auto& stage : stages)
    {
        // Uses the last boundary at or before the position: position 300 with partitions of 256
        // recomputes the block that started at 256.
        prepareOffsets (stage, position - position % stage.partitionSize);

        for (int c = 0; c < numPreparedChannels; ++c)
            computeBlock (stage, c, slot);
    }
}

void Convolver::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Channels past the prepared count are left untouched.
    numChannels = std::min (numChannels, numPreparedChannels);

    if (numSamples <= 0 || numChannels <= 0)
        return;

    // The call is cut into chunks that end at the next boundary of any stage and at the fade's
    // end, so blocks are formed and slots switched only between chunks. At position 250, stages of
    // 64 and 256 allow at most 6 samples.
    for (int done = 0; done < numSamples;)
    {
        auto count = numSamples - done;

        for (const auto& stage : stages)
            count = std::min (count, stage.partitionSize - (int) (position % stage.partitionSize));

        if (stages.empty())
            count = std::min (count, 256);

        if (fading)
            count = std::min (count, fadeLength - fadePosition);

        // Each input sample is kept twice, R apart, so that any window of up to R is contiguous.
        const auto start = (int) (position % ringSize);
        const auto first = std::min (count, ringSize - start);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* history = inputHistory + c * ringStride;
            const auto* in = channels[c] + done;
            // The first two copies fill up to the ring's end in both halves; the last two put the
            // wrapped remainder at the start of both halves.
            copy (history + start, in, first);
            copy (history + start + ringSize, in, first);
            copy (history, in + first, count - first);
            copy (history + ringSize, in + first, count - first);
        }

        // Input is stored before output is written because the head's tap 0 uses the current
        // sample.
        writeOutput (channels, numChannels, done, count);

        position += count;
        done += count;

        if (fading)
        {
            fadePosition += count;

            if (fadePosition >= fadeLength)
            {
                // At the fade's end the new kernel becomes the current one. This happens before
                // the boundary step below, so only the new kernel's blocks are computed there.
                currentSlot = 1 - currentSlot;
                fading = false;
            }
        }

        for (auto& stage : stages)
        {
            if (position % stage.partitionSize != 0)
                continue;

            // At a boundary the block just completed is transformed, and the stage's output for
            // the next B samples is computed for the following chunks to read out.
            prepareOffsets (stage, position);

            for (int c = 0; c < numChannels; ++c)
            {
                transformInput (stage, c, position);
                computeBlocks (stage, c);
            }
        }
    }
}

void Convolver::writeOutput (float* const* channels, int numChannels, int done, int count) noexcept
{
    const auto other = 1 - currentSlot;
    const auto groups = (count + headGroup - 1) / headGroup;
    const auto headOutputStride = roundUp (stages.empty() ? 256 : smallestPartition, floatsPerLine);
    auto* mixed = headOutputs;
    auto* faded = headOutputs + headOutputStride;

    // Gains run from 1 / fadeLength up to 1. With fadeLength 4 and fadePosition 0, a 4-sample
    // chunk gets 0.25, 0.5, 0.75 and 1, so the fade's last sample is wholly the new kernel.
    if (fading)
        for (int i = 0; i < count; ++i)
            fadeGains[i] = std::min (1.0f, (float) (fadePosition + i + 1) / (float) fadeLength);

    // Past the call's last sample a group reads stale history; those outputs are not used.
    float spare[2 * headGroup];

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* history = inputHistory + c * ringStride;

        for (int g = 0; g < groups; ++g)
        {
            const auto n = position + g * headGroup;
            // The window for outputs from n on begins headLength - 1 samples back.
            const auto* x = history + wrap (n - headLength + 1, ringSize);
            const auto full = (g + 1) * headGroup <= count;
            // A partial last group is written to spare and only its valid part is copied, so mixed
            // and faded are never written past count.
            auto* outOld = full ? mixed + g * headGroup : spare;
            auto* outNew = full ? faded + g * headGroup : spare + headGroup;

            directGroup (headTaps (currentSlot), headLength, x, outOld);

            if (fading)
                directGroup (headTaps (other), headLength, x, outNew);

            if (! full)
            {
                copy (mixed + g * headGroup, spare, count - g * headGroup);

                if (fading)
                    copy (faded + g * headGroup, spare + headGroup, count - g * headGroup);
            }
        }

        for (auto& stage : stages)
        {
            // Reads from the point the stage's current block has reached within its B samples.
            const auto at = c * roundUp (stage.partitionSize, floatsPerLine) + (int) (position % stage.partitionSize);
            const auto* block = stage.outputs[(size_t) currentSlot] + at;

            for (int i = 0; i < count; ++i)
                mixed[i] += block[i];

            if (fading)
            {
                block = stage.outputs[(size_t) other] + at;

                for (int i = 0; i < count; ++i)
                    faded[i] += block[i];
            }
        }

        auto* out = channels[c] + done;

        if (! fading)
        {
            copy (out, mixed, count);
            continue;
        }

        for (int i = 0; i < count; ++i)
            out[i] = mixed[i] * (1.0f - fadeGains[i]) + faded[i] * fadeGains[i];
    }
}
