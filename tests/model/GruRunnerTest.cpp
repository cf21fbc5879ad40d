/*
 * Tests `GruRunner`, which runs an 8-unit GRU cell over each channel of a block. Each channel
 * keeps its hidden state between calls, output weights come from a loaded document, and input
 * weights (1 x 24) and hidden weights (8 x 24) are passed with every call. Most tests are
 * parameterised over the instruction sets and skip any that the build or processor lacks. Results
 * are checked against `referenceGruStep`, a double-precision step run one sample at a time, to
 * within 1e-6. They are also checked bit for bit against the runner itself under other call
 * patterns: split blocks, ramp sections, single samples, in-place buffers and subsets of channels.
 */
#include "ModelTestDocuments.h"
#include "ReferenceGruStep.h"

#include "model/GruRunner.h"
#include "WeightRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using Signal = std::vector<std::vector<float>>; // [channel][sample]

struct Weights
{
    Eigen::MatrixXf input; // 1 x 24
    Eigen::MatrixXf hidden; // 8 x 24
};

// Input weights use scale 1.5 and hidden weights 0.6, and the same seed always gives the same
// matrices. Later tests depend on the hidden scale when they bound pre-activations.
Weights randomWeights (std::uint32_t seed)
{
    modeltest::ValueSource source (seed);
    Weights w{ Eigen::MatrixXf (1, 24), Eigen::MatrixXf (8, 24) };
    for (int j = 0; j < 24; ++j)
        w.input (0, j) = source.next (1.5f);
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 24; ++j)
            w.hidden (k, j) = source.next (0.6f);
    return w;
}

// The order is set the instruction set, load the eight output weights, then `prepare`, which sizes
// the state to `numChannels` and zeroes it. The `EXPECT_TRUE` fails the test if the set is
// refused; the fixture has already skipped unsupported sets.
GruRunner makeRunner (GruRunner::InstructionSet instructionSet, std::uint32_t seed, int numChannels)
{
    modeltest::ValueSource source (seed);
    nlohmann::json document;
    document["linear_out.weight"] = source.array (8, 0.5f);

    GruRunner runner;
    EXPECT_TRUE (runner.setInstructionSet (instructionSet));
    runner.loadOutputWeights (document);
    runner.prepare (numChannels);
    return runner;
}

// The state is flat and channel-major: channel c's eight units are entries 8c to 8c + 7.
std::vector<float> stateOf (const GruRunner& runner)
{
    const auto state = runner.getHiddenState();
    return { state.begin(), state.end() };
}

// A sine whose frequency grows with the channel number, plus seeded noise, so no two channels
// carry the same signal.
Signal randomSignal (std::uint32_t seed, int numChannels, int numSamples)
{
    modeltest::ValueSource source (seed);
    Signal signal (static_cast<std::size_t> (numChannels));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            signal[std::size_t (c)].push_back (0.6f * std::sin (0.01f * float (i * (c + 1))) + source.next (0.3f));
    return signal;
}

// `offset` points every channel at a later sample, so a test can hand the runner any stretch of
// the signal.
std::vector<const float*> readPointers (const Signal& signal, int offset = 0)
{
    std::vector<const float*> pointers;
    for (const auto& channel : signal)
        pointers.push_back (channel.data() + offset);
    return pointers;
}

std::vector<float*> writePointers (Signal& signal, int offset = 0)
{
    std::vector<float*> pointers;
    for (auto& channel : signal)
        pointers.push_back (channel.data() + offset);
    return pointers;
}

Signal run (GruRunner& runner, const Signal& input, const Weights& weights)
{
    // Output has the input's shape; the channel count and length come from the input, so the input
    // needs at least one channel.
    Signal output (input.size(), std::vector<float> (input[0].size()));
    runner.process (readPointers (input).data(), writePointers (output).data(), int (input.size()), int (input[0].size()),
                    weights.input, weights.hidden);
    return output;
}

