#include "processor/AutoGainAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
    // (1 - a) is formed in double from the float a; a x P stays a float product.
    float smooth (float stored, float segmentPower, float smoothing)
    {
        const double oneMinusA = 1.0 - static_cast<double> (smoothing);
        const float held = smoothing * stored;
        return static_cast<float> (oneMinusA * static_cast<double> (segmentPower) + static_cast<double> (held));
    }

    // Sample by sample onto the running sum, so a segment's sum is the same however the
    // stream was cut.
    void addSquares (float& sum, const float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            sum += samples[i] * samples[i];
    }
}

void AutoGainAnalyser::prepare (int numChannels, double sampleRate)
{
    const auto size = static_cast<std::size_t> (std::clamp (numChannels, 0, maxChannels));
    inputPower.resize (size, 0.0f);
    outputPower.resize (size, 0.0f);
    appliedGains.resize (size, 0.0f);

    // About 0.67 ms: short enough that the gain moves smoothly, long enough to cost little.
    segmentLength = std::max (1, static_cast<int> (std::lround (sampleRate / 1500.0)));
    const auto periodSamples = smoothingPeriodSeconds * sampleRate;
    smoothing = static_cast<float> (std::pow (smoothingPerPeriod, segmentLength / periodSamples));

    segmentPosition = 0;
    inputSum.fill (0.0f);
    outputSum.fill (0.0f);

    for (std::size_t c = 0; c < size; ++c)
        startGains[c] = appliedGains[c];
}

void AutoGainAnalyser::reset()
{
    std::fill (inputPower.begin(), inputPower.end(), 0.0f);
    std::fill (outputPower.begin(), outputPower.end(), 0.0f);
    std::fill (appliedGains.begin(), appliedGains.end(), 0.0f);
    segmentPosition = 0;
    inputSum.fill (0.0f);
    outputSum.fill (0.0f);
    startGains.fill (0.0f);
}

void AutoGainAnalyser::process (const float* const* input, float* const* output, int numChannels, int numSamples, bool apply)
{
    numChannels = std::min (numChannels, static_cast<int> (inputPower.size()));

    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (numSamples - done, segmentLength - segmentPosition);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto index = static_cast<std::size_t> (c);
            addSquares (inputSum[index], input[c] + done, count);

            if (! apply)
                continue;

            auto* samples = output[c] + done;
            addSquares (outputSum[index], samples, count);

            // Each sample's gain comes from its place in the segment, not from a running sum.
            const auto from = startGains[index];
            const auto to = appliedGains[index];
            const auto step = (to - from) / static_cast<float> (segmentLength);

            for (int i = 0; i < count; ++i)
                samples[i] *= from + step * static_cast<float> (segmentPosition + i + 1);
        }

        segmentPosition += count;
        done += count;

        if (segmentPosition == segmentLength)
            endSegment (numChannels, apply);
    }
}

void AutoGainAnalyser::endSegment (int numChannels, bool apply)
{
    for (int c = 0; c < numChannels; ++c)
    {
        const auto index = static_cast<std::size_t> (c);
        inputPower[index] = smooth (inputPower[index], inputSum[index], smoothing);
        inputSum[index] = 0.0f;

        if (! apply)
            continue;

        outputPower[index] = smooth (outputPower[index], outputSum[index], smoothing);
        outputSum[index] = 0.0f;

        const auto previousGain = appliedGains[index];

        // Silence on both sides says nothing about the level: hold the last gain, which keeps
        // the output finite and avoids a jump when the signal comes back.
        auto gain = previousGain;

        if (inputPower[index] != 0.0f || outputPower[index] != 0.0f)
            gain = std::min (maxGain, std::sqrt (inputPower[index] / outputPower[index]));

        startGains[index] = previousGain;
        appliedGains[index] = gain;
    }

    segmentPosition = 0;
}
