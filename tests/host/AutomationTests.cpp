// Host automation between blocks, seen only from outside the bundle: a gain change ramps across
// exactly one block, and the plug-in's own Bypass hands blocks back untouched.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace varnelle::host;

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 30;
constexpr int changeBlock = 12;

RenderScenario scenarioWith (std::vector<ParameterEvent> events)
{
    return { "automation", rate, blockSize, juce::AudioChannelSet::stereo(), numBlocks, {}, std::move (events) };
}

juce::AudioBuffer<float> renderFresh (const RenderScenario& scenario, const juce::AudioBuffer<float>& input)
{
    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), scenario.sampleRate, scenario.blockSize, error);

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

/** Scales `buffer` from `changeBlock` on: one block ramping from 1 to `target` in single-precision
    steps of (target - 1) / blockSize, then `target` flat.
*/
void applyExpectedGainChange (juce::AudioBuffer<float>& buffer, float target)
{
    const auto step = (target - 1.0f) / (float) blockSize;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch, changeBlock * blockSize);
        auto gain = 1.0f;

        for (int i = 0; i < blockSize; ++i)
        {
            data[i] *= gain;
            gain += step;
        }

        juce::FloatVectorOperations::multiply (data + blockSize, target, buffer.getNumSamples() - (changeBlock + 1) * blockSize);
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

TEST (HostAutomation, InputGainChangeRampsAcrossOneBlock)
{
    // The input gain acts first, so moving it must sound exactly like feeding the unmoved plug-in
    // an input that carries the expected ramp.
    const auto input = makeTestSignal (2, numBlocks * blockSize, rate);
    const auto moved = renderFresh (scenarioWith ({ { changeBlock, "Input Gain", normalisedGain (-6.0f) } }), input);

    auto rampedInput = input;
    applyExpectedGainChange (rampedInput, linearGain (-6.0f));
    const auto reference = renderFresh (scenarioWith ({}), rampedInput);

    ASSERT_EQ (moved.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (reference.getNumSamples(), input.getNumSamples());
    EXPECT_LE (largestDifference (moved, reference, 0, input.getNumSamples()), 1.0e-6f);
}

TEST (HostAutomation, OutputGainChangeRampsAcrossOneBlock)
{
    const auto input = makeTestSignal (2, numBlocks * blockSize, rate);
    const auto moved = renderFresh (scenarioWith ({ { changeBlock, "Output Gain", normalisedGain (7.5f) } }), input);

    auto expected = renderFresh (scenarioWith ({}), input);
    ASSERT_EQ (moved.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (expected.getNumSamples(), input.getNumSamples());
    applyExpectedGainChange (expected, linearGain (7.5f));

    const auto changeStart = changeBlock * blockSize;
    EXPECT_EQ (largestDifference (moved, expected, 0, changeStart), 0.0f) << "before the change";
    EXPECT_LE (largestDifference (moved, expected, changeStart, changeStart + blockSize), 1.0e-6f) << "ramp block";
    EXPECT_LE (largestDifference (moved, expected, changeStart + blockSize, input.getNumSamples()), 1.0e-6f) << "after";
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

} // namespace
