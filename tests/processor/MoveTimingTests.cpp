#include "ProcessorTestSupport.h"

#include <algorithm>
#include <iostream>
#include <limits>

using testsupport::setLayout;
using testsupport::setParameter;

// How moves of the tone, the mix and the gains sound in time: each takes the same time at every
// rate and block length, a jump makes no step larger than the music's own, and gains moved
// together keep the level where the settings before and after it put it.

namespace
{
struct Move
{
    double seconds;
    const char* id;
    float value;
};

struct Setting
{
    const char* id;
    float value;
};

/** Two partials and a little noise, about -10 dBFS peak: steady, so that any change is the move's. */
juce::AudioBuffer<float> steadySignal (int numChannels, double rate, double seconds)
{
    const auto length = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> signal (numChannels, length);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto noise = testsupport::bandLimitedNoise (length, 11u + (std::uint32_t) c);

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            signal.setSample (c, i, (float) (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t) + 0.08 * std::sin (2.0 * juce::MathConstants<double>::pi * 1330.0 * t)) + 0.02f * noise[(size_t) i]);
        }
    }

    return signal;
}

/** Renders input from a fresh instance with the settings, in blocks of blockLength cut where a move lands. */
juce::AudioBuffer<float> render (double rate, int blockLength, const juce::AudioBuffer<float>& input,
                                 const std::vector<Setting>& settings, std::vector<Move> moves = {})
{
    DrovenaAudioProcessor p;
    setLayout (p, input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());

    for (const auto& s : settings)
        setParameter (p, s.id, s.value);

    p.prepareToPlay (rate, blockLength);

    std::vector<int> moveSamples;

    for (const auto& m : moves)
        moveSamples.push_back ((int) std::lround (m.seconds * rate));

    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    juce::AudioBuffer<float> block (input.getNumChannels(), blockLength);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples();)
    {
        auto length = std::min (blockLength, input.getNumSamples() - start);

        for (size_t m = 0; m < moves.size(); ++m)
        {
            if (moveSamples[m] == start)
                setParameter (p, moves[m].id, moves[m].value);
            else if (moveSamples[m] > start)
                length = std::min (length, moveSamples[m] - start);
        }

        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), input.getNumChannels(), length);

        for (int c = 0; c < input.getNumChannels(); ++c)
            view.copyFrom (c, 0, input, c, start, length);

        p.processBlock (view, midi);

        for (int c = 0; c < input.getNumChannels(); ++c)
            output.copyFrom (c, start, view, c, 0, length);

        start += length;
    }

    return output;
}

/** How long the output takes to go from 5 % to 95 % of the way from the render before a move
    (before) to the render after it (after), in seconds: at every sample, the share of the way
    over a centred window of 1 ms, by least squares.
*/
double transitionSeconds (const juce::AudioBuffer<float>& moved, const juce::AudioBuffer<float>& before,
                          const juce::AudioBuffer<float>& after, double rate, int from)
{
    const auto n = moved.getNumSamples();
    const auto half = std::max (1, (int) std::lround (0.0005 * rate));
    std::vector<double> along (n + 1, 0.0), apart (n + 1, 0.0);

    for (int i = 0; i < n; ++i)
    {
        double a = 0.0, b = 0.0;

        for (int c = 0; c < moved.getNumChannels(); ++c)
        {
            const double d = (double) after.getSample (c, i) - before.getSample (c, i);
            a += ((double) moved.getSample (c, i) - before.getSample (c, i)) * d;
            b += d * d;
        }

        along[i + 1] = along[i] + a;
        apart[i + 1] = apart[i] + b;
    }

    auto share = [&] (int i)
    {
        const auto lo = std::max (0, i - half), hi = std::min (n, i + half + 1);
        return (along[hi] - along[lo]) / std::max (1.0e-30, apart[hi] - apart[lo]);
    };

    int start = -1, end = -1;

    for (int i = from; i < n; ++i)
    {
        const auto s = share (i);

        if (start < 0 && s >= 0.05)
            start = i;

        if (s < 0.95)
            end = i + 1;
    }

    return start < 0 ? std::numeric_limits<double>::infinity() : (end - start) / rate;
}

float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    float largest = 0.0f;

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = std::max (1, from); i < to; ++i)
            largest = std::max (largest, std::abs (b.getSample (c, i) - b.getSample (c, i - 1)));

    return largest;
}

