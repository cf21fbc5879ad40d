#include "ProcessorTestSupport.h"

#include <limits>
#include <ostream>

using testsupport::setLayout;
using testsupport::setParameter;

// The automatic gain's level over time, as a listener hears it: at onsets after a rest and
// across moves of the Mix, the output with AutoGain on must stay near the level it settles on.
//
// The settled level is that of an instance that has already heard the same programme: the
// programme is rendered twice in a row with the same settings and moves, and the second pass
// is the reference. Its gain has learned the chain's level response for this material, tone
// and mix, which is what "settled" means for decaying plucks as much as for a steady sine.
// Per 10 ms window, the first pass's level (a fresh instance, or one that has just heard the
// rest, or just moved the mix) is compared with the reference's at the same place. Windows
// where the reference is below -60 dBFS have no level to compare. (That a rest teaches the
// gain nothing, which this comparison cannot see, is the analyser's own tests' business.)

namespace
{
constexpr double rate = 48000.0;
constexpr int blockLength = 480;
constexpr int window = 480; // 10 ms
constexpr double floorRms = 1.0e-3; // -60 dBFS
constexpr double moveRegionSeconds = 0.5;
constexpr double overshootBoundDb = 1.0;
constexpr double dipBoundDb = 1.5;

struct Tone
{
    const char* name;
    float knob1, knob2;
};

enum class Material
{
    sine,
    plucks
};

struct Case
{
    Material material;
    Tone tone;
};

void PrintTo (const Case& c, std::ostream* out)
{
    *out << (c.material == Material::sine ? "220 Hz sine" : "plucked strings") << ", " << c.tone.name;
}

struct MixMove
{
    double seconds;
    float mix;
};

/** The material, with a rest of 0.5 s before every onset, and where the Mix moves. */
struct Programme
{
    juce::AudioBuffer<float> input;
    std::vector<double> onsets; // seconds
    std::vector<MixMove> moves; // starting from Mix 100
};

int samplesFor (double seconds) { return (int) std::lround (seconds * rate); }

Programme sineProgramme()
{
    // Rest, tone, rest, tone: -12 dBFS at 220 Hz, starting at a zero crossing.
    const auto rest = samplesFor (0.5), tone = samplesFor (2.5);
    Programme programme;
    programme.input.setSize (2, 2 * (rest + tone));
    programme.input.clear();

    for (const auto start : { rest, 2 * rest + tone })
        for (int i = 0; i < tone; ++i)
            for (int c = 0; c < 2; ++c)
                programme.input.setSample (c, start + i, 0.2512f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));

    programme.onsets = { 0.5, 3.5 };
    programme.moves = { { 1.5, 0.0f }, { 2.2, 100.0f }, { 4.0, 0.0f }, { 4.7, 100.0f } };
    return programme;
}

Programme pluckProgramme()
{
    // The shared material at a length where each of its rests lasts 0.5 s, after a rest of
    // its own: notes start at 0.5, 2.33 and 4.33 s, noise at 6.17 s; each lasts 1.33 s or more.
    constexpr int materialLength = 400000;
    const auto rest = samplesFor (0.5);
    const auto material = testsupport::pluckedStringsAndNoise (2, materialLength, rate, 41);
    Programme programme;
    programme.input.setSize (2, rest + materialLength);
    programme.input.clear();

    for (int c = 0; c < 2; ++c)
        programme.input.copyFrom (c, rest, material, c, 0, materialLength);

    for (const auto start : { 0.0, 0.22, 0.46, 0.68 })
        programme.onsets.push_back ((rest + start * materialLength) / rate);

    // Within the chord, within the last pluck, and twice within the noise.
    programme.moves = { { 2.8, 0.0f }, { 4.8, 100.0f }, { 7.0, 0.0f }, { 7.6, 100.0f } };
    return programme;
}

/** The programme rendered once by a fresh instance (first) and once more right after by
        the same instance (settled), AutoGain on, the Mix moving at the same places in both.
    */
struct Passes
{
    juce::AudioBuffer<float> first, settled;
};

