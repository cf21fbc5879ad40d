#include "ProcessorTestSupport.h"

#include <cstring>
#include <limits>
#include <ostream>

using testsupport::bitIdentical;
using testsupport::setLayout;
using testsupport::setParameter;

// What a host or a broken source may hand the processor: samples that are not numbers, are
// infinite, denormal or absurdly large; parameter values that are not numbers or lie beyond
// their range; calls outside preparation; buffers narrower than the layout. None of it may make
// the output non-finite or leave a lasting trace.

namespace
{
constexpr int blockLength = 256;

juce::AudioBuffer<float> noise (int numChannels, int numSamples, std::uint32_t seed)
{
    juce::AudioBuffer<float> out (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto samples = testsupport::bandLimitedNoise (numSamples, seed + 31u * (std::uint32_t) c, 0.8f);
        out.copyFrom (c, 0, samples.data(), numSamples);
    }

    return out;
}

juce::AudioBuffer<float> render (DrovenaAudioProcessor& p, const juce::AudioBuffer<float>& input,
                                 const std::function<void (int, int)>& beforeBlock = {})
{
    return testsupport::processInBlocks (
        p, input, [] (int)
        { return blockLength; },
        beforeBlock);
}

/** Index of the first sample, on any channel, that is not finite; -1 if there is none. */
int firstNonFinite (const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int c = 0; c < b.getNumChannels(); ++c)
            if (! std::isfinite (b.getSample (c, i)))
                return i;

    return -1;
}

double levelDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int c, int from, int length)
{
    return 20.0 * std::log10 ((double) a.getRMSLevel (c, from, length) / (double) b.getRMSLevel (c, from, length));
}

//==============================================================================
struct BadSamples
{
    const char* name;
    float value;
    bool alternateSign;
};

const BadSamples badSamples[] = { { "NaN", std::numeric_limits<float>::quiet_NaN(), false },
                                  { "+inf", std::numeric_limits<float>::infinity(), false },
                                  { "-inf", -std::numeric_limits<float>::infinity(), false },
                                  { "denormal", 1.0e-40f, true } };

struct Setting
{
    double rate;
    bool autoGain;
};

void PrintTo (const Setting& s, std::ostream* out)
{
    *out << s.rate << " Hz, AutoGain " << (s.autoGain ? "on" : "off");
}

class BadSamplesOnOneChannel : public ::testing::TestWithParam<Setting>
{
};
}

