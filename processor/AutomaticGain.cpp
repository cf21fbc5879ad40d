#include "processor/AutomaticGain.h"

#include "processor/chain/PortableMath.h"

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

void AutomaticGain::prepare (const ChainFormat& format)
{
    const auto sampleRate = format.sampleRate;
    const auto size = static_cast<std::size_t> (std::clamp (format.numChannels, 0, maxChannels));
    slow.resize (size);
    fast.resize (size);
    inputLevels.resize (size);
    appliedGains.resize (size, 1.0f);

    segmentLength = std::max (1, static_cast<int> (std::lround (sampleRate / segmentsPerSecond)));
    const auto segmentSeconds = segmentLength / sampleRate;
    slowSmoothing = static_cast<float> (std::pow (smoothingPerPeriod, segmentSeconds / smoothingPeriodSeconds));
    fastSmoothing = static_cast<float> (std::exp (-segmentSeconds / fastTimeConstantSeconds));
    switchStep = static_cast<float> (1.0 / std::max (1.0, switchSeconds * sampleRate));

    heldBack.assign (size * static_cast<std::size_t> (segmentLength), 0.0f);
    reset();
}

void AutomaticGain::ignoreStretch (long long from, long long to)
{
    if (! (to > from))
        return;

    // Close neighbours merge; so does anything beyond the last slot, which can only ever ignore
    // a little more than it must.
    if (numIgnored > 0 && (from <= ignored[static_cast<std::size_t> (numIgnored - 1)].to + segmentLength || numIgnored == maxStretches))
    {
        auto& last = ignored[static_cast<std::size_t> (numIgnored - 1)];
        last.from = std::min (last.from, from);
        last.to = std::max (last.to, to);
        return;
    }

    ignored[static_cast<std::size_t> (numIgnored++)] = { from, to };
}

void AutomaticGain::inputLevelMoved (float powerRatio, long long from, long long to)
{
    if (! (powerRatio > 0.0f) || ! std::isfinite (powerRatio) || powerRatio == 1.0f)
        return;

    to = std::max (to, from + 1);

    // Beyond the last slot, a move joins the one before it.
    if (numLevelMoves == maxLevelMoves)
    {
        auto& last = levelMoves[static_cast<std::size_t> (numLevelMoves - 1)];
        last.to = std::max (last.to, to);
        last.powerRatio *= powerRatio;
        return;
    }

    levelMoves[static_cast<std::size_t> (numLevelMoves++)] = { from, to, powerRatio };
}

void AutomaticGain::carryLevelMoves (int numChannels)
{
    const auto end = segmentStart + segmentLength;
    int done = 0;

    for (int k = 0; k < numLevelMoves; ++k)
    {
        const auto& move = levelMoves[static_cast<std::size_t> (k)];
        const auto overlap = std::min (end, move.to) - std::max (segmentStart, move.from);

        if (move.to <= end && done == k)
            ++done;

        if (overlap <= 0)
            continue;

        // This segment's share of the move.
        const auto ratio = static_cast<float> (portableMath::pow (move.powerRatio, static_cast<float> (overlap) / static_cast<float> (move.to - move.from)));

        for (int c = 0; c < numChannels; ++c)
        {
            const auto index = static_cast<std::size_t> (c);
            auto& s = slow[index];
            auto& f = fast[index];

            if (! (slowMeasured[index] > 0.0f) || ! (s.dry > 0.0f))
                continue;

            const auto level = s.dry / slowMeasured[index] / static_cast<float> (segmentLength);
            s = carried (s, level, ratio);
            f = carried (f, level, ratio);
            inputLevels[index] *= ratio;
        }
    }

    // The moves at the front that are over.
    if (done > 0)
    {
        std::copy (levelMoves.begin() + done, levelMoves.begin() + numLevelMoves, levelMoves.begin());
        numLevelMoves -= done;
    }
}

