// Writes the processor fuzzer's seed scripts: a run per common layout and rate, the hostile
// samples and parameter values, the unsupported rates and the host's preparation orders.
#include "ProcessorFuzzScript.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace processorfuzz;

// Each value is written as a move's parameter byte, which the script format reads modulo 8.
enum Parameter : std::uint8_t
{
    inputGain,
    outputGain,
    knob1,
    knob2,
    link,
    autoGain,
    bypass,
    mix
};

// The value must be one of sampleSpecials, since it is written as its index in that table.
struct Special
{
    float value;
    int channel;
    int position;
};

/** Appends script bytes in the order ProcessorFuzzer.cpp reads them. */
class ScriptWriter
{
public:
    // Writes the header in the order the format gives: layout, rate, max block length, then the
    // start byte.
    ScriptWriter (double rate, LayoutKind layout, int maxBlock, int discreteChannels = 0, Start start = startPrepared)
    {
        writeLayout (layout, discreteChannels);
        writeRate (rate);
        writeMaxBlock (maxBlock);
        bytes.push_back (start);
    }

    ScriptWriter& release()
    {
        bytes.push_back (HostEvent::release);
        return *this;
    }

    ScriptWriter& releaseAndPrepare (double rate, int maxBlock)
    {
        bytes.push_back (HostEvent::releaseAndPrepare);
        bytes.push_back (1); // keep the layout
        writeRate (rate);
        writeMaxBlock (maxBlock);
        return *this;
    }

    // A 0 byte instead of 1 tells the reader that a new layout follows.
    ScriptWriter& releaseAndPrepare (double rate, int maxBlock, LayoutKind layout, int discreteChannels = 0)
    {
        bytes.push_back (HostEvent::releaseAndPrepare);
        bytes.push_back (0);
        writeLayout (layout, discreteChannels);
        writeRate (rate);
        writeMaxBlock (maxBlock);
        return *this;
    }

    ScriptWriter& prepareAgain (double rate, int maxBlock)
    {
        bytes.push_back (HostEvent::prepareAgain);
        writeRate (rate);
        writeMaxBlock (maxBlock);
        return *this;
    }

    ScriptWriter& noEvent()
    {
        // 15 modulo 16 is above every listed host event, so it reads as no event.
        bytes.push_back (15);
        return *this;
    }

    /** Moves are given as (parameter, mode, operand 0..63). */
    ScriptWriter& block (int length, Signal signal, std::initializer_list<std::tuple<Parameter, MoveMode, int>> moves = {},
                         std::initializer_list<Special> specials = {}, int fewerChannels = -1)
    {
        // Writes a step's fields after the host event, so each block call must follow noEvent,
        // release, releaseAndPrepare or prepareAgain.
        bytes.push_back (static_cast<std::uint8_t> (moves.size()));

        for (const auto& [parameter, mode, operand] : moves)
        {
            bytes.push_back (parameter);
            // The mode byte is operand x 4 + mode, so byte % 4 gives the mode and byte / 4 the
            // operand; operand 63 with rawOutOfRange gives 255, and a larger operand would not
            // fit.
            bytes.push_back (static_cast<std::uint8_t> (operand * numMoveModes + mode));
        }

        writeWord (length);

        // A 0 choice byte (0 % 8 == 0) asks for fewer channels and is followed by the count; 1
        // keeps the layout's full count.
        if (fewerChannels >= 0)
        {
            bytes.push_back (0);
            bytes.push_back (static_cast<std::uint8_t> (fewerChannels));
        }
        else
        {
            bytes.push_back (1);
        }

        bytes.push_back (signal);
        // The count is read modulo 10, so more than 8 specials would be read as the whole-block
        // form.
        bytes.push_back (static_cast<std::uint8_t> (specials.size()));

        for (const auto& s : specials)
        {
            bytes.push_back (indexOf (sampleSpecials, s.value));
            bytes.push_back (static_cast<std::uint8_t> (s.channel));
            writeWord (s.position);
        }

        return *this;
    }

    // Writes no moves, full channels, a silent signal, then count 9 with a single value that fills
    // the whole block.
    ScriptWriter& wholeBlock (int length, float value)
    {
        bytes.push_back (0);
        writeWord (length);
        bytes.push_back (1);
        bytes.push_back (silence);
        bytes.push_back (wholeBlockSpecial);
        bytes.push_back (indexOf (sampleSpecials, value));
        return *this;
    }

    const std::vector<std::uint8_t>& data() const { return bytes; }

private:
    std::vector<std::uint8_t> bytes;

    template <typename Table, typename Value>
    static std::uint8_t indexOf (const Table& table, Value value)
    {
        // NaN never equals itself, so any NaN, including the negated one, matches the first NaN
        // entry. A value not in the table gives the table's size.
        const auto found = std::find_if (std::begin (table), std::end (table), [value] (auto entry)
                                         { return entry == value || (entry != entry && value != value); });
        return static_cast<std::uint8_t> (std::distance (std::begin (table), found));
    }

    void writeWord (int value)
    {
        // Low byte first, matching the reader's little-endian word.
        bytes.push_back (static_cast<std::uint8_t> (value & 0xff));
        bytes.push_back (static_cast<std::uint8_t> ((value >> 8) & 0xff));
    }

    void writeRate (double rate) { bytes.push_back (indexOf (rates, rate)); }

    // A word at or above 0x8000 is taken modulo 4097; 8 x 4097 is the first such multiple.
    void writeMaxBlock (int length) { writeWord (8 * 4097 + length); }