// A single bad sample or a burst of 64 on channel 0, a quarter of a second in and off the block
// grid. Every output sample stays finite and is what zeros in its place would give; the other
// channel is untouched by it; one second later both channels are at the level of a render that
// never saw it.
TEST_P (BadSamplesOnOneChannel, OutputStaysFiniteAndRecoversItsLevelWithinASecond)
{
    const auto setting = GetParam();
    const auto rate = setting.rate;
    const auto at = (int) (0.25 * rate) + 77;
    const auto numSamples = at + (int) rate;
    const auto levelWindow = (int) (0.1 * rate);
    const auto input = noise (2, numSamples, 5);

    auto prepared = [&] (float mix)
    {
        auto p = std::make_unique<DrovenaAudioProcessor>();
        setLayout (*p, juce::AudioChannelSet::stereo());
        setParameter (*p, Parameters::autoGain, setting.autoGain ? 1.0f : 0.0f);
        setParameter (*p, Parameters::mix, mix);
        p->prepareToPlay (rate, blockLength);
        return p;
    };

    // A bad sample counts as 0: the same as a render with zeros in its place.
    auto withBurst = [&] (float value, bool alternateSign, int burst)
    {
        auto poisoned = input;

        for (int i = 0; i < burst; ++i)
            poisoned.setSample (0, at + i, alternateSign && i % 2 == 1 ? -value : value);

        return poisoned;
    };

    for (const auto mix : { 0.0f, 50.0f, 100.0f })
    {
        const auto clean = render (*prepared (mix), input);
        ASSERT_EQ (firstNonFinite (clean), -1);

        for (const auto burst : { 1, 64 })
        {
            const auto zeroed = render (*prepared (mix), withBurst (0.0f, false, burst));

            for (const auto& bad : badSamples)
            {
                const auto output = render (*prepared (mix), withBurst (bad.value, bad.alternateSign, burst));
                const auto label = std::to_string ((int) rate) + " Hz, AutoGain " + (setting.autoGain ? "on" : "off") + ", "
                    + bad.name + " x" + std::to_string (burst) + ", Mix " + std::to_string ((int) mix);

                EXPECT_EQ (firstNonFinite (output), -1) << label;
                EXPECT_TRUE (bitIdentical (output, 0, zeroed, 0)) << label << ": not the same as zeros";
                EXPECT_TRUE (bitIdentical (output, 1, clean, 1)) << label << ": the clean channel changed";

                double worst = 0.0;

                for (int c = 0; c < 2; ++c)
                {
                    const auto difference = levelDifferenceDb (output, clean, c, numSamples - levelWindow, levelWindow);
                    EXPECT_LE (std::abs (difference), 0.1) << label << ", channel " << c;
                    worst = std::max (worst, std::abs (difference));
                }

                std::cout << "[ measured ] " << label << ": level after 1 s within " << worst << " dB of the clean render, "
                          << "largest difference from zeros in its place " << testsupport::maxDifference (output, zeroed) << "\n";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndAutoGain, BadSamplesOnOneChannel,
                          ::testing::Values (Setting{ 44100.0, true }, Setting{ 44100.0, false },
                                             Setting{ 48000.0, true }, Setting{ 48000.0, false }),
                          [] (const auto& testInfo)
                          {
                              return std::to_string ((int) testInfo.param.rate) + (testInfo.param.autoGain ? "AutoGainOn" : "AutoGainOff");
                          });

// Far beyond any real signal, on one channel or both, with both gains at their maximum: the
// chain must neither overflow nor fall silent.
TEST (BadInput, HugeSamplesGiveFiniteOutputAndTheChainCarriesOn)
{
    struct Case
    {
        const char* name;
        float value;
        int burst;
        bool bothChannels;
        bool alternateSign;
        float gainDb;
    };

    const Case cases[] = { { "1e30 once", 1.0e30f, 1, false, false, 0.0f },
                           { "-1e30 x64", -1.0e30f, 64, false, false, 0.0f },
                           { "FLT_MAX once on both", std::numeric_limits<float>::max(), 1, true, false, 0.0f },
                           { "+-1e30 x64 on both", 1.0e30f, 64, true, true, 0.0f },
                           { "+-1e30 x64 on both, gains +20 dB", 1.0e30f, 64, true, true, 20.0f } };

    constexpr double rate = 48000.0;
    const auto at = (int) (0.25 * rate) + 77;
    const auto numSamples = at + (int) rate;
    const auto levelWindow = (int) (0.1 * rate);
    const auto input = noise (2, numSamples, 9);

    for (const auto& c : cases)
    {
        auto poisoned = input;

        for (int ch = 0; ch < (c.bothChannels ? 2 : 1); ++ch)
            for (int i = 0; i < c.burst; ++i)
                poisoned.setSample (ch, at + i, c.alternateSign && i % 2 == 1 ? -c.value : c.value);

        DrovenaAudioProcessor p, reference;

        testsupport::setUp ({ &p, &reference }, juce::AudioChannelSet::stereo(),
                            { { Parameters::inputGain, c.gainDb }, { Parameters::outputGain, c.gainDb } }, rate, blockLength);

        const auto output = render (p, poisoned);
        const auto clean = render (reference, input);

        EXPECT_EQ (firstNonFinite (output), -1) << c.name;

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_GT (output.getRMSLevel (ch, numSamples - levelWindow, levelWindow), 1.0e-3f) << c.name << ", channel " << ch;
            std::cout << "[ measured ] " << c.name << ", channel " << ch << ": peak " << output.getMagnitude (ch, 0, numSamples)
                      << ", level after 1 s " << levelDifferenceDb (output, clean, ch, numSamples - levelWindow, levelWindow)
                      << " dB from the clean render\n";
        }
    }
}

// A parameter whose raw value becomes NaN or infinite keeps acting as its last finite value:
// the output is bit for bit that of a render in which it never changed. A raw value beyond its
// range acts as the end of the range.
TEST (BadInput, NonFiniteParameterValuesActAsTheLastFiniteValue)
{
    struct Case
    {
        const char* id;
        float value;
    };

    // Values away from the defaults and the range ends; the switches both ways.
    const Case cases[] = { { Parameters::inputGain, 4.5f }, { Parameters::outputGain, -3.0f }, { Parameters::knob1, 0.6f }, { Parameters::knob2, 0.15f }, { Parameters::mix, 37.0f }, { Parameters::autoGain, 1.0f }, { Parameters::autoGain, 0.0f }, { Parameters::bypass, 1.0f }, { Parameters::bypass, 0.0f }, { Parameters::link, 1.0f } };

    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

    constexpr double rate = 48000.0;
    constexpr int poisonBlock = 10, numBlocks = 60;
    const auto input = noise (2, blockLength * numBlocks, 13);

    for (const auto& c : cases)
    {
        DrovenaAudioProcessor reference;
        testsupport::setUp ({ &reference }, juce::AudioChannelSet::stereo(), { { c.id, c.value } }, rate, blockLength);
        const auto expected = render (reference, input);

        for (const auto bad : badValues)
        {
            DrovenaAudioProcessor p;
            testsupport::setUp ({ &p }, juce::AudioChannelSet::stereo(), { { c.id, c.value } }, rate, blockLength);

            const auto output = render (p, input, [&] (int block, int)
                                        {
                                            if (block == poisonBlock)
                                                p.valueTreeState.getRawParameterValue (c.id)->store (bad); });

            EXPECT_EQ (firstNonFinite (output), -1) << c.id << " = " << bad;

            for (int ch = 0; ch < 2; ++ch)
                EXPECT_TRUE (bitIdentical (output, ch, expected, ch)) << c.id << " at " << c.value << " then " << bad << ", channel " << ch;
        }
    }
}

TEST (BadInput, ParameterValuesBeyondTheirRangeActAsTheRangesEnd)
{
    struct Case
    {
        const char* id;
        float raw, equivalent;
    };

    const Case cases[] = { { Parameters::inputGain, 50.0f, 20.0f }, { Parameters::inputGain, -1000.0f, -20.0f }, { Parameters::outputGain, 1.0e9f, 20.0f }, { Parameters::outputGain, -45.0f, -20.0f }, { Parameters::knob1, -3.0f, 0.0f }, { Parameters::knob2, 7.0f, 1.0f }, { Parameters::mix, 250.0f, 100.0f }, { Parameters::mix, -5.0f, 0.0f }, { Parameters::bypass, 2.0f, 1.0f }, { Parameters::autoGain, -1.0f, 0.0f } };

    constexpr double rate = 44100.0;
    const auto input = noise (2, blockLength * 60, 17);

    for (const auto& c : cases)
    {
        DrovenaAudioProcessor p, reference;

        testsupport::setUp ({ &reference }, juce::AudioChannelSet::stereo(), { { c.id, c.equivalent } }, rate, blockLength);
        testsupport::setUp ({ &p }, juce::AudioChannelSet::stereo(), {});
        p.valueTreeState.getRawParameterValue (c.id)->store (c.raw);
        p.prepareToPlay (rate, blockLength);

        const auto output = render (p, input);
        const auto expected = render (reference, input);

        EXPECT_EQ (firstNonFinite (output), -1) << c.id << " = " << c.raw;

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (bitIdentical (output, ch, expected, ch)) << c.id << " = " << c.raw << ", channel " << ch;
    }
}

// Unprepared, the processor hands audio back as it came, whatever it holds.
TEST (BadInput, ProcessingOutsidePreparationLeavesTheBufferUntouched)
{
    auto original = noise (2, 512, 3);
    original.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    original.setSample (1, 20, std::numeric_limits<float>::infinity());
    original.setSample (0, 30, 1.0e-40f);
    original.setSample (1, 40, 1.0e30f);

    auto untouched = [&] (DrovenaAudioProcessor& p)
    {
        auto block = original;
        juce::MidiBuffer midi;
        p.processBlock (block, midi);
        return bitIdentical (block, 0, original, 0) && bitIdentical (block, 1, original, 1);
    };

    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    EXPECT_TRUE (untouched (p)) << "before prepareToPlay";

    p.prepareToPlay (48000.0, 512);
    render (p, noise (2, 512 * 20, 4));
    EXPECT_FALSE (untouched (p)) << "while prepared";

    p.releaseResources();
    EXPECT_TRUE (untouched (p)) << "after releaseResources";
    EXPECT_TRUE (untouched (p)) << "after releaseResources, again";

    // Prepared again, it processes again.
    p.prepareToPlay (48000.0, 512);
    const auto output = render (p, noise (2, 512 * 20, 4));
    EXPECT_EQ (firstNonFinite (output), -1);
    EXPECT_FALSE (untouched (p)) << "prepared again";
}

// Hosts may pass fewer channels than the layout has. Channels are processed independently, so
// the first channels of a full render are what a narrow buffer must give.
TEST (BadInput, ABufferNarrowerThanTheLayoutIsProcessedOnTheChannelsItHas)
{
    struct Case
    {
        juce::AudioChannelSet layout;
        int numChannels;
    };

    const Case cases[] = { { juce::AudioChannelSet::stereo(), 1 }, { juce::AudioChannelSet::create5point1(), 2 }, { juce::AudioChannelSet::create5point1(), 5 } };

    constexpr double rate = 48000.0;

    for (const auto& c : cases)
    {
        const auto full = c.layout.size();
        const auto input = testsupport::pluckedStringsAndNoise (full, (int) (0.5 * rate), rate, 23);
        juce::AudioBuffer<float> narrowInput (c.numChannels, input.getNumSamples());

        for (int ch = 0; ch < c.numChannels; ++ch)
            narrowInput.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

        DrovenaAudioProcessor wide, narrow;

        testsupport::setUp ({ &wide, &narrow }, c.layout, { { Parameters::mix, 60.0f } }, rate, blockLength);

        const auto expected = render (wide, input);
        const auto output = render (narrow, narrowInput);

        for (int ch = 0; ch < c.numChannels; ++ch)
            EXPECT_TRUE (bitIdentical (output, ch, expected, ch)) << c.layout.getDescription() << " with " << c.numChannels
                                                                  << " channels, channel " << ch;

        std::cout << "[ measured ] " << c.layout.getDescription() << ", " << c.numChannels << " channels: largest difference "
                  << testsupport::maxDifference (output, expected) << "\n";
    }
}

// A single sample at the input limit says nothing of the music's level: with AutoGain on, the
// level is back where a render that never saw it has it within 100 ms.
TEST (BadInput, AHugeSampleTeachesTheAutomaticGainNothing)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto at = (int) (0.5 * rate) + 77;
        const auto numSamples = at + (int) rate;
        const auto input = noise (2, numSamples, 13);
        auto poisoned = input;
        poisoned.setSample (0, at, 1.0e30f);

        auto renderFresh = [&] (const juce::AudioBuffer<float>& material)
        {
            DrovenaAudioProcessor p;
            setLayout (p, juce::AudioChannelSet::stereo());
            setParameter (p, Parameters::autoGain, 1.0f);
            setParameter (p, Parameters::mix, 100.0f);
            p.prepareToPlay (rate, blockLength);
            return render (p, material);
        };

        const auto clean = renderFresh (input);
        const auto output = renderFresh (poisoned);
        const auto window = (int) (0.01 * rate);
        double worst = 0.0;

        for (int c = 0; c < 2; ++c)
            for (auto w = at + (int) (0.1 * rate); w + window <= numSamples; w += window)
                worst = std::max (worst, std::abs (levelDifferenceDb (output, clean, c, w, window)));

        std::cout << "[ measured ] " << rate << " Hz: from 100 ms after a 1e30 sample, level within " << worst << " dB of the clean render\n";
        EXPECT_LE (worst, 0.5) << rate << " Hz";
    }
}