double windowDb (const juce::AudioBuffer<float>& b, int c, int from, int length)
{
    double sum = 0.0;

    for (int i = from; i < from + length; ++i)
        sum += (double) b.getSample (c, i) * b.getSample (c, i);

    return 10.0 * std::log10 (std::max (1.0e-20, sum / length));
}
} // namespace

TEST (ToneMove, TakesTheSameTimeAtEveryRateAndBlockLength)
{
    const std::vector<Setting> dark{ { Parameters::autoGain, 0.0f }, { Parameters::knob1, 1.0f }, { Parameters::knob2, 0.0f } };
    const std::vector<Setting> bright{ { Parameters::autoGain, 0.0f }, { Parameters::knob1, 0.0f }, { Parameters::knob2, 1.0f } };
    const std::vector<Move> jump{ { 0.1, Parameters::knob1, 0.0f }, { 0.1, Parameters::knob2, 1.0f } };
    // The ramp is the same length everywhere; how much of it the 5-95 % measure sees depends on
    // how the two tones differ, which is each variant's own network. So: the same within a
    // variant's rates and block lengths, and near the move's length for both.
    for (const auto& rates : { std::vector<double>{ 44100.0, 48000.0 }, std::vector<double>{ 96000.0, 384000.0 } })
    {
        std::vector<double> durations;

        for (const auto rate : rates)
        {
            const auto input = steadySignal (1, rate, 0.2);
            const auto before = render (rate, 512, input, dark);
            const auto after = render (rate, 512, input, bright);

            for (const auto blockLength : { 1, 16, 64, 512, 4096 })
            {
                const auto moved = render (rate, blockLength, input, dark, jump);
                const auto seconds = transitionSeconds (moved, before, after, rate, (int) (0.09 * rate));
                std::cout << "[ measured ] " << rate << " Hz, blocks of " << blockLength << ": corner to corner in " << seconds * 1000.0 << " ms (5-95 %)\n";
                durations.push_back (seconds);
            }
        }

        const auto [shortest, longest] = std::minmax_element (durations.begin(), durations.end());
        EXPECT_LE (*longest, 1.1 * *shortest) << rates.front() << " Hz";
        EXPECT_GT (*shortest, 0.5 * DrovenaAudioProcessor::moveSeconds);
        EXPECT_LT (*longest, 1.5 * DrovenaAudioProcessor::moveSeconds);
    }
}

TEST (ToneMove, CornerJumpStepsNoFurtherThanTheSteadyTones)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        const auto input = steadySignal (2, rate, 0.3);
        const auto from = (int) (0.1 * rate), to = (int) (0.2 * rate);

        for (const auto& corners : { std::pair (0.0f, 1.0f), std::pair (1.0f, 0.0f) })
        {
            const std::vector<Setting> start{ { Parameters::knob1, corners.first }, { Parameters::knob2, corners.second } };
            const std::vector<Setting> end{ { Parameters::knob1, corners.second }, { Parameters::knob2, corners.first } };
            const auto moved = render (rate, 512, input, start, { { 0.1, Parameters::knob1, corners.second }, { 0.1, Parameters::knob2, corners.first } });
            const auto steady = std::max (largestStep (render (rate, 512, input, start), from, to), largestStep (render (rate, 512, input, end), from, to));
            const auto step = largestStep (moved, from, to);
            std::cout << "[ measured ] " << rate << " Hz, corner " << corners.first << "/" << corners.second << " to the other: largest step " << step / steady << " x the steady one\n";
            EXPECT_LE (step, 1.5f * steady) << rate << " Hz";

            // Half way there, back to the start: the second move goes on from where the first stands.
            const auto back = render (rate, 512, input, start, { { 0.1, Parameters::knob1, corners.second }, { 0.1, Parameters::knob2, corners.first }, { 0.11, Parameters::knob1, corners.first }, { 0.11, Parameters::knob2, corners.second } });
            EXPECT_LE (largestStep (back, from, to), 1.5f * steady) << rate << " Hz, turned back half way";
        }
    }
}