bool AutomaticGain::segmentIgnored()
{
    const auto end = segmentStart + segmentLength;
    int passed = 0;

    while (passed < numIgnored && ignored[static_cast<std::size_t> (passed)].to <= segmentStart)
        ++passed;

    if (passed > 0)
    {
        std::copy (ignored.begin() + passed, ignored.begin() + numIgnored, ignored.begin());
        numIgnored -= passed;
    }

    for (int i = 0; i < numIgnored; ++i)
        if (ignored[static_cast<std::size_t> (i)].from < end)
            return true;

    return false;
}

AutomaticGain::Powers AutomaticGain::carried (const Powers& p, float level, float powerRatio) const
{
    float wetBefore = 0.0f, crossBefore = 0.0f, wetAfter = 0.0f, crossAfter = 0.0f;
    auto wetRatio = powerRatio, crossRatio = powerRatio;

    if (response.at (level, wetBefore, crossBefore) && response.at (level * powerRatio, wetAfter, crossAfter))
    {
        wetRatio *= wetAfter / wetBefore;
        crossRatio *= crossBefore > 0.0f && crossAfter > 0.0f ? crossAfter / crossBefore : std::sqrt (wetAfter / wetBefore);
    }

    return { p.dry * powerRatio, p.wet * wetRatio, p.cross * crossRatio };
}

void AutomaticGain::carryToOnset (std::size_t channel, float segmentPower)
{
    // What the followers learned from a quieter stretch (the fading end of a note) would duck
    // the new note until they learn it anew: carry it to the onset's level instead, as for a
    // move of the input gain.
    const auto perSample = 1.0f / static_cast<float> (segmentLength);
    auto& s = slow[channel];
    auto& f = fast[channel];
    const auto slowLevel = s.dry / slowMeasured[channel];
    const auto fastLevel = f.dry / fastMeasured[channel];

    if (slowLevel > 0.0f && segmentPower > slowLevel)
    {
        const auto ratio = segmentPower / slowLevel;
        s = carried (s, slowLevel * perSample, ratio);
    }

    f = carried (f, fastLevel * perSample, segmentPower / fastLevel);
}

void AutomaticGain::startFromResponse (std::size_t channel, float segmentPower)
{
    float wetToDry = 0.0f, crossToDry = 0.0f;

    if (! response.at (segmentPower / static_cast<float> (segmentLength), wetToDry, crossToDry))
        return;

    slow[channel] = fast[channel] = { segmentPower, segmentPower * wetToDry, segmentPower * crossToDry };
    slowMeasured[channel] = fastMeasured[channel] = 1.0f;

    // The next few segments carry it to the note's level, as after a rest.
    segmentsSinceRest[channel] = 0;
}

void AutomaticGain::toneMoved (float distance, int rampSamples)
{
    if (! (distance > 0.0f))
        return;

    // The slow follower's steady weight is 1, a segment's 1 - slowSmoothing. The segment in
    // progress ends within the ramp, and so does every one the ramp touches.
    const auto floor = 0.5f * (1.0f - slowSmoothing);
    const auto kept = std::max (floor, static_cast<float> (portableMath::exp2 (-distance / toneMoveHalfWeight)));
    const auto segments = 1 + (segmentPosition + std::max (0, rampSamples)) / segmentLength;
    forgetting = static_cast<float> (portableMath::pow (kept, 1.0f / static_cast<float> (segments)));
    forgettingSamples = segments * segmentLength - segmentPosition;
}

void AutomaticGain::setEnabled (bool enabled)
{
    engagement = enabled ? 1.0f : 0.0f;
}

void AutomaticGain::reset()
{
    for (int c = 0; c < static_cast<int> (appliedGains.size()); ++c)
        resetChannel (c);

    segmentPosition = 0;
    segmentStart = 0;
    numIgnored = 0;
    numLevelMoves = 0;
    forgettingSamples = 0;
    sums.fill ({});
    std::fill (heldBack.begin(), heldBack.end(), 0.0f);
}

