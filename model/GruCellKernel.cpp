#include "model/GruCellKernel.h"

bool GruCellKernel::isSupported (InstructionSet instructionSet)
{
    if (instructionSet == InstructionSet::sse2)
        return true;

    // The built-ins also check that the operating system saves the AVX registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

GruCellKernel::InstructionSet GruCellKernel::fastestSupported()
{
    static const auto fastest = isSupported (InstructionSet::avx2Fma) ? InstructionSet::avx2Fma : InstructionSet::sse2;
    return fastest;
}

void GruCellKernel::run (InstructionSet instructionSet, const WeightSource& weights, const float* outputWeights,
                         int groupSize, const float* const* in, float* const* out, int numSamples, float* state)
{
    if (instructionSet == InstructionSet::avx2Fma)
        runAvx2 (weights, outputWeights, groupSize, in, out, numSamples, state);
    else
        runSse2 (weights, outputWeights, groupSize, in, out, numSamples, state);
}

void GruCellKernel::fillRamp (InstructionSet instructionSet, const Ramp& ramp, int position, int count, GruCellWeights* table)
{
    if (instructionSet == InstructionSet::avx2Fma)
        fillRampAvx2 (ramp, position, count, table);
    else
        fillRampSse2 (ramp, position, count, table);
}
