#include "processor/chain/Bypass.h"

#include <algorithm>
#include <cmath>

void Bypass::prepare (int numChannels, int delaySamples, int maxBlockSamples, double sampleRate)
{
    channels = std::clamp (numChannels, 0, maxChannels);
    delay = std::max (0, delaySamples);
    lineLength = delay + std::max (1, maxBlockSamples);
    lines.assign (static_cast<std::size_t> (channels * lineLength), 0.0f);
    fadeStep = static_cast<float> (1.0 / std::max (1.0, std::round (fadeSeconds * sampleRate)));
    writePosition = 0;
}

void Bypass::reset (bool bypassed)
{
    std::fill (lines.begin(), lines.end(), 0.0f);
    writePosition = 0;
    amount = bypassed ? 1.0f : 0.0f;
}

void Bypass::resetChannel (int channel)
{
    if (channel >= 0 && channel < channels)
        std::fill_n (lines.begin() + channel * lineLength, lineLength, 0.0f);
}

void Bypass::push (const float* const* input, int numChannels, int numSamples)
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

void Bypass::process (float* const* processed, int numChannels, int numSamples, bool bypassed)
{
    numChannels = std::min (numChannels, channels);
    const auto target = bypassed ? 1.0f : 0.0f;

    auto readPosition = writePosition - numSamples - delay;

    while (readPosition < 0)
        readPosition += lineLength;

    const auto startAmount = amount;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* line = lines.data() + c * lineLength;
        auto* out = processed[c];
        auto a = startAmount;

        for (int i = 0, r = readPosition; i < numSamples; ++i, r = (r + 1 == lineLength ? 0 : r + 1))
        {
            a = target > a ? std::min (target, a + fadeStep) : std::max (target, a - fadeStep);

            // At either end the result is exactly one side: bypassed audio is the input itself.
            if (a == 0.0f)
                continue;

            out[i] = a == 1.0f ? line[r] : out[i] * (1.0f - a) + line[r] * a;
        }
    }

    for (int i = 0; i < numSamples; ++i)
        amount = target > amount ? std::min (target, amount + fadeStep) : std::max (target, amount - fadeStep);
}