void AutomaticGain::resetChannel (int channel)
{
    const auto c = static_cast<std::size_t> (channel);
    slow[c] = {};
    fast[c] = {};
    inputLevels[c] = 0.0f;
    appliedGains[c] = 1.0f;
    startGains[c] = 1.0f;
    sums[c] = {};
    slowMeasured[c] = fastMeasured[c] = 0.0f;
    silentSegments[c] = 0;
    segmentsSinceRest[c] = onsetSegments;

    if (! heldBack.empty())
        std::fill_n (heldBackChannel (channel), segmentLength, 0.0f);
}

void AutomaticGain::process (const float* const* dry, const float* const* wet, float* const* output,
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

void AutomaticGain::endSegment (int numChannels, float wetProportion)
{
    const auto m = std::clamp (wetProportion, 0.0f, 1.0f);
    const auto kept = forgettingSamples > 0 ? forgetting : 1.0f;
    forgettingSamples = std::max (0, forgettingSamples - segmentLength);
    const auto ignoredSegment = segmentIgnored();
    carryLevelMoves (numChannels);
    segmentStart += segmentLength;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto index = static_cast<std::size_t> (c);
        const auto sum = sums[index];
        sums[index] = {};
        startGains[index] = appliedGains[index];

        auto& s = slow[index];
        auto& f = fast[index];

        const auto firstHeard = ! (slowMeasured[index] > 0.0f);
        const auto heardSegment = sum.dry >= silenceFloor * static_cast<float> (segmentLength);
        const auto afterRest = heardSegment && silentSegments[index] >= restSegments && ! firstHeard;

        if (! ignoredSegment)
        {
            silentSegments[index] = heardSegment ? 0 : std::min (restSegments, silentSegments[index] + 1);
            segmentsSinceRest[index] = afterRest ? 0 : segmentsSinceRest[index];
        }

        // Only what is heard teaches; the gain still follows the mix through a rest.
        if (heardSegment && ! ignoredSegment)
        {
            // A tone move makes room for what this segment teaches; a rest forgets nothing.
            if (kept < 1.0f)
            {
                s = { s.dry * kept, s.wet * kept, s.cross * kept };
                f = { f.dry * kept, f.wet * kept, f.cross * kept };
                slowMeasured[index] *= kept;
                fastMeasured[index] *= kept;
            }

            // What a second hearing would have learned from the first, the level response
            // stands in for.
            if (firstHeard)
                startFromResponse (index, sum.dry);

            // Over the first few segments after a rest (the first mostly only part of a note),
            // anything louder than what was learned is the note's onset.
            const auto rise = segmentsSinceRest[index] < onsetSegments ? 1.0f : onsetRise;
            segmentsSinceRest[index] = std::min (onsetSegments, segmentsSinceRest[index] + 1);

            if (fastMeasured[index] > 0.0f && f.dry > 0.0f && slowMeasured[index] > 0.0f
                && sum.dry > rise * f.dry / fastMeasured[index])
                carryToOnset (index, sum.dry);

            auto& level = inputLevels[index];
            const auto loud = sum.dry >= loudShare * level;
            level = smooth (level, sum.dry, slowSmoothing);
            s = { smooth (s.dry, sum.dry, slowSmoothing), smooth (s.wet, sum.wet, slowSmoothing), smooth (s.cross, sum.cross, slowSmoothing) };
            slowMeasured[index] = smooth (slowMeasured[index], 1.0f, slowSmoothing);

            if (loud)
            {
                f = { smooth (f.dry, sum.dry, fastSmoothing), smooth (f.wet, sum.wet, fastSmoothing), smooth (f.cross, sum.cross, fastSmoothing) };
                fastMeasured[index] = smooth (fastMeasured[index], 1.0f, fastSmoothing);
            }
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

        // The first segment heard, and the first after a rest, start at their own gain rather
        // than from the one before: nothing was heard to ramp from.
        if (firstHeard || (afterRest && ! ignoredSegment))
            startGains[index] = gain;
    }

    segmentPosition = 0;
}
