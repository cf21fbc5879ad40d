// Host automation, seen only from outside the bundle: a gain move ramps over a fixed time (the
// output gain's after the latency, where the input gain's move reaches the output), automation
// sounds the same however the host cuts its blocks around it, and the plug-in's own Bypass
// hands blocks back untouched.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <functional>
#include <random>

using namespace varnelle::host;

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 30;
constexpr int changeBlock = 12;

RenderScenario scenarioWith (std::vector<ParameterEvent> events, std::vector<ParameterEvent> initial = {})
{
    return { "automation", rate, blockSize, juce::AudioChannelSet::stereo(), numBlocks, std::move (initial), std::move (events) };
}

juce::AudioBuffer<float> renderFresh (const RenderScenario& scenario, const juce::AudioBuffer<float>& input)
{
    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), scenario.sampleRate, scenario.blockSize, error);

    if (plugin != nullptr)
        applyInitialSettings (*plugin, scenario);

    if (plugin == nullptr || ! prepareInstance (*plugin, scenario.layout, scenario.sampleRate, scenario.blockSize))
    {
        ADD_FAILURE() << "cannot prepare the plug-in: " << error;
        return {};
    }

    auto output = renderHosted (*plugin, scenario, input);
    plugin->releaseResources();
    return output;
}

/** 10^(dB/20) the way the plug-in computes its linear gains. */
float linearGain (float dB)
{
    return std::pow (10.0f, (float) (dB / 20.0));
}

/** Scales `buffer` from sample `from` on: a ramp from 1 to `target` in equal steps of decibels
    over the plug-in's move time, each gain counted back from the target as the plug-in counts
    it, then `target` flat.
*/
void applyExpectedGainChange (juce::AudioBuffer<float>& buffer, int from, float target)
{
    const auto rampLength = (int) std::lround (0.02 * rate);
    const auto logStep = std::log ((double) target) / rampLength;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int i = from; i < buffer.getNumSamples(); ++i)
        {
            const auto remaining = std::max (0, rampLength - 1 - (i - from));
            data[i] *= (float) (target * std::exp (-logStep * remaining));
        }
    }
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int end)
{
    float worst = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}

TEST (HostAutomation, InputGainMoveRampsOverAFixedTime)
{
    // The input gain acts first, so moving it must sound exactly like feeding the unmoved plug-in
    // an input that carries the expected ramp.
    const auto input = makeTestSignal (2, numBlocks * blockSize, rate);
    // AutoGain off: with it on, the automatic gain is told of the move, which a louder input
    // alone does not do.
    const std::vector<ParameterEvent> autoGainOff = { { 0, "AutoGain", 0.0f } };
    const auto moved = renderFresh (scenarioWith ({ { changeBlock, "Input Gain", normalisedGain (-6.0f) } }, autoGainOff), input);

    auto rampedInput = input;
    applyExpectedGainChange (rampedInput, changeBlock * blockSize, linearGain (-6.0f));
    const auto reference = renderFresh (scenarioWith ({}, autoGainOff), rampedInput);

    ASSERT_EQ (moved.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (reference.getNumSamples(), input.getNumSamples());
    EXPECT_LE (largestDifference (moved, reference, 0, input.getNumSamples()), 1.0e-6f);
}

TEST (HostAutomation, OutputGainMoveRampsOverAFixedTimeAfterTheLatency)
{
    const auto input = makeTestSignal (2, numBlocks * blockSize, rate);
    const auto moved = renderFresh (scenarioWith ({ { changeBlock, "Output Gain", normalisedGain (7.5f) } }), input);

    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), rate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (prepareInstance (*plugin, juce::AudioChannelSet::stereo(), rate, blockSize));
    const auto latency = plugin->getLatencySamples();

    auto expected = renderFresh (scenarioWith ({}), input);
    ASSERT_EQ (moved.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (expected.getNumSamples(), input.getNumSamples());
    const auto moveStart = changeBlock * blockSize + latency;
    applyExpectedGainChange (expected, moveStart, linearGain (7.5f));

    EXPECT_EQ (largestDifference (moved, expected, 0, moveStart), 0.0f) << "before the move reaches the output";
    EXPECT_LE (largestDifference (moved, expected, moveStart, input.getNumSamples()), 1.0e-6f) << "the move and after";
}

TEST (HostAutomation, BypassHandsBackTheInputDelayedByTheLatency)
{
    const auto input = makeTestSignal (2, numBlocks * blockSize, rate);
    const auto output = renderFresh (scenarioWith ({ { changeBlock, "Bypass", 1.0f },
                                                     { changeBlock + 5, "Bypass", 0.0f } }),
                                     input);
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());

    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), rate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (prepareInstance (*plugin, juce::AudioChannelSet::stereo(), rate, blockSize));
    const auto latency = plugin->getLatencySamples();

    // Once the 10 ms cross-fade is over, every bypassed sample is the input's from one latency before.
    const auto start = changeBlock * blockSize + (int) (0.01 * rate) + 1;
    const auto end = (changeBlock + 5) * blockSize;
    auto delayed = input;
    delayed.clear();

    for (int ch = 0; ch < 2; ++ch)
        delayed.copyFrom (ch, latency, input, ch, 0, input.getNumSamples() - latency);

    EXPECT_EQ (largestDifference (output, delayed, start, end), 0.0f) << "bypassed blocks";
    EXPECT_GT (largestDifference (output, delayed, 0, changeBlock * blockSize), 1.0e-3f) << "processed blocks before";
    EXPECT_GT (largestDifference (output, delayed, end + (int) (0.01 * rate), input.getNumSamples()), 1.0e-3f)
        << "processed blocks after";
}

