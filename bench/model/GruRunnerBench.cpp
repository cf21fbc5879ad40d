/*
 * Times GruRunner's recurrent cell per instruction set and channel count, with fixed and ramped
 * weights, against a plain Eigen version of the same step. A Fixture builds deterministic weights,
 * output weights and a sine-plus-noise input from one seeded generator, then prepares the runner.
 * It can compare any output block with referenceGruStep run from a zero state. Each benchmark runs
 * one checked block, then the timed loop, then reports nanoseconds per sample and channel plus the
 * largest error, failing when that error exceeds the tolerance. Registration happens at static
 * initialisation and lists only kernels the running processor supports.
 */
#include "model/GruRunner.h"
#include "tests/model/ReferenceGruStep.h"
#include "tests/model/WeightRamp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

// The recurrent cell at 1, 2 and 12 channels: GruRunner's portable kernel, its SSE2 kernel where
// the x86 paths are built, its AVX2 kernel where the processor has AVX2 and FMA too, and the same
// step written plainly with Eigen's fixed-size matrices as a yardstick, each with fixed weights
// and with weights ramping across the block.

namespace
{
constexpr int blockLength = 1024; // 512 host samples at 48 kHz, run at 96 kHz
constexpr double tolerance = 1.0e-6;

using Signal = std::vector<std::vector<float>>;

// input is 1 × 24 and hidden is 8 × 24; the 24 columns are three gates of 8 for an 8-wide hidden
// state.
struct Weights
{
    Eigen::MatrixXf input;
    Eigen::MatrixXf hidden;
};

// Draws every input weight and then every hidden weight from the shared generator, so the values
// depend on how many draws came before. unaryExpr ignores the uninitialised entries and replaces
// each one with a draw.
Weights randomWeights (std::mt19937& rng)
{
    std::uniform_real_distribution<float> inputRange (-1.5f, 1.5f), hiddenRange (-0.6f, 0.6f);
    Weights w{ Eigen::MatrixXf (1, 24), Eigen::MatrixXf (8, 24) };
    w.input = w.input.unaryExpr ([&] (float)
                                 { return inputRange (rng); });
    w.hidden = w.hidden.unaryExpr ([&] (float)
                                   { return hiddenRange (rng); });
    return w;
}

enum class Weighting
{
    fixed, // process
    ramped // processRampSection: the ramp computed as it goes
};

/** The step written plainly with fixed-size matrices: no layout, ordering or precision tricks. */
class EigenBaselineCell
{
public:
    using InputWeights = Eigen::Matrix<float, 1, 24>;
    using HiddenWeights = Eigen::Matrix<float, 8, 24>;
    using Hidden = Eigen::Matrix<float, 8, 1>;

    explicit EigenBaselineCell (const float* readOutWeights) : readOut (readOutWeights) {}

    float step (float x, Hidden& h, const InputWeights& wi, const HiddenWeights& wh) const
    {
        // gi and gh each hold three groups of 8 gate sums: entries 0–7 feed r, 8–15 feed z, and
        // 16–23 the candidate n. In n, r scales only the hidden part.
        const Eigen::Matrix<float, 24, 1> gi = x * wi.transpose();
        const Eigen::Matrix<float, 24, 1> gh = wh.transpose() * h;

        const Eigen::Array<float, 8, 1> r = 1.0f / ((-(gi.head<8>() + gh.head<8>())).array().exp() + 1.0f);
        const Eigen::Array<float, 8, 1> z = 1.0f / ((-(gi.segment<8> (8) + gh.segment<8> (8))).array().exp() + 1.0f);
        const Eigen::Array<float, 8, 1> n = (r * gh.tail<8>().array() + gi.tail<8>().array()).tanh();

        // The new state blends candidate and old state by z: z = 1 keeps h, and z = 0 replaces it
        // with n.
        h = ((1.0f - z) * n + z * h.array()).matrix();
        return readOut.dot (h);
    }

    // Views the eight output weights without copying them, so the array it points at must outlive
    // the cell.
    Eigen::Map<const Eigen::Matrix<float, 8, 1>> readOut;
};

struct Fixture
{
    explicit Fixture (int numChannels)
        : input (std::size_t (numChannels), std::vector<float> (blockLength)),
          output (input)
    {
        // Fixed seed: the 8 output weights are drawn first, then the from and to weights, then the
        // noise, so every run sees the same data.
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f), outputRange (-0.5f, 0.5f);

