/*
 * Times buildWeightRamp on a knob change's input (1x24) and hidden (8x24) weight matrices over
 * 1024 samples, once with ramp lists kept across iterations and once with fresh lists every
 * iteration, so the gap between the two runs shows the cost of building the entries from nothing.
 */
#include "model/WeightRamp.h"

#include <benchmark/benchmark.h>

// Both ramps of a knob change, as the processor builds them for one internal block.
static void BM_BuildWeightRamp (benchmark::State& state)
{
    const auto numSamples = int (state.range (0));
    const Eigen::MatrixXf previousInput = Eigen::MatrixXf::Random (1, 24);
    const Eigen::MatrixXf previousHidden = Eigen::MatrixXf::Random (8, 24);
    const Eigen::MatrixXf input = Eigen::MatrixXf::Random (1, 24);
    const Eigen::MatrixXf hidden = Eigen::MatrixXf::Random (8, 24);
    // These lists are declared outside the loop, so from the second iteration on buildWeightRamp
    // writes into lists that still hold the previous iteration's entries.
    std::vector<Eigen::MatrixXf> inputRamp, hiddenRamp;

    for (auto _ : state)
    {
        buildWeightRamp (previousInput, input, numSamples, inputRamp);
        buildWeightRamp (previousHidden, hidden, numSamples, hiddenRamp);
        // Marking the last hidden matrix's data as used, then clobbering memory, keeps the
        // compiler from dropping the ramp building as dead work.
        benchmark::DoNotOptimize (hiddenRamp.back().data());
        benchmark::ClobberMemory();
    }

    // Items are ramp samples. At 1024 per iteration, items per second reads as samples of ramp
    // built per second.
    state.SetItemsProcessed (state.iterations() * numSamples);
}

// The first ramp into empty lists: every entry's storage is allocated.
static void BM_BuildWeightRampIntoEmptyLists (benchmark::State& state)
{
    const auto numSamples = int (state.range (0));
    const Eigen::MatrixXf previousInput = Eigen::MatrixXf::Random (1, 24);
    const Eigen::MatrixXf previousHidden = Eigen::MatrixXf::Random (8, 24);
    const Eigen::MatrixXf input = Eigen::MatrixXf::Random (1, 24);
    const Eigen::MatrixXf hidden = Eigen::MatrixXf::Random (8, 24);

    for (auto _ : state)
    {
        std::vector<Eigen::MatrixXf> inputRamp, hiddenRamp;
        buildWeightRamp (previousInput, input, numSamples, inputRamp);
        buildWeightRamp (previousHidden, hidden, numSamples, hiddenRamp);
        benchmark::DoNotOptimize (hiddenRamp.back().data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * numSamples);
}

BENCHMARK (BM_BuildWeightRamp)->Arg (1024)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BuildWeightRampIntoEmptyLists)->Arg (1024)->Unit (benchmark::kMicrosecond);