// The whole input under weights on a ramp from `from` to `to` over rampLength entries, from its start.
Signal runRamp (GruRunner& runner, const Signal& input, const Weights& from, const Weights& to, int rampLength)
{
    Signal output (input.size(), std::vector<float> (input[0].size()));
    // Ramp position 0 means this call starts at the ramp's first entry.
    runner.processRampSection (readPointers (input).data(), writePointers (output).data(), int (input.size()),
                               int (input[0].size()), 0, rampLength, from.input, to.input, from.hidden, to.hidden);
    return output;
}

// Random input under other weights for a while: the state a test then starts from is non-zero
// and different on every channel.
void warmUp (GruRunner& runner, int numChannels, std::uint32_t seed)
{
    // Weights come from seed + 1, so warming up does not reuse the weights a test is about to
    // check.
    run (runner, randomSignal (seed, numChannels, 64), randomWeights (seed + 1));
}

// The cell written out plainly, one channel at a time, in double precision.
Signal referenceRun (const GruRunner& runner, const Signal& input,
                     const std::function<const Weights&(int)>& weightsForSample)
{
    // The reference always starts each channel from a zero state, so it only matches a runner that
    // is freshly prepared. The runner is passed in only for its output weights.
    Signal output (input.size(), std::vector<float> (input[0].size()));

    for (std::size_t c = 0; c < input.size(); ++c)
    {
        double h[8]{};

        for (std::size_t i = 0; i < input[c].size(); ++i)
        {
            // Fixed-weight tests return the same weights for every sample. Ramp tests return the
            // entry for sample i, since `referenceGruStep` advances h in place.
            const auto& w = weightsForSample (int (i));
            output[c][i] = float (referenceGruStep (input[c][i], w.input, w.hidden, runner.getOutputWeights().data(), h));
        }
    }

    return output;
}

double maxDifference (const Signal& a, const Signal& b)
{
    double worst = 0.0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            worst = std::max (worst, std::abs (double (a[c][i]) - double (b[c][i])));
    return worst;
}

// Allowed gap between the float kernels and the double reference.
constexpr double referenceTolerance = 1.0e-6;

// Every behaviour holds for each kernel build: the portable one everywhere, SSE2 where the x86
// paths are built, AVX2 with FMA where the processor has it too.
class GruRunnerKernel : public testing::TestWithParam<GruRunner::InstructionSet>
{
protected:
    void SetUp() override
    {
        // A skip rather than a failure, because the instruction sets available depend on the build
        // and the machine.
        if (! SimdDispatch::isSupported (GetParam()))
            GTEST_SKIP() << "this build or processor lacks the instruction set";
    }

    GruRunner makeRunner (std::uint32_t seed, int numChannels) const
    {
        return ::makeRunner (GetParam(), seed, numChannels);
    }
};
}

INSTANTIATE_TEST_SUITE_P (InstructionSets, GruRunnerKernel,
                          testing::Values (InstructionSet::portable, InstructionSet::sse2, InstructionSet::avx2Fma),
                          [] (const auto& testInfo)
                          {
                              // Names the instantiations after the instruction set. "Unknown"
                              // covers a value outside the three enumerators.
                              switch (testInfo.param)
                              {
                                  case InstructionSet::portable: return "Portable";
                                  case InstructionSet::sse2: return "Sse2";
                                  case InstructionSet::avx2Fma: return "Avx2Fma";
                              }
                              return "Unknown";
                          });

