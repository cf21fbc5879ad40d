#pragma once

#include "processor/chain/ChainFormat.h"
#include "processor/chain/DelayLine.h"

#include <vector>

/** Bypass that keeps time with the chain: the input is held back by the chain's latency, and
    switching cross-fades between the processed signal and that delayed input, so neither the
    switch nor the host's delay compensation makes a step. While bypassed the chain keeps
    running, so switching back is just as smooth.
*/
class Bypass
{
public:
    /** Long enough that the switch makes no click, short enough to feel immediate. */
    static constexpr double fadeSeconds = 0.01;

    /** The chain's latency, which the next prepare() makes room for. */
    void setDelay (int delaySamples);

    void prepare (const ChainFormat& format);

    /** Clears the delayed input and settles the fade at the state last set. */
    void reset();
    void resetChannel (int channel);

    /** Where the fade heads from the next processed sample on. */
    void setBypassed (bool shouldBeBypassed) { bypassed = shouldBeBypassed; }

    /** Stores the next numSamples input samples of each channel; call before processing them. */
    void push (const float* const* samples, int numChannels, int numSamples);

    /** Replaces the processed block by the mix of it and the input that lines up with it. */
    void process (float* const* processed, int numChannels, int numSamples);

private:
    DelayLine input;
    std::vector<float> delayed; // one block of the delayed input per channel
    int maxBlock = 0;
    int channels = 0;
    float fadeStep = 1.0f;
    float amount = 0.0f; // 0 processed, 1 bypassed
    bool bypassed = false;
};
