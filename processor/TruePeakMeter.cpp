/*
 * Measures per-channel peak levels, in dB, of input and output blocks by running each sample
 * through a polyphase filter (numPhases rows of numTaps coefficients) and keeping the largest
 * absolute result. prepare sizes one history buffer with input rows first and output rows after.
 * Each row keeps numTaps samples of the previous block ahead of the new one, so filtering carries
 * across blocks. Levels go into a fixed atomic array under a sequence counter. The writer makes
 * the counter odd while storing, and getLevels retries until it reads one even, unchanged value,
 * so the reader gets a consistent set without stalling the audio thread.
 */
#include "processor/TruePeakMeter.h"

#include "model/SimdDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#if VARNELLE_X86_SIMD
# include <emmintrin.h>
#endif

const float TruePeakMeter::coefficients[numPhases][numTaps] = {
    { 0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f,
      -0.0594482421875f, 0.1373291015625f, 0.9721679687500f, -0.1022949218750f,
      0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f,
      -0.1665039062500f, 0.4650878906250f, 0.7797851562500f, -0.2003173828125f,
      0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f,
      -0.2003173828125f, 0.7797851562500f, 0.4650878906250f, -0.1665039062500f,
      0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f,
      -0.1022949218750f, 0.9721679687500f, 0.1373291015625f, -0.0594482421875f,
      0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f }
};

TruePeakMeter::TruePeakMeter()
{
    for (auto& level : levels)
        level.store (0.0f, std::memory_order_relaxed);
}

void TruePeakMeter::prepare (const ChainFormat& format)
{
    jassert (format.numChannels >= 0 && format.numChannels <= ChainFormat::maxChannels);
    numChannels = std::clamp (format.numChannels, 0, ChainFormat::maxChannels);

    // Each row holds numTaps history samples plus the largest block; a negative maxBlockSamples
    // counts as 0.
    history.setSize (2 * numChannels, std::max (0, format.maxBlockSamples) + numTaps);
    reset();

    const auto newNumLevels = 2 * numChannels;

    // The levels array is rewritten only when the channel count changes, and new slots start at
    // silenceLevel so readers never see values left from another layout.
    if (numLevels.load (std::memory_order_relaxed) != newNumLevels)
    {
        beginWrite();

        for (int i = 0; i < newNumLevels; ++i)
            levels[static_cast<std::size_t> (i)].store (silenceLevel, std::memory_order_relaxed);

        numLevels.store (newNumLevels, std::memory_order_relaxed);
        endWrite();
    }
}

void TruePeakMeter::reset()
{
    history.clear();
    // With both lengths at 0, the next memmove copies a row's cleared start onto itself, so
    // filtering starts from silence.
    lastLength = { 0, 0 };
}

float TruePeakMeter::blockPeak (const float* block, int numSamples)
{
    // Each output sums its taps from k = 0 up; four neighbouring outputs are computed side by
    // side. A NaN never raises the peak: max keeps the running peak when a value is unordered.
    float peak = 1.0e-10f;
    int t = 0;

#if VARNELLE_X86_SIMD
    const auto signMask = _mm_set1_ps (-0.0f);
    auto peaks = _mm_set1_ps (peak);

    // Lane j holds output t+j; the load at block + t - k reaches up to numTaps-1 samples back,
    // into the history measure places before the block.
    for (; t + 4 <= numSamples; t += 4)
    {
        for (int p = 0; p < numPhases; ++p)
        {
            auto sum = _mm_setzero_ps();

            for (int k = 0; k < numTaps; ++k)
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (coefficients[p][k]), _mm_loadu_ps (block + t - k)));

            peaks = _mm_max_ps (_mm_andnot_ps (signMask, sum), peaks);
        }
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);
    // The four lanes fold into one scalar peak, which the scalar loop then continues from.
    peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif

    // Handles whatever the vector loop left: fewer than four samples, or every sample without
    // SIMD.
    for (; t < numSamples; ++t)
    {
        for (int p = 0; p < numPhases; ++p)
        {
            float y = 0.0f;

            for (int k = 0; k < numTaps; ++k)
                y += coefficients[p][k] * block[t - k];

            if (std::abs (y) > peak)
                peak = std::abs (y);
        }
    }

    return peak;
}

void TruePeakMeter::measureInput (const float* const* channels, int numChannelsToMeasure, int numSamples)
{
    measure (channels, numChannelsToMeasure, numSamples, 0);
}

void TruePeakMeter::measureOutput (const float* const* channels, int numChannelsToMeasure, int numSamples)
{
    measure (channels, numChannelsToMeasure, numSamples, 1);
}

void TruePeakMeter::measure (const float* const* channels, int numChannelsToMeasure, int numSamples, int side)
{
    // A block longer than the prepared capacity is measured only up to that capacity; the rest is
    // ignored.
    numSamples = std::clamp (numSamples, 0, history.getNumSamples() - numTaps);
    const auto channelsToMeasure = std::min (numChannels, numChannelsToMeasure);
    auto& previousLength = lastLength[static_cast<std::size_t> (side)];

    std::array<float, ChainFormat::maxChannels> peaks{};

    for (int c = 0; c < channelsToMeasure; ++c)
    {
        const auto row = c + side * numChannels;
        auto* data = history.getWritePointer (row);

        // The previous block's last 12 samples become the filter's history.
        std::memmove (data, data + previousLength, sizeof (float) * numTaps);
        // memmove is needed because source and destination overlap when the previous block was
        // shorter than numTaps.
        std::copy (channels[c], channels[c] + numSamples, data + numTaps);

        peaks[static_cast<std::size_t> (c)] = blockPeak (data + numTaps, numSamples);
    }

    // All channels of a side share one length, which is set only after every channel has shifted
    // its history.
    previousLength = numSamples;
    // Peaks are computed before beginWrite, so the counter stays odd only for the stores.
    beginWrite();

    for (int c = 0; c < channelsToMeasure; ++c)
        levels[static_cast<std::size_t> (c + side * numChannels)].store (20.0f * std::log10 (peaks[static_cast<std::size_t> (c)]),
                                                                         std::memory_order_relaxed);

    endWrite();
}

std::vector<float> TruePeakMeter::getLevels() const
{
    std::vector<float> copy;
    copy.reserve (maxLevels);

    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        // An odd counter means a write is under way, so this pass is skipped.
        if ((before & 1u) == 0)
        {
            const auto count = std::clamp (numLevels.load (std::memory_order_relaxed), 0, maxLevels);
            copy.resize (static_cast<std::size_t> (count));

            for (int i = 0; i < count; ++i)
                copy[static_cast<std::size_t> (i)] = levels[static_cast<std::size_t> (i)].load (std::memory_order_relaxed);

            // This fence orders the level loads before the second counter read; if the counter
            // changed, the copy may mix two writes and is retried.
            std::atomic_thread_fence (std::memory_order_acquire);

            if (sequence.load (std::memory_order_relaxed) == before)
                return copy;
        }

        std::this_thread::yield();
    }
}

void TruePeakMeter::beginWrite() noexcept
{
    // The counter is incremented by a separate load and store, not one atomic step, so writes must
    // come from one thread at a time. The fence keeps the level stores that follow from becoming
    // visible before the odd value.
    sequence.store (sequence.load (std::memory_order_relaxed) + 1u, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
}

void TruePeakMeter::endWrite() noexcept
{
    // The release store makes the counter even again, publishing every level stored since
    // beginWrite.
    sequence.store (sequence.load (std::memory_order_relaxed) + 1u, std::memory_order_release);
}