// Portable is always available. SSE2 is available exactly when the x86 paths are built, and AVX2
// only together with SSE2. A new runner starts on the fastest available set. A refused
// `setInstructionSet` returns false and keeps the previous set; for example, with SSE2 but no
// AVX2, the runner stays on SSE2.
TEST (GruRunner, StartsOnTheFastestKernelAndTakesOnlySupportedOnes)
{
    const auto sse2 = SimdDispatch::isSupported (InstructionSet::sse2);
    const auto avx2 = SimdDispatch::isSupported (InstructionSet::avx2Fma);
    EXPECT_TRUE (SimdDispatch::isSupported (InstructionSet::portable));
    EXPECT_EQ (sse2, VARNELLE_X86_SIMD != 0);
    EXPECT_TRUE (sse2 || ! avx2) << "AVX2 is only built beside SSE2";
    const auto fastest = avx2 ? InstructionSet::avx2Fma : sse2 ? InstructionSet::sse2
                                                               : InstructionSet::portable;
    EXPECT_EQ (SimdDispatch::fastestSupported(), fastest);

    GruRunner runner;
    EXPECT_EQ (runner.getInstructionSet(), fastest);

    EXPECT_TRUE (runner.setInstructionSet (InstructionSet::portable));
    EXPECT_EQ (runner.getInstructionSet(), InstructionSet::portable);

    EXPECT_EQ (runner.setInstructionSet (InstructionSet::sse2), sse2);
    EXPECT_EQ (runner.getInstructionSet(), sse2 ? InstructionSet::sse2 : InstructionSet::portable);

    EXPECT_EQ (runner.setInstructionSet (InstructionSet::avx2Fma), avx2);
    const auto afterAvx2 = avx2 ? InstructionSet::avx2Fma : sse2 ? InstructionSet::sse2
                                                                 : InstructionSet::portable;
    EXPECT_EQ (runner.getInstructionSet(), afterAvx2);
}

TEST (GruRunner, PrepareAndResetZeroTheStateResetChannelOnlyItsOwn)
{
    auto runner = makeRunner (InstructionSet::portable, 1, 5);
    EXPECT_EQ (stateOf (runner), std::vector<float> (5 * 8, 0.0f));

    // Every state value must be non-zero after warming up; otherwise zeroing one channel could go
    // unseen.
    const auto warm = [&]
    {
        warmUp (runner, 5, 2);
        const auto state = stateOf (runner);
        EXPECT_TRUE (std::none_of (state.begin(), state.end(), [] (float x)
                                   { return x == 0.0f; }));
        return state;
    };

    auto before = warm();
    runner.resetChannel (2);
    // Only channel 2's eight units, entries 16 to 23, may become zero.
    std::fill_n (before.begin() + 2 * 8, 8, 0.0f);
    EXPECT_EQ (stateOf (runner), before);

    warm();
    runner.reset();
    EXPECT_EQ (stateOf (runner), std::vector<float> (5 * 8, 0.0f));

    warm();
    // `prepare` with a different count resizes the state to 3 x 8 zeros.
    runner.prepare (3);
    EXPECT_EQ (stateOf (runner), std::vector<float> (3 * 8, 0.0f));
}

TEST (GruRunner, RunsOnlyTheChannelsItIsHanded)
{
    const auto weights = randomWeights (3);
    auto runner = makeRunner (InstructionSet::portable, 1, 4);
    warmUp (runner, 4, 4);
    const auto before = stateOf (runner);

    auto input = randomSignal (5, 4, 32);
    Signal output (4, std::vector<float> (32, 42.0f));
    // Only 2 of the 4 prepared channels are handed over. Channels 0 and 1 (the first 16 state
    // values) must change; channels 2 and 3 keep their state, and their outputs keep the 42s.
    runner.process (readPointers (input).data(), writePointers (output).data(), 2, 32, weights.input, weights.hidden);

    const auto after = stateOf (runner);
    EXPECT_NE (std::vector<float> (after.begin(), after.begin() + 16), std::vector<float> (before.begin(), before.begin() + 16));
    EXPECT_EQ (std::vector<float> (after.begin() + 16, after.end()), std::vector<float> (before.begin() + 16, before.end()));
    EXPECT_EQ (output[2], std::vector<float> (32, 42.0f));
    EXPECT_EQ (output[3], std::vector<float> (32, 42.0f));
}

TEST_P (GruRunnerKernel, ZeroInputFromZeroStateGivesExactZeros)
{
    auto runner = makeRunner (1, 3);
    const Signal silence (3, std::vector<float> (300, 0.0f));

    // With zero input and zero state every term is zero, so both the output and the new state must
    // stay exactly 0 for all 300 samples.
    const auto output = run (runner, silence, randomWeights (2));

    for (const auto& channel : output)
        for (auto sample : channel)
            ASSERT_EQ (sample, 0.0f);
    EXPECT_EQ (stateOf (runner), std::vector<float> (3 * 8, 0.0f));
}