    void writeLayout (LayoutKind layout, int discreteChannels)
    {
        bytes.push_back (layout);

        // The count is stored minus one, so 12 discrete channels writes 11.
        if (layout == discrete)
            bytes.push_back (static_cast<std::uint8_t> (discreteChannels - 1));
    }
};

// Taken from the table so that indexOf maps it to entry 0.
const float nan = sampleSpecials[0];
const float inf = sampleSpecials[1];
const float huge = 1.0e30f;
const float denormal = 1.0e-40f;

std::vector<std::pair<std::string, ScriptWriter>> seeds()
{
    std::vector<std::pair<std::string, ScriptWriter>> all;

    {
        ScriptWriter s (48000.0, stereo, 512);

        for (int i = 0; i < 8; ++i)
        {
            // Only the sixth block carries a special: a NaN at channel 0, sample 100.
            if (i == 5)
                s.noEvent().block (512, noise, {}, { { nan, 0, 100 } });
            else
                s.noEvent().block (512, i == 4 ? quietSine : noise);
        }

        all.emplace_back ("stereo-48k", s);
    }
    {
        ScriptWriter s (44100.0, surround5point1, 480);
        s.noEvent().block (480, noise, { { knob1, hostNormalised, 50 } });
        s.noEvent().block (480, fullScaleNoise, { { inputGain, rawSpecial, 0 } }, { { inf, 1, 3 }, { -inf, 2, 400 } });
        // A 300-sample block is shorter than the prepared 480, and it carries a 1.0e30 sample and
        // an out-of-range mix value.
        s.noEvent().block (300, noise, { { mix, rawOutOfRange, 63 }, { inputGain, hostNormalised, 63 } }, { { huge, 0, 0 } });
        s.noEvent().block (480, denormalNoise, { { outputGain, rawSpecial, 2 } }, { { denormal, 5, 17 } });
        s.noEvent().block (960, noise);
        all.emplace_back ("5.1-44k1-specials", s);
    }
    {
        ScriptWriter s (96000.0, surround7point1point4, 256);

        for (int i = 0; i < 6; ++i)
            s.noEvent().block (256, noise, { { knob1, hostNormalised, 10 * i }, { knob2, rawInRange, 63 - 10 * i }, { bypass, hostNormalised, i == 3 ? 63 : 0 } });

        s.noEvent().block (256, noise, { { autoGain, rawSpecial, 0 }, { knob2, rawSpecial, 2 } });
        all.emplace_back ("7.1.4-96k-knobs", s);
    }
    {
        ScriptWriter s (8000.0, discrete, 64, 12);
        // Goes past the 64-sample maximum with 128 samples, then sends an empty block.
        s.noEvent().block (64, noise).noEvent().block (128, noise).noEvent().block (0, noise);
        // Five of the twelve channels, then a NaN in the last sample of the last channel.
        s.noEvent().block (17, noise, {}, {}, 5).noEvent().block (64, quietSine, {}, { { nan, 11, 63 } });
        all.emplace_back ("discrete12-8k", s);
    }
    {
        ScriptWriter s (768000.0, mono, 4096);
        // 8192 samples is twice the 4096 maximum given in the header.
        s.noEvent().block (4096, noise).noEvent().block (8192, dc).noEvent().block (1, noise);
        all.emplace_back ("mono-768k", s);
    }
    {
        // 1234.5678 Hz is below the supported 8 kHz lower bound.
        ScriptWriter s (1234.5678, stereo, 256);
        s.noEvent().block (256, noise, {}, { { nan, 0, 5 } }).noEvent().wholeBlock (100, inf);
        all.emplace_back ("unsupported-rate", s);
    }
    {
        ScriptWriter s (48000.0, stereo, 512, 0, startFreshUnprepared);
        s.noEvent().block (512, noise, {}, { { nan, 1, 9 } });
        s.releaseAndPrepare (48000.0, 512).block (512, noise);
        s.release().block (512, noise);
        // Prepares again at a new rate and block size without a release in between.
        s.prepareAgain (192000.0, 1024).block (1024, noise, { { link, hostNormalised, 63 } });
        // Changes the layout to three discrete channels and sends a block with one of them.
        s.releaseAndPrepare (22050.0, 128, discrete, 3).block (128, noise, {}, {}, 1);
        all.emplace_back ("prepare-orders", s);
    }
    {
        // The first block arrives while the processor is released, before prepareAgain.
        ScriptWriter s (37800.0, stereo, 441, 0, startReleased);
        s.noEvent().block (441, noise).prepareAgain (37800.0, 441);
        s.noEvent().block (882, noise).noEvent().block (0, noise).noEvent().wholeBlock (441, denormal);
        // A channel count of 0 gives a block with no channels.
        s.noEvent().block (441, noise, {}, {}, 0);
        all.emplace_back ("odd-rate-long-blocks", s);
    }

    return all;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <seed directory>\n", argv[0]);
        return 2;
    }

    const std::filesystem::path directory (argv[1]);
    std::error_code error;
    // The error_code overload does not throw; a directory that cannot be made shows up as a failed
    // file write below.
    std::filesystem::create_directories (directory, error);

    const auto all = seeds();

    for (const auto& [name, script] : all)
    {
        // Binary mode writes the script bytes without newline translation.
        std::ofstream file (directory / name, std::ios::binary);
        file.write (reinterpret_cast<const char*> (script.data().data()), static_cast<std::streamsize> (script.data().size()));

        // The stream state after write reports an open or write failure; the program stops at the
        // first seed that fails, with exit code 1.
        if (! file)
        {
            std::fprintf (stderr, "cannot write seed %s\n", name.c_str());
            return 1;
        }
    }

    std::printf ("%zu seeds in %s\n", all.size(), directory.c_str());
    return 0;
}
