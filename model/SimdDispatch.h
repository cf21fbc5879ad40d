#pragma once

#include "model/SimdConfig.h"

/** The instruction sets that vectorised code is built for, and the one check of which of them
    this processor runs.

    VARNELLE_X86_SIMD (model/SimdConfig.h, from the CMake option of that name: 1 or 0) says
    whether the x86 paths are built at all. Code with x86 intrinsics sits behind it, and every
    caller picks its path through SimdDispatch, so a build without them (another processor, or
    the portable check on x86) has only the portable path, written in plain C++.
*/

enum class InstructionSet
{
    portable, // plain C++, everywhere
    sse2, // every x86-64 processor
    avx2Fma // AVX2 with fused multiply-add
};

class SimdDispatch
{
public:
    /** True when this build has the instruction set's paths and this processor and its
        operating system can run them.
    */
    static bool isSupported (InstructionSet instructionSet);

    /** The fastest supported instruction set, found once. */
    static InstructionSet fastestSupported();
};