        nlohmann::json document;
        for (int k = 0; k < 8; ++k)
            document["linear_out.weight"].push_back (outputRange (rng));
        runner.loadOutputWeights (document);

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

        // prepare is given the same channel count that runBlock later passes to every process
        // call.
        runner.prepare (numChannels);
    }

    int numChannels() const { return int (input.size()); }

    void runBlock (Weighting weighting, const float* const* in, float* const* out)
    {
        // Ramped runs the whole block as one section from 0 to blockLength, moving from the from
        // weights to the to weights.
        if (weighting == Weighting::fixed)
            runner.process (in, out, numChannels(), blockLength, from.input, from.hidden);
        else
            runner.processRampSection (in, out, numChannels(), blockLength, 0, blockLength, from.input, to.input, from.hidden,
                                       to.hidden);
    }

    // Largest distance of output from the cell written out plainly in double precision.
    double maxErrorAgainstReference (Weighting weighting) const
    {
        double worst = 0.0;

        for (std::size_t c = 0; c < input.size(); ++c)
        {
            // A zero state per channel, matching a runner that has just been reset.
            double h[8]{};

            for (std::size_t i = 0; i < blockLength; ++i)
            {
                const auto& wi = weighting == Weighting::fixed ? from.input : inputRamp[i];
                const auto& wh = weighting == Weighting::fixed ? from.hidden : hiddenRamp[i];
                const auto y = referenceGruStep (input[c][i], wi, wh, runner.getOutputWeights().data(), h);
                worst = std::max (worst, std::abs (y - double (output[c][i])));
            }
        }

        return worst;
    }

    // One block from a zero state, as the timed loop runs it, against the reference.
    double checkRunner (Weighting weighting)
    {
        // The reset before makes the checked block start at zero like the reference; the reset
        // after makes the timed loop start from a fresh state too.
        runner.reset();
        runBlock (weighting, readPointers.data(), writePointers.data());
        const auto worst = maxErrorAgainstReference (weighting);
        runner.reset();
        return worst;
    }

    GruRunner runner;
    Weights from, to;
    std::vector<Eigen::MatrixXf> inputRamp, hiddenRamp;
    Signal input, output;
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

    // The counters are reported even when the result is rejected, so the error still shows in the
    // output.
    if (maxError > tolerance)
        state.SkipWithError ("result differs from the plain formulas by more than 1e-6");
}

void benchmarkRunner (benchmark::State& state, GruRunner::InstructionSet instructionSet, Weighting weighting)
{
    const auto numChannels = int (state.range (0));
    Fixture f (numChannels);

    // An unsupported instruction set ends the benchmark before any timing.
    if (! f.runner.setInstructionSet (instructionSet))
    {
        state.SkipWithError ("the processor lacks this instruction set");
        return;
    }

    const auto maxError = f.checkRunner (weighting);

    for (auto _ : state)
    {
        // Successive timed blocks carry the recurrent state on from the previous block; only the
        // checked block starts from zero.
        f.runBlock (weighting, f.readPointers.data(), f.writePointers.data());
        benchmark::DoNotOptimize (f.output[0].data());
        benchmark::ClobberMemory();
    }

    reportCounters (state, numChannels, maxError);
}

void benchmarkRunnerInPlace (benchmark::State& state, GruRunner::InstructionSet instructionSet)
{
    const auto numChannels = int (state.range (0));
    Fixture f (numChannels);

    if (! f.runner.setInstructionSet (instructionSet))
    {
        state.SkipWithError ("the processor lacks this instruction set");
        return;
    }

    // The error check uses the fixture's separate input and output buffers, not the in-place path.
    const auto maxError = f.checkRunner (Weighting::fixed);
    // Timed blocks overwrite their own input, so a copy is restored from the fixture's input
    // before each run. Timing is paused so the copy is not counted.
    auto buffer = f.input;
    std::vector<float*> pointers;
    for (auto& channel : buffer)
        pointers.push_back (channel.data());

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer = f.input;
        state.ResumeTiming();
        f.runBlock (Weighting::fixed, pointers.data(), pointers.data());
        benchmark::ClobberMemory();
    }

    reportCounters (state, numChannels, maxError);
}

