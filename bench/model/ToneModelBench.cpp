/*
 * Times ToneModel::generateWeights at 1024 and 2048 taps, with a knob value that changes on every
 * run.
 */
#include "model/ToneModel.h"
#include "tests/model/ModelTestDocuments.h"

#include <benchmark/benchmark.h>

namespace
{
template <int Taps>
void runGenerateWeights (benchmark::State& state)
{
    ToneModel<Taps> model;
    auto document = modeltest::makeWeightDocument (Taps, 7);
    model.loadWeights (document);

    // The knob climbs by 0.05 per run from 0 and returns to 0 once it is no longer below 1; the
    // two arguments passed always sum to 1.
    float knob = 0.0f;
    for (auto _ : state)
    {
        // A knob that moves every run, as in a block after a knob change.
        knob = knob < 1.0f ? knob + 0.05f : 0.0f;
        model.generateWeights (knob, 1.0f - knob);
        benchmark::DoNotOptimize (model.getKernel().data());
        benchmark::ClobberMemory();
    }
}
}

static void BM_GenerateWeights (benchmark::State& state)
{
    // Taps is a template argument, so the runtime argument picks one of two instantiations; any
    // value other than 1024 runs 2048.
    if (state.range (0) == 1024)
        runGenerateWeights<1024> (state);
    else
        runGenerateWeights<2048> (state);
}

BENCHMARK (BM_GenerateWeights)->Arg (1024)->Arg (2048)->Unit (benchmark::kMicrosecond);
