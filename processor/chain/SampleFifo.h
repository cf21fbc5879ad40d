#pragma once

#include <array>
#include <vector>

/** A first-in first-out queue of samples per channel, all channels moving together. The
    output side of the resampling chain goes through one, so that a host block always gets
    exactly as many samples as it gave, whatever the resamplers produced in that call.
*/
class SampleFifo
{
public:
    static constexpr int maxChannels = 12;

    void prepare (int numChannels, int capacity);

    /** Empties the queue, then fills it with numZeros zeros. */
    void reset (int numZeros);

    /** Zeroes what is queued for one channel, keeping the count. */
    void resetChannel (int channel);

    void push (const float* const* input, int numChannels, int numSamples);

    /** Takes numSamples samples; if fewer are queued the rest are zeros. */
    void pop (float* const* output, int numChannels, int numSamples);

private:
    std::vector<float> storage;
    int capacity = 0;
    int channels = 0;
    int readPosition = 0;
    int numQueued = 0;
};
