/*
 * Delays the chain's input in a DelayLine and blends it with the wet signal through two linear
 * ramps, one per volume. push() and read() pass straight to the line. mix() sets both ramp targets
 * from the proportion on every call and reports the wet volume it used at each sample.
 */
#include "processor/chain/DryPath.h"

#include <algorithm>

void DryPath::prepare (int numChannels, int delaySamples, int maxBlockSamples, int rampSamples)
{
    channels = std::clamp (numChannels, 0, maxChannels);
    line.prepare (channels, delaySamples, maxBlockSamples);
    // Each ramp has at least one step. With 4 steps, a move from wet 0 to 1 gives 0.25, 0.5, 0.75,
    // then 1.
    dryVolume.reset (std::max (1, rampSamples));
    wetVolume.reset (std::max (1, rampSamples));
    reset();
}

void DryPath::reset()
{
    line.reset();
    dryVolume.setCurrentAndTargetValue (dryVolume.getTargetValue());
    wetVolume.setCurrentAndTargetValue (wetVolume.getTargetValue());
}

void DryPath::setWetProportion (float wetProportion)
{
    const auto proportion = std::clamp (wetProportion, 0.0f, 1.0f);
    dryVolume.setCurrentAndTargetValue (1.0f - proportion);
    wetVolume.setCurrentAndTargetValue (proportion);
}

void DryPath::push (const float* const* input, int numChannels, int numSamples)
{
    line.push (input, numChannels, numSamples);
}

void DryPath::read (float* const* dry, int numChannels, int numSamples) const
{
    line.read (dry, numChannels, numSamples);
}

void DryPath::resetChannel (int channel)
{
    line.resetChannel (channel);
}

void DryPath::mix (const float* const* dry, const float* const* wet, float* const* output,
                   int numChannels, int numSamples, float wetProportion, float* wetVolumes)
{
    numChannels = std::min (numChannels, channels);
    const auto proportion = std::clamp (wetProportion, 0.0f, 1.0f);
    dryVolume.setTargetValue (1.0f - proportion);
    wetVolume.setTargetValue (proportion);

    // The targets were set just above, so a new proportion starts its ramp in this same call. With
    // no ramp running, both gains stay constant over the block.
    if (! dryVolume.isSmoothing() && ! wetVolume.isSmoothing())
    {
        const auto dryGain = dryVolume.getCurrentValue();
        const auto wetGain = wetVolume.getCurrentValue();

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                output[c][i] = wet[c][i] * wetGain + dry[c][i] * dryGain;

        std::fill_n (wetVolumes, numSamples, wetGain);
        return;
    }

    // While a move is under way every channel follows the same per-sample volumes, stepped
    // one sample at a time so that they do not depend on how the stream is cut.
    auto channelDry = dryVolume;
    auto channelWet = wetVolume;

    // Each channel steps its own copies of the stored ramps, so all channels get identical
    // per-sample gains and the stored state stays untouched.
    for (int c = 0; c < numChannels; ++c)
    {
        channelDry = dryVolume;
        channelWet = wetVolume;

        for (int i = 0; i < numSamples; ++i)
            output[c][i] = wet[c][i] * channelWet.getNextValue() + dry[c][i] * channelDry.getNextValue();
    }

    // One last copy steps through the block to record the wet volumes and becomes the new state.
    // This runs even with no channels, so a move keeps time with the stream.
    channelDry = dryVolume;
    channelWet = wetVolume;

    for (int i = 0; i < numSamples; ++i)
    {
        channelDry.getNextValue();
        wetVolumes[i] = channelWet.getNextValue();
    }

    dryVolume = channelDry;
    wetVolume = channelWet;
}
