#pragma once

#include "processor/chain/ChainFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** True-peak meter after ITU-R BS.1770-4 Annex 2: 4x oversampling with the standard's 48-tap
    interpolation filter, per channel on an input side and an output side.

    Levels are written by the audio thread and read by the message thread without locks: they
    live in a fixed array of atomics guarded by a sequence counter. The writer never waits; a
    reader that overlaps a write retries, so every copy it returns is whole.
*/
class TruePeakMeter
{
public:
    static constexpr int maxLevels = 2 * ChainFormat::maxChannels;
    static constexpr int numPhases = 4;
    static constexpr int numTaps = 12;
    static constexpr float silenceLevel = -60.0f;

    /** The interpolation filter, phase by phase; tap k weighs the sample k steps back. */
    static const float coefficients[numPhases][numTaps];

    TruePeakMeter();

    /** Sizes the history for the format's channels per side and blocks and clears it; resets
        every level to -60 dB when the channel count changes.
    */
    void prepare (const ChainFormat& format);

    /** Clears the filter's history; the levels stay until the next blocks are measured. */
    void reset();

    /** Measures the block's true peak of each channel on the input side or the output side.
        The block may be of any length up to the prepared one; the filter runs on across blocks
        of different lengths. Channels not handed over keep their levels.
    */
    void measureInput (const float* const* channels, int numChannels, int numSamples);
    void measureOutput (const float* const* channels, int numChannels, int numSamples);

    /** A whole copy of the 2 x numChannels levels in dB, input side first. Any thread. */
    std::vector<float> getLevels() const;

private:
    /** The largest magnitude of the four phases' outputs over a block; block[-12..-1] holds
        the samples before it.
    */
    static float blockPeak (const float* block, int numSamples);

    void measure (const float* const* channels, int numChannelsToMeasure, int numSamples, int side);
    void beginWrite() noexcept;
    void endWrite() noexcept;

    juce::AudioBuffer<float> history; // per side and channel: the last numTaps samples, then a block
    int numChannels = 1;
    std::array<int, 2> lastLength{};
    std::array<std::atomic<float>, maxLevels> levels;
    std::atomic<int> numLevels{ 2 };
    std::atomic<std::uint32_t> sequence{ 0 };
};