TEST_P (GruRunnerKernel, FixedWeightsMatchThePlainFormulas)
{
    // Counts below, at and above four channels, including ones that are not a multiple of four, so
    // that partial groups are exercised.
    for (const int numChannels : { 1, 2, 3, 4, 7, 12 })
    {
        SCOPED_TRACE (::testing::Message() << numChannels << " channels");
        auto runner = makeRunner (3, numChannels);
        const auto weights = randomWeights (4);
        const auto input = randomSignal (5, numChannels, 700);

        const auto output = run (runner, input, weights);
        const auto expected = referenceRun (runner, input, [&] (int) -> const Weights&
                                            { return weights; });

        EXPECT_LE (maxDifference (output, expected), referenceTolerance);
    }
}

TEST_P (GruRunnerKernel, RampedWeightsMatchThePlainFormulasSampleBySample)
{
    const int numChannels = 3;
    const int blockLength = 480;
    auto runner = makeRunner (6, numChannels);
    const auto from = randomWeights (7);
    const auto to = randomWeights (8);

    // Entry i is the weights for sample i of a ramp from `from` towards `to` over `blockLength`
    // samples.
    std::vector<Eigen::MatrixXf> inputRamp, hiddenRamp;
    buildWeightRamp (from.input, to.input, blockLength, inputRamp);
    buildWeightRamp (from.hidden, to.hidden, blockLength, hiddenRamp);

    std::vector<Weights> perSample;
    for (int i = 0; i < blockLength; ++i)
        perSample.push_back ({ inputRamp[std::size_t (i)], hiddenRamp[std::size_t (i)] });

    const auto input = randomSignal (9, numChannels, blockLength);
    // The ramp is as long as the block, so every sample uses a different entry.
    const auto output = runRamp (runner, input, from, to, blockLength);

    const auto expected = referenceRun (runner, input, [&] (int i) -> const Weights&
                                        { return perSample[std::size_t (i)]; });
    EXPECT_LE (maxDifference (output, expected), referenceTolerance);
}

// The ramp is computed as it goes; each sample must get the listed entry's exact weights.
TEST_P (GruRunnerKernel, ComputedRampIsBitIdenticalToTheListedEntries)
{
    const auto from = randomWeights (30);
    const auto to = randomWeights (31);

    // Up to four channels compute the ramp inside the kernel, more lay it out a chunk at a time.
    for (const auto& [numChannels, numSamples] :
         { std::pair{ 1, 0 }, { 2, 1 }, { 3, 2 }, { 5, 3 }, { 1, 300 }, { 4, 37 }, { 5, 17 }, { 6, 1115 } })
    {
        // The cases include an empty ramp, ramps of one and two samples, and odd lengths. The
        // five- and six-channel cases take the chunked path.
        SCOPED_TRACE (::testing::Message() << numChannels << " channels, " << numSamples << " samples");
        const auto input = randomSignal (32, numChannels, std::max (numSamples, 1));

        std::vector<Eigen::MatrixXf> inputRamp, hiddenRamp;
        buildWeightRamp (from.input, to.input, numSamples, inputRamp);
        buildWeightRamp (from.hidden, to.hidden, numSamples, hiddenRamp);

        // Sample by sample, each with its entry as fixed weights.
        auto listed = makeRunner (33, numChannels);
        Signal expected (std::size_t (numChannels), std::vector<float> (input[0].size()));

        // Each sample runs as its own one-sample call with that entry as fixed weights. The
        // comparisons below require bit equality, not a tolerance.
        for (int i = 0; i < numSamples; ++i)
            listed.process (readPointers (input, i).data(), writePointers (expected, i).data(), numChannels, 1,
                            inputRamp[std::size_t (i)], hiddenRamp[std::size_t (i)]);

        auto computed = makeRunner (33, numChannels);
        Signal output (std::size_t (numChannels), std::vector<float> (input[0].size()));
        // Ramp position 0 and a ramp length equal to the call, so the computed ramp covers exactly
        // the listed entries.
        computed.processRampSection (readPointers (input).data(), writePointers (output).data(), numChannels, numSamples, 0,
                                     numSamples, from.input, to.input, from.hidden, to.hidden);

        EXPECT_EQ (output, expected);
        EXPECT_EQ (stateOf (computed), stateOf (listed));
    }
}

