#include "processor/DrovenaAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

// processBlock cost as a real-time factor: seconds of audio processed per second of wall time
// on the calling thread, for 512-sample blocks. "steady" keeps the knobs still; "knobChange"
// moves Knob1 before every block, so each block regenerates the weights, ramps them and
// cross-fades the convolution to the new kernel.
// Goals on one core of the shipped build: stereo 48 and 44.1 kHz steady >= 80x real time,
// stereo 96 kHz >= 35x, mono 48 kHz >= 150x, 12 channels at 48 kHz >= 15x; a knob-change block
// at most 3x a steady one; cost at most linear in the channel count.

namespace
{
constexpr int blockSize = 512;

juce::AudioChannelSet layoutFor (int numChannels)
{
    switch (numChannels)
    {
        case 1: return juce::AudioChannelSet::mono();
        case 2: return juce::AudioChannelSet::stereo();
        case 6: return juce::AudioChannelSet::create5point1();
        default: return juce::AudioChannelSet::discreteChannels (numChannels);
    }
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
}

void processBlockBench (benchmark::State& state, double sampleRate, int numChannels, bool moveKnob)
{
    DrovenaAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (layoutFor (numChannels));
    layout.outputBuses.add (layoutFor (numChannels));

    if (! processor.setBusesLayout (layout))
    {
        state.SkipWithError ("layout refused");
        return;
    }

    processor.prepareToPlay (sampleRate, blockSize);

    juce::Random random (1);
    juce::AudioBuffer<float> input (numChannels, blockSize), buffer (numChannels, blockSize);
    fillNoise (input, random);
    juce::MidiBuffer midi;

    // A few blocks first, so that every buffer has been touched.
    for (int i = 0; i < 8; ++i)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
    }

    auto* knob1 = processor.valueTreeState.getRawParameterValue (Parameters::knob1);
    bool toggle = false;

    for (auto _ : state)
    {
        if (moveKnob)
        {
            toggle = ! toggle;
            knob1->store (toggle ? 0.4f : 0.35f);
        }

        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["realtime_factor"] = benchmark::Counter (blockSize / sampleRate,
                                                            benchmark::Counter::kIsIterationInvariantRate);
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (auto moveKnob : { false, true })
        for (auto rate : { 44100, 48000, 96000, 192000 })
            for (auto channels : { 1, 2, 6, 12 })
            {
                const auto name = std::string ("processBlock/") + (moveKnob ? "knobChange/" : "steady/")
                    + std::to_string (rate) + "Hz/" + std::to_string (channels) + "ch";

                benchmark::RegisterBenchmark (name.c_str(), processBlockBench, (double) rate, channels, moveKnob)
                    ->UseRealTime()
                    ->Unit (benchmark::kMicrosecond);
            }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
