#pragma once

// The byte format the processor fuzzer reads, shared with the program that writes its seeds.
// Bytes are read front to back, one decision per byte (two for lengths); past the end every
// read gives 0, so any input is a valid script.
//
//   header:  layout [, discrete channel count], rate, max block length (2 bytes), start
//   step:    host event [, its operands], move count, moves, block length (2 bytes),
//            channel choice [, channel count], signal, special count, specials
//
// A rate, layout or block length byte picks from the tables below; see ProcessorFuzzer.cpp.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

namespace processorfuzz
{
// Common rates, odd ones, both ends of the supported 8 kHz..768 kHz, and a few outside it
// (the last entries), which the processor must pass through untouched.
inline constexpr double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 8000.0, 11025.0,
                                    16000.0, 22050.0, 24000.0, 32000.0, 37800.0, 47999.5, 50000.0, 64000.0,
                                    352800.0, 384000.0, 705600.0, 768000.0, 12345.678, 96000.001,
                                    1234.5678, 7999.999, 768000.5, 2822400.0, 0.0 };
inline constexpr std::size_t numRates = std::size (rates);

inline bool isSupportedRate (double rate) { return rate >= 8000.0 && rate <= 768000.0; }

// Layout byte % numLayoutKinds; a discrete layout reads one more byte for its channel count.
enum LayoutKind : std::uint8_t
{
    mono,
    stereo,
    surround5point1,
    surround7point1point4,
    discrete,
    numLayoutKinds
};

// Host event byte % 16: anything above the listed values means no event.
enum HostEvent : std::uint8_t
{
    release = 0,
    releaseAndPrepare = 1,
    prepareAgain = 2
};

// Move byte pairs: parameter index % 8, then a mode byte whose value % 4 is the mode and
// whose value / 4 is the operand.
enum MoveMode : std::uint8_t
{
    hostNormalised,
    rawSpecial,
    rawInRange,
    rawOutOfRange,
    numMoveModes
};

inline const float rawSpecials[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                     1.0e30f, -1.0e30f, 1.0e-40f, -0.0f, 1000.0f, -1000.0f, 0.5f, 2.0f };

// Signal byte % numSignals fills a block; the noise and sine use a seed from the step number.
enum Signal : std::uint8_t
{
    silence,
    quietSine,
    noise,
    fullScaleNoise,
    dc,
    denormalNoise,
    numSignals
};

// Special count byte % 10: 0..8 single samples, 9 fills the whole block with one special.
inline constexpr int wholeBlockSpecial = 9;
inline constexpr int specialCountModulus = 10;

inline const float sampleSpecials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f, 1.0e-40f,
                                        -3.0e-39f, std::numeric_limits<float>::denorm_min() };

// The largest finite sample the fuzzer feeds, for the output bound.
inline constexpr float largestSpecial = 1.0e30f;

// Channel choice byte % 8 == 0 gives the block fewer channels than the layout; the next
// byte % the layout's channel count is how many (possibly none).
inline constexpr int fewerChannelsModulus = 8;

// Start byte % 8: how the first blocks find the processor. Most scripts reuse the run's
// instance, released and prepared again; a fresh one costs a parse of both weight documents.
enum Start : std::uint8_t
{
    startPrepared = 0,
    startFreshUnprepared = 1,
    startReleased = 2
};
inline constexpr int startModulus = 8;
} // namespace processorfuzz
