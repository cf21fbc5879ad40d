#include "processor/AutoGainAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    std::vector<float> sine (int numSamples, float amplitude, double sampleRate = 96000.0)
    {
        std::vector<float> samples ((std::size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
            samples[(std::size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * 440.0 * i / sampleRate);

        return samples;
    }

    /** Runs a mono stream whose "chain output" is the input scaled by outputScale, in calls of
        the given lengths (cycled); returns the scaled output.
    */
    std::vector<float> run (AutoGainAnalyser& analyser, const std::vector<float>& input, float outputScale,
                            const std::vector<int>& callLengths, bool apply = true)
    {
        std::vector<float> output (input.size());

        for (std::size_t i = 0; i < input.size(); ++i)
            output[i] = input[i] * outputScale;

        std::size_t start = 0;

        for (std::size_t call = 0; start < input.size(); ++call)
        {
            const auto length = std::min ((std::size_t) callLengths[call % callLengths.size()], input.size() - start);
            const float* in[] = { input.data() + start };
            float* out[] = { output.data() + start };
            analyser.process (in, out, 1, (int) length, apply);
            start += length;
        }

        return output;
    }
}

TEST (AutoGainAnalyser, SteadyStateGainFollowsThePowerRatio)
{
    struct Case
    {
        const char* name;
        float outputScale;
        float expectedGain;
    };

    // Output power 4x the input's settles at 0.5; an output quieter by more than 0.83 dB hits the cap.
    const Case cases[] = { { "equal powers", 1.0f, 1.0f }, { "four times the power", 2.0f, 0.5f },
                           { "6 dB quieter", 0.5f, 1.1f }, { "1 dB quieter", 0.891f, 1.1f },
                           { "0.5 dB quieter", 0.9441f, 1.0f / 0.9441f } };

    for (const auto& c : cases)
    {
        AutoGainAnalyser analyser;
        analyser.prepare (1, 96000.0);
        const auto input = sine (96000 * 3, 0.4f);
        const auto output = run (analyser, input, c.outputScale, { 512 });

        EXPECT_NEAR (analyser.appliedGains[0], c.expectedGain, 1.0e-4f) << c.name;

        // Settled: the last samples are scaled by the gain alone.
        for (std::size_t i = input.size() - 100; i < input.size(); ++i)
            ASSERT_NEAR (output[i], input[i] * c.outputScale * analyser.appliedGains[0], 1.0e-6f) << c.name << " " << i;
    }
}

TEST (AutoGainAnalyser, ResultDoesNotDependOnHowTheStreamIsCut)
{
    auto input = sine (40000, 0.3f);

    for (std::size_t i = 20000; i < input.size(); ++i)
        input[i] *= 0.2f;   // a level change for the gain to follow

    AutoGainAnalyser whole;
    whole.prepare (1, 96000.0);
    const auto expected = run (whole, input, 1.7f, { 40000 });

    std::mt19937 random (7);
    std::vector<int> lengths;
    for (int i = 0; i < 500; ++i)
        lengths.push_back (1 + (int) (random() % 700));

    for (const auto& pattern : { std::vector<int> { 1 }, std::vector<int> { 1024, 960 }, lengths })
    {
        AutoGainAnalyser cut;
        cut.prepare (1, 96000.0);
        EXPECT_EQ (run (cut, input, 1.7f, pattern), expected);
    }
}

TEST (AutoGainAnalyser, FollowsLevelWithTheSameTimeConstantAtEitherRate)
{
    // From silent state, a steady input's smoothed power reaches 1 - 0.95^k of its final
    // value after k periods of 1024 samples at 96 kHz, whatever the rate.
    for (const auto rate : { 96000.0, 192000.0 })
    {
        AutoGainAnalyser analyser;
        analyser.prepare (1, rate);
        const auto periods = 20;
        const auto numSamples = (int) std::lround (periods * AutoGainAnalyser::smoothingPeriodSeconds * rate);
        const std::vector<float> input ((std::size_t) numSamples, 0.5f);
        run (analyser, input, 1.0f, { 333 }, false);

        const auto settled = 0.25 * analyser.getSegmentLength();
        EXPECT_NEAR (analyser.inputPower[0] / settled, 1.0 - std::pow (0.95, periods), 2.0e-3) << rate;
    }
}

TEST (AutoGainAnalyser, OffFollowsTheInputOnlyAndLeavesTheSamplesAlone)
{
    AutoGainAnalyser analyser;
    analyser.prepare (1, 96000.0);
    run (analyser, sine (20000, 0.4f), 2.0f, { 512 });
    const auto outputPower = analyser.outputPower[0];
    const auto gain = analyser.appliedGains[0];
    const auto inputPower = analyser.inputPower[0];

    const auto input = sine (20000, 0.1f);
    const auto output = run (analyser, input, 2.0f, { 512 }, false);

    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (output[i], input[i] * 2.0f);

    EXPECT_EQ (analyser.outputPower[0], outputPower);
    EXPECT_EQ (analyser.appliedGains[0], gain);
    EXPECT_NE (analyser.inputPower[0], inputPower);
}

TEST (AutoGainAnalyser, SilenceKeepsTheGainFiniteAndNewChannelsRampUpFromZero)
{
    AutoGainAnalyser analyser;
    analyser.prepare (1, 96000.0);
    const auto silent = run (analyser, std::vector<float> (5000, 0.0f), 1.0f, { 512 });
    EXPECT_TRUE (std::isfinite (analyser.appliedGains[0]));
    EXPECT_EQ (analyser.appliedGains[0], 0.0f);

    // The first segment with signal starts at gain 0 and rises towards the cap.
    const auto output = run (analyser, std::vector<float> (2000, 0.5f), 1.0f, { 512 });
    EXPECT_LT (std::abs (output[0]), 0.05f);
    EXPECT_NEAR (analyser.appliedGains[0], 1.0f, 0.1f);

    // A channel added by a later preparation starts from zero; the existing one keeps its state.
    const auto gain = analyser.appliedGains[0];
    analyser.prepare (2, 96000.0);
    EXPECT_EQ (analyser.appliedGains[0], gain);
    EXPECT_EQ (analyser.appliedGains[1], 0.0f);
    EXPECT_EQ (analyser.inputPower[1], 0.0f);
}
