#pragma once

#include "processor/chain/ChainFormat.h"
#include "processor/chain/LevelResponse.h"

#include <array>
#include <vector>

/** Automatic gain compensation: per channel, scales the chain's mixed output so that its level
    follows the level of the chain's input, boosting by at most maxGain.

    It measures the chain's level response rather than the raw output: the powers of the dry
    signal (the input, delayed to line up with the wet path), of the wet signal and of their
    product. From those the output power at any mix follows at once, so a move of the mix
    neither dips nor bumps the level. A slow follower (a weight of 0.95 per 1024 samples
    at 96 kHz: about 0.2 s, slow enough not to ride the music's dynamics) sets the gain; a fast one only ever lowers it,
    so that a change of tone or level that makes the output louder is caught at once. The fast
    one learns only from stretches at least as loud as a quarter of the running level, so the
    quiet end of a decaying note does not pull the gain down. While the input is below a
    silence floor nothing is learned. A note's onset well above what the followers learned from
    (after a rest, or over a fading note) carries what they learned to its level by the chain's
    level response, as a move of the input gain does, so it is not ducked until learned anew.

    Powers are summed over segments of fixed duration counted from preparation, so the result
    does not depend on how the host cuts the stream into blocks. The output is held back by one
    segment, so that each segment is scaled by the gain its own samples call for: the gain ramps
    linearly across it from the previous segment's. Switching the compensation on or off fades
    between gain 1 and the computed gain.

    A channel that has learned nothing starts, at the first segment it hears, from the chain's
    level response for the current tone (as the weight document states it) at that segment's
    level, as if it had heard that response for as long as the followers remember: the start a
    second hearing of the same note gets from what the first taught, the level response standing
    in for what was learned. From there it is the same as after a rest: the note's first louder
    segments carry it to their level, and the note takes over at each follower's own pace. So
    the first note of a fresh instance already has about the gain it settles on, and a
    preparation can start everything afresh.
*/
class AutomaticGain
{
public:
    static constexpr int maxChannels = ChainFormat::maxChannels;

    /** The compensation is there to bring a chain louder than its input down; a quieter one
        it lifts by at most this much (0.8 dB).
    */
    static constexpr float maxGain = 1.1f;

    static constexpr double smoothingPerPeriod = 0.95;
    static constexpr double smoothingPeriodSeconds = 1024.0 / 96000.0;
    static constexpr double fastTimeConstantSeconds = 0.015;
    static constexpr double switchSeconds = 0.01;

    /** The tone move after which half of what was learned still counts. */
    static constexpr float toneMoveHalfWeight = 0.07f;

    /** Segments of about 0.67 ms: short enough that the gain moves smoothly and the held-back
        segment costs little latency, long enough that summing them costs little.
    */
    static constexpr double segmentsPerSecond = 1500.0;

    /** The fast follower learns only from segments at least this share of the running level
        (-6 dB), so the fading end of a note does not pull the gain down.
    */
    static constexpr float loudShare = 0.25f;

    /** Mean square below which a segment of input counts as silence (-70 dBFS). */
    static constexpr float silenceFloor = 1.0e-7f;

    /** Sizes the per-channel state for the format's channels at its rate (the chain's internal
        one); every channel starts from nothing learned at gain 1, at position 0. Any call length
        works.
    */
    void prepare (const ChainFormat& format);

    /** The chain's level response for the tone now playing. */
    void setLevelResponse (const LevelResponse::Curve& curve) { response = curve; }

    /** Segments that overlap samples [from, to) of the stream (counted from preparation) learn
        nothing: for stretches the input limit clamped, whose level says nothing of the music.
        Stretches come in stream order, each before the first of its samples is processed.
    */
    void ignoreStretch (long long from, long long to);

    void reset();
    void resetChannel (int channel);

    /** The chain's tone moves by distance (in the knobs' own units) over the next rampSamples:
        what was learned of the old tone counts for less and less across the ramp, down to the
        weight of half a segment for a large move, so the gain follows the chain through the
        ramp and settles on the new tone within milliseconds. A small move keeps most of it, so
        a slow sweep does not make the gain jumpy. Silent segments forget nothing.
    */
    void toneMoved (float distance, int rampSamples);

