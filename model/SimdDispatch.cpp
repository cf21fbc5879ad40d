/*
 * Answers which instruction sets this build and processor can run: portable always, SSE2 whenever
 * the x86 paths are built, and AVX2 with FMA only after a run-time processor check. That check and
 * the fastest choice each run once, on the first call, and are kept in function-local statics.
 */
#include "model/SimdDispatch.h"

namespace
{
bool processorHasAvx2AndFma()
{
#if VARNELLE_X86_SIMD
    // The built-ins also check that the operating system saves the AVX registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}
}

bool SimdDispatch::isSupported (InstructionSet instructionSet)
{
    switch (instructionSet)
    {
        case InstructionSet::portable: return true;
        case InstructionSet::sse2: return VARNELLE_X86_SIMD != 0;
        case InstructionSet::avx2Fma:
        {
            static const auto supported = processorHasAvx2AndFma();
            return supported;
        }
    }

    return false;
}

InstructionSet SimdDispatch::fastestSupported()
{
    static const auto fastest = isSupported (InstructionSet::avx2Fma) ? InstructionSet::avx2Fma
        : isSupported (InstructionSet::sse2)                          ? InstructionSet::sse2
                                                                      : InstructionSet::portable;
    return fastest;
}