Passes render (const Tone& tone, const juce::AudioBuffer<float>& input, const std::vector<MixMove>& moves)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, Parameters::knob1, tone.knob1);
    setParameter (p, Parameters::knob2, tone.knob2);
    setParameter (p, Parameters::autoGain, 1.0f);
    setParameter (p, Parameters::mix, 100.0f);
    p.prepareToPlay (rate, blockLength);

    // Whole blocks per pass, so that both passes meet their moves on the same samples.
    const auto length = input.getNumSamples();
    const auto passLength = (length + blockLength - 1) / blockLength * blockLength;
    juce::AudioBuffer<float> twice (input.getNumChannels(), 2 * passLength);
    twice.clear();

    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        twice.copyFrom (c, 0, input, c, 0, length);
        twice.copyFrom (c, passLength, input, c, 0, length);
    }

    const auto output = testsupport::processInBlocks (
        p, twice, [] (int)
        { return blockLength; },
        [&] (int, int start)
        {
            if (start % passLength == 0)
                setParameter (p, Parameters::mix, 100.0f);

            for (const auto& move : moves)
                if (start % passLength == samplesFor (move.seconds) / blockLength * blockLength)
                    setParameter (p, Parameters::mix, move.mix);
        });

    // The latency is the same in both passes, so the two line up sample for sample.
    Passes passes{ juce::AudioBuffer<float> (input.getNumChannels(), length), juce::AudioBuffer<float> (input.getNumChannels(), length) };

    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        passes.first.copyFrom (c, 0, output, c, 0, length);
        passes.settled.copyFrom (c, 0, output, c, passLength, length);
    }

    return passes;
}

double power (const juce::AudioBuffer<float>& b, int c, int from, int length)
{
    double sum = 0.0;

    for (int i = from; i < from + length; ++i)
        sum += (double) b.getSample (c, i) * b.getSample (c, i);

    return sum;
}

struct LevelError
{
    double overshootDb = -std::numeric_limits<double>::infinity();
    double dipDb = -std::numeric_limits<double>::infinity();
    double overshootAt = 0.0, dipAt = 0.0;
    int windows = 0;
};

/** The first pass's level against the settled one, over the windows whose start lies in
        [from, to) seconds.
    */
LevelError measure (const Passes& passes, double from, double to)
{
    const auto numWindows = passes.first.getNumSamples() / window;
    LevelError result;

    for (int c = 0; c < passes.first.getNumChannels(); ++c)
    {
        for (int w = std::max (0, samplesFor (from) / window); w < std::min (numWindows, samplesFor (to) / window); ++w)
        {
            const auto start = w * window;
            const auto settledPower = power (passes.settled, c, start, window);

            if (settledPower < floorRms * floorRms * window)
                continue;

            const auto errorDb = 10.0 * std::log10 (power (passes.first, c, start, window) / settledPower);
            const auto seconds = start / rate;

            if (errorDb > result.overshootDb)
                result.overshootDb = errorDb, result.overshootAt = seconds;

            if (-errorDb > result.dipDb)
                result.dipDb = -errorDb, result.dipAt = seconds;

            ++result.windows;
        }
    }

    return result;
}

/** Measures one stretch, prints what it found and, when bounded, holds it to the bounds. */
void check (const std::string& label, const Passes& passes, double from, double to, bool bounded = true)
{
    const auto e = measure (passes, from, to);
    std::cout << "[ measured ] " << label << ": worst overshoot " << e.overshootDb << " dB at " << e.overshootAt
              << " s, worst dip " << e.dipDb << " dB at " << e.dipAt << " s (" << e.windows << " windows)\n";

    EXPECT_GT (e.windows, 0) << label;

    if (! bounded)
        return;

    EXPECT_LE (e.overshootDb, overshootBoundDb) << label << ", at " << e.overshootAt << " s";
    EXPECT_LE (e.dipDb, dipBoundDb) << label << ", at " << e.dipAt << " s";
}

class AutoGainLevel : public ::testing::TestWithParam<Case>
{
};
}

