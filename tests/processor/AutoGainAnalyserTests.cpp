#include "processor/AutoGainAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    juce::AudioBuffer<float> sine (int numSamples, float amplitude, int numChannels = 1)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, amplitude * std::sin (0.05f * (float) i + (float) c));

        return buffer;
    }

    /** Runs blocks whose output is the input scaled by outputScale; returns the last output. */
    juce::AudioBuffer<float> runBlocks (AutoGainAnalyser& analyser, int numBlocks, float outputScale, int numSamples = 256)
    {
        juce::AudioBuffer<float> output;

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto input = sine (numSamples, 0.4f);
            analyser.measureInput (input, 1);
            output = input;
            output.applyGain (outputScale);
            analyser.applyAutoGain (output, 1);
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
        analyser.prepare (1);
        runBlocks (analyser, 40, c.outputScale);

        EXPECT_NEAR (analyser.appliedGains[0], c.expectedGain, 1.0e-5f) << c.name;

        // Settled: the next block is scaled by the gain alone, no ramp.
        const auto input = sine (256, 0.4f);
        analyser.measureInput (input, 1);
        auto output = input;
        output.applyGain (c.outputScale);
        const auto before = output;
        analyser.applyAutoGain (output, 1);

        for (int i = 0; i < 256; ++i)
            ASSERT_FLOAT_EQ (output.getSample (0, i), before.getSample (0, i) * analyser.appliedGains[0]) << c.name << " " << i;
    }
}

TEST (AutoGainAnalyser, EqualPowersAtUnityLeaveTheSamplesUntouched)
{
    AutoGainAnalyser analyser;
    analyser.prepare (1);
    runBlocks (analyser, 3, 1.0f);
    ASSERT_EQ (analyser.appliedGains[0], 1.0f);

    const auto input = sine (256, 0.4f);
    analyser.measureInput (input, 1);
    auto output = input;
    analyser.applyAutoGain (output, 1);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i)) << i;
}

TEST (AutoGainAnalyser, NewChannelRampsUpFromSilence)
{
    AutoGainAnalyser analyser;
    analyser.prepare (1);

    const int n = 64;
    juce::AudioBuffer<float> input (1, n), output (1, n);
    juce::FloatVectorOperations::fill (input.getWritePointer (0), 0.5f, n);
    juce::FloatVectorOperations::fill (output.getWritePointer (0), 1.0f, n);

    analyser.measureInput (input, 1);
    analyser.applyAutoGain (output, 1);

    const auto gain = analyser.appliedGains[0];
    EXPECT_NEAR (gain, 0.5f, 1.0e-6f);
    EXPECT_EQ (output.getSample (0, 0), 0.0f);

    for (int i = 1; i < n; ++i)
        ASSERT_NEAR (output.getSample (0, i), (float) i * gain / n, 1.0e-6f) << i;
}

TEST (AutoGainAnalyser, ClearFlaggedBufferStaysUntouchedButUpdatesTheState)
{
    AutoGainAnalyser analyser;
    analyser.prepare (1);
    runBlocks (analyser, 10, 2.0f);
    const auto storedOutput = analyser.outputPower[0];

    const auto input = sine (256, 0.4f);
    analyser.measureInput (input, 1);
    juce::AudioBuffer<float> silent (1, 256);
    silent.clear();
    analyser.applyAutoGain (silent, 1);

    EXPECT_TRUE (silent.hasBeenCleared());
    EXPECT_NEAR (analyser.outputPower[0], 0.95f * storedOutput, 1.0e-6f * storedOutput);
    EXPECT_NEAR (analyser.appliedGains[0], std::min (1.1f, std::sqrt (analyser.inputPower[0] / analyser.outputPower[0])), 1.0e-6f);
}

TEST (AutoGainAnalyser, OneSampleBlockUsesThePreviousGain)
{
    AutoGainAnalyser analyser;
    analyser.prepare (1);
    runBlocks (analyser, 40, 2.0f);
    const auto previous = analyser.appliedGains[0];

    juce::AudioBuffer<float> input (1, 1), output (1, 1);
    input.setSample (0, 0, 0.3f);
    output.setSample (0, 0, 0.9f);
    analyser.measureInput (input, 1);
    analyser.applyAutoGain (output, 1);

    ASSERT_NE (analyser.appliedGains[0], previous);
    EXPECT_FLOAT_EQ (output.getSample (0, 0), 0.9f * previous);
}

TEST (AutoGainAnalyser, PowerSmoothsAsAGeometricSeries)
{
    AutoGainAnalyser analyser;
    analyser.prepare (1);

    const auto block = sine (128, 0.4f);
    float power = 0.0f;
    for (int i = 0; i < 128; ++i)
        power += block.getSample (0, i) * block.getSample (0, i);

    for (int k = 1; k <= 30; ++k)
    {
        analyser.measureInput (block, 1);
        EXPECT_NEAR (analyser.inputPower[0], power * (1.0 - std::pow (0.95, k)), 1.0e-5 * power) << k;
    }
}

TEST (AutoGainAnalyser, SilenceOnBothSidesKeepsTheGainFinite)
{
    // Fresh channel in digital silence: the gain stays where it was (0), no NaN reaches the output.
    AutoGainAnalyser analyser;
    analyser.prepare (2);

    juce::AudioBuffer<float> silence (2, 128);
    silence.clear();

    for (int b = 0; b < 5; ++b)
    {
        analyser.measureInput (silence, 2);
        auto output = silence;
        analyser.applyAutoGain (output, 2);

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (analyser.appliedGains[(size_t) c], 0.0f);
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (c, i)));
        }
    }

    // After a signal the powers decay to zero in a long silence: the last gain holds, so the
    // signal comes back at the level it left.
    analyser.inputPower = { 0.0f, 0.0f };
    analyser.outputPower = { 0.0f, 0.0f };
    analyser.appliedGains = { 0.8f, 0.3f };
    auto output = silence;
    analyser.measureInput (silence, 2);
    analyser.applyAutoGain (output, 2);
    EXPECT_EQ (analyser.appliedGains[0], 0.8f);
    EXPECT_EQ (analyser.appliedGains[1], 0.3f);

    // No output power with input present is an infinite ratio: the cap applies.
    juce::AudioBuffer<float> input (2, 128);
    juce::FloatVectorOperations::fill (input.getWritePointer (0), 0.2f, 128);
    juce::FloatVectorOperations::fill (input.getWritePointer (1), 0.2f, 128);
    analyser.measureInput (input, 2);
    output.clear();
    analyser.applyAutoGain (output, 2);
    EXPECT_EQ (analyser.appliedGains[0], 1.1f);
}

TEST (AutoGainAnalyser, PrepareKeepsExistingChannelsAndZeroesNewOnes)
{
    AutoGainAnalyser analyser;
    analyser.prepare (1);
    runBlocks (analyser, 5, 2.0f);

    const auto input = analyser.inputPower[0], output = analyser.outputPower[0], gain = analyser.appliedGains[0];
    analyser.prepare (3);

    ASSERT_EQ (analyser.inputPower.size(), 3u);
    EXPECT_EQ (analyser.inputPower[0], input);
    EXPECT_EQ (analyser.outputPower[0], output);
    EXPECT_EQ (analyser.appliedGains[0], gain);

    for (size_t c = 1; c < 3; ++c)
    {
        EXPECT_EQ (analyser.inputPower[c], 0.0f);
        EXPECT_EQ (analyser.outputPower[c], 0.0f);
        EXPECT_EQ (analyser.appliedGains[c], 0.0f);
    }
}
