#include "processor/AutomaticGain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 96000.0;

std::vector<float> sine (int numSamples, float amplitude)
{
    std::vector<float> samples ((std::size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        samples[(std::size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * 440.0 * i / rate);

    return samples;
}

/** A mono stretch whose wet side is the dry side scaled by wetScale, mixed at the given wet
        proportion and cut into calls of the given lengths (cycled). Returns the scaled output,
        which the analyser holds back by one segment.
    */
std::vector<float> run (AutomaticGain& analyser, const std::vector<float>& dry, float wetScale, float mix,
                        const std::vector<int>& callLengths = { 512 }, bool enabled = true)
{
    std::vector<float> wet (dry.size()), output (dry.size()), proportions (dry.size(), mix);

    for (std::size_t i = 0; i < dry.size(); ++i)
    {
        wet[i] = dry[i] * wetScale;
        output[i] = wet[i] * mix + dry[i] * (1.0f - mix);
    }

    for (std::size_t start = 0, call = 0; start < dry.size(); ++call)
    {
        const auto length = std::min ((std::size_t) callLengths[call % callLengths.size()], dry.size() - start);
        const float* d[] = { dry.data() + start };
        const float* w[] = { wet.data() + start };
        float* o[] = { output.data() + start };
        analyser.process (d, w, o, 1, (int) length, proportions.data() + start, enabled);
        start += length;
    }

    return output;
}

/** A level response that states, at every knob pair and level, a wet side scaled by wetScale. */
LevelResponse::Curve flatResponse (float wetScale)
{
    const auto db = 20.0f * std::log10 (wetScale);
    nlohmann::json table;
    table["knob_points"] = 2;
    table["levels_db"] = { -60.0f, 0.0f };
    table["wet_to_dry_db"] = std::vector<float> (8, db);
    table["cross_to_dry"] = std::vector<float> (8, wetScale);
    LevelResponse response;
    response.load ({ { "level_response", table } });
    return response.at (0.0f, 0.0f);
}

AutomaticGain prepared()
{
    AutomaticGain analyser;
    analyser.prepare ({ rate, 1, 0 });
    return analyser;
}

int samplesFor (double seconds) { return (int) std::lround (seconds * rate); }
}

TEST (AutomaticGain, SettlesOnTheLevelResponseOfTheChain)
{
    struct Case
    {
        float wetScale, mix, expectedGain;
    };

    // The wet side twice as loud: half the gain at full wet, none needed fully dry; a quieter
    // chain is boosted by at most 1.1.
    const Case cases[] = { { 1.0f, 1.0f, 1.0f }, { 2.0f, 1.0f, 0.5f }, { 2.0f, 0.0f, 1.0f }, { 2.0f, 0.5f, 1.0f / 1.5f }, { 0.5f, 1.0f, 1.1f }, { 0.9441f, 1.0f, 1.0f / 0.9441f } };

    for (const auto& c : cases)
    {
        auto analyser = prepared();
        const auto dry = sine (samplesFor (3.0), 0.4f);
        const auto output = run (analyser, dry, c.wetScale, c.mix);
        const auto gain = analyser.getGain (0);
        EXPECT_NEAR (gain, c.expectedGain, 1.0e-3f) << c.wetScale << " at " << c.mix;

        const auto mixed = c.wetScale * c.mix + (1.0f - c.mix);
        const auto heldBack = (std::size_t) analyser.getLatency();

        for (std::size_t i = dry.size() - 100; i < dry.size(); ++i)
            ASSERT_NEAR (output[i], dry[i - heldBack] * mixed * gain, 1.0e-5f);
    }
}

TEST (AutomaticGain, ResultDoesNotDependOnHowTheStreamIsCut)
{
    auto dry = sine (40000, 0.3f);

    for (std::size_t i = 20000; i < dry.size(); ++i)
        dry[i] *= 0.2f; // a level change for the gain to follow

    auto whole = prepared();
    const auto expected = run (whole, dry, 1.7f, 0.8f, { 40000 });

    std::mt19937 random (7);
    std::vector<int> lengths;
    for (int i = 0; i < 500; ++i)
        lengths.push_back (1 + (int) (random() % 700));

    for (const auto& pattern : { std::vector<int>{ 1 }, std::vector<int>{ 1024, 960 }, lengths })
    {
        auto cut = prepared();
        EXPECT_EQ (run (cut, dry, 1.7f, 0.8f, pattern), expected);
    }
}

TEST (AutomaticGain, MixMovesNeitherDipNorBump)
{
    // Settled on a chain twice as loud as its input, then the mix goes fully dry and back.
    auto analyser = prepared();
    const auto dry = sine (samplesFor (2.0), 0.4f);
    run (analyser, dry, 2.0f, 1.0f);
    ASSERT_NEAR (analyser.getGain (0), 0.5f, 1.0e-3f);

    run (analyser, sine (samplesFor (0.01), 0.4f), 2.0f, 0.0f);
    EXPECT_NEAR (analyser.getGain (0), 1.0f, 1.0e-3f);

    run (analyser, sine (samplesFor (0.01), 0.4f), 2.0f, 1.0f);
    EXPECT_NEAR (analyser.getGain (0), 0.5f, 1.0e-3f);
}

TEST (AutomaticGain, ALouderChainIsCaughtAtOnceAQuieterOneSlowly)
{
    auto analyser = prepared();
    run (analyser, sine (samplesFor (2.0), 0.4f), 1.0f, 1.0f);
    ASSERT_NEAR (analyser.getGain (0), 1.0f, 1.0e-3f);

    // Four times louder: within 60 ms the gain is within 1 dB of its new value.
    run (analyser, sine (samplesFor (0.06), 0.4f), 4.0f, 1.0f);
    EXPECT_LT (analyser.getGain (0), 0.25f * 1.122f);

    // Back to unity: the gain rises with the slow follower's time constant (about 0.2 s).
    run (analyser, sine (samplesFor (0.06), 0.4f), 1.0f, 1.0f);
    EXPECT_LT (analyser.getGain (0), 0.6f);
    run (analyser, sine (samplesFor (3.0), 0.4f), 1.0f, 1.0f);
    EXPECT_NEAR (analyser.getGain (0), 1.0f, 1.0e-2f);
}

TEST (AutomaticGain, ALargeToneMoveIsFollowedWithinItsRampASmallOneSlowly)
{
    // Settled on a chain twice as loud as its input (gain 0.5); the tone then moves over a
    // 10 ms ramp to one 1.25 times as loud (gain 0.8), which the slow follower alone would
    // take a second to reach. A large move is within 0.5 dB of it by 10 ms after the ramp.
    struct Case
    {
        float distance, minGain, maxGain;
    };

    const Case cases[] = { { 0.0f, 0.45f, 0.6f }, { 0.005f, 0.45f, 0.6f }, { 0.6f, 0.755f, 0.848f }, { 1.0f, 0.755f, 0.848f } };

    for (const auto& c : cases)
    {
        auto analyser = prepared();
        run (analyser, sine (samplesFor (2.0), 0.4f), 2.0f, 1.0f);
        ASSERT_NEAR (analyser.getGain (0), 0.5f, 1.0e-3f);

        const auto ramp = samplesFor (0.01);
        analyser.toneMoved (c.distance, ramp);
        run (analyser, sine (samplesFor (0.02), 0.4f), 1.25f, 1.0f);
        EXPECT_GE (analyser.getGain (0), c.minGain) << "move " << c.distance;
        EXPECT_LE (analyser.getGain (0), c.maxGain) << "move " << c.distance;
    }
}

TEST (AutomaticGain, SilenceTeachesNothing)
{
    auto analyser = prepared();
    run (analyser, sine (samplesFor (2.0), 0.4f), 2.0f, 1.0f);
    const auto settled = analyser.getGain (0);

    // Near silence whose chain output would call for the cap, and true silence: the gain
    // stays where the last note left it, finite.
    run (analyser, sine (samplesFor (1.0), 1.0e-5f), 0.1f, 1.0f);
    EXPECT_EQ (analyser.getGain (0), settled);
    run (analyser, std::vector<float> ((std::size_t) samplesFor (1.0), 0.0f), 2.0f, 1.0f);
    EXPECT_EQ (analyser.getGain (0), settled);

    // A fresh channel starts at unity and stays there through silence.
    auto fresh = prepared();
    run (fresh, std::vector<float> ((std::size_t) samplesFor (0.5), 0.0f), 2.0f, 1.0f);
    EXPECT_EQ (fresh.getGain (0), 1.0f);
}

TEST (AutomaticGain, AFreshChannelStartsFromTheLevelResponseAsIfItHadHeardIt)
{
    // What the level response states counts as what was learned before the first note: where
    // the chain is quieter than it states, the gain rises only at the slow follower's pace; where
    // it is louder, the fast follower catches it as it would after any note. Without a response
    // the first note starts from what its own first segment teaches.
    struct Case
    {
        float stated, chain, minGain, maxGain; // 60 ms into the first note
    };

    const Case cases[] = { { 2.0f, 2.0f, 0.499f, 0.501f }, { 2.0f, 1.0f, 0.5f, 0.6f }, { 1.0f, 2.0f, 0.49f, 0.5f * 1.122f }, { 0.0f, 1.0f, 0.999f, 1.001f } };

    for (const auto& c : cases)
    {
        auto analyser = prepared();

        if (c.stated > 0.0f)
            analyser.setLevelResponse (flatResponse (c.stated));

        run (analyser, std::vector<float> ((std::size_t) samplesFor (0.1), 0.0f), c.chain, 1.0f);
        run (analyser, sine (samplesFor (0.06), 0.4f), c.chain, 1.0f);
        EXPECT_GE (analyser.getGain (0), c.minGain) << c.stated << " stated, " << c.chain << " heard";
        EXPECT_LE (analyser.getGain (0), c.maxGain) << c.stated << " stated, " << c.chain << " heard";

        run (analyser, sine (samplesFor (3.0), 0.4f), c.chain, 1.0f);
        EXPECT_NEAR (analyser.getGain (0), std::min (AutomaticGain::maxGain, 1.0f / c.chain), 1.0e-2f) << c.stated << " stated, settled";
    }
}

TEST (AutomaticGain, SwitchingFadesBetweenUnityAndTheGain)
{
    auto analyser = prepared();
    const auto dry = sine (samplesFor (2.0), 0.4f);
    run (analyser, dry, 2.0f, 1.0f);
    ASSERT_NEAR (analyser.getGain (0), 0.5f, 1.0e-3f);

    // Off: after the fade the output is the mix itself; the gain is still followed.
    const auto heldBack = (std::size_t) analyser.getLatency();
    const auto off = run (analyser, sine (samplesFor (0.05), 0.4f), 2.0f, 1.0f, { 512 }, false);
    const auto n = off.size();
    EXPECT_NEAR (off[n - 1], 2.0f * sine (samplesFor (0.05), 0.4f)[n - 1 - heldBack], 1.0e-6f);

    // Across the switch the applied gain moves by at most 1 / (10 ms) per sample.
    const auto source = sine (samplesFor (0.05), 0.4f);
    const auto on = run (analyser, source, 2.0f, 1.0f, { 512 }, true);
    float previousGain = 1.0f;
    std::size_t previous = 0;

    for (std::size_t i = heldBack; i < on.size(); ++i)
    {
        if (std::abs (source[i - heldBack]) < 0.05f)
            continue;

        const auto gain = on[i] / (2.0f * source[i - heldBack]);
        const auto maxMove = 0.5f / (float) samplesFor (0.01) * (float) (i + 1 - previous);
        EXPECT_LE (std::abs (gain - previousGain), maxMove * 1.01f + 1.0e-5f) << i;
        previousGain = gain;
        previous = i + 1;
    }

    EXPECT_NEAR (previousGain, 0.5f, 1.0e-3f);
}
