#pragma once

#include "processor/chain/ChainFormat.h"

#include <vector>

/** A gain for every channel alike that moves to each new target over a fixed number of samples
    in equal steps of decibels, starting from where it stands, so a move that arrives during another continues
    from its present value. The gain can be held back by a whole number of samples, so that a
    move meets a signal that went through the same delay. Everything runs sample by sample: the
    result does not depend on how the stream is cut into calls.

    Steps of decibels rather than of amplitude: two ramps moving opposite ways (the input gain
    and the output gain, linked) then multiply to a constant all along, so the level holds.
    Gains are positive.
*/
class GainRamp
{
public:
    /** How many samples a move takes, from the next prepare() on. */
    void setMoveLength (int moveSamples);

    /** How far the gain is held back, from the next prepare() on. */
    void setDelay (int delaySamples);

    /** Makes all storage, then settles at the target. */
    void prepare (const ChainFormat& format);

    /** Settles at the target at once, with nothing in flight. */
    void reset();

    /** Moves to gain, from the next sample processed on (before the delay). */
    void setTarget (float gain);

    /** Scales numSamples (at most the prepared block) samples of each channel in place. */
    void process (float* const* channels, int numChannels, int numSamples);

    float getTarget() const { return target; }

private:
    float nextValue();

    int rampLength = 1;
    int nextRampLength = 1;
    int remaining = 0;
    float value = 1.0f, target = 1.0f;
    double logStep = 0.0; // base-2 log of the ratio between neighbouring gains

    std::vector<float> delayed; // the last delay values, a ring
    int delay = 0;
    int nextDelay = 0;
    int position = 0;
    int unsettled = 0; // samples until the ring holds nothing but value

    std::vector<float> gains; // one block's gains
};
