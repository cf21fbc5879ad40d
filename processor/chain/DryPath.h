#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The dry side of the dry/wet mix at the internal rate: the chain's input delayed by a whole
    number of samples, so that it lines up with the wet path, then mixed with the wet signal by
    a wet proportion whose moves are smoothed linearly.
*/
class DryPath
{
public:
    static constexpr int maxChannels = 12;

    /** delaySamples: the wet path's delay; rampSamples: the length of a mix move. */
    void prepare (int numChannels, int delaySamples, int maxBlockSamples, int rampSamples);

    /** Clears the delay line and jumps the mix to its current target. */
    void reset();

    /** Stores the next numSamples input samples of each channel. */
    void push (const float* const* input, int numChannels, int numSamples);

    /** Mixes the dry samples that line up with the numSamples just pushed into the wet
        samples: wet x proportion + delayed dry x (1 - proportion), each volume smoothed.
    */
    void mix (float* const* wet, int numChannels, int numSamples, float wetProportion);

    int getDelay() const { return delay; }

private:
    std::vector<float> lines;
    int lineLength = 0;
    int writePosition = 0;
    int delay = 0;
    int channels = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryVolume, wetVolume;
};
