#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Automatic gain compensation: per channel, scales the chain's output so that its smoothed
    power follows the smoothed power of the chain's input, boosting by at most maxGain.
*/
class AutoGainAnalyser
{
public:
    /** Sizes the per-channel state; existing channels keep their values, new ones start at 0. */
    void prepare (int numChannels);

    /** Smooths each channel's input power with the block's power (sum of squares). */
    void measureInput (const juce::AudioBuffer<float>& buffer, int numChannels);

    /** Smooths each channel's output power, then ramps the channel from its previous gain to
        sqrt (inputPower / outputPower), capped at maxGain.
    */
    void applyAutoGain (juce::AudioBuffer<float>& buffer, int numChannels);

    float maxGain = 1.1f;
    float smoothing = 0.95f;
    std::vector<float> inputPower;
    std::vector<float> outputPower;
    std::vector<float> appliedGains;
};
