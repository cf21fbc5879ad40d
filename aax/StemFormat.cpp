/*
 * Fixed mappings over the StemFormat enumeration: the list of formats tried for input and output,
 * the JUCE channel set each maps to, whether hosts take it without being asked, and a readable
 * name. Each function is a switch over the enumerators. A value outside the enumeration falls out
 * of the switch to a fallback: the disabled set, false or "?".
 */
#include "aax/StemFormat.h"

namespace varnelle::aax
{

// Every enumerator except none, in declaration order. The function-local static is built on the
// first call, and the same array is returned each time.
const std::array<StemFormat, 18>& stemFormatTable()
{
    static const std::array<StemFormat, 18> table{
        StemFormat::mono,
        StemFormat::stereo,
        StemFormat::lcr,
        StemFormat::lcrs,
        StemFormat::quad,
        StemFormat::fivePointZero,
        StemFormat::fivePointOne,
        StemFormat::sixPointZero,
        StemFormat::sixPointOne,
        StemFormat::sevenPointZeroSdds,
        StemFormat::sevenPointOneSdds,
        StemFormat::sevenPointZeroDts,
        StemFormat::sevenPointOneDts,
        StemFormat::sevenPointZeroPointTwo,
        StemFormat::sevenPointOnePointTwo,
        StemFormat::ambisonicsFirstOrder,
        StemFormat::ambisonicsSecondOrder,
        StemFormat::ambisonicsThirdOrder
    };
    return table;
}

juce::AudioChannelSet channelSetForStemFormat (StemFormat format)
{
    using Set = juce::AudioChannelSet;

    switch (format)
    {
        case StemFormat::none: return Set::disabled();
        case StemFormat::mono: return Set::mono();
        case StemFormat::stereo: return Set::stereo();
        case StemFormat::lcr: return Set::createLCR();
        case StemFormat::lcrs: return Set::createLCRS();
        case StemFormat::quad: return Set::quadraphonic();
        case StemFormat::fivePointZero: return Set::create5point0();
        case StemFormat::fivePointOne: return Set::create5point1();
        case StemFormat::sixPointZero: return Set::create6point0();
        case StemFormat::sixPointOne: return Set::create6point1();
        // The SDDS seven-channel formats use JUCE's SDDS factories, while the DTS ones below use
        // the plain 7.0 and 7.1 factories.
        case StemFormat::sevenPointZeroSdds: return Set::create7point0SDDS();
        case StemFormat::sevenPointOneSdds: return Set::create7point1SDDS();
        case StemFormat::sevenPointZeroDts: return Set::create7point0();
        case StemFormat::sevenPointOneDts: return Set::create7point1();
        case StemFormat::sevenPointZeroPointTwo: return Set::create7point0point2();
        case StemFormat::sevenPointOnePointTwo: return Set::create7point1point2();
        // An order-n ambisonic set has (n + 1)² channels, so first order has 4, second 9 and third
        // 16.
        case StemFormat::ambisonicsFirstOrder: return Set::ambisonic (1);
        case StemFormat::ambisonicsSecondOrder: return Set::ambisonic (2);
        case StemFormat::ambisonicsThirdOrder: return Set::ambisonic (3);
    }

    // Reached only for a value outside the enumeration, which then behaves like none.
    return Set::disabled();
}

bool isUniversalStemFormat (StemFormat format)
{
    switch (format)
    {
        // none counts as universal here too, although hostTakes answers true for it before ever
        // asking.
        case StemFormat::none:
        case StemFormat::mono:
        case StemFormat::stereo:
        case StemFormat::lcr:
        case StemFormat::lcrs:
        case StemFormat::quad:
        case StemFormat::fivePointZero:
        case StemFormat::fivePointOne:
        case StemFormat::sixPointZero:
        case StemFormat::sixPointOne:
        case StemFormat::sevenPointZeroSdds:
        case StemFormat::sevenPointOneSdds:
        case StemFormat::sevenPointZeroDts:
        case StemFormat::sevenPointOneDts:
            return true;

        // The height and ambisonic formats return false, so without a host answer hostTakes never
        // offers them.
        case StemFormat::sevenPointZeroPointTwo:
        case StemFormat::sevenPointOnePointTwo:
        case StemFormat::ambisonicsFirstOrder:
        case StemFormat::ambisonicsSecondOrder:
        case StemFormat::ambisonicsThirdOrder:
            return false;
    }

    return false;
}

// Names are string literals, so the returned pointer stays valid for the program's life.
const char* stemFormatName (StemFormat format)
{
    switch (format)
    {
        case StemFormat::none: return "none";
        case StemFormat::mono: return "mono";
        case StemFormat::stereo: return "stereo";
        case StemFormat::lcr: return "LCR";
        case StemFormat::lcrs: return "LCRS";
        case StemFormat::quad: return "quad";
        case StemFormat::fivePointZero: return "5.0";
        case StemFormat::fivePointOne: return "5.1";
        case StemFormat::sixPointZero: return "6.0";
        case StemFormat::sixPointOne: return "6.1";
        case StemFormat::sevenPointZeroSdds: return "7.0 SDDS";
        case StemFormat::sevenPointOneSdds: return "7.1 SDDS";
        case StemFormat::sevenPointZeroDts: return "7.0 DTS";
        case StemFormat::sevenPointOneDts: return "7.1 DTS";
        case StemFormat::sevenPointZeroPointTwo: return "7.0.2";
        case StemFormat::sevenPointOnePointTwo: return "7.1.2";
        case StemFormat::ambisonicsFirstOrder: return "ambisonics 1st order";
        case StemFormat::ambisonicsSecondOrder: return "ambisonics 2nd order";
        case StemFormat::ambisonicsThirdOrder: return "ambisonics 3rd order";
    }

    // Out-of-range values get a placeholder rather than a null pointer.
    return "?";
}

} // namespace varnelle::aax
