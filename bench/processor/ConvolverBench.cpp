#include "processor/chain/Convolver.h"

#include <benchmark/benchmark.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

// The convolver at the plug-in's internal rates: stereo, kernels of 1024 taps (96 kHz) and 2048
// taps (192 kHz), split in several ways ("layout": head taps, then partition size x count).
// "per_sample_ch" is the time per sample and channel (seconds; the suffix n reads as ns).
// "steady" keeps one kernel; "change" calls changeKernel before every block with a fade as long
// as the block, so each block computes a kernel's spectra and runs everything with both kernels:
// the cost of the block where a tone knob moves. "blocks" runs the default split in host blocks
// of a given length and times each one: "median_us" per block; "dearest_us", the median of the
// dearest place in the stages' cycle (stage boundaries make some blocks dearer than others);
// "p99_us" and "worst_us", which on a busy machine mostly show preemption.
// "juce" is juce::dsp::Convolution (default constructor, one per channel) on the same load.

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

struct NamedLayout
{
    const char* name;
    Convolver::Layout layout;
};

// Index 0 of each is the unit's own choice.
std::vector<NamedLayout> layouts (int kernelLength)
{
    if (kernelLength == 1024)
        return {
            { "default", Convolver::Layout::forKernelLength (1024) },
            { "h32_32_64_128_256x3", { 32, { { 32, 1 }, { 64, 1 }, { 128, 1 }, { 256, 3 } } } },
            { "h32_32x3_128x7", { 32, { { 32, 3 }, { 128, 7 } } } },
            { "h64_64x3_256x3", { 64, { { 64, 3 }, { 256, 3 } } } },
            { "h64_64x7_512", { 64, { { 64, 7 }, { 512, 1 } } } },
            { "h128_128x7", { 128, { { 128, 7 } } } },
            { "h16_16x3_64x3_256x3", { 16, { { 16, 3 }, { 64, 3 }, { 256, 3 } } } },
        };

    return {
        { "default", Convolver::Layout::forKernelLength (2048) },
        { "h64_64x31", { 64, { { 64, 31 } } } },
        { "h64_64x3_256x3_1024", { 64, { { 64, 3 }, { 256, 3 }, { 1024, 1 } } } },
        { "h64_64x3_256x3_512x2", { 64, { { 64, 3 }, { 256, 3 }, { 512, 2 } } } },
        { "h32_32x3_128x15", { 32, { { 32, 3 }, { 128, 15 } } } },
        { "h128_128x15", { 128, { { 128, 15 } } } },
        { "h16_16x3_64x3_256x7", { 16, { { 16, 3 }, { 64, 3 }, { 256, 7 } } } },
    };
}

void setCounter (benchmark::State& state, int samplesPerIteration)
{
    state.counters["per_sample_ch"] = benchmark::Counter (numChannels * samplesPerIteration,
                                                          benchmark::Counter::kIsIterationInvariantRate
                                                              | benchmark::Counter::kInvert);
}

void convolverBench (benchmark::State& state, bool changeEveryBlock)
{
    const auto kernelLength = (int) state.range (0);
    const auto named = layouts (kernelLength)[(size_t) state.range (1)];
    state.SetLabel (named.name);
    const std::array<std::vector<float>, 2> kernels{ kernel (kernelLength, 1), kernel (kernelLength, 2) };
    const auto input = noise (numChannels * blockSize, 3, 0.25f);

    Convolver convolver;
    convolver.setMaxKernelLength (kernelLength, named.layout);
    convolver.prepare ({ 96000.0, numChannels, 0 });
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

    setCounter (state, blockSize);
}

void steady (benchmark::State& state) { convolverBench (state, false); }
void change (benchmark::State& state) { convolverBench (state, true); }

void blocks (benchmark::State& state)
{
    const auto kernelLength = (int) state.range (0);
    const auto hostBlock = (int) state.range (1);
    const auto taps = kernel (kernelLength, 1);
    constexpr int blocksPerIteration = 256;
    const auto input = noise (numChannels * hostBlock, 3, 0.25f);

    Convolver convolver;
    convolver.setMaxKernelLength (kernelLength);
    convolver.prepare ({ 96000.0, numChannels, 0 });
    convolver.setKernel (taps.data(), kernelLength);

    std::vector<float> buffer (input.size());
    float* channels[] = { buffer.data(), buffer.data() + hostBlock };
    std::vector<double> times;

    for (auto _ : state)
    {
        double total = 0.0;

        for (int b = 0; b < blocksPerIteration; ++b)
        {
            std::copy (input.begin(), input.end(), buffer.begin());
            const auto start = std::chrono::steady_clock::now();
            convolver.process (channels, numChannels, hostBlock);
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize (buffer.data());
            total += seconds;
            times.push_back (seconds);
        }

        state.SetIterationTime (total);
    }

    // Blocks at the same place in the stages' cycle do the same work: the median of each place
    // shows the dearest block without the preemptions that make up the worst one.
    const auto places = std::max (1, 256 / hostBlock);
    std::vector<double> placeMedians;

    for (int place = 0; place < places; ++place)
    {
        std::vector<double> same;

        for (size_t i = (size_t) place; i < times.size(); i += (size_t) places)
            same.push_back (times[i]);

        std::nth_element (same.begin(), same.begin() + (long) same.size() / 2, same.end());
        placeMedians.push_back (same[same.size() / 2]);
    }

    std::sort (times.begin(), times.end());
    state.counters["median_us"] = 1.0e6 * times[times.size() / 2];
    state.counters["dearest_us"] = 1.0e6 * *std::max_element (placeMedians.begin(), placeMedians.end());
    state.counters["p99_us"] = 1.0e6 * times[times.size() * 99 / 100];
    state.counters["worst_us"] = 1.0e6 * times.back();
    setCounter (state, hostBlock * blocksPerIteration);
}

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

    setCounter (state, blockSize);
}

void layoutArguments (benchmark::internal::Benchmark* bench)
{
    for (const auto kernelLength : { 1024, 2048 })
        for (size_t i = 0; i < layouts (kernelLength).size(); ++i)
            bench->Args ({ kernelLength, (long) i });
}
}

BENCHMARK (steady)->Name ("Convolver/steady")->Apply (layoutArguments)->ArgNames ({ "K", "layout" });
BENCHMARK (change)->Name ("Convolver/change")->Apply (layoutArguments)->ArgNames ({ "K", "layout" });
BENCHMARK (blocks)->Name ("Convolver/blocks")->ArgsProduct ({ { 1024, 2048 }, { 1, 64, 256, 2048 } })->ArgNames ({ "K", "hostBlock" })->UseManualTime();
BENCHMARK (juceConvolution)->Name ("Convolver/juce")->Arg (1024)->Arg (2048)->ArgNames ({ "K" })->UseRealTime();
