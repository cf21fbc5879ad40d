/*
 * Keeps each channel's samples in its own line of capacity floats, used as a ring: the read
 * position and the queued count locate the data, and the write position is derived from them on
 * every push. prepare() sizes the storage and calls reset(), which queues the prefill's zeros;
 * push() and pop() then move every channel by the same count.
 */
#include "processor/chain/SampleFifo.h"

#include <algorithm>

void SampleFifo::setPrefill (int numZeros)
{
    prefill = std::max (0, numZeros);
}

void SampleFifo::prepare (const ChainFormat& format)
{
    channels = std::clamp (format.numChannels, 0, ChainFormat::maxChannels);
    // Room for the prefill plus two full blocks and one spare sample; for example, a prefill of 64
    // and blocks of up to 512 give 64 + 1024 + 1 = 1089 samples per channel.
    capacity = prefill + 2 * std::max (0, format.maxBlockSamples) + 1;
    storage.assign (static_cast<std::size_t> (channels * capacity), 0.0f);
    reset();
}

void SampleFifo::reset()
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    readPosition = 0;
    // The storage was just zeroed, so counting the prefill as queued makes its zeros the first
    // samples popped.
    numQueued = std::min (prefill, capacity);
}

void SampleFifo::resetChannel (int channel)
{
    if (channel >= 0 && channel < channels)
        std::fill_n (storage.begin() + channel * capacity, capacity, 0.0f);
}

void SampleFifo::push (const float* const* input, int numChannels, int numSamples)
{
    numChannels = std::min (numChannels, channels);
    // Samples beyond the free room are not stored, so a full queue is never overwritten.
    numSamples = std::min (numSamples, capacity - numQueued);
    auto writePosition = (readPosition + numQueued) % capacity;
    // The samples up to the line's end go at the write position and the rest wrap to its start;
    // with capacity 10 and write position 9, a push of 3 puts 1 sample at 9 and 2 at 0 and 1.
    const auto first = std::min (numSamples, capacity - writePosition);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* line = storage.data() + c * capacity;
        std::copy (input[c], input[c] + first, line + writePosition);
        std::copy (input[c] + first, input[c] + numSamples, line);
    }

    numQueued += numSamples;
}

void SampleFifo::pop (float* const* output, int numChannels, int numSamples)
{
    numChannels = std::min (numChannels, channels);
    const auto available = std::min (numSamples, numQueued);
    const auto first = std::min (available, capacity - readPosition);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* line = storage.data() + c * capacity;
        std::copy (line + readPosition, line + readPosition + first, output[c]);
        std::copy (line, line + (available - first), output[c] + first);
        // Any shortfall is padded with zeros, so every output channel gets exactly numSamples
        // samples.
        std::fill (output[c] + available, output[c] + numSamples, 0.0f);
    }

    readPosition = (readPosition + available) % capacity;
    numQueued -= available;
}
