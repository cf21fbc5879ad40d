#pragma once

// GruCellKernel's step and loops, written once over Eigen's packet functions and built by
// GruCellKernelSse2.cpp (4 floats a packet) and GruCellKernelAvx2.cpp (8 floats, with FMA).
// Only those two files include this. Everything here has internal linkage, so neither build's
// copy can stand in for the other's at link time.
//
// An Isa names the packet type, its width, how to spread any one of the 8 hidden values across
// a whole packet, and how many partial sums each gate row's product keeps.

#include "model/FastExp.h"
#include "model/GruCellKernel.h"

#include <Eigen/Core>

#include <utility>

namespace
{
using Eigen::internal::padd;
using Eigen::internal::pdiv;
using Eigen::internal::pload;
using Eigen::internal::ploadu;
using Eigen::internal::pmadd;
using Eigen::internal::pmax;
using Eigen::internal::pmin;
using Eigen::internal::pmul;
using Eigen::internal::pnegate;
using Eigen::internal::predux;
using Eigen::internal::pset1;
using Eigen::internal::pstore;
using Eigen::internal::pstoreu;
using Eigen::internal::psub;

constexpr int hiddenSize = GruCellWeights::hiddenSize;
constexpr int gateRows = GruCellWeights::gateRows;

// sigmoid (v) = 1 / (exp (0 - v) + 1).
template <typename Packet>
inline Packet sigmoid (const Packet& v)
{
    const Packet one = pset1<Packet> (1.0f);
    return pdiv (one, padd (fastExpForSigmoid (pnegate (v)), one));
}

/** Eigen's fast single-precision tanh: its rational function and the clamp of its SSE build
        (the FMA build clamps a little further out; one clamp for both keeps the kernels alike).
        The polynomials run in Estrin's order, which halves the dependency chain. Eigen returns x
        itself below |x| = 0.0004, where the quotient is off by at most 1.3e-7 x: that test is
        left out, as it costs more than the 5e-11 it saves.
    */
template <typename Packet>
inline Packet fastTanh (const Packet& a)
{
    const Packet x = pmax (pmin (a, pset1<Packet> (7.90531110763549805f)), pset1<Packet> (-7.90531110763549805f));

    const Packet x2 = pmul (x, x);
    const Packet x4 = pmul (x2, x2);
    const Packet x8 = pmul (x4, x4);

    // Numerator x (a1 + a3 x^2 + ... + a13 x^12), denominator b0 + b2 x^2 + b4 x^4 + b6 x^6.
    const Packet a1 = pmadd (x2, pset1<Packet> (6.37261928875436e-04f), pset1<Packet> (4.89352455891786e-03f));
    const Packet a5 = pmadd (x2, pset1<Packet> (5.12229709037114e-08f), pset1<Packet> (1.48572235717979e-05f));
    const Packet a9 = pmadd (x2, pset1<Packet> (2.00018790482477e-13f), pset1<Packet> (-8.60467152213735e-11f));
    const Packet a13 = pmadd (x4, pset1<Packet> (-2.76076847742355e-16f), a9);
    const Packet numerator = pmul (x, pmadd (x8, a13, pmadd (x4, a5, a1)));

    const Packet b0 = pmadd (x2, pset1<Packet> (2.26843463243900e-03f), pset1<Packet> (4.89352518554385e-03f));
    const Packet b4 = pmadd (x2, pset1<Packet> (1.19825839466702e-06f), pset1<Packet> (1.18534705686654e-04f));
    const Packet denominator = pmadd (x4, b4, b0);

    return pdiv (numerator, denominator);
}

template <typename Function, int... k>
__attribute__ ((always_inline)) inline void forEachIndex (Function&& function, std::integer_sequence<int, k...>)
{
    (function (std::integral_constant<int, k>()), ...);
}

// All gate rows of h W_h for one channel, hidden value after hidden value: each spread value
// lives only while its row products are formed, which keeps the registers for the group's
// other channels. Isa::partialSums independent sums per row, added as a tree at the end,
// bound the dependency chain.
template <class Isa>
__attribute__ ((always_inline)) inline void allHiddenRows (const GruCellWeights& w,
                                                           const typename Isa::Packet (&h)[hiddenSize / Isa::width],
                                                           typename Isa::Packet (&hw)[3 * hiddenSize / Isa::width])
{
    using Packet = typename Isa::Packet;
    constexpr int rows = 3 * hiddenSize / Isa::width;
    constexpr int partials = Isa::partialSums;
    Packet sums[partials][rows];

    forEachIndex ([&] (auto index)
                  {
            constexpr int k = decltype (index)::value;
            const Packet value = Isa::template spread<k> (h);

#pragma GCC unroll 8
            for (int p = 0; p < rows; ++p)
            {
                const Packet column = pload<Packet> (w.hidden[k] + p * Isa::width);

                if constexpr (k < partials)
                    sums[k][p] = pmul (value, column);
                else
                    sums[k % partials][p] = pmadd (value, column, sums[k % partials][p]);
            } },
                  std::make_integer_sequence<int, hiddenSize>());

#pragma GCC unroll 8
    for (int p = 0; p < rows; ++p)
    {
        if constexpr (partials == 1)
            hw[p] = sums[0][p];
        else if constexpr (partials == 2)
            hw[p] = padd (sums[0][p], sums[1][p]);
        else
            hw[p] = padd (padd (sums[0][p], sums[1][p]), padd (sums[2][p], sums[3][p]));
    }
}

/** One step of GroupSize channels: reads x and h, updates h and writes y. Each stage runs
        for every channel before the next one starts: the channels' dependency chains are
        independent, and interleaving them lets the processor overlap them. Within a step the
        stages follow the chain (r, then n, then z), so the slow part starts first.
    */
template <class Isa, int GroupSize, bool Record>
__attribute__ ((always_inline)) inline void step (const GruCellWeights& w,
                                                  const typename Isa::Packet* readOut,
                                                  const float (&x)[GroupSize],
                                                  typename Isa::Packet (&h)[GroupSize][hiddenSize / Isa::width],
                                                  float (&y)[GroupSize],
                                                  GruCellKernel::StepValues* last)
{
    using Packet = typename Isa::Packet;
    constexpr int width = Isa::width;
    constexpr int perGate = hiddenSize / width;
    constexpr int reset = 0, update = perGate, candidate = 2 * perGate;

    Packet xs[GroupSize];
    Packet hw[GroupSize][3 * perGate], xw[GroupSize][3 * perGate];

#pragma GCC unroll 8
    for (int c = 0; c < GroupSize; ++c)
    {
        allHiddenRows<Isa> (w, h[c], hw[c]);
        xs[c] = pset1<Packet> (x[c]);
    }

    const auto inputRows = [&] (int c, int p)
    { return pmul (xs[c], pload<Packet> (w.input + p * width)); };

    Packet r[GroupSize][perGate], n[GroupSize][perGate], z[GroupSize][perGate];

#pragma GCC unroll 8
    for (int q = 0; q < perGate; ++q)
    {
#pragma GCC unroll 8
        for (int c = 0; c < GroupSize; ++c)
        {
            xw[c][reset + q] = inputRows (c, reset + q);
            xw[c][candidate + q] = inputRows (c, candidate + q);
        }

#pragma GCC unroll 8
        for (int c = 0; c < GroupSize; ++c)
            r[c][q] = sigmoid (padd (xw[c][reset + q], hw[c][reset + q]));

// The reset gate scales only the hidden part of the candidate.
#pragma GCC unroll 8
        for (int c = 0; c < GroupSize; ++c)
            n[c][q] = fastTanh (pmadd (r[c][q], hw[c][candidate + q], xw[c][candidate + q]));
    }

#pragma GCC unroll 8
    for (int q = 0; q < perGate; ++q)
    {
#pragma GCC unroll 8
        for (int c = 0; c < GroupSize; ++c)
            xw[c][update + q] = inputRows (c, update + q);

#pragma GCC unroll 8
        for (int c = 0; c < GroupSize; ++c)
            z[c][q] = sigmoid (padd (xw[c][update + q], hw[c][update + q]));
    }

    const Packet one = pset1<Packet> (1.0f);

#pragma GCC unroll 8
    for (int c = 0; c < GroupSize; ++c)
    {
        Packet sum = pset1<Packet> (0.0f);

#pragma GCC unroll 8
        for (int q = 0; q < perGate; ++q)
        {
            h[c][q] = pmadd (psub (one, z[c][q]), n[c][q], pmul (z[c][q], h[c][q]));
            sum = pmadd (h[c][q], readOut[q], sum);
        }

        y[c] = predux (sum);
    }

    if constexpr (Record)
    {
#pragma GCC unroll 8
        for (int c = 0; c < GroupSize; ++c)
        {
            auto& values = last[c];
            values.input = x[c];
            values.output = y[c];

#pragma GCC unroll 8
            for (int p = 0; p < 3 * perGate; ++p)
            {
                pstoreu (values.inputGates + p * width, xw[c][p]);
                pstoreu (values.hiddenGates + p * width, hw[c][p]);
            }

#pragma GCC unroll 8
            for (int q = 0; q < perGate; ++q)
            {
                pstoreu (values.reset + q * width, r[c][q]);
                pstoreu (values.update + q * width, z[c][q]);
                pstoreu (values.candidate + q * width, n[c][q]);
            }
        }
    }
}

// Ramp entry i in between the ends: i x step + start, the product rounded before the sum,
// as buildWeightRamp forms it (the build turns off contraction into FMA).
template <class Isa>
inline void computeRampEntry (const GruCellKernel::Ramp& ramp, int position, GruCellWeights& entry)
{
    using Packet = typename Isa::Packet;
    const Packet index = pset1<Packet> (static_cast<float> (position));

    for (int j = 0; j < GruCellWeights::numValues; j += Isa::width)
        pstore (entry.data() + j, padd (pmul (index, pload<Packet> (ramp.step.data() + j)), pload<Packet> (ramp.start.data() + j)));
}

template <class Isa>
inline const GruCellWeights& rampEntry (const GruCellKernel::Ramp& ramp, int position, GruCellWeights& scratch)
{
    if (position == 0)
        return ramp.start;

    if (position >= ramp.length - 1)
        return ramp.end;

    computeRampEntry<Isa> (ramp, position, scratch);
    return scratch;
}

enum class WeightKind
{
    fixed,
    table,
    ramp
};

template <class Isa, WeightKind Kind>
__attribute__ ((always_inline)) inline const GruCellWeights& weightsAt (const GruCellKernel::WeightSource& source, int i,
                                                                        GruCellWeights& scratch)
{
    if constexpr (Kind == WeightKind::fixed)
        return *source.fixed;
    else if constexpr (Kind == WeightKind::table)
        return source.table[i];
    else
        return rampEntry<Isa> (*source.ramp, source.rampPosition + i, scratch);
}

template <class Isa, int GroupSize, WeightKind Kind, bool Record>
__attribute__ ((always_inline)) inline void runSample (const GruCellKernel::WeightSource& source,
                                                       GruCellWeights& scratch,
                                                       int i,
                                                       const typename Isa::Packet* readOut,
                                                       const float* const* input,
                                                       float* const* output,
                                                       typename Isa::Packet (&h)[GroupSize][hiddenSize / Isa::width],
                                                       GruCellKernel::StepValues* last)
{
    float x[GroupSize], y[GroupSize];

#pragma GCC unroll 8
    for (int c = 0; c < GroupSize; ++c)
        x[c] = input[c][i];

    step<Isa, GroupSize, Record> (weightsAt<Isa, Kind> (source, i, scratch), readOut, x, h, y, last);

#pragma GCC unroll 8
    for (int c = 0; c < GroupSize; ++c)
        output[c][i] = y[c];
}

template <class Isa, int GroupSize, WeightKind Kind>
void runGroup (const GruCellKernel::WeightSource& source,
               const float* outputWeights,
               const float* const* in,
               float* const* out,
               int numSamples,
               float* state,
               GruCellKernel::StepValues* last)
{
    using Packet = typename Isa::Packet;
    constexpr int width = Isa::width;
    constexpr int perGate = hiddenSize / width;

    Packet h[GroupSize][perGate];
    Packet readOut[perGate];
    const float* input[GroupSize];
    float* output[GroupSize];

    for (int q = 0; q < perGate; ++q)
        readOut[q] = ploadu<Packet> (outputWeights + q * width);

    for (int c = 0; c < GroupSize; ++c)
    {
        input[c] = in[c];
        output[c] = out[c];

        for (int q = 0; q < perGate; ++q)
            h[c][q] = ploadu<Packet> (state + c * hiddenSize + q * width);
    }

    GruCellWeights scratch;
    const auto lastSample = numSamples - 1;

    // Each sample is read before it is written, so in and out may be the same.
    for (int i = 0; i < lastSample; ++i)
        runSample<Isa, GroupSize, Kind, false> (source, scratch, i, readOut, input, output, h, nullptr);

    if (last != nullptr)
        runSample<Isa, GroupSize, Kind, true> (source, scratch, lastSample, readOut, input, output, h, last);
    else
        runSample<Isa, GroupSize, Kind, false> (source, scratch, lastSample, readOut, input, output, h, nullptr);

    for (int c = 0; c < GroupSize; ++c)
        for (int q = 0; q < perGate; ++q)
            pstoreu (state + c * hiddenSize + q * width, h[c][q]);
}

template <class Isa, int GroupSize>
void runGroup (const GruCellKernel::WeightSource& source, const float* outputWeights, const float* const* in,
               float* const* out, int numSamples, float* state, GruCellKernel::StepValues* last)
{
    if (source.fixed != nullptr)
        runGroup<Isa, GroupSize, WeightKind::fixed> (source, outputWeights, in, out, numSamples, state, last);
    else if (source.table != nullptr)
        runGroup<Isa, GroupSize, WeightKind::table> (source, outputWeights, in, out, numSamples, state, last);
    else
        runGroup<Isa, GroupSize, WeightKind::ramp> (source, outputWeights, in, out, numSamples, state, last);
}

template <class Isa>
void runKernel (const GruCellKernel::WeightSource& source, const float* outputWeights, int groupSize,
                const float* const* in, float* const* out, int numSamples, float* state,
                GruCellKernel::StepValues* last)
{
    static_assert (GruCellKernel::maxGroupSize == 4, "one instantiation per group size");

    switch (groupSize)
    {
        case 1: runGroup<Isa, 1> (source, outputWeights, in, out, numSamples, state, last); break;
        case 2: runGroup<Isa, 2> (source, outputWeights, in, out, numSamples, state, last); break;
        case 3: runGroup<Isa, 3> (source, outputWeights, in, out, numSamples, state, last); break;
        default: runGroup<Isa, 4> (source, outputWeights, in, out, numSamples, state, last); break;
    }
}

template <class Isa>
void fillRampTable (const GruCellKernel::Ramp& ramp, int position, int count, GruCellWeights* table)
{
    for (int e = 0; e < count; ++e)
    {
        const auto& entry = rampEntry<Isa> (ramp, position + e, table[e]);

        if (&entry != &table[e])
            table[e] = entry;
    }
}
}