// A ramp that spans several calls (a knob move whose ramp lasts longer than the host's blocks)
// must run as one: sections of any length, then the target weights once the ramp is over.
TEST_P (GruRunnerKernel, RampInSectionsIsBitIdenticalToTheWholeRamp)
{
    const auto from = randomWeights (40);
    const auto to = randomWeights (41);
    // Samples 300 to 419 follow the ramp and run under the target weights.
    constexpr int rampLength = 300, numSamples = 420;

    for (const auto numChannels : { 1, 2, 6 })
    {
        SCOPED_TRACE (::testing::Message() << numChannels << " channels");
        const auto input = randomSignal (42, numChannels, numSamples);

        // The whole ramp in one call, then the target weights.
        auto whole = makeRunner (43, numChannels);
        Signal expected ((std::size_t) numChannels, std::vector<float> ((std::size_t) numSamples));
        whole.processRampSection (readPointers (input).data(), writePointers (expected).data(), numChannels, rampLength, 0,
                                  rampLength, from.input, to.input, from.hidden, to.hidden);
        whole.process (readPointers (input, rampLength).data(), writePointers (expected, rampLength).data(), numChannels,
                       numSamples - rampLength, to.input, to.hidden);

        auto sections = makeRunner (43, numChannels);
        Signal output ((std::size_t) numChannels, std::vector<float> ((std::size_t) numSamples));

        // Section lengths are 1 + (37k mod 90): 1, 38, 75, 22, 59, 6 and so on, with the last cut
        // to whatever remains. Each section passes `start` as its position in the ramp. Some
        // sections cross sample 300 and some start after it, and those must behave as the target
        // weights.
        for (int start = 0, k = 0; start < numSamples; ++k)
        {
            const auto length = std::min (numSamples - start, 1 + (k * 37) % 90);
            sections.processRampSection (readPointers (input, start).data(), writePointers (output, start).data(), numChannels,
                                         length, start, rampLength, from.input, to.input, from.hidden, to.hidden);
            start += length;
        }

        EXPECT_EQ (output, expected);
        EXPECT_EQ (stateOf (sections), stateOf (whole));
    }
}

TEST_P (GruRunnerKernel, InPlaceGivesTheSameResultAsSeparateBuffers)
{
    const auto weights = randomWeights (10);
    const auto input = randomSignal (11, 4, 256);

    auto separate = makeRunner (12, 4);
    const auto expected = run (separate, input, weights);

    auto inPlace = makeRunner (12, 4);
    auto buffer = input;
    // The same pointers for reading and writing, so the runner has to read each sample before it
    // overwrites it.
    inPlace.process (readPointers (buffer).data(), writePointers (buffer).data(), 4, 256, weights.input, weights.hidden);
    EXPECT_EQ (buffer, expected);

    auto inPlaceRamped = makeRunner (12, 4);
    buffer = input;
    // A ramp from the weights to themselves must equal the fixed-weight result bit for bit, in
    // place as well.
    inPlaceRamped.processRampSection (readPointers (buffer).data(), writePointers (buffer).data(), 4, 256, 0, 256, weights.input,
                                      weights.input, weights.hidden, weights.hidden);
    EXPECT_EQ (buffer, expected);
}

TEST_P (GruRunnerKernel, ConstantRampsGiveTheFixedWeightResult)
{
    const auto weights = randomWeights (13);
    const auto input = randomSignal (14, 2, 333);

    auto fixed = makeRunner (15, 2);
    const auto expected = run (fixed, input, weights);

    // A ramp longer than the call is fine: only the first entries are read.
    auto ramped = makeRunner (15, 2);
    // Ramp length 400 in a call of 333 samples.
    const auto output = runRamp (ramped, input, weights, weights, 400);

    EXPECT_EQ (output, expected);
    EXPECT_EQ (stateOf (ramped), stateOf (fixed));
}

