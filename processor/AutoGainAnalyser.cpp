#include "processor/AutoGainAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
float smooth (float stored, float segmentValue, float smoothing)
{
    return (1.0f - smoothing) * segmentValue + smoothing * stored;
}

// The output power at a given wet proportion m: (1 - m)^2 D + m^2 W + 2 m (1 - m) X.
float mixedPower (const auto& p, float m)
{
    return (1.0f - m) * (1.0f - m) * p.dry + m * m * p.wet + 2.0f * m * (1.0f - m) * p.cross;
}
}

void AutoGainAnalyser::prepare (int numChannels, double sampleRate)
{
    const auto size = static_cast<std::size_t> (std::clamp (numChannels, 0, maxChannels));
    const auto previousSize = appliedGains.size();
    slow.resize (size);
    fast.resize (size);
    inputLevels.resize (size);
    appliedGains.resize (size, 1.0f);

    // About 0.67 ms: short enough that the gain moves smoothly, long enough to cost little.
    segmentLength = std::max (1, static_cast<int> (std::lround (sampleRate / 1500.0)));
    const auto segmentSeconds = segmentLength / sampleRate;
    slowSmoothing = static_cast<float> (std::pow (smoothingPerPeriod, segmentSeconds / smoothingPeriodSeconds));
    fastSmoothing = static_cast<float> (std::exp (-segmentSeconds / fastTimeConstantSeconds));
    switchStep = static_cast<float> (1.0 / std::max (1.0, switchSeconds * sampleRate));

    segmentPosition = 0;
    forgettingSamples = 0;
    sums.fill ({});
    heldBack.assign (size * static_cast<std::size_t> (segmentLength), 0.0f);

    for (auto c = previousSize; c < size; ++c)
        resetChannel (static_cast<int> (c));

    for (std::size_t c = 0; c < size; ++c)
        startGains[c] = appliedGains[c];
}

void AutoGainAnalyser::toneMoved (float distance, int rampSamples)
{
    if (! (distance > 0.0f))
        return;

    // The slow follower's steady weight is 1, a segment's 1 - slowSmoothing. The segment in
    // progress ends within the ramp, and so does every one the ramp touches.
    const auto floor = 0.5f * (1.0f - slowSmoothing);
    const auto kept = std::max (floor, std::exp2 (-distance / toneMoveHalfWeight));
    const auto segments = 1 + (segmentPosition + std::max (0, rampSamples)) / segmentLength;
    forgetting = std::pow (kept, 1.0f / static_cast<float> (segments));
    forgettingSamples = segments * segmentLength - segmentPosition;
}

void AutoGainAnalyser::setEnabled (bool enabled)
{
    engagement = enabled ? 1.0f : 0.0f;
}

void AutoGainAnalyser::reset()
{
    for (int c = 0; c < static_cast<int> (appliedGains.size()); ++c)
        resetChannel (c);

    segmentPosition = 0;
    forgettingSamples = 0;
    std::fill (heldBack.begin(), heldBack.end(), 0.0f);
}

void AutoGainAnalyser::resetChannel (int channel)
{
    const auto c = static_cast<std::size_t> (channel);
    slow[c] = {};
    fast[c] = {};
    inputLevels[c] = 0.0f;
    appliedGains[c] = 1.0f;
    startGains[c] = 1.0f;
    sums[c] = {};

    if (! heldBack.empty())
        std::fill_n (heldBackChannel (channel), segmentLength, 0.0f);
}

void AutoGainAnalyser::process (const float* const* dry, const float* const* wet, float* const* output,
                                int numChannels, int numSamples, const float* wetProportions, bool enabled)
{
    numChannels = std::min (numChannels, static_cast<int> (appliedGains.size()));
    const auto target = enabled ? 1.0f : 0.0f;

    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (numSamples - done, segmentLength - segmentPosition);
        const auto startEngagement = engagement;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto index = static_cast<std::size_t> (c);
            auto& sum = sums[index];
            const auto* d = dry[c] + done;
            const auto* w = wet[c] + done;

            // Sample by sample onto the running sums, so a segment's sums are the same however
            // the stream was cut.
            for (int i = 0; i < count; ++i)
            {
                sum.dry += d[i] * d[i];
                sum.wet += w[i] * w[i];
                sum.cross += d[i] * w[i];
            }

            // The segment held back gets the gain its own samples called for, reached by a ramp
            // from the one before; each sample's gain comes from its place in the segment and
            // the switch's fade.
            const auto from = startGains[index];
            const auto step = (appliedGains[index] - from) / static_cast<float> (segmentLength);
            auto* samples = output[c] + done;
            auto* held = heldBackChannel (c) + segmentPosition;
            auto e = startEngagement;

            for (int i = 0; i < count; ++i)
            {
                e = target > e ? std::min (target, e + switchStep) : std::max (target, e - switchStep);
                const auto gain = from + step * static_cast<float> (segmentPosition + i + 1);
                const auto mixed = samples[i];
                samples[i] = held[i] * (1.0f + e * (gain - 1.0f));
                held[i] = mixed;
            }
        }

        for (int i = 0; i < count; ++i)
            engagement = target > engagement ? std::min (target, engagement + switchStep)
                                             : std::max (target, engagement - switchStep);

        segmentPosition += count;
        done += count;

        if (segmentPosition == segmentLength)
            endSegment (numChannels, wetProportions[done - 1]);
    }
}

void AutoGainAnalyser::endSegment (int numChannels, float wetProportion)
{
    const auto m = std::clamp (wetProportion, 0.0f, 1.0f);
    const auto kept = forgettingSamples > 0 ? forgetting : 1.0f;
    forgettingSamples = std::max (0, forgettingSamples - segmentLength);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto index = static_cast<std::size_t> (c);
        const auto sum = sums[index];
        sums[index] = {};
        startGains[index] = appliedGains[index];

        auto& s = slow[index];
        auto& f = fast[index];

        // Only what is heard teaches; the gain still follows the mix through a rest.
        if (sum.dry >= silenceFloor * static_cast<float> (segmentLength))
        {
            // A tone move makes room for what this segment teaches; a rest forgets nothing.
            if (kept < 1.0f)
            {
                s = { s.dry * kept, s.wet * kept, s.cross * kept };
                f = { f.dry * kept, f.wet * kept, f.cross * kept };
            }

            auto& level = inputLevels[index];
            const auto loud = sum.dry >= 0.25f * level;
            level = smooth (level, sum.dry, slowSmoothing);
            s = { smooth (s.dry, sum.dry, slowSmoothing), smooth (s.wet, sum.wet, slowSmoothing), smooth (s.cross, sum.cross, slowSmoothing) };

            if (loud)
                f = { smooth (f.dry, sum.dry, fastSmoothing), smooth (f.wet, sum.wet, fastSmoothing), smooth (f.cross, sum.cross, fastSmoothing) };
        }

        if (! (s.dry > 0.0f))
            continue;

        const auto slowOutput = mixedPower (s, m);
        const auto fastOutput = mixedPower (f, m);
        auto gain = maxGain;

        if (slowOutput > 0.0f)
            gain = std::min (gain, std::sqrt (s.dry / slowOutput));

        if (fastOutput > 0.0f)
            gain = std::min (gain, std::sqrt (f.dry / fastOutput));

        // Nothing non-finite may stay: start this channel afresh instead.
        if (! std::isfinite (gain) || ! std::isfinite (s.wet) || ! std::isfinite (f.wet) || ! std::isfinite (inputLevels[index]))
        {
            resetChannel (c);
            continue;
        }

        appliedGains[index] = gain;
    }

    segmentPosition = 0;
}
