#pragma once

#include "processor/chain/DelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The dry side of the dry/wet mix at the internal rate: the chain's input delayed by a whole
    number of samples, so that it lines up with the wet path, and the mix of the two by a wet
    proportion whose moves are smoothed linearly.
*/
class DryPath
{
public:
    static constexpr int maxChannels = 12;

    /** delaySamples: the wet path's delay; rampSamples: the length of a mix move. */
    void prepare (int numChannels, int delaySamples, int maxBlockSamples, int rampSamples);

    /** Clears the delay line and jumps the mix to its current target. */
    void reset();

    /** Jumps the mix to a wet proportion, with no move: for a start. */
    void setWetProportion (float wetProportion);

    /** Stores the next numSamples input samples of each channel. */
    void push (const float* const* input, int numChannels, int numSamples);

    /** Copies out the dry samples that line up with the numSamples just pushed. */
    void read (float* const* dry, int numChannels, int numSamples) const;

    /** output = wet x proportion + dry x (1 - proportion), each volume smoothed; the wet
        volume of every sample goes to wetVolumes.
    */
    void mix (const float* const* dry, const float* const* wet, float* const* output,
              int numChannels, int numSamples, float wetProportion, float* wetVolumes);

    void resetChannel (int channel);

private:
    DelayLine line;
    int channels = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryVolume, wetVolume;
};
