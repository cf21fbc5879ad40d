#pragma once

// GruCellKernel's step and loops, written once over Eigen's packet functions and built by
// GruCellKernelPortable.cpp (a plain float), GruCellKernelSse2.cpp (4 floats a packet) and
// GruCellKernelAvx2.cpp (8 floats, with FMA). Only those files include this. Everything here has
// internal linkage, so no build's copy can stand in for another's at link time.
//
// An Isa names the packet type, its width, whether it has FMA, how to fill a packet with a value
// and with a constant, how to spread any one of the 8 hidden values across a whole packet, and
// how many partial sums each gate row's product keeps for a group size.

#include "model/GruCellKernel.h"

#include <Eigen/Core>

#include <bit>
#include <cstdint>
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
using Eigen::internal::predux;
using Eigen::internal::pstore;
using Eigen::internal::pstoreu;
using Eigen::internal::psub;

constexpr int hiddenSize = GruCellWeights::hiddenSize;

/** A rational function f (x) = x p (x^2) / q (x^2) for |x| up to limit, held at f (limit)
        beyond: p has degree 6 and q degree 3. p and q are also kept as factors, with q's
        leading coefficient q3 divided out of both: p (u) / q3 is
        gain (u^2 + pb[0] u + pg[0]) (u^2 + pb[1] u + pg[1]) (u^2 + pb[2] u + pg[2]) and
        q (u) / q3 is (u^2 + qb u + qg) (u + qc).
    */
struct Rational
{
    float limit;
    float p[7];
    float q[4];
    float gain, pb[3], pg[3], qb, qg, qc;
};

/** Eigen's fast single-precision tanh: its rational function and the clamp of its SSE build
        (the FMA build clamps a little further out; one clamp for both keeps the kernels alike).
        Eigen returns x itself below |x| = 0.0004, where the quotient is off by at most 1.3e-7 x:
        that test is left out, as it costs more than the 5e-11 it saves.
    */
constexpr Rational tanhRational{ 7.90531110763549805f,
                                 { 4.89352455891786e-03f, 6.37261928875436e-04f, 1.48572235717979e-05f, 5.12229709037114e-08f,
                                   -8.60467152213735e-11f, 2.00018790482477e-13f, -2.76076847742355e-16f },
                                 { 4.89352518554385e-03f, 2.26843463243900e-03f, 1.18534705686654e-04f, 1.19825839466702e-06f },
                                 // From the roots of p (u = 762.86, -155.53, -41.19, -9.87, 84.12 +- 600.23 i) and of
                                 // q (u = -74.13, -22.33, -2.47), in double precision from the coefficients above.
                                 -2.3039842309916089e-10f,
                                 { -607.33280162448602f, 51.065101813055236f, -168.23637770119441f },
                                 { -118647.64857556719f, 406.68345527959946f, 367346.71715013485f },
                                 96.455073682425677f,
                                 1655.114588183942f,
                                 2.4674211354072089f };

/** sigmoid (v) - 1/2 = tanh (v / 2) / 2: the tanh rational with its limit doubled, each power
        u^k of u = v^2 scaled by 4^-k and the numerator by 1/4. All are powers of two, so the
        polynomials round as the tanh's own do at v / 2. Its dependency chain is much shorter
        than an exp's followed by a division.
    */
constexpr Rational halfTanhOfHalf()
{
    Rational f = tanhRational;
    f.limit *= 2.0f;
    float scale = 0.25f;

    for (int k = 0; k < 7; ++k, scale *= 0.25f)
    {
        f.p[k] *= scale;

        if (k < 4)
            f.q[k] *= scale * 4.0f;
    }

    // (u / 4)^2 + b u / 4 + g is (u^2 + 4 b u + 16 g) / 16; the sixteenths and quarters left
    // over, with the numerator's 1/4, come to a gain of 1/256.
    f.gain /= 256.0f;

    for (int i = 0; i < 3; ++i)
    {
        f.pb[i] *= 4.0f;
        f.pg[i] *= 16.0f;
    }

    f.qb *= 4.0f;
    f.qg *= 16.0f;
    f.qc *= 4.0f;
    return f;
}

constexpr Rational sigmoidRational = halfTanhOfHalf();

/** A float's bits, which every compiler takes as a template argument (not all take a float). */
constexpr std::uint32_t bitsOf (float value)
{
    return std::bit_cast<std::uint32_t> (value);
}