TEST_P (AutoGainLevel, StaysNearTheSettledGainAtOnsetsAndMixMoves)
{
    const auto c = GetParam();
    const auto programme = c.material == Material::sine ? sineProgramme() : pluckProgramme();
    const auto& input = programme.input;
    const auto length = input.getNumSamples() / rate;

    // Onsets: Mix 100 throughout; each onset counts until the next one. The very first note
    // after preparation meets a gain that has learned nothing yet: it learns from that note's
    // first moments, which for a compressing chain are not the note's whole story. That one is
    // printed, not bounded.
    const auto onsets = render (c.tone, input, {});

    for (size_t i = 0; i < programme.onsets.size(); ++i)
    {
        const auto from = programme.onsets[i];
        const auto to = i + 1 < programme.onsets.size() ? programme.onsets[i + 1] : length;
        check ("onset at " + juce::String (from, 2).toStdString() + " s" + (i == 0 ? " (first after preparation)" : ""),
               onsets, from, to, i != 0);
    }

    // Moves: the half second after each, while the gain is still answering it.
    const auto moves = render (c.tone, input, programme.moves);

    for (const auto& move : programme.moves)
        check (std::string (move.mix == 0.0f ? "Mix 100 -> 0" : "Mix 0 -> 100") + " at " + juce::String (move.seconds, 2).toStdString() + " s",
               moves, move.seconds, move.seconds + moveRegionSeconds);
}

namespace
{
struct ToneMove
{
    double seconds;
    Tone tone;
};

/** The material through a chain at the given tones, AutoGain on, Mix 100: the tone of the move
        whose time has come (the first from the start).
    */
juce::AudioBuffer<float> renderWithTones (const juce::AudioBuffer<float>& input, const std::vector<ToneMove>& moves)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, Parameters::autoGain, 1.0f);
    setParameter (p, Parameters::mix, 100.0f);
    setParameter (p, Parameters::knob1, moves.front().tone.knob1);
    setParameter (p, Parameters::knob2, moves.front().tone.knob2);
    p.prepareToPlay (rate, blockLength);

    return testsupport::processInBlocks (
        p, input, [] (int)
        { return blockLength; },
        [&] (int, int start)
        {
            for (const auto& move : moves)
                if (start == samplesFor (move.seconds) / blockLength * blockLength)
                {
                    setParameter (p, Parameters::knob1, move.tone.knob1);
                    setParameter (p, Parameters::knob2, move.tone.knob2);
                }
        });
}

/** After each jump of the tone, the level against that of an instance that has held the new
        tone all along and heard the same material: the level the new tone settles on.
    */
void checkToneMoves (const char* materialName, const juce::AudioBuffer<float>& input)
{
    const std::vector<ToneMove> moves = { { 0.0, { "default", 0.35f, 0.35f } },
                                          { 1.0, { "corner 1/0", 1.0f, 0.0f } },
                                          { 2.0, { "corner 0/1", 0.0f, 1.0f } },
                                          { 3.0, { "default", 0.35f, 0.35f } },
                                          { 4.0, { "corner 0/0", 0.0f, 0.0f } },
                                          { 5.0, { "corner 1/0", 1.0f, 0.0f } } };
    constexpr double checkedSeconds = 0.8;
    const auto moving = renderWithTones (input, moves);

    for (size_t m = 1; m < moves.size(); ++m)
    {
        Passes passes{ moving, renderWithTones (input, { { 0.0, moves[m].tone } }) };
        const auto label = std::string (materialName) + ", " + moves[m - 1].tone.name + " -> " + moves[m].tone.name
            + " at " + juce::String (moves[m].seconds, 2).toStdString() + " s";
        check (label, passes, moves[m].seconds, moves[m].seconds + checkedSeconds);
    }
}
}

