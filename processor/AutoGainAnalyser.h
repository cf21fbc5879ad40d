#pragma once

#include <array>
#include <vector>

/** Automatic gain compensation: per channel, scales the chain's output so that its smoothed
    power follows the smoothed power of the chain's input, boosting by at most maxGain.

    Powers are summed over segments of fixed duration counted from preparation, so the result
    does not depend on how the host cuts the stream into blocks. The gain is recomputed at every
    segment end and ramps linearly across the following segment.
*/
class AutoGainAnalyser
{
public:
    static constexpr int maxChannels = 12;

    /** The smoothing's time constant: a weight of 0.95 per 1024 samples at 96 kHz. */
    static constexpr double smoothingPerPeriod = 0.95;
    static constexpr double smoothingPeriodSeconds = 1024.0 / 96000.0;

    /** Sizes the per-channel state for a sample rate; channels that already existed keep their
        powers and gain, new ones start at 0.
    */
    void prepare (int numChannels, double sampleRate);

    /** Clears every channel's powers and gain. */
    void reset();

    /** One stretch of the chain: input holds the chain's input, output its result, which is
        scaled in place when apply is true. With apply false only the input side is followed:
        the output power and the gain stay as they were.
    */
    void process (const float* const* input, float* const* output, int numChannels, int numSamples, bool apply);

    int getSegmentLength() const { return segmentLength; }

    float maxGain = 1.1f;
    float smoothing = 0.95f;
    std::vector<float> inputPower;
    std::vector<float> outputPower;
    std::vector<float> appliedGains;

private:
    void endSegment (int numChannels, bool apply);

    int segmentLength = 64;
    int segmentPosition = 0;
    std::array<float, maxChannels> inputSum {};
    std::array<float, maxChannels> outputSum {};
    std::array<float, maxChannels> startGains {};
};
