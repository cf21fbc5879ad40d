#pragma once

#include <Eigen/Core>

/** e^x in single precision for one packet of any of Eigen's float packet types (SSE, AVX, AVX-512),
    whichever instruction set the including file is built for.

    It uses the same polynomial as Eigen's, but rounds with a magic-number add and builds 2^n
    straight from the exponent bits, which is far cheaper on plain SSE2 than Eigen's floor
    emulation and general ldexp. Arguments are clamped to [-87.3365, 88.3762] (the range where
    2^n stays a normal float), so the result is finite; within that range it is accurate to
    about 1.2 ulp.

    The polynomial runs in Estrin's order rather than Horner's: a few more operations, but half
    the dependency chain, and the cell runs one sample after the other.
*/
template <typename Packet>
inline Packet fastExp (const Packet& argument)
{
    using namespace Eigen::internal;
    // The integer packet of the same width: AVX's packet_traits<int> is still 4 wide.
    using IntPacket = typename unpacket_traits<Packet>::integer_packet;

    const Packet x = pmin (pmax (argument, pset1<Packet> (-87.3365f)), pset1<Packet> (88.3762f));

    // n = round (x / ln 2): after the add, n sits in the low mantissa bits of t.
    const Packet roundingShift = pset1<Packet> (12582912.0f); // 1.5 x 2^23
    const Packet t = pmadd (x, pset1<Packet> (1.44269504088896341f), roundingShift);
    const Packet n = psub (t, roundingShift);

    // r = x - n ln 2, with ln 2 split in two so the product is exact enough.
    Packet r = pmadd (n, pset1<Packet> (-0.693359375f), x);
    r = pmadd (n, pset1<Packet> (2.12194440e-4f), r);

    // e^r = (r + r^2 (c5 + c4 r) + r^4 ((c3 + c2 r) + r^2 (c1 + c0 r))) + 1: the 1 added last keeps
    // the small terms' rounding small.
    const Packet r2 = pmul (r, r);
    const Packet r4 = pmul (r2, r2);
    const Packet c54 = pmadd (pset1<Packet> (1.6666665459e-1f), r, pset1<Packet> (5.0000001201e-1f));
    const Packet c32 = pmadd (pset1<Packet> (8.3334519073e-3f), r, pset1<Packet> (4.1665795894e-2f));
    const Packet c10 = pmadd (pset1<Packet> (1.9875691500e-4f), r, pset1<Packet> (1.3981999507e-3f));
    const Packet low = pmadd (r2, c54, r);
    const Packet p = padd (pmadd (r4, pmadd (r2, c10, c32), low), pset1<Packet> (1.0f));

    // 2^n from the exponent bits: t's bits are those of 1.5 x 2^23 plus n.
    const IntPacket exponent = padd (psub (preinterpret<IntPacket> (t), pset1<IntPacket> (0x4b400000)),
                                     pset1<IntPacket> (127));
    return pmul (p, preinterpret<Packet> (plogical_shift_left<23> (exponent)));
}

/** e^x for the sigmoid's 1 / (e^-v + 1), cheaper and shorter than fastExp: 2^(x log2 e) with the
    fraction's power from a degree-5 polynomial (relative error 9e-8 on [-0.5, 0.5]). Rounding
    x log2 e costs relative accuracy as |x| grows (about 6e-8 |x|), which the sigmoid does not
    feel: its error is that relative error times s (1 - s), below 6e-8 everywhere beside the
    division's own rounding. Arguments are clamped to [-69, 69], where 2^n and the sigmoid's
    results stay normal floats; beyond, the sigmoid is within 1e-30 of 0 or 1.
*/
template <typename Packet>
inline Packet fastExpForSigmoid (const Packet& argument)
{
    using namespace Eigen::internal;
    using IntPacket = typename unpacket_traits<Packet>::integer_packet;

    const Packet x = pmin (pmax (argument, pset1<Packet> (-69.0f)), pset1<Packet> (69.0f));

    // n = round (x log2 e) sits in the low mantissa bits of t; f = x log2 e - n is in [-0.5, 0.5].
    // The product is rounded once and shared: fewer operations than two multiply-adds.
    const Packet scaled = pmul (x, pset1<Packet> (1.44269504088896341f));
    const Packet roundingShift = pset1<Packet> (12582912.0f); // 1.5 x 2^23
    const Packet t = padd (scaled, roundingShift);
    const Packet f = psub (scaled, psub (t, roundingShift));

    // 2^f = (1 + c1 f) + f^2 (c2 + c3 f) + f^4 (c4 + c5 f).
    const Packet f2 = pmul (f, f);
    const Packet f4 = pmul (f2, f2);
    const Packet c10 = pmadd (f, pset1<Packet> (6.931470036506653e-1f), pset1<Packet> (1.0f));
    const Packet c32 = pmadd (f, pset1<Packet> (5.550733581185341e-2f), pset1<Packet> (2.402224242687225e-1f));
    const Packet c54 = pmadd (f, pset1<Packet> (1.326472847722471e-3f), pset1<Packet> (9.671512991189957e-3f));
    const Packet p = pmadd (f4, c54, pmadd (f2, c32, c10));

    // 2^n: t's bits are those of 1.5 x 2^23 plus n, whose low 9 bits are n's.
    const IntPacket exponent = padd (plogical_shift_left<23> (preinterpret<IntPacket> (t)), pset1<IntPacket> (127 << 23));
    return pmul (p, preinterpret<Packet> (exponent));
}

/** fastExp for Count floats in place (Count a multiple of 16, values aligned as Eigen's
    fixed-size vectorisable arrays are).
*/
template <int Count>
void fastExpInPlace (float* values)
{
    using Packet = Eigen::internal::packet_traits<float>::type;
    constexpr int packetSize = Eigen::internal::packet_traits<float>::size;
    static_assert (Count % 16 == 0 && 16 % packetSize == 0);

    for (int i = 0; i < Count; i += packetSize)
        Eigen::internal::pstore (values + i, fastExp (Eigen::internal::pload<Packet> (values + i)));
}
