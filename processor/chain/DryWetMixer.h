#pragma once

#include "processor/chain/ChainFormat.h"
#include "processor/chain/DelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The dry/wet mix at the internal rate: holds the chain's input back by a whole number of
    samples, so that it lines up with the wet path, and mixes the two by a wet proportion whose
    moves are smoothed linearly.
*/
class DryWetMixer
{
public:
    /** The wet path's delay, which the next prepare() makes room for. */
    void setDelay (int delaySamples);

    /** How many samples a move of the wet proportion takes, from the next prepare() on. */
    void setMoveLength (int moveSamples);

    void prepare (const ChainFormat& format);

    /** Clears the delay line and jumps the mix to the proportion last set. */
    void reset();
    void resetChannel (int channel);

    /** The wet proportion (clamped to [0, 1]) the mix moves to from the next sample on. */
    void setWetProportion (float wetProportion);

    /** Stores the next numSamples input samples of each channel. */
    void push (const float* const* input, int numChannels, int numSamples);

    /** Copies out the dry samples that line up with the numSamples just pushed. */
    void read (float* const* dry, int numChannels, int numSamples) const;

    /** output = wet x proportion + dry x (1 - proportion), each volume smoothed; the wet
        volume of every sample goes to wetVolumes.
    */
    void process (const float* const* dry, const float* const* wet, float* const* output, int numChannels,
                  int numSamples, float* wetVolumes);

private:
    DelayLine line;
    int channels = 0;
    int moveLength = 1;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryVolume, wetVolume;
};