/** A parameter move that lands on a sample: the host cuts its block there. */
struct Automation
{
    int sample;
    const char* name;
    float normalisedValue;
};

/** Tone, gain and mix moves, some arriving during the ramp of the one before, and a sweep of
    Knob1 with the output gain following it, one point every 1.5 ms.
*/
std::vector<Automation> automationAt (double sampleRate)
{
    auto at = [sampleRate] (double seconds)
    { return (int) std::lround (seconds * sampleRate); };

    std::vector<Automation> moves = { { at (0.05), "Knob1", 0.9f },
                                      { at (0.06), "Knob2", 0.05f },
                                      { at (0.12), "Input Gain", normalisedGain (-5.0f) },
                                      { at (0.12), "Output Gain", normalisedGain (5.0f) },
                                      { at (0.17), "Mix", 0.4f },
                                      { at (0.18), "Mix", 0.9f },
                                      { at (0.24), "Knob1", 0.0f },
                                      { at (0.24), "Knob2", 1.0f } };

    for (int k = 0; k < 17; ++k)
    {
        moves.push_back ({ at (0.3 + 0.0015 * k), "Knob1", 0.2f + 0.05f * (float) (k % 17) });
        moves.push_back ({ at (0.3 + 0.0015 * k), "Output Gain", normalisedGain (-0.5f * (float) k) });
    }

    return moves;
}

/** Renders input in blocks whose lengths the pattern gives, each cut where a move lands. */
juce::AudioBuffer<float> renderAutomated (double sampleRate, int maxBlockLength, bool autoGain, const juce::AudioBuffer<float>& input,
                                          const std::vector<Automation>& moves, const std::function<int (int)>& lengths)
{
    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), sampleRate, maxBlockLength, error);

    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }

    findParameter (*plugin, "AutoGain")->setValueNotifyingHost (autoGain ? 1.0f : 0.0f);

    if (! prepareInstance (*plugin, juce::AudioChannelSet::stereo(), sampleRate, maxBlockLength))
    {
        ADD_FAILURE() << "stereo refused";
        return {};
    }

    const auto numSamples = input.getNumSamples();
    juce::AudioBuffer<float> output (input.getNumChannels(), numSamples);
    juce::AudioBuffer<float> block (input.getNumChannels(), maxBlockLength);
    std::size_t next = 0;

    for (int index = 0, start = 0; start < numSamples; ++index)
    {
        for (; next < moves.size() && moves[next].sample <= start; ++next)
            findParameter (*plugin, moves[next].name)->setValueNotifyingHost (moves[next].normalisedValue);

        const auto nextMove = next < moves.size() ? moves[next].sample : numSamples;
        const auto length = std::min ({ lengths (index), numSamples - start, nextMove - start });
        processStretch (*plugin, input, output, block, start, length);
        start += length;
    }

    plugin->releaseResources();
    return output;
}

class AutomationPerRate : public ::testing::TestWithParam<double>
{
};

TEST_P (AutomationPerRate, SoundsTheSameHoweverTheBlocksAreCut)
{
    const auto sampleRate = GetParam();
    const auto input = makeTestSignal (2, (int) (0.45 * sampleRate), sampleRate);
    auto moves = automationAt (sampleRate);
    std::stable_sort (moves.begin(), moves.end(), [] (const auto& a, const auto& b)
                      { return a.sample < b.sample; });

    std::mt19937 random (7);
    std::vector<int> randomLengths (200000);

    for (auto& length : randomLengths)
        length = std::uniform_int_distribution<int> (1, 512) (random);

    struct Pattern
    {
        const char* name;
        int maxBlockLength;
        std::function<int (int)> lengths;
    };

    const Pattern patterns[] = {
        { "alternating 512/480", 512, [] (int i)
          { return i % 2 == 0 ? 512 : 480; } },
        { "one block in 16 split 300+212", 512, [] (int i)
          { return i % 17 < 15 ? 512 : (i % 17 == 15 ? 300 : 212); } },
        { "random 1-512", 512, [&] (int i)
          { return randomLengths[(std::size_t) i % randomLengths.size()]; } },
        { "single samples", 512, [] (int)
          { return 1; } },
        { "8192", 8192, [] (int)
          { return 8192; } },
    };

    for (const auto autoGain : { true, false })
    {
        const auto expected = renderAutomated (sampleRate, 512, autoGain, input, moves, [] (int)
                                               { return 512; });
        ASSERT_EQ (expected.getNumSamples(), input.getNumSamples());

        // The moves must be heard at all, or any pattern would pass.
        const auto unmoved = renderAutomated (sampleRate, 512, autoGain, input, {}, [] (int)
                                              { return 512; });
        EXPECT_GT (largestDifference (unmoved, expected, 0, input.getNumSamples()), 0.05f);

        for (const auto& pattern : patterns)
        {
            const auto output = renderAutomated (sampleRate, pattern.maxBlockLength, autoGain, input, moves, pattern.lengths);
            ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
            const auto worst = largestDifference (output, expected, 0, input.getNumSamples());
            std::cout << sampleRate << " Hz, AutoGain " << (autoGain ? "on" : "off") << ", " << pattern.name
                      << ": largest difference from 512-sample blocks " << worst << "\n";
            EXPECT_LE (worst, 1.0e-6f) << pattern.name << ", AutoGain " << (autoGain ? "on" : "off");
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, AutomationPerRate, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& testInfo)
                          { return std::to_string ((int) testInfo.param); });

} // namespace
