#pragma once

#include "processor/chain/FftwPlan.h"

#include <array>
#include <vector>

/** Convolves every channel with one shared kernel: uniformly partitioned overlap-save on FFTW,
    with no threads and nothing allocated after prepare().

    Input is gathered per channel in blocks of partitionSize (B) samples. Each full block is
    transformed (FFT of 2B) into a frequency-domain delay line of P = ceil (maxKernelLength / B)
    spectra, multiplied with the kernel's P partition spectra and transformed back; its B output
    samples are computed when the first of them is due. So the latency is exactly B samples, every
    call returns as many samples as it takes, and the output does not depend on how the stream is
    cut into calls.

    Kernel changes cross-fade linearly from the old kernel's output to the new one's over
    fadeLength output samples. A fade starts at the first output sample of the next partition the
    unit computes (for a change made where a partition boundary falls between two calls, the
    first sample of the following call); during it both kernels run on the shared input spectra. Output sample k of a fade
    (k = 0 at its start) is old * (1 - g) + new * g with g = min (1, (k + 1) / fadeLength), so with
    fadeLength <= 1 a change is a plain switch at that boundary. A change made while a fade runs
    waits in a pending slot and starts at the first partition after the running fade ends; a newer
    one replaces it there. A change that is still waiting for its first partition is replaced in
    the same way.

    process() with fewer channels than prepared processes only those. The others keep their
    state as it was (input history, spectra, pending output); the unit's position in the stream
    and its fades move on without them, so a channel left out for a while resumes against a stale
    history, which has passed through after maxKernelLength + 2B samples.
*/
class Convolver
{
public:
    /** Allocates everything for up to numChannels channels, kernels of up to maxKernelLength
        taps and partitions of partitionSize samples, clears the kernel (silence until one is
        set), then reset(). Not real-time: it may make FFTW plans.
    */
    void prepare (int numChannels, int maxKernelLength, int partitionSize);

    /** Clears the signal state (input history, spectra, pending output). Keeps the newest
        kernel: a fade or a pending change completes at once.
    */
    void reset();

    /** Clears one channel's signal state, leaving the stream's position and the kernels alone. */
    void resetChannel (int channel) noexcept;

    /** Installs a kernel at once, ending any fade and dropping any pending change. Allocates
        nothing, but must not run concurrently with process(). length <= maxKernelLength.
    */
    void setKernel (const float* impulseResponse, int length);

    /** Computes the kernel's spectra (allocation-free) and schedules the cross-fade to it, as
        described above. For the audio thread, between process() calls.
    */
    void changeKernel (const float* impulseResponse, int length, int fadeLength);

    /** Convolves channels[0 .. numChannels) in place, numSamples each (any count >= 0).
        Channels past the prepared count are left as they are; a call without samples or
        channels does nothing.
    */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Samples between an input sample and its convolution's first output: the partition size. */
    int getLatency() const noexcept { return partitionSize; }

    /** True while a cross-fade runs, is scheduled or waits in the pending slot. */
    bool isFading() const noexcept { return fadingSlot >= 0; }

private:
    static constexpr int numSlots = 3;

    float* slotSpectrum (int slot) noexcept;
    void computeSpectra (int slot, const float* impulseResponse, int length) noexcept;
    void computePartition (int numChannels) noexcept;
    void inverseToOutput (const float* re, const float* im, float* destination) noexcept;

    FftwPlan plan;
    int numPreparedChannels = 0;
    int partitionSize = 0;
    int numBins = 0; // B + 1
    int binStride = 0; // numBins rounded up to the SIMD and alignment granule
    int numPartitions = 0; // P
    int blockStride = 0; // floats per channel of inputs
    int outputStride = 0; // floats per channel of outputs
    int spectraStride = 0; // floats per channel of history, and per kernel slot

    std::vector<float> storage; // one arena, carved into the aligned buffers below
    float* inputs = nullptr; // per channel: 2B samples, the previous block then the filling one
    float* outputs = nullptr; // per channel: B samples being read out
    float* history = nullptr; // per channel: P spectra (re then im, binStride each), a ring
    float* slots = nullptr; // numSlots kernels of P spectra each
    float* spectrum = nullptr; // FFTW's interleaved bins
    float* time = nullptr; // 2B samples
    float* accumulators = nullptr; // re, im for the old kernel, then re, im for the new one
    float* fadeOutput = nullptr; // 2B samples: the new kernel's block during a fade
    float* fadeGains = nullptr; // B gains for the new kernel during a fade
    std::vector<int> ringOffsets; // per partition: offset of its spectrum in a channel's ring

    int fill = 0; // samples of the current block taken in (and read out)
    int ringHead = 0; // ring index of the newest spectrum

    std::array<int, numSlots> slotPartitions{}; // partitions holding non-zero taps
    int currentSlot = 0;
    int fadingSlot = -1;
    int pendingSlot = -1;
    bool fadeStarted = false;
    int fadeLength = 0;
    int pendingFadeLength = 0;
    int fadePosition = 0; // fade samples before the next partition's first output sample
};
