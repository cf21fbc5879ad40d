#pragma once

#include "processor/chain/ChainFormat.h"

#include <vector>

/** A first-in first-out queue of samples per channel, all channels moving together. The
    output side of the resampling chain goes through one, so that a host block always gets
    exactly as many samples as it gave, whatever the resamplers produced in that call.
*/
class SampleFifo
{
public:
    /** How many zeros the queue starts with, from the next reset() on: the most the output can
        fall behind, so that it never runs dry.
    */
    void setPrefill (int numZeros);

    /** Makes room for the prefill and for pushes and pops of up to maxBlockSamples each. */
    void prepare (const ChainFormat& format);

    /** Empties the queue, then fills it with the prefill's zeros. */
    void reset();

    /** Zeroes what is queued for one channel, keeping the count. */
    void resetChannel (int channel);

    void push (const float* const* input, int numChannels, int numSamples);

    /** Takes numSamples samples; if fewer are queued the rest are zeros. */
    void pop (float* const* output, int numChannels, int numSamples);

private:
    std::vector<float> storage;
    int capacity = 0;
    int prefill = 0;
    int channels = 0;
    int readPosition = 0;
    int numQueued = 0;
};
