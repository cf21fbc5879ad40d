/*
 * Holds the input back through a delay line and cross-fades each processed channel toward or away
 * from that delayed input with a linear ramp whose step is set from the sample rate at prepare.
 * push() must hand over a span of input before process() reads the same span back, lined up with
 * the processed block.
 */
#include "processor/chain/Bypass.h"

#include <algorithm>
#include <array>
#include <cmath>

void Bypass::setDelay (int delaySamples)
{
    input.setDelay (delaySamples);
}

void Bypass::prepare (const ChainFormat& format)
{
    channels = std::clamp (format.numChannels, 0, ChainFormat::maxChannels);
    maxBlock = std::max (1, format.maxBlockSamples);
    input.prepare ({ format.sampleRate, channels, maxBlock });
    delayed.assign (static_cast<std::size_t> (channels * maxBlock), 0.0f);
    // The fade takes fadeSeconds rounded to whole samples, at least one: at 48 kHz that is 480
    // samples, so each step moves the amount by 1/480.
    fadeStep = static_cast<float> (1.0 / std::max (1.0, std::round (fadeSeconds * format.sampleRate)));
    reset();
}

void Bypass::reset()
{
    input.reset();
    amount = bypassed ? 1.0f : 0.0f;
}

void Bypass::resetChannel (int channel)
{
    input.resetChannel (channel);
}

void Bypass::push (const float* const* samples, int numChannels, int numSamples)
{
    input.push (samples, numChannels, numSamples);
}

void Bypass::process (float* const* processed, int numChannels, int numSamples)
{
    numChannels = std::min (numChannels, channels);
    const auto target = bypassed ? 1.0f : 0.0f;

    std::array<float*, ChainFormat::maxChannels> lined{};

    for (int c = 0; c < numChannels; ++c)
        lined[static_cast<std::size_t> (c)] = delayed.data() + c * maxBlock;

    input.read (lined.data(), numChannels, numSamples);
    // Every channel ramps from the same starting amount, so all channels fade alike; the stored
    // amount is then advanced once, afterwards, by the same number of steps.
    const auto startAmount = amount;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* in = lined[static_cast<std::size_t> (c)];
        auto* out = processed[c];
        auto a = startAmount;

        for (int i = 0; i < numSamples; ++i)
        {
            a = target > a ? std::min (target, a + fadeStep) : std::max (target, a - fadeStep);

            // At either end the result is exactly one side: bypassed audio is the input itself.
            if (a == 0.0f)
                continue;

            out[i] = a == 1.0f ? in[i] : out[i] * (1.0f - a) + in[i] * a;
        }
    }

    for (int i = 0; i < numSamples; ++i)
        amount = target > amount ? std::min (target, amount + fadeStep) : std::max (target, amount - fadeStep);
}
