#pragma once

#include "model/SimdConfig.h"

#include <cstdint>

/** The resampler's output loop for processors with AVX2 and FMA, in a file of its own built for
    them (processor/CMakeLists.txt); the baseline loop (SSE2, or plain C++ where the x86 paths are
    off) stays in Resampler.cpp. The resampler picks one at preparation.
*/
namespace resamplerKernels
{
/** Where a call's outputs read: each output's phase, and per channel the window that starts at
    its newest input.
*/
struct OutputWalk
{
    const float* coefficients;
    int64_t taps, upFactor, stepInputs, stepPhase;
    int64_t inputIndex, phaseIndex; // the next output's

    const float* phase() const { return coefficients + phaseIndex * taps; }

    void advance()
    {
        inputIndex += stepInputs;
        phaseIndex += stepPhase;

        if (phaseIndex >= upFactor)
        {
            phaseIndex -= upFactor;
            ++inputIndex;
        }
    }
};

#if VARNELLE_X86_SIMD
/** Every output of a call, for groupSize channels side by side (1 or 2). */
template <int groupSize>
void walkOutputsAvx2 (OutputWalk walk, float* const* newest, float* const* output, int numInputSamples);
#endif
} // namespace resamplerKernels
