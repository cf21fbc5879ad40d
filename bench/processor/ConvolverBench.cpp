#include "processor/chain/Convolver.h"

#include <benchmark/benchmark.h>

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

// The convolver at the plug-in's internal rates: stereo, blocks of 1024 internal samples,
// kernels of 1024 taps (96 kHz) and 2048 taps (192 kHz), over partition sizes.
// "per_sample_ch" is the time per sample and channel (seconds; the suffix n reads as ns).
// "steady" keeps one kernel; "change" calls changeKernel before every block with a fade as long
// as the block, so each block computes a kernel's spectra and runs every partition with both
// kernels: the cost of the block where a tone knob moves. "juce" is juce::dsp::Convolution
// (default constructor, one per channel, as the plug-in used it) on the same load.

namespace
{
constexpr int numChannels = 2;
constexpr int blockSize = 1024;

std::vector<float> noise (int length, std::uint32_t seed, float amplitude)
{
    std::mt19937 random (seed);
    std::vector<float> s ((size_t) length);

    for (auto& x : s)
        x = amplitude * ((float) random() / 4294967296.0f * 2.0f - 1.0f);

    return s;
}

std::vector<float> kernel (int length, std::uint32_t seed)
{
    return noise (length, seed, 1.0f / std::sqrt ((float) length));
}

void setCounter (benchmark::State& state)
{
    state.counters["per_sample_ch"] = benchmark::Counter (numChannels * blockSize,
                                                          benchmark::Counter::kIsIterationInvariantRate
                                                              | benchmark::Counter::kInvert);
}

void convolverBench (benchmark::State& state, bool changeEveryBlock)
{
    const auto kernelLength = (int) state.range (0);
    const auto partitionSize = (int) state.range (1);
    const std::array<std::vector<float>, 2> kernels{ kernel (kernelLength, 1), kernel (kernelLength, 2) };
    const auto input = noise (numChannels * blockSize, 3, 0.25f);

    Convolver convolver;
    convolver.prepare (numChannels, kernelLength, partitionSize);
    convolver.setKernel (kernels[0].data(), kernelLength);

    std::vector<float> buffer (input.size());
    float* channels[] = { buffer.data(), buffer.data() + blockSize };
    size_t next = 1;

    for (auto _ : state)
    {
        if (changeEveryBlock)
        {
            convolver.changeKernel (kernels[next].data(), kernelLength, blockSize);
            next = 1 - next;
        }

        std::copy (input.begin(), input.end(), buffer.begin());
        convolver.process (channels, numChannels, blockSize);
        benchmark::DoNotOptimize (buffer.data());
    }

    setCounter (state);
}

void steady (benchmark::State& state) { convolverBench (state, false); }
void change (benchmark::State& state) { convolverBench (state, true); }

void juceConvolution (benchmark::State& state)
{
    const auto kernelLength = (int) state.range (0);
    const auto taps = kernel (kernelLength, 1);
    const auto input = noise (numChannels * blockSize, 3, 0.25f);

    std::array<juce::dsp::Convolution, numChannels> engines;

    for (auto& engine : engines)
    {
        engine.prepare ({ 96000.0, (juce::uint32) blockSize, 1 });
        juce::AudioBuffer<float> ir (1, kernelLength);
        ir.copyFrom (0, 0, taps.data(), kernelLength);
        engine.loadImpulseResponse (std::move (ir), 96000.0, juce::dsp::Convolution::Stereo::no,
                                    juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    }

    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    auto processBlock = [&]
    {
        for (int c = 0; c < numChannels; ++c)
        {
            buffer.copyFrom (c, 0, input.data() + c * blockSize, blockSize);
            float* channel[] = { buffer.getWritePointer (c) };
            juce::dsp::AudioBlock<float> block (channel, 1, (size_t) blockSize);
            engines[(size_t) c].process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    };

    // The loader thread installs the kernel, then the engine cross-fades to it.
    const auto warmUpEnd = juce::Time::getMillisecondCounter() + 300;
    while (juce::Time::getMillisecondCounter() < warmUpEnd)
    {
        processBlock();
        juce::Thread::sleep (1);
    }

    for (auto _ : state)
    {
        processBlock();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setCounter (state);
}
}

BENCHMARK (steady)->Name ("Convolver/steady")->ArgsProduct ({ { 1024, 2048 }, { 64, 128, 256, 512, 1024 } })->ArgNames ({ "K", "B" });
BENCHMARK (change)->Name ("Convolver/change")->ArgsProduct ({ { 1024, 2048 }, { 64, 128, 256, 512, 1024 } })->ArgNames ({ "K", "B" });
BENCHMARK (juceConvolution)->Name ("Convolver/juce")->Arg (1024)->Arg (2048)->ArgNames ({ "K" })->UseRealTime();