TEST_P (GruRunnerKernel, ChannelsDoNotInteract)
{
    const auto weights = randomWeights (16);
    const auto input = randomSignal (17, 5, 400);

    auto together = makeRunner (18, 5);
    const auto output = run (together, input, weights);

    // Changing one channel's input changes that channel only.
    auto changed = input;
    // Channel 2 is negated and scaled by 1.3. Its output must differ, and every other channel must
    // come out bit for bit the same.
    for (auto& sample : changed[2])
        sample = -sample * 1.3f;
    auto other = makeRunner (18, 5);
    const auto changedOutput = run (other, changed, weights);

    for (std::size_t c = 0; c < 5; ++c)
    {
        if (c == 2)
            EXPECT_NE (changedOutput[c], output[c]);
        else
            EXPECT_EQ (changedOutput[c], output[c]) << "channel " << c;
    }

    // Each channel alone gives what it gave among the others.
    for (std::size_t c = 0; c < 5; ++c)
    {
        auto mono = makeRunner (18, 1);
        const auto monoOutput = run (mono, Signal{ input[c] }, weights);
        // A one-channel runner is compared within 1e-6 rather than exactly.
        EXPECT_LE (maxDifference (monoOutput, Signal{ output[c] }), 1.0e-6) << "channel " << c;
    }
}

TEST_P (GruRunnerKernel, StateCarriesAcrossCallsUntilPrepare)
{
    const auto weights = randomWeights (19);
    const auto input = randomSignal (20, 2, 600);

    auto whole = makeRunner (21, 2);
    const auto expected = run (whole, input, weights);

    // The same audio in blocks of 200 continues where the previous block stopped.
    auto blocks = makeRunner (21, 2);
    Signal output (2, std::vector<float> (600));
    // Three blocks of 200 must reproduce the 600-sample run exactly, state included.
    for (int offset = 0; offset < 600; offset += 200)
        blocks.process (readPointers (input, offset).data(), writePointers (output, offset).data(), 2, 200, weights.input,
                        weights.hidden);
    EXPECT_EQ (output, expected);
    EXPECT_EQ (stateOf (blocks), stateOf (whole));

    // After prepare, a used runner behaves exactly like a fresh one.
    const auto fresh = randomSignal (22, 2, 600);
    auto freshRunner = makeRunner (21, 2);
    const auto freshOutput = run (freshRunner, fresh, weights);

    // `prepare` on a used runner must clear everything the earlier blocks left behind.
    blocks.prepare (2);
    EXPECT_EQ (run (blocks, fresh, weights), freshOutput);
}

TEST_P (GruRunnerKernel, ZeroBlockLengthReadsAndWritesNothing)
{
    const auto weights = randomWeights (23);
    auto runner = makeRunner (24, 2);
    run (runner, randomSignal (25, 2, 100), weights);
    const auto state = stateOf (runner);

    Signal untouched (2, std::vector<float> (4, 42.0f));
    // With zero samples or zero channels nothing is read, which is why a null input is accepted.
    // The 42s and the state must stay unchanged.
    runner.process (nullptr, writePointers (untouched).data(), 2, 0, weights.input, weights.hidden);
    runner.processRampSection (nullptr, writePointers (untouched).data(), 2, 0, 0, 10, weights.input, weights.input,
                               weights.hidden, weights.hidden);
    runner.process (nullptr, writePointers (untouched).data(), 0, 4, weights.input, weights.hidden);

    EXPECT_EQ (untouched, Signal (2, std::vector<float> (4, 42.0f)));
    EXPECT_EQ (stateOf (runner), state);
}