TEST (MixMove, TakesTheSameTimeAtEveryRate)
{
    std::vector<double> durations;

    for (const auto rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0 })
    {
        const auto input = steadySignal (1, rate, 0.2);
        const std::vector<Setting> wet{ { Parameters::autoGain, 0.0f }, { Parameters::mix, 100.0f } };
        const std::vector<Setting> dry{ { Parameters::autoGain, 0.0f }, { Parameters::mix, 0.0f } };
        const auto moved = render (rate, 512, input, wet, { { 0.1, Parameters::mix, 0.0f } });
        const auto seconds = transitionSeconds (moved, render (rate, 512, input, wet), render (rate, 512, input, dry), rate, (int) (0.09 * rate));
        std::cout << "[ measured ] " << rate << " Hz: Mix 100 -> 0 in " << seconds * 1000.0 << " ms (5-95 %)\n";
        durations.push_back (seconds);
    }

    const auto [shortest, longest] = std::minmax_element (durations.begin(), durations.end());
    EXPECT_LE (*longest, 1.05 * *shortest);
}

namespace
{
/** A move of several parameters at once against the renders that hold the settings before and
    after it throughout: per 10 ms window, the level stays between the two (1 dB above the louder,
    1.5 dB below the quieter), and no sample steps further than in either.
*/
void checkLevelAcrossMove (const std::string& label, double rate, const std::vector<Setting>& before, const std::vector<Setting>& after)
{
    const auto input = steadySignal (2, rate, 1.2);
    std::vector<Move> moves;

    for (const auto& s : after)
        moves.push_back ({ 0.6, s.id, s.value });

    const auto moved = render (rate, 512, input, before, moves);
    const auto held = render (rate, 512, input, before);
    const auto reached = render (rate, 512, input, after);

    const auto window = (int) (0.01 * rate);
    const auto moveStart = (int) (0.6 * rate);
    double over = -100.0, under = -100.0;

    for (int c = 0; c < 2; ++c)
    {
        for (int w = moveStart - 5 * window; w + window <= input.getNumSamples(); w += window)
        {
            const auto a = windowDb (held, c, w, window), b = windowDb (reached, c, w, window);
            const auto level = windowDb (moved, c, w, window);
            over = std::max (over, level - std::max (a, b));
            under = std::max (under, std::min (a, b) - level);
        }
    }

    const auto steady = std::max (largestStep (held, moveStart, input.getNumSamples()), largestStep (reached, moveStart, input.getNumSamples()));
    const auto step = largestStep (moved, moveStart, input.getNumSamples()) / steady;
    std::cout << "[ measured ] " << label << ": at most " << over << " dB above the louder setting, " << under
              << " dB below the quieter, largest step " << step << " x the steady one\n";

    EXPECT_LE (over, 1.0) << label;
    EXPECT_LE (under, 1.5) << label;
    EXPECT_LE (step, 1.5) << label;
}
} // namespace

// With AutoGain off the chain alone decides. With it on, the automatic gain carries what it
// learned to the new input level by the level response it expects there.
TEST (GainMove, LinkedMovesAndPresetJumpsKeepTheLevel)
{
    for (const auto autoGain : { 1.0f, 0.0f })
    {
        const std::string on = autoGain > 0.5f ? ", AutoGain on" : ", AutoGain off";
        const Setting ag{ Parameters::autoGain, autoGain };

        checkLevelAcrossMove ("linked -6/+6 dB to +6/-6 dB" + on, 48000.0,
                              { ag, { Parameters::inputGain, -6.0f }, { Parameters::outputGain, 6.0f } },
                              { ag, { Parameters::inputGain, 6.0f }, { Parameters::outputGain, -6.0f } });
        checkLevelAcrossMove ("linked +6/-6 dB to -6/+6 dB" + on, 48000.0,
                              { ag, { Parameters::inputGain, 6.0f }, { Parameters::outputGain, -6.0f } },
                              { ag, { Parameters::inputGain, -6.0f }, { Parameters::outputGain, 6.0f } });

        for (const auto rate : { 44100.0, 96000.0 })
            checkLevelAcrossMove ("preset jump at " + std::to_string ((int) rate) + " Hz" + on, rate,
                                  { ag, { Parameters::knob1, 0.0f }, { Parameters::knob2, 1.0f }, { Parameters::inputGain, 6.0f }, { Parameters::outputGain, -3.0f } },
                                  { ag, { Parameters::knob1, 1.0f }, { Parameters::knob2, 0.0f }, { Parameters::inputGain, -6.0f }, { Parameters::outputGain, 3.0f } });
    }
}
