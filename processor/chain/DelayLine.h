#pragma once

#include "processor/chain/ChainFormat.h"

#include <vector>

/** A whole-sample delay per channel, all channels together, in a ring buffer: what goes in
    comes back out delaySamples later, however the stream is cut into blocks.
*/
class DelayLine
{
public:
    /** The delay the next prepare() makes room for. */
    void setDelay (int delaySamples);

    /** Makes all storage for the format's channels and blocks, then clears it. */
    void prepare (const ChainFormat& format);

    void reset();
    void resetChannel (int channel);

    /** Stores the next numSamples samples of each channel. */
    void push (const float* const* input, int numChannels, int numSamples);

    /** Copies out the delayed samples that line up with the numSamples just pushed. */
    void read (float* const* output, int numChannels, int numSamples) const;

private:
    std::vector<float> lines;
    int lineLength = 0;
    int writePosition = 0;
    int delay = 0;
    int nextDelay = 0;
    int channels = 0;
};
