#include "processor/AutoGainAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
    float blockPower (const float* samples, int numSamples)
    {
        float sum = 0.0f;

        for (int i = 0; i < numSamples; ++i)
            sum += samples[i] * samples[i];

        return sum;
    }

    // (1 - a) is formed in double from the float a; a x P stays a float product.
    float smooth (float stored, float blockPowerValue, float smoothing)
    {
        const double oneMinusA = 1.0 - static_cast<double> (smoothing);
        const float held = smoothing * stored;
        return static_cast<float> (oneMinusA * static_cast<double> (blockPowerValue) + static_cast<double> (held));
    }
}

void AutoGainAnalyser::prepare (int numChannels)
{
    const auto size = static_cast<std::size_t> (std::max (0, numChannels));
    inputPower.resize (size, 0.0f);
    outputPower.resize (size, 0.0f);
    appliedGains.resize (size, 0.0f);
}

void AutoGainAnalyser::measureInput (const juce::AudioBuffer<float>& buffer, int numChannels)
{
    const auto numSamples = buffer.getNumSamples();

    for (int c = 0; c < numChannels; ++c)
    {
        auto& power = inputPower[static_cast<std::size_t> (c)];
        power = smooth (power, blockPower (buffer.getReadPointer (c), numSamples), smoothing);
    }
}

void AutoGainAnalyser::applyAutoGain (juce::AudioBuffer<float>& buffer, int numChannels)
{
    const auto numSamples = buffer.getNumSamples();

    for (int c = 0; c < numChannels; ++c)
    {
        const auto index = static_cast<std::size_t> (c);
        outputPower[index] = smooth (outputPower[index], blockPower (buffer.getReadPointer (c), numSamples), smoothing);

        const auto previousGain = appliedGains[index];

        // Silence on both sides says nothing about the level: hold the last gain, which keeps
        // the output finite and avoids a jump when the signal comes back.
        auto gain = previousGain;

        if (inputPower[index] != 0.0f || outputPower[index] != 0.0f)
            gain = std::min (maxGain, std::sqrt (inputPower[index] / outputPower[index]));

        buffer.applyGainRamp (c, 0, numSamples, previousGain, gain);
        appliedGains[index] = gain;
    }
}
