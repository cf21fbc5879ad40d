#include "model/GruRunner.h"
#include "tests/model/ReferenceGruStep.h"
#include "model/WeightRamp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
    constexpr int blockLength = 1024;   // 512 host samples at 48 kHz, run at 96 kHz

    struct Weights
    {
        Eigen::MatrixXf input;
        Eigen::MatrixXf hidden;
    };

    Weights randomWeights (std::mt19937& rng)
    {
        std::uniform_real_distribution<float> inputRange (-1.5f, 1.5f), hiddenRange (-0.6f, 0.6f);
        Weights w { Eigen::MatrixXf (1, 24), Eigen::MatrixXf (8, 24) };
        w.input = w.input.unaryExpr ([&] (float) { return inputRange (rng); });
        w.hidden = w.hidden.unaryExpr ([&] (float) { return hiddenRange (rng); });
        return w;
    }

    struct Fixture
    {
        explicit Fixture (int numChannels)
            : input (std::size_t (numChannels), std::vector<float> (blockLength)),
              output (input)
        {
            std::mt19937 rng (42);
            std::uniform_real_distribution<float> noise (-0.3f, 0.3f), outputRange (-0.5f, 0.5f);

            for (auto& w : runner.outputWeights)
                w = outputRange (rng);

            from = randomWeights (rng);
            to = randomWeights (rng);
            buildWeightRamp (from.input, to.input, blockLength, inputRamp);
            buildWeightRamp (from.hidden, to.hidden, blockLength, hiddenRamp);

            for (int c = 0; c < numChannels; ++c)
            {
                for (int i = 0; i < blockLength; ++i)
                    input[std::size_t (c)][std::size_t (i)] = 0.6f * std::sin (0.013f * float (i * (c + 1))) + noise (rng);

                readPointers.push_back (input[std::size_t (c)].data());
                writePointers.push_back (output[std::size_t (c)].data());
            }

            runner.prepare (numChannels, blockLength);
        }

        // Largest distance of one block from the cell written out plainly in double precision.
        double maxErrorAgainstFormulas (bool ramped)
        {
            runner.prepare (int (input.size()), blockLength);
            if (ramped)
                runner.processInterpolated (readPointers.data(), writePointers.data(), inputRamp, hiddenRamp);
            else
                runner.process (readPointers.data(), writePointers.data(), from.input, from.hidden);

            double worst = 0.0;
            for (std::size_t c = 0; c < input.size(); ++c)
            {
                double h[8] {};
                for (int i = 0; i < blockLength; ++i)
                {
                    const auto& wi = ramped ? inputRamp[std::size_t (i)] : from.input;
                    const auto& wh = ramped ? hiddenRamp[std::size_t (i)] : from.hidden;
                    const auto y = referenceGruStep (input[c][std::size_t (i)], wi, wh, runner.outputWeights, h);
                    worst = std::max (worst, std::abs (y - double (output[c][std::size_t (i)])));
                }
            }

            runner.prepare (int (input.size()), blockLength);
            return worst;
        }

        GruRunner runner;
        Weights from, to;
        std::vector<Eigen::MatrixXf> inputRamp, hiddenRamp;
        std::vector<std::vector<float>> input, output;
        std::vector<const float*> readPointers;
        std::vector<float*> writePointers;
    };

    void reportCounters (benchmark::State& state, int numChannels, double maxError)
    {
        // Inverted rate of (samples x channels) / 1e9 per second: nanoseconds per sample and channel.
        state.counters["ns_per_sample_per_channel"] = benchmark::Counter (
            double (blockLength) * numChannels * 1.0e-9,
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        state.counters["max_error"] = maxError;

        if (maxError > 1.0e-6)
            state.SkipWithError ("result differs from the plain formulas by more than 1e-6");
    }
}

static void BM_GruProcess (benchmark::State& state)
{
    const auto numChannels = int (state.range (0));
    Fixture f (numChannels);
    const auto maxError = f.maxErrorAgainstFormulas (false);

    for (auto _ : state)
    {
        f.runner.process (f.readPointers.data(), f.writePointers.data(), f.from.input, f.from.hidden);
        benchmark::DoNotOptimize (f.output[0].data());
        benchmark::ClobberMemory();
    }

    reportCounters (state, numChannels, maxError);
}

static void BM_GruProcessInPlace (benchmark::State& state)
{
    const auto numChannels = int (state.range (0));
    Fixture f (numChannels);
    const auto maxError = f.maxErrorAgainstFormulas (false);
    auto buffer = f.input;
    std::vector<float*> pointers;
    for (auto& channel : buffer)
        pointers.push_back (channel.data());

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer = f.input;
        state.ResumeTiming();
        f.runner.process (pointers.data(), pointers.data(), f.from.input, f.from.hidden);
        benchmark::ClobberMemory();
    }

    reportCounters (state, numChannels, maxError);
}

static void BM_GruProcessInterpolated (benchmark::State& state)
{
    const auto numChannels = int (state.range (0));
    Fixture f (numChannels);
    const auto maxError = f.maxErrorAgainstFormulas (true);

    for (auto _ : state)
    {
        f.runner.processInterpolated (f.readPointers.data(), f.writePointers.data(), f.inputRamp, f.hiddenRamp);
        benchmark::DoNotOptimize (f.output[0].data());
        benchmark::ClobberMemory();
    }

    reportCounters (state, numChannels, maxError);
}

BENCHMARK (BM_GruProcess)->Arg (1)->Arg (2)->Arg (12);
BENCHMARK (BM_GruProcessInPlace)->Arg (2);
BENCHMARK (BM_GruProcessInterpolated)->Arg (1)->Arg (2)->Arg (12);
