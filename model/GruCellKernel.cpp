/*
 * Forwards each call, with its arguments unchanged, to the build of the cell loop or ramp filler
 * for the requested instruction set. Where the x86 builds are absent, and for any set without its
 * own case, the portable build runs.
 */
#include "model/GruCellKernel.h"

#include <cassert>

void GruCellKernel::run (InstructionSet instructionSet, const WeightSource& weights, const float* outputWeights,
                         int groupSize, const float* const* in, float* const* out, int numSamples, float* state)
{
    // Checked only when asserts are on; asking SimdDispatch first is the caller's duty.
    assert (SimdDispatch::isSupported (instructionSet));

    switch (instructionSet)
    {
#if VARNELLE_X86_SIMD
        case InstructionSet::avx2Fma: runAvx2 (weights, outputWeights, groupSize, in, out, numSamples, state); return;
        case InstructionSet::sse2: runSse2 (weights, outputWeights, groupSize, in, out, numSamples, state); return;
#endif
        default: runPortable (weights, outputWeights, groupSize, in, out, numSamples, state); return;
    }
}

void GruCellKernel::fillRamp (InstructionSet instructionSet, const Ramp& ramp, int position, int count, GruCellWeights* table)
{
    assert (SimdDispatch::isSupported (instructionSet));

    switch (instructionSet)
    {
#if VARNELLE_X86_SIMD
        case InstructionSet::avx2Fma: fillRampAvx2 (ramp, position, count, table); return;
        case InstructionSet::sse2: fillRampSse2 (ramp, position, count, table); return;
#endif
        default: fillRampPortable (ramp, position, count, table); return;
    }
}
