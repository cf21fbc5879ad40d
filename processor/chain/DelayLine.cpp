/*
 * Delays every channel by the same whole number of samples, using one ring buffer per channel, all
 * held in one vector. prepare() sizes each line to the delay plus the largest block. push() writes
 * a block at the shared write position. read() then copies out the samples that line up with that
 * block, so it must come after the push of the same block.
 */
#include "processor/chain/DelayLine.h"

#include <algorithm>

void DelayLine::setDelay (int delaySamples)
{
    nextDelay = std::max (0, delaySamples);
}

void DelayLine::prepare (const ChainFormat& format)
{
    channels = std::clamp (format.numChannels, 0, ChainFormat::maxChannels);
    delay = nextDelay;
    // The line is at least one sample long, so the modulo in push() never divides by zero. Blocks
    // must stay within maxBlockSamples, or the delayed samples read() needs are overwritten.
    lineLength = delay + std::max (1, format.maxBlockSamples);
    lines.assign (static_cast<std::size_t> (channels * lineLength), 0.0f);
    writePosition = 0;
}

void DelayLine::reset()
{
    std::fill (lines.begin(), lines.end(), 0.0f);
    writePosition = 0;
}

void DelayLine::resetChannel (int channel)
{
    if (channel >= 0 && channel < channels)
        std::fill_n (lines.begin() + channel * lineLength, lineLength, 0.0f);
}

void DelayLine::push (const float* const* input, int numChannels, int numSamples)
{
    numChannels = std::min (numChannels, channels);
    const auto first = std::min (numSamples, lineLength - writePosition);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* line = lines.data() + c * lineLength;
        std::copy (input[c], input[c] + first, line + writePosition);
        std::copy (input[c] + first, input[c] + numSamples, line);
    }

    writePosition = (writePosition + numSamples) % lineLength;
}

void DelayLine::read (float* const* output, int numChannels, int numSamples) const
{
    numChannels = std::min (numChannels, channels);

    // The samples that line up with the block just pushed start delay samples before it.
    auto readPosition = writePosition - numSamples - delay;

    // Example: delay 3, block 4, line length 7. After the first push writePosition is 4, so
    // reading starts at 4 - 4 - 3 + 7 = 4. It returns three cleared samples, then the block's
    // first sample.
    while (readPosition < 0)
        readPosition += lineLength;

    const auto first = std::min (numSamples, lineLength - readPosition);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* line = lines.data() + c * lineLength;
        std::copy (line + readPosition, line + readPosition + first, output[c]);
        std::copy (line, line + (numSamples - first), output[c] + first);
    }
}