/** A packet with the float of these bits in every lane, as the Isa makes constants best. */
template <class Isa, std::uint32_t bits>
__attribute__ ((always_inline)) inline typename Isa::Packet constant()
{
    return Isa::template constant<bits>();
}

// A lone channel waits on its chain, and with FMA the polynomials' short-chain orders pay;
// without it, the factors' fewer multiplications do. Groups keep the multipliers busy.
template <class Isa, int GroupSize>
constexpr bool shortChain = GroupSize == 1 && Isa::fusedMultiplyAdd;

/** The parts of a rational's value, left apart so that callers can fold their own products
        into its one division: f (a) = x p / q.
    */
template <class Isa>
struct RationalParts
{
    typename Isa::Packet x, p, q;
};

template <class Isa, const Rational& f, bool ShortChain>
inline RationalParts<Isa> rationalParts (const typename Isa::Packet& a)
{
    using Packet = typename Isa::Packet;

    // Clamping a^2 rather than a keeps the clamp off the chain to q; x is clamped beside it.
    // min (a^2, limit^2) is what squaring the clamped a gives, so the results are the same.
    const Packet x2 = pmin (pmul (a, a), constant<Isa, bitsOf (f.limit * f.limit)>());
    const Packet x = pmax (pmin (a, constant<Isa, bitsOf (f.limit)>()), constant<Isa, bitsOf (-f.limit)>());

    if constexpr (ShortChain)
    {
        // q in Estrin's order, first: the division waits only for it. p, in a mix of the two
        // orders, is ready by the time the division is, with one multiplication fewer.
        const Packet x4 = pmul (x2, x2);
        const Packet q01 = pmadd (x2, constant<Isa, bitsOf (f.q[1])>(), constant<Isa, bitsOf (f.q[0])>());
        const Packet q23 = pmadd (x2, constant<Isa, bitsOf (f.q[3])>(), constant<Isa, bitsOf (f.q[2])>());
        const Packet q = pmadd (x4, q23, q01);

        const Packet p01 = pmadd (x2, constant<Isa, bitsOf (f.p[1])>(), constant<Isa, bitsOf (f.p[0])>());
        const Packet p23 = pmadd (x2, constant<Isa, bitsOf (f.p[3])>(), constant<Isa, bitsOf (f.p[2])>());
        const Packet p45 = pmadd (x2, constant<Isa, bitsOf (f.p[5])>(), constant<Isa, bitsOf (f.p[4])>());
        const Packet p = pmadd (x4, pmadd (x4, pmadd (x4, constant<Isa, bitsOf (f.p[6])>(), p45), p23), p01);
        return { x, p, q };
    }
    else
    {
        // As factors: the fewest multiplications, for groups, whose channels overlap their
        // chains and keep the multipliers busy, and for SSE2, where a multiply-add is two
        // operations. The tanh's error grows from about 2.6e-7 to 4.2e-7.
        const auto quadratic = [&] (const Packet& b, const Packet& g)
        { return pmadd (x2, padd (x2, b), g); };

        const Packet p0 = quadratic (constant<Isa, bitsOf (f.pb[0])>(), constant<Isa, bitsOf (f.pg[0])>());
        const Packet p1 = quadratic (constant<Isa, bitsOf (f.pb[1])>(), constant<Isa, bitsOf (f.pg[1])>());
        const Packet p2 = quadratic (constant<Isa, bitsOf (f.pb[2])>(), constant<Isa, bitsOf (f.pg[2])>());
        const Packet p = pmul (pmul (p0, p1), pmul (constant<Isa, bitsOf (f.gain)>(), p2));
        const Packet q = pmul (quadratic (constant<Isa, bitsOf (f.qb)>(), constant<Isa, bitsOf (f.qg)>()), padd (x2, constant<Isa, bitsOf (f.qc)>()));
        return { x, p, q };
    }
}

template <typename Function, int... k>
__attribute__ ((always_inline)) inline void forEachIndex (Function&& function, std::integer_sequence<int, k...>)
{
    (function (std::integral_constant<int, k>()), ...);
}

/** All gate rows of one channel, hidden value after hidden value: x W_in + h W_h for the reset
        and update rows, h W_h alone for the candidate's. Each spread value lives only while its
        row products are formed, which keeps the registers for the group's other channels.
        Isa::partialSums independent sums per row, added as a tree at the end, bound the
        dependency chain; the input part starts the first one, as it is known before h is.
    */
