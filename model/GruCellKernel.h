#pragma once

#include "model/GruCellWeights.h"
#include "model/SimdDispatch.h"

/** The recurrent cell's inner loop (a bias-free GRU, input size 1, hidden size 8, gate order
    r, z, n, and its 8 -> 1 read-out) for a small group of channels over a run of samples,
    vectorised across the 24 gate rows of each channel.

    One body (GruCellKernelBody.h) built for each width it serves: a float at a time in plain
    C++ everywhere, four with SSE2 and eight with AVX2 and FMA where the x86 paths are built. The
    caller says which one runs; SimdDispatch says which ones may. Nothing here allocates.
*/
class GruCellKernel
{
public:
    using InstructionSet = ::InstructionSet;

    // Up to four channels run interleaved: a single channel waits on its own dependency chain
    // (each step needs the last one's state), several fill each other's gaps.
    static constexpr int maxGroupSize = 4;

    /** A straight line of weights: entry 0 is start, entries from length - 1 on are end, entry
        i in between is i x step + start, the product rounded before the sum.
    */
    struct Ramp
    {
        GruCellWeights start, step, end;
        int length = 2;
    };

    /** Where each sample's weights come from: fixed weights, a table with one entry per sample,
        or a linear ramp computed as it goes. Exactly one of fixed, table and ramp is set.
    */
    struct WeightSource
    {
        const GruCellWeights* fixed = nullptr;
        const GruCellWeights* table = nullptr;
        const Ramp* ramp = nullptr;
        int rampPosition = 0; // ramp entry of the run's first sample
    };

    /** Runs numSamples (> 0) samples of groupSize (1 to maxGroupSize) channels. state holds the
        channels' hidden values, eight after eight, read first and written last. in and out may
        be the same channel pointers.
    */
    static void run (InstructionSet instructionSet,
                     const WeightSource& weights,
                     const float* outputWeights,
                     int groupSize,
                     const float* const* in,
                     float* const* out,
                     int numSamples,
                     float* state);

    /** Writes count entries of the ramp, from entry position on, to table. */
    static void fillRamp (InstructionSet instructionSet, const Ramp& ramp, int position, int count, GruCellWeights* table);

private:
    // One of each per build of the body, each in its own file with its own compiler flags.
    static void runPortable (const WeightSource&, const float*, int, const float* const*, float* const*, int, float*);
    static void fillRampPortable (const Ramp&, int, int, GruCellWeights*);
#if VARNELLE_X86_SIMD
    static void runSse2 (const WeightSource&, const float*, int, const float* const*, float* const*, int, float*);
    static void runAvx2 (const WeightSource&, const float*, int, const float* const*, float* const*, int, float*);
    static void fillRampSse2 (const Ramp&, int, int, GruCellWeights*);
    static void fillRampAvx2 (const Ramp&, int, int, GruCellWeights*);
#endif
};