TEST_P (GruRunnerKernel, CandidatePreActivationClampsAtTheFastTanhLimit)
{
    // The fast tanh limit at which the candidate's pre-activation is clamped.
    constexpr float clampLimit = 7.90531110763549805f;

    // From a zero state with input 1, the candidate's pre-activation is the input weight itself.
    const auto firstOutput = [this] (float candidateWeight)
    {
        // Every weight is zero except the candidate columns, 16 to 23, which are set to the tested
        // value.
        Weights weights{ Eigen::MatrixXf::Zero (1, 24), Eigen::MatrixXf::Zero (8, 24) };
        weights.input.rightCols (8).setConstant (candidateWeight);

        auto runner = makeRunner (26, 1);
        return run (runner, Signal{ { 1.0f } }, weights)[0][0];
    };

    for (const float sign : { 1.0f, -1.0f })
    {
        // Weights of 10 and 1000 beyond the limit must give exactly the output at the limit, and
        // 7, just inside it, must not. Both signs are checked.
        const auto atLimit = firstOutput (sign * clampLimit);
        EXPECT_EQ (firstOutput (sign * 10.0f), atLimit) << "sign " << sign;
        EXPECT_EQ (firstOutput (sign * 1000.0f), atLimit) << "sign " << sign;
        EXPECT_NE (firstOutput (sign * 7.0f), atLimit) << "sign " << sign;
    }
}

TEST_P (GruRunnerKernel, OneSampleFromAKnownStateMatchesThePlainFormulas)
{
    // Five channels: more than one vectorised group, so the grouping is covered too.
    const int numChannels = 5;
    auto runner = makeRunner (27, numChannels);
    const auto weights = randomWeights (28);

    warmUp (runner, numChannels, 29);
    const auto h = stateOf (runner);
    modeltest::ValueSource source (30);

    Signal input (std::size_t (numChannels), std::vector<float> (1));
    for (auto& channel : input)
        channel[0] = source.next (1.0f);

    Signal output (std::size_t (numChannels), std::vector<float> (1));
    runner.process (readPointers (input).data(), writePointers (output).data(), numChannels, 1, weights.input, weights.hidden);
    const auto after = stateOf (runner);

    for (int c = 0; c < numChannels; ++c)
    {
        SCOPED_TRACE (::testing::Message() << "channel " << c);
        double expectedState[8];
        for (int k = 0; k < 8; ++k)
            expectedState[k] = double (h[std::size_t (c * 8 + k)]);

        // `referenceGruStep` replaces `expectedState` with the new state, which is then compared
        // unit by unit.
        const auto y = referenceGruStep (input[std::size_t (c)][0], weights.input, weights.hidden, runner.getOutputWeights().data(), expectedState);

        EXPECT_NEAR (output[std::size_t (c)][0], y, 1.0e-6);

        for (int u = 0; u < 8; ++u)
            EXPECT_NEAR (after[std::size_t (c * 8 + u)], expectedState[u], 1.0e-6) << "unit " << u;
    }
}

// Update gates held far in saturation keep the state: the plain formulas' 1 - z is below 1e-19
// here, so a fast sigmoid that stops short of 1 leaks the state away a little every sample.
TEST_P (GruRunnerKernel, SaturatedUpdateGatesHoldTheStateOverALongRun)
{
    const int numChannels = 2;
    const int numSamples = 20000;
    auto runner = makeRunner (35, numChannels);
    auto weights = randomWeights (36);
    // The update gate's input columns, 8 to 15, are set to 100.
    weights.input.middleCols (8, 8).setConstant (100.0f);

    // Inputs of 0.55 to 0.95 keep every update pre-activation above 55 - 8 x 0.6.
    Signal input (static_cast<std::size_t> (numChannels), std::vector<float> (numSamples));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            input[std::size_t (c)][std::size_t (i)] = 0.75f + 0.2f * std::sin (0.003f * float (i * (c + 1)));

    warmUp (runner, numChannels, 37);
    const auto h = stateOf (runner);

    // 20,000 samples, so that even a tiny leak per sample would add up far beyond the tolerance.
    const auto output = run (runner, input, weights);
    const auto after = stateOf (runner);

    for (int c = 0; c < numChannels; ++c)
    {
        SCOPED_TRACE (::testing::Message() << "channel " << c);
        double state[8];
        for (int k = 0; k < 8; ++k)
            state[k] = double (h[std::size_t (c * 8 + k)]);

        double worst = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            // The reference carries its state from sample to sample, starting from the warmed-up
            // state.
            const auto y = referenceGruStep (input[std::size_t (c)][std::size_t (i)], weights.input, weights.hidden,
                                             runner.getOutputWeights().data(), state);
            worst = std::max (worst, std::abs (y - double (output[std::size_t (c)][std::size_t (i)])));
        }

        EXPECT_LE (worst, referenceTolerance);
        for (int u = 0; u < 8; ++u)
            EXPECT_NEAR (after[std::size_t (c * 8 + u)], state[u], referenceTolerance) << "unit " << u;
    }
}