template <class Isa, int GroupSize>
__attribute__ ((always_inline)) inline void allRows (const GruCellWeights& w,
                                                     const typename Isa::Packet& x,
                                                     const typename Isa::Packet (&h)[hiddenSize / Isa::width],
                                                     typename Isa::Packet (&rows)[3 * hiddenSize / Isa::width])
{
    using Packet = typename Isa::Packet;
    constexpr int count = 3 * hiddenSize / Isa::width;
    constexpr int candidate = 2 * hiddenSize / Isa::width;
    constexpr int partials = Isa::template partialSums<GroupSize>;
    static_assert (partials == 1 || partials == 2 || partials == 4 || partials == 8);
    Packet sums[partials][count];

    forEachIndex ([&] (auto index)
                  {
            constexpr int k = decltype (index)::value;
            const Packet value = Isa::template spread<k> (h);

#pragma GCC unroll 8
            for (int p = 0; p < count; ++p)
            {
                const Packet column = pload<Packet> (w.hidden[k] + p * Isa::width);

                if (k == 0 && p < candidate)
                    sums[k][p] = pmadd (value, column, pmul (x, pload<Packet> (w.input + p * Isa::width)));
                else if (k < partials)
                    sums[k][p] = pmul (value, column);
                else
                    sums[k % partials][p] = pmadd (value, column, sums[k % partials][p]);
            } },
                  std::make_integer_sequence<int, hiddenSize>());

#pragma GCC unroll 8
    for (int p = 0; p < count; ++p)
    {
#pragma GCC unroll 8
        for (int half = partials / 2; half > 0; half /= 2)
#pragma GCC unroll 8
            for (int i = 0; i < half; ++i)
                sums[i][p] = padd (sums[i][p], sums[i + half][p]);

        rows[p] = sums[0][p];
    }
}

/** One step of GroupSize channels: reads x and h, updates h and writes y. Each stage runs
        for every channel before the next one starts: the channels' dependency chains are
        independent, and interleaving them lets the processor overlap them.

        r and z are 1/2 plus a rational, and each division on the chain takes in the product
        that follows it: the candidate's pre-activation x W_n + r (h W_n) is
        (x W_n + (h W_n) / 2) + p_r (x_r (h W_n) / q_r), and the new state (1 - z) n + z h is
        p_n (x_n (1 - z) / q_n) + z h. So the chain from h to h is the gate rows' sums, two
        polynomials and two divisions, each followed by one multiply-add.
    */
template <class Isa, int GroupSize>
__attribute__ ((always_inline)) inline void step (const GruCellWeights& w,
                                                  const typename Isa::Packet* readOut,
                                                  const float (&x)[GroupSize],
                                                  typename Isa::Packet (&h)[GroupSize][hiddenSize / Isa::width],
                                                  float (&y)[GroupSize])
{
    using Packet = typename Isa::Packet;
    constexpr int width = Isa::width;
    constexpr int perGate = hiddenSize / width;
    constexpr int reset = 0, update = perGate, candidate = 2 * perGate;

    Packet xs[GroupSize];
    Packet rows[GroupSize][3 * perGate];

#pragma GCC unroll 8
    for (int c = 0; c < GroupSize; ++c)
    {
        xs[c] = Isa::set1 (x[c]);
        allRows<Isa, GroupSize> (w, xs[c], h[c], rows[c]);
    }

    const Packet half = constant<Isa, bitsOf (0.5f)>(), minusHalf = constant<Isa, bitsOf (-0.5f)>();
    Packet pre[GroupSize][perGate], keep[GroupSize][perGate], kept[GroupSize][perGate];

#pragma GCC unroll 8
    for (int q = 0; q < perGate; ++q)
    {
#pragma GCC unroll 8
        for (int c = 0; c < GroupSize; ++c)
        {
            const auto r = rationalParts<Isa, sigmoidRational, shortChain<Isa, GroupSize>> (rows[c][reset + q]);
            const Packet hidden = rows[c][candidate + q];
            const Packet base = pmadd (half, hidden, pmul (xs[c], pload<Packet> (w.input + (candidate + q) * width)));
            pre[c][q] = pmadd (r.p, pdiv (pmul (r.x, hidden), r.q), base);
        }
    }

    // z is off the chain and ready as early as r: ahead of n, it fills the pipes while the
    // chain waits on r's division.
#pragma GCC unroll 8
    for (int q = 0; q < perGate; ++q)
    {
#pragma GCC unroll 8
        for (int c = 0; c < GroupSize; ++c)
        {
            // z - 1/2, the division started before p is ready. The rational tops out 1.5e-7 short
            // of 1/2, and a saturated gate's 1 - z that far from 0 would leak the state away a
            // little every sample. With v itself in place of its clamp, the quotient passes 1/2
            // just beyond the clamp; held there, 1 - z is exactly 0.
            const Packet v = rows[c][update + q];
            const auto z = rationalParts<Isa, sigmoidRational, shortChain<Isa, GroupSize>> (v);
            const Packet offset = pmax (pmin (pmul (pdiv (v, z.q), z.p), half), minusHalf);
            keep[c][q] = psub (half, offset);
            kept[c][q] = pmul (padd (half, offset), h[c][q]);
        }
    }

#pragma GCC unroll 8
    for (int c = 0; c < GroupSize; ++c)
    {
        Packet sum = Isa::set1 (0.0f);

#pragma GCC unroll 8
        for (int q = 0; q < perGate; ++q)
        {
            const auto n = rationalParts<Isa, tanhRational, shortChain<Isa, GroupSize>> (pre[c][q]);
            h[c][q] = pmadd (n.p, pdiv (pmul (n.x, keep[c][q]), n.q), kept[c][q]);
            sum = pmadd (h[c][q], readOut[q], sum);
        }

        y[c] = predux (sum);
    }
}