void benchmarkEigenBaseline (benchmark::State& state, Weighting weighting)
{
    const auto numChannels = int (state.range (0));
    Fixture f (numChannels);
    const EigenBaselineCell cell (f.runner.getOutputWeights().data());
    std::vector<EigenBaselineCell::Hidden> states (static_cast<std::size_t> (numChannels));

    using InputWeights = EigenBaselineCell::InputWeights;
    using HiddenWeights = EigenBaselineCell::HiddenWeights;
    const InputWeights fromInput = f.from.input, toInput = f.to.input;
    const HiddenWeights fromHidden = f.from.hidden, toHidden = f.to.hidden;
    // The step spans blockLength - 1 intervals, so sample 0 gets from and sample 1023 gets to. For
    // example, a weight going from 0 to 1.023 grows by 0.001 per sample.
    const InputWeights inputStep = ((toInput - fromInput).array() / float (blockLength - 1)).matrix();
    const HiddenWeights hiddenStep = ((toHidden - fromHidden).array() / float (blockLength - 1)).matrix();

    const auto runBlock = [&]
    {
        if (weighting == Weighting::fixed)
        {
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < blockLength; ++i)
                    f.output[std::size_t (c)][std::size_t (i)] = cell.step (f.input[std::size_t (c)][std::size_t (i)],
                                                                            states[std::size_t (c)], fromInput, fromHidden);
            return;
        }

        // Each sample's weights from the ramp's ends, as buildWeightRamp forms them, shared by all channels.
        for (int i = 0; i < blockLength; ++i)
        {
            InputWeights wi;
            HiddenWeights wh;

            // The ends are copied exactly rather than computed, so the last sample equals the to
            // weights without rounding error.
            if (i == 0 || i == blockLength - 1)
            {
                wi = i == 0 ? fromInput : toInput;
                wh = i == 0 ? fromHidden : toHidden;
            }
            else
            {
                wi = (float (i) * inputStep.array() + fromInput.array()).matrix();
                wh = (float (i) * hiddenStep.array() + fromHidden.array()).matrix();
            }

            for (int c = 0; c < numChannels; ++c)
                f.output[std::size_t (c)][std::size_t (i)] = cell.step (f.input[std::size_t (c)][std::size_t (i)],
                                                                        states[std::size_t (c)], wi, wh);
        }
    };

    // The baseline's states start at zero for the checked block, like the reference, and are not
    // reset again before timing.
    for (auto& h : states)
        h.setZero();
    runBlock();
    const auto maxError = f.maxErrorAgainstReference (weighting);

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize (f.output[0].data());
        benchmark::ClobberMemory();
    }

    reportCounters (state, numChannels, maxError);
}

// Runs once during static initialisation; the returned 0 only gives the lambda somewhere to run.
const int registered = []
{
    using InstructionSet = GruRunner::InstructionSet;

    struct Kernel
    {
        const char* name;
        InstructionSet instructionSet;
    };

    std::vector<Kernel> kernels{ { "Portable", InstructionSet::portable } };
    // SSE2 and AVX2 kernels are listed only when SimdDispatch reports them for the running
    // processor, so unsupported kernels are never registered.
    if (SimdDispatch::isSupported (InstructionSet::sse2))
        kernels.push_back ({ "Sse2", InstructionSet::sse2 });
    if (SimdDispatch::isSupported (InstructionSet::avx2Fma))
        kernels.push_back ({ "Avx2", InstructionSet::avx2Fma });

    const std::pair<const char*, Weighting> weightings[]{ { "Fixed", Weighting::fixed },
                                                          { "Ramped", Weighting::ramped } };

    for (const auto& [weightingName, weighting] : weightings)
    {
        // Names take the form BM_GruRamped/Avx2, each registered with the channel counts 1, 2 and
        // 12.
        const std::string stem = std::string ("BM_Gru") + weightingName + "/";

        for (const auto& kernel : kernels)
            benchmark::RegisterBenchmark ((stem + kernel.name).c_str(), benchmarkRunner, kernel.instructionSet, weighting)
                ->Arg (1)
                ->Arg (2)
                ->Arg (12);

        benchmark::RegisterBenchmark ((stem + "EigenBaseline").c_str(), benchmarkEigenBaseline, weighting)
            ->Arg (1)
            ->Arg (2)
            ->Arg (12);
    }

    // The in-place case is registered once per kernel, with fixed weights and 2 channels only.
    for (const auto& kernel : kernels)
        benchmark::RegisterBenchmark ((std::string ("BM_GruFixedInPlace/") + kernel.name).c_str(),
                                      benchmarkRunnerInPlace, kernel.instructionSet)
            ->Arg (2);

    return 0;
}();
}