TEST (AutoGainLevelAfterToneMoves, StaysNearTheLevelTheNewToneSettlesOn)
{
    const auto length = samplesFor (6.0);
    juce::AudioBuffer<float> sine (2, length), noise (2, length);

    for (int c = 0; c < 2; ++c)
    {
        const auto band = testsupport::bandLimitedNoise (length, 77u + (std::uint32_t) c);

        for (int i = 0; i < length; ++i)
        {
            sine.setSample (c, i, 0.2512f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
            noise.setSample (c, i, 0.5f * band[(size_t) i]);
        }
    }

    checkToneMoves ("220 Hz sine", sine);
    checkToneMoves ("band-limited noise", noise);
}

// The default tone, and the tone pad's lower right corner and apex.
INSTANTIATE_TEST_SUITE_P (MaterialsAndTones, AutoGainLevel,
                          ::testing::Values (Case{ Material::sine, { "default 0.35/0.35", 0.35f, 0.35f } },
                                             Case{ Material::sine, { "corner 1/0", 1.0f, 0.0f } },
                                             Case{ Material::sine, { "corner 0/1", 0.0f, 1.0f } },
                                             Case{ Material::plucks, { "default 0.35/0.35", 0.35f, 0.35f } },
                                             Case{ Material::plucks, { "corner 1/0", 1.0f, 0.0f } },
                                             Case{ Material::plucks, { "corner 0/1", 0.0f, 1.0f } }),
                          [] (const auto& testInfo)
                          {
                              const auto& c = testInfo.param;
                              return std::string (c.material == Material::sine ? "Sine" : "Plucks")
                                  + (c.tone.knob1 == 0.35f ? "Default" : c.tone.knob1 == 1.0f ? "Corner10"
                                                                                              : "Corner01");
                          });

namespace
{
enum class Note
{
    pluck,
    chord,
    sine
};

/** Half a second of silence, then one note, 1 s long, peaking at peakDb. */
juce::AudioBuffer<float> firstNote (Note note, float peakDb)
{
    const auto length = samplesFor (1.0);
    juce::AudioBuffer<float> out (2, length);
    out.clear();

    if (note == Note::sine)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                out.setSample (c, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
    }
    else
    {
        // The shared material's single pluck, or its chord of two, from where it starts.
        constexpr int materialLength = 400000;
        const auto material = testsupport::pluckedStringsAndNoise (2, materialLength, rate, 41);
        const auto start = note == Note::pluck ? 0 : (int) (0.22 * materialLength);

        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, 0, material, c, start, std::min (length, (int) (0.18 * materialLength)));
    }

    out.applyGain (juce::Decibels::decibelsToGain (peakDb) / out.getMagnitude (0, length));

    // The second hearing starts where the first ends: the rest keeps the end of the first out
    // of the second's onset.
    juce::AudioBuffer<float> withRest (2, samplesFor (0.5) + length);
    withRest.clear();

    for (int c = 0; c < 2; ++c)
        withRest.copyFrom (c, samplesFor (0.5), out, c, 0, length);

    return withRest;
}
} // namespace

// A fresh instance's first note, against the same note heard a second time by the same
// instance after a rest: the first starts from the chain's level response for the tone, the
// second from what the first taught, carried to the new note's level by that response. Within
// 2.5 dB from the start and 1 dB from 30 ms on.
TEST (AutoGainFirstNote, StartsNearTheLevelASecondHearingGets)
{
    const Tone tones[] = { { "default 0.35/0.35", 0.35f, 0.35f }, { "corner 0/0", 0.0f, 0.0f }, { "corner 1/0", 1.0f, 0.0f }, { "corner 0/1", 0.0f, 1.0f } };
    const std::pair<Note, const char*> notes[] = { { Note::pluck, "pluck" }, { Note::chord, "chord" }, { Note::sine, "220 Hz sine" } };

    for (const auto& tone : tones)
    {
        for (const auto& [note, noteName] : notes)
        {
            for (const auto peakDb : { -6.0f, -18.0f })
            {
                const auto label = std::string (noteName) + " at " + std::to_string ((int) peakDb) + " dBFS, " + tone.name;
                const auto passes = render (tone, firstNote (note, peakDb), {});
                const auto onset = measure (passes, 0.5, 0.53);
                const auto after = measure (passes, 0.53, 1.5);
                std::cout << "[ measured ] " << label << ": first 30 ms +" << onset.overshootDb << " / -" << onset.dipDb
                          << " dB, then +" << after.overshootDb << " / -" << after.dipDb << " dB (worst at " << after.overshootAt
                          << " / " << after.dipAt << " s)\n";

                EXPECT_LE (onset.overshootDb, 2.5) << label;
                EXPECT_LE (onset.dipDb, 2.5) << label;
                EXPECT_LE (after.overshootDb, 1.0) << label;
                EXPECT_LE (after.dipDb, 1.0) << label;
            }
        }
    }
}