// Ramp entry i in between the ends: i x step + start, the product rounded before the sum (the
// build turns off contraction into FMA), so that every build and ToneEngine agree on it.
template <class Isa>
inline void computeRampEntry (const GruCellKernel::Ramp& ramp, int position, GruCellWeights& entry)
{
    using Packet = typename Isa::Packet;
    const Packet index = Isa::set1 (static_cast<float> (position));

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

template <class Isa, int GroupSize, WeightKind Kind>
__attribute__ ((always_inline)) inline void runSample (const GruCellKernel::WeightSource& source,
                                                       GruCellWeights& scratch,
                                                       int i,
                                                       const typename Isa::Packet* readOut,
                                                       const float* const* input,
                                                       float* const* output,
                                                       typename Isa::Packet (&h)[GroupSize][hiddenSize / Isa::width])
{
    float x[GroupSize], y[GroupSize];

#pragma GCC unroll 8
    for (int c = 0; c < GroupSize; ++c)
        x[c] = input[c][i];

    step<Isa, GroupSize> (weightsAt<Isa, Kind> (source, i, scratch), readOut, x, h, y);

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
               float* state)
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

    // Each sample is read before it is written, so in and out may be the same.
    for (int i = 0; i < numSamples; ++i)
        runSample<Isa, GroupSize, Kind> (source, scratch, i, readOut, input, output, h);

    for (int c = 0; c < GroupSize; ++c)
        for (int q = 0; q < perGate; ++q)
            pstoreu (state + c * hiddenSize + q * width, h[c][q]);
}

template <class Isa, int GroupSize>
void runGroup (const GruCellKernel::WeightSource& source, const float* outputWeights, const float* const* in,
               float* const* out, int numSamples, float* state)
{
    if (source.fixed != nullptr)
        runGroup<Isa, GroupSize, WeightKind::fixed> (source, outputWeights, in, out, numSamples, state);
    else if (source.table != nullptr)
        runGroup<Isa, GroupSize, WeightKind::table> (source, outputWeights, in, out, numSamples, state);
    else
        runGroup<Isa, GroupSize, WeightKind::ramp> (source, outputWeights, in, out, numSamples, state);
}

template <class Isa>
void runKernel (const GruCellKernel::WeightSource& source, const float* outputWeights, int groupSize,
                const float* const* in, float* const* out, int numSamples, float* state)
{
    static_assert (GruCellKernel::maxGroupSize == 4, "one instantiation per group size");

    switch (groupSize)
    {
        case 1: runGroup<Isa, 1> (source, outputWeights, in, out, numSamples, state); break;
        case 2: runGroup<Isa, 2> (source, outputWeights, in, out, numSamples, state); break;
        case 3: runGroup<Isa, 3> (source, outputWeights, in, out, numSamples, state); break;
        default: runGroup<Isa, 4> (source, outputWeights, in, out, numSamples, state); break;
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