    /** The chain's input is scaled by powerRatio (in power) over samples [from, to) of the
        stream, as the dry path delivers it: what was learned is carried to the new level, the
        wet side by the change the level response expects there, so that a gain move does not
        wait for the followers to learn the chain anew. Moves come in stream order.
    */
    void inputLevelMoved (float powerRatio, long long from, long long to);

    /** Settles the on/off fade at once, for a start without a fade. */
    void setEnabled (bool enabled);

    /** One stretch of the chain. dry and wet are the two sides of the mix, lined up in time;
        output holds their mix, sample i at wet proportion wetProportions[i]. The output is
        replaced by the mix of one segment earlier, scaled. With enabled false the gain fades to
        1 (and stays there) while the measurement goes on.
    */
    void process (const float* const* dry, const float* const* wet, float* const* output,
                  int numChannels, int numSamples, const float* wetProportions, bool enabled);

    /** Samples by which the output is held back: one segment. */
    int getLatency() const { return segmentLength; }
    float getGain (int channel) const { return appliedGains[static_cast<std::size_t> (channel)]; }

private:
    struct Powers
    {
        float dry = 0.0f, wet = 0.0f, cross = 0.0f;
    };

    void endSegment (int numChannels, float wetProportion);
    void carryToOnset (std::size_t channel, float segmentPower);
    bool segmentIgnored();
    void carryLevelMoves (int numChannels);

    /** Both followers of a channel that has learned nothing, as if they had long heard the
        level response at a segment's dry power; nothing changes where it is unknown.
    */
    void startFromResponse (std::size_t channel, float segmentPower);

    /** Powers learned at a level (mean square), as the level response expects them once the
        input is scaled by powerRatio.
    */
    Powers carried (const Powers& p, float level, float powerRatio) const;

    float* heldBackChannel (int channel) { return heldBack.data() + channel * segmentLength; }

    int segmentLength = 64;
    int segmentPosition = 0;
    float slowSmoothing = 0.95f;
    float fastSmoothing = 0.9f;
    float switchStep = 0.01f;
    float engagement = 1.0f;
    float forgetting = 1.0f; // per segment, while a tone move ramps
    int forgettingSamples = 0;

    std::vector<Powers> slow, fast;
    std::vector<float> inputLevels; // the slow follower's dry power, kept whole through tone moves
    std::vector<float> appliedGains;
    std::vector<float> heldBack; // per channel, one segment of the mix
    std::array<Powers, maxChannels> sums{};
    std::array<float, maxChannels> startGains{};

    // Per channel and follower: the weight of what was learned.
    std::array<float, maxChannels> slowMeasured{}, fastMeasured{};

    /** A segment this much louder (in power) than what the fast follower learned from is an
        onset: 9 dB, beyond what steady material's segments swing by (a low sine's peak segment
        is at most twice its mean power; at 6 dB, narrow-band noise set it off now and then).
    */
    static constexpr float onsetRise = 8.0f;

    /** Silent segments that make a rest (about 11 ms at any rate's segment of 0.67 ms): long
        enough that the chain's own ringing has died away under the gain's step at the next note.
    */
    static constexpr int restSegments = 16;

    // Per channel: silent segments in a row, and segments heard since the last rest.
    std::array<int, maxChannels> silentSegments{}, segmentsSinceRest{};

    /** Segments after a rest (or a channel's start) over which any louder one is the onset. */
    static constexpr int onsetSegments = 4;

    LevelResponse::Curve response;

    struct Stretch
    {
        long long from = 0, to = 0;
    };

    struct LevelMove
    {
        long long from = 0, to = 0;
        float powerRatio = 1.0f;
    };

    static constexpr int maxLevelMoves = 32;
    std::array<LevelMove, maxLevelMoves> levelMoves{};
    int numLevelMoves = 0;

    static constexpr int maxStretches = 32;
    std::array<Stretch, maxStretches> ignored{};
    int numIgnored = 0;
    long long segmentStart = 0; // stream position of the segment in progress
};
