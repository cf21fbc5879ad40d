#pragma once

#include <Eigen/Dense>

/** e^x in single precision for Count floats in place (Count a multiple of 16, values aligned as
    Eigen's fixed-size vectorisable arrays are).

    The recurrent cell's sigmoids spend most of their time in exp. This one uses the same
    polynomial as Eigen's, but rounds with a magic-number add and builds 2^n straight from the
    exponent bits, which is far cheaper on plain SSE2 than Eigen's floor emulation and general
    ldexp. Arguments are clamped to [-87.3365, 88.3762] (the range where 2^n stays a normal
    float), so the result is finite; within that range it is accurate to about 1.5 ulp.
*/
template <int Count>
void fastExpInPlace (float* values)
{
    using namespace Eigen::internal;
    using Packet = packet_traits<float>::type;
    using IntPacket = packet_traits<int>::type;
    constexpr int packetSize = packet_traits<float>::size;
    static_assert (Count % 16 == 0 && packetSize == packet_traits<int>::size);

    const Packet low = pset1<Packet> (-87.3365f);
    const Packet high = pset1<Packet> (88.3762f);
    const Packet roundingShift = pset1<Packet> (12582912.0f);   // 1.5 x 2^23
    const IntPacket shiftBits = pset1<IntPacket> (0x4b400000);    // bits of 1.5 x 2^23
    const IntPacket exponentBias = pset1<IntPacket> (127);

    for (int i = 0; i < Count; i += packetSize)
    {
        const Packet x = pmin (pmax (pload<Packet> (values + i), low), high);

        // n = round (x / ln 2): after the add, n sits in the low mantissa bits of t.
        const Packet t = padd (pmul (x, pset1<Packet> (1.44269504088896341f)), roundingShift);
        const Packet n = psub (t, roundingShift);

        // r = x - n ln 2, with ln 2 split in two so the product is exact enough.
        Packet r = psub (x, pmul (n, pset1<Packet> (0.693359375f)));
        r = psub (r, pmul (n, pset1<Packet> (-2.12194440e-4f)));

        Packet p = pset1<Packet> (1.9875691500e-4f);
        p = padd (pmul (p, r), pset1<Packet> (1.3981999507e-3f));
        p = padd (pmul (p, r), pset1<Packet> (8.3334519073e-3f));
        p = padd (pmul (p, r), pset1<Packet> (4.1665795894e-2f));
        p = padd (pmul (p, r), pset1<Packet> (1.6666665459e-1f));
        p = padd (pmul (p, r), pset1<Packet> (5.0000001201e-1f));
        p = padd (padd (pmul (p, pmul (r, r)), r), pset1<Packet> (1.0f));

        const IntPacket exponent = padd (psub (preinterpret<IntPacket> (t), shiftBits), exponentBias);
        pstore (values + i, pmul (p, preinterpret<Packet> (plogical_shift_left<23> (exponent))));
    }
}
