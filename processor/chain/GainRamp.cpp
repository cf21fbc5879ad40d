/*
 * Holds a gain that ramps to each new target in equal steps of its base-2 log, then passes it
 * through a delay ring so it meets equally delayed audio. setMoveLength() and setDelay() only
 * store pending values that prepare() applies, so they must be followed by prepare(). Each
 * sample's gain comes from nextValue(), which steps the ramp and then swaps the value through the
 * ring. process() either scales by one steady value or fills a per-sample gain buffer in chunks
 * and applies it to every channel.
 */
#include "processor/chain/GainRamp.h"

#include "processor/chain/PortableMath.h"

#include <algorithm>
#include <cassert>
#include <cmath>

void GainRamp::setMoveLength (int moveSamples)
{
    nextRampLength = std::max (1, moveSamples);
}

void GainRamp::setDelay (int delaySamples)
{
    nextDelay = std::max (0, delaySamples);
}

void GainRamp::prepare (const ChainFormat& format)
{
    rampLength = nextRampLength;
    delay = nextDelay;
    // Ring entries start at 1 but reset() refills them with the target at once.
    delayed.assign (static_cast<std::size_t> (delay), 1.0f);
    gains.assign (static_cast<std::size_t> (std::max (1, format.maxBlockSamples)), 1.0f);
    reset();
}

void GainRamp::reset()
{
    const auto gain = target;
    value = gain;
    logStep = 0.0;
    remaining = 0;
    position = 0;
    unsettled = 0;
    std::fill (delayed.begin(), delayed.end(), gain);
}

void GainRamp::setTarget (float gain)
{
    if (gain == target)
        return;

    // The log of the ratio needs both gains positive.
    assert (gain > 0.0f && value > 0.0f);
    target = gain;
    remaining = rampLength;
    // Example: value 1, target 2, rampLength 4 gives logStep 0.25, so the next samples are
    // 2·2^-0.75, 2·2^-0.5, 2·2^-0.25 and then exactly 2.
    logStep = portableMath::log2 (static_cast<double> (target) / static_cast<double> (value)) / rampLength;
}

float GainRamp::nextValue()
{
    if (remaining > 0)
    {
        // Counted back from the target, so the last step lands on it exactly.
        --remaining;
        value = static_cast<float> (static_cast<double> (target) * portableMath::exp2 (-logStep * remaining));
    }

    if (delay == 0)
        return value;

    const auto out = delayed[static_cast<std::size_t> (position)];
    delayed[static_cast<std::size_t> (position)] = value;
    position = position + 1 == delay ? 0 : position + 1;
    return out;
}

void GainRamp::process (float* const* channels, int numChannels, int numSamples)
{
    numChannels = std::min (numChannels, ChainFormat::maxChannels);

    // Steady only when no step is left and the ring has flushed every older gain.
    if (remaining == 0 && unsettled == 0)
    {
        // Steady: the ring's phase still moves with the stream, though every entry is the same.
        if (delay > 0)
            position = (position + numSamples) % delay;

        if (value != 1.0f)
            for (int c = 0; c < numChannels; ++c)
                std::transform (channels[c], channels[c] + numSamples, channels[c], [g = value] (float x)
                                { return x * g; });

        return;
    }

    const auto chunk = static_cast<int> (gains.size());

    for (int done = 0; done < numSamples; done += chunk)
    {
        const auto count = std::min (chunk, numSamples - done);

        for (int i = 0; i < count; ++i)
        {
            const auto moving = remaining > 0;
            gains[static_cast<std::size_t> (i)] = nextValue();
            // moving is read before nextValue() decrements remaining, so the final step also
            // restarts the count and the ring is flushed delay samples after it.
            unsettled = moving ? delay : std::max (0, unsettled - 1);
        }

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < count; ++i)
                channels[c][done + i] *= gains[static_cast<std::size_t> (i)];
    }
}
