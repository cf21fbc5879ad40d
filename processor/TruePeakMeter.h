#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** True-peak meter after ITU-R BS.1770-4 Annex 2: 4x oversampling with the standard's 48-tap
    interpolation filter, per channel on an input side (0) and an output side (1).

    Levels are written by the audio thread and read by the message thread without locks: they
    live in a fixed array of atomics guarded by a sequence counter. The writer never waits; a
    reader that overlaps a write retries, so every copy it returns is whole.
*/
class TruePeakMeter
{
public:
    static constexpr int maxChannels = 12;
    static constexpr int maxLevels = 2 * maxChannels;
    static constexpr int numPhases = 4;
    static constexpr int numTaps = 12;
    static constexpr float silenceLevel = -60.0f;

    /** The interpolation filter, phase by phase; tap k weighs the sample k steps back. */
    static const float coefficients[numPhases][numTaps];

    TruePeakMeter();

    /** Sizes the history for numChannels (at most maxChannels) per side and blocks of
        blockSize samples and clears it; resets every level to -60 dB when the channel count
        changes.
    */
    void prepare (int numChannels, int blockSize);

    /** Measures the block's true peak of each channel on one side (0 input, 1 output). The
        block may be of any length up to the prepared block size; the filter runs on across
        blocks of different lengths. Channels the buffer lacks keep their levels.
    */
    void measure (const juce::AudioBuffer<float>& buffer, int side);

    /** A whole copy of the 2 x numChannels levels in dB, input side first. Any thread. */
    std::vector<float> getLevels() const;

    juce::AudioBuffer<float> history;
    int numChannels = 1;

private:
    /** The largest magnitude of the four phases' outputs over a block; block[-12..-1] holds
        the samples before it.
    */
    static float blockPeak (const float* block, int numSamples);

    void beginWrite() noexcept;
    void endWrite() noexcept;

    std::array<int, 2> lastLength{};
    std::array<std::atomic<float>, maxLevels> levels;
    std::atomic<int> numLevels{ 2 };
    std::atomic<std::uint32_t> sequence{ 0 };
};
