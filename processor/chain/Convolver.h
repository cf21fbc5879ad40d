#pragma once

#include "processor/chain/ChainFormat.h"
#include "processor/chain/FftwPlan.h"

#include <array>
#include <cstdint>
#include <vector>

/** Convolves every channel with one shared kernel, with no added latency: the first taps in the
    time domain, the rest in FFT partitions (overlap-save on FFTW). No threads, and nothing is
    allocated after prepare().

    The kernel is split into a direct head of headLength taps, then stages, each a run of
    partitions of one size B that starts at an offset into the kernel that is a whole multiple
    of B (at least B). A stage's output block for samples [t, t + B) needs input up to t - 1
    only, so it is computed as soon as the input block that ends at t is in, and the head covers
    the taps no partition can reach in time. Each output sample is the head's dot product plus
    the stages' blocks, always summed in one order, so the output does not depend on how the
    stream is cut into calls, and an impulse in comes out at the same sample.

    Kernel changes cross-fade linearly from the old kernel's output to the new one's over exactly
    fadeLength output samples, starting with the first sample of the next process() call. Output
    sample k of a fade (k = 0 at its start) is old * (1 - g) + new * g with
    g = min (1, (k + 1) / fadeLength); with fadeLength <= 1 a change is a plain switch there. A
    change made while a fade runs first folds the mixture heard last into the old kernel
    (old = (1 - g) old + g new, at the g of the last sample out, and so 0 before the fade
    started) and then fades from there to the newest kernel over its own fadeLength.

    process() with fewer channels than prepared processes only those. The others keep their
    state as it was (input history, spectra, pending output); the unit's position in the stream
    and its fades move on without them, so a channel left out for a while resumes against a stale
    history, which has passed through after the kernel's length plus twice the largest partition.
*/
class Convolver
{
public:
    struct Stage
    {
        int partitionSize; // a multiple of 4
        int numPartitions;
    };

    /** How a kernel is split: headLength direct taps, then the stages in order, each starting
        where the one before it ends, at an offset that is a whole multiple of its partition
        size. They must cover the longest kernel.
    */
    struct Layout
    {
        int headLength = 0;
        std::vector<Stage> stages;

        /** The split used for kernels of up to maxKernelLength taps, chosen by measurement. */
        static Layout forKernelLength (int maxKernelLength);
    };

    Convolver() = default;
    Convolver (const Convolver&) = delete;
    Convolver& operator= (const Convolver&) = delete;
    Convolver (Convolver&&) noexcept = default;
    Convolver& operator= (Convolver&&) noexcept = default;

    /** Kernels of up to maxKernelLength taps, split as Layout::forKernelLength says (or as
        layout says), from the next prepare() on.
    */
    void setMaxKernelLength (int maxKernelLength);
    void setMaxKernelLength (int maxKernelLength, const Layout& layout);

    /** Allocates everything for up to format.numChannels channels and the kernels set above,
        clears the kernel (silence until one is set), then reset(). Calls may be of any length,
        whatever format.maxBlockSamples says. Not real-time: it may make FFTW plans.
    */
    void prepare (const ChainFormat& format);

    /** Clears the signal state (input history, spectra, pending output) and goes back to the
        stream's start. Keeps the newest kernel: a fade completes at once.
    */
    void reset();

    /** Clears one channel's signal state, leaving the stream's position and the kernels alone. */
    void resetChannel (int channel) noexcept;

    /** Installs a kernel at once, ending any fade: the output from here on is what it would have
        been had this kernel always been in place. Allocates nothing, but must not run
        concurrently with process(). length <= maxKernelLength.
    */
    void setKernel (const float* impulseResponse, int length) noexcept;

    /** Computes the kernel's spectra and the pending output blocks for it (allocation-free) and
        starts the cross-fade to it, as described above. For the audio thread, between process()
        calls.
    */
    void changeKernel (const float* impulseResponse, int length, int fadeLength) noexcept;

    /** Convolves channels[0 .. numChannels) in place, numSamples each (any count >= 0).
        Channels past the prepared count are left as they are; a call without samples or
        channels does nothing.
    */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Samples between an input sample and its convolution's first output: none. */
    int getLatency() const noexcept { return 0; }

    /** True from a changeKernel until its fade has run its length. */
    bool isFading() const noexcept { return fading; }

private:
    static constexpr int numSlots = 2; // the kernel in force, and the one faded to
    static constexpr int headGroup = 16; // head outputs computed together

    struct StageState
    {
        int partitionSize = 0; // B
        int numPartitions = 0; // P
        int firstBlockDelay = 0; // offset / B: how many blocks back the first partition reads
        int numBins = 0; // B + 1
        int binStride = 0; // numBins rounded up to the SIMD and alignment granule (8)
        int ringLength = 0; // input spectra kept: firstBlockDelay + P - 1
        int firstTap = 0; // offset into the kernel
        FftwPlan plan;
        float* spectra = nullptr; // per channel: ringLength spectra (re then im, binStride each)
        std::array<float*, numSlots> kernels{}; // per slot: P spectra
        std::array<float*, numSlots> outputs{}; // per slot, per channel: the block being read out
        std::array<int, numSlots> usedPartitions{}; // partitions holding non-zero taps
        std::vector<int> offsets; // per partition: offset of its input spectrum in a channel's ring
    };

    float* headTaps (int slot) noexcept { return headKernels + slot * headStride; }
    void computeKernel (int slot, const float* impulseResponse, int length) noexcept;
    void transformInput (StageState& stage, int channel, std::int64_t blockEnd) noexcept;
    void prepareOffsets (StageState& stage, std::int64_t blockEnd) noexcept;
    void computeBlock (StageState& stage, int channel, int slot) noexcept;
    void computeBlocks (StageState& stage, int channel) noexcept;
    void recomputePendingBlocks (int slot) noexcept;
    void fold (float gain) noexcept;
    void writeOutput (float* const* channels, int numChannels, int done, int count) noexcept;

    int numPreparedChannels = 0;
    int headLength = 0;
    int headStride = 0; // floats per slot of head taps
    int ringSize = 0; // R: input samples kept per channel (each stored twice, at i and i + R)
    int ringStride = 0; // floats per channel of inputHistory
    int largestPartition = 0;
    int smallestPartition = 0;
    int maxKernelLength = 0;
    int maxKernelLengthToPrepare = 0;
    Layout layout;

    std::vector<StageState> stages;
    std::vector<float> storage; // one arena, carved into the aligned buffers below
    float* inputHistory = nullptr; // per channel: the last R input samples, mirrored
    float* headKernels = nullptr; // per slot: head taps, reversed
    float* headOutputs = nullptr; // two blocks of head output: old kernel, new kernel
    float* spectrum = nullptr; // FFTW's interleaved bins
    float* time = nullptr; // 2 B samples
    float* accumulators = nullptr; // re, im for each slot
    float* fadeGains = nullptr;

    std::int64_t position = 0; // samples taken in since the stream began
    int currentSlot = 0;
    bool fading = false;
    int fadeLength = 0;
    int fadePosition = 0; // samples of the fade out so far
};