TEST_P (GruRunnerKernel, BlockEqualsTheSameSamplesOneAtATime)
{
    const auto weights = randomWeights (30);
    const auto input = randomSignal (31, 6, 50);

    auto blockRunner = makeRunner (32, 6);
    const auto output = run (blockRunner, input, weights);

    // The same samples one call each.
    auto sampleRunner = makeRunner (32, 6);
    for (int i = 0; i < 50; ++i)
    {
        Signal one (6, std::vector<float> (1));
        // One call per sample on a separate runner must give, bit for bit, each output the
        // 50-sample block produced.
        sampleRunner.process (readPointers (input, i).data(), writePointers (one).data(), 6, 1, weights.input, weights.hidden);

        for (int c = 0; c < 6; ++c)
            ASSERT_EQ (one[std::size_t (c)][0], output[std::size_t (c)][std::size_t (i)]) << "sample " << i;
    }

    EXPECT_EQ (stateOf (blockRunner), stateOf (sampleRunner));
}

// A host may hand fewer channels than the layout has: those it hands must come out as they
// would among all of them, whether the weights hold or ramp, and the others keep their state.
TEST_P (GruRunnerKernel, ChannelsHandedComeOutAsAmongAllOfThem)
{
    const auto from = randomWeights (50);
    const auto to = randomWeights (51);
    constexpr int numSamples = 150, rampLength = 100;

    for (const auto& [preparedChannels, handed] : { std::pair{ 2, 1 }, { 6, 5 }, { 6, 2 }, { 12, 9 } })
    {
        const auto prepared = preparedChannels; // a lambda may not capture a structured binding in clang 14
        SCOPED_TRACE (::testing::Message() << handed << " of " << prepared << " channels");
        const auto input = randomSignal (52, prepared, numSamples);

        auto render = [&] (int numChannels)
        {
            // Prepared for every channel, handed `numChannels` of them, with a ramp over samples 0
            // to 99 and then fixed target weights.
            auto runner = makeRunner (53, prepared);
            Signal output ((std::size_t) prepared, std::vector<float> ((std::size_t) numSamples, 42.0f));
            runner.processRampSection (readPointers (input).data(), writePointers (output).data(), numChannels, rampLength, 0,
                                       rampLength, from.input, to.input, from.hidden, to.hidden);
            runner.process (readPointers (input, rampLength).data(), writePointers (output, rampLength).data(), numChannels,
                            numSamples - rampLength, to.input, to.hidden);
            return std::pair{ output, stateOf (runner) };
        };

        const auto [all, allState] = render (prepared);
        const auto [some, someState] = render (handed);

        // Handed channels must match the all-channel run exactly. The others keep their 42s.
        for (int c = 0; c < prepared; ++c)
            EXPECT_EQ (some[(std::size_t) c], c < handed ? all[(std::size_t) c] : std::vector<float> (numSamples, 42.0f)) << c;

        EXPECT_EQ (std::vector<float> (someState.begin(), someState.begin() + handed * 8),
                   std::vector<float> (allState.begin(), allState.begin() + handed * 8));
        // Channels that were never handed must keep the zero state left by `prepare`.
        EXPECT_EQ (std::vector<float> (someState.begin() + handed * 8, someState.end()),
                   std::vector<float> ((std::size_t) (prepared - handed) * 8, 0.0f));
    }
}
