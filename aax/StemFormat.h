#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace varnelle::aax
{

/** The channel formats an AAX host can put on a track, as JUCE's AAX glue knows them. */
enum class StemFormat
{
    none,
    mono,
    stereo,
    lcr,
    lcrs,
    quad,
    fivePointZero,
    fivePointOne,
    sixPointZero,
    sixPointOne,
    sevenPointZeroSdds,
    sevenPointOneSdds,
    sevenPointZeroDts,
    sevenPointOneDts,
    sevenPointZeroPointTwo,
    sevenPointOnePointTwo,
    ambisonicsFirstOrder,
    ambisonicsSecondOrder,
    ambisonicsThirdOrder
};

/** The eighteen formats that are tried for input and output, in the order they are offered. */
const std::array<StemFormat, 18>& stemFormatTable();

/** The JUCE channel set that a format maps to (the empty set for StemFormat::none). */
juce::AudioChannelSet channelSetForStemFormat (StemFormat format);

/** True for the formats that every AAX host takes (mono up to 7.1); the immersive and ambisonic
    ones are offered only when the host says it supports them. */
bool isUniversalStemFormat (StemFormat format);

/** A readable name, for test output and logs. */
const char* stemFormatName (StemFormat format);

} // namespace varnelle::aax
