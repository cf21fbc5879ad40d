/*
 * Mixes a delayed copy of the input with the wet signal through two linear ramps.
 * setWetProportion() only moves the ramp targets, and process() plays out whatever move is under
 * way. setDelay() and setMoveLength() take effect at prepare(), which sizes the line and the ramps
 * and then calls reset(), so a pending move jumps to its target.
 */
#include "processor/chain/DryWetMixer.h"

#include <algorithm>

void DryWetMixer::setDelay (int delaySamples)
{
    line.setDelay (delaySamples);
}

void DryWetMixer::setMoveLength (int moveSamples)
{
    moveLength = std::max (1, moveSamples);
}

void DryWetMixer::prepare (const ChainFormat& format)
{
    channels = std::clamp (format.numChannels, 0, ChainFormat::maxChannels);
    line.prepare ({ format.sampleRate, channels, format.maxBlockSamples });
    // reset (numSteps) sets the ramp length and ends any running ramp. Example: with moveLength 4,
    // a move from wet 0 to 1 steps through 0.25, 0.5, 0.75, then 1.
    dryVolume.reset (moveLength);
    wetVolume.reset (moveLength);
    reset();
}

void DryWetMixer::reset()
{
    line.reset();
    dryVolume.setCurrentAndTargetValue (dryVolume.getTargetValue());
    wetVolume.setCurrentAndTargetValue (wetVolume.getTargetValue());
}

// A new target set mid-move restarts the ramp from the current value over the full move length.
void DryWetMixer::setWetProportion (float wetProportion)
{
    const auto proportion = std::clamp (wetProportion, 0.0f, 1.0f);
    dryVolume.setTargetValue (1.0f - proportion);
    wetVolume.setTargetValue (proportion);
}

void DryWetMixer::push (const float* const* input, int numChannels, int numSamples)
{
    line.push (input, numChannels, numSamples);
}

void DryWetMixer::read (float* const* dry, int numChannels, int numSamples) const
{
    line.read (dry, numChannels, numSamples);
}

void DryWetMixer::resetChannel (int channel)
{
    line.resetChannel (channel);
}

void DryWetMixer::process (const float* const* dry, const float* const* wet, float* const* output, int numChannels,
                           int numSamples, float* wetVolumes)
{
    numChannels = std::min (numChannels, channels);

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

    // Each channel uses fresh copies of the stored ramps, so every channel sees the same gains at
    // the same sample.
    for (int c = 0; c < numChannels; ++c)
    {
        channelDry = dryVolume;
        channelWet = wetVolume;

        for (int i = 0; i < numSamples; ++i)
            output[c][i] = wet[c][i] * channelWet.getNextValue() + dry[c][i] * channelDry.getNextValue();
    }

    // One more copy advances through the block to fill wetVolumes and becomes the kept state. It
    // does so even when no channel is processed.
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
