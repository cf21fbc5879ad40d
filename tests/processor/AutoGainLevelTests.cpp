#include "ProcessorTestSupport.h"

#include <limits>
#include <ostream>

using testsupport::setLayout;
using testsupport::setParameter;

// The automatic gain's level over time, as a listener hears it: at onsets after a rest and
// across moves of the Mix, the output with AutoGain on must stay near the level it settles on.
//
// What is measured, per channel and per 10 ms window: the gain actually applied, the RMS of
// the render with AutoGain on over the RMS of the same render with AutoGain off (the chain
// runs identically either way; only the gain differs).
//
// What it is compared with, the settled gain: the gain that exactly matches the chain's level
// response at that moment, min (maxGain, sqrt (dry power / output power)), both powers summed
// over the 50 ms centred on the window (the dry side from a Mix 0 render, the output from
// Mix 0 and Mix 100 renders mixed at the mix the window was heard at). For a steady sine this
// is the constant the gain converges to. A decaying pluck has no single settled value: the
// chain compresses, so its level response drifts by several dB as the note dies away; 50 ms
// is long enough to hold a few periods of the lowest string and the wet path's memory, and
// short enough that the note barely changes within it. Silence before or after a note adds
// nothing to either sum, so at an onset the settled gain is that of the note's first moments.
// Windows where the dry side or the output is below -60 dBFS have no level to compare.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockLength = 480;
    constexpr int window = 480;              // 10 ms
    constexpr int settledHalfWidth = 2;      // windows either side: 50 ms in all
    constexpr double floorRms = 1.0e-3;      // -60 dBFS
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
        std::vector<double> onsets;   // seconds
        std::vector<MixMove> moves;   // starting from Mix 100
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

    juce::AudioBuffer<float> render (const Tone& tone, const juce::AudioBuffer<float>& input, bool autoGain,
                                     float mix, const std::vector<MixMove>& moves = {})
    {
        DrovenaAudioProcessor p;
        setLayout (p, juce::AudioChannelSet::stereo());
        setParameter (p, "Knob1", tone.knob1);
        setParameter (p, "Knob2", tone.knob2);
        setParameter (p, "AutoGain", autoGain ? 1.0f : 0.0f);
        setParameter (p, "Mix", mix);
        p.prepareToPlay (rate, blockLength);

        return testsupport::processInBlocks (p, input, [] (int) { return blockLength; },
                                             [&] (int, int start)
                                             {
                                                 for (const auto& move : moves)
                                                     if (start == samplesFor (move.seconds) / blockLength * blockLength)
                                                         setParameter (p, "Mix", move.mix);
                                             });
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

    /** Renders without AutoGain: fully dry and fully wet, from which the output at any mix follows. */
    struct Sides
    {
        juce::AudioBuffer<float> dry, wet;
    };

    /** The applied gain against the settled gain, over the windows whose start lies in
        [from, to) seconds. `off` is the same render as `on` with AutoGain off.
    */
    LevelError measure (const juce::AudioBuffer<float>& on, const juce::AudioBuffer<float>& off, const Sides& sides,
                        double from, double to)
    {
        const auto maxGain = (double) AutoGainAnalyser().maxGain;
        const auto numWindows = on.getNumSamples() / window;
        LevelError result;

        for (int c = 0; c < on.getNumChannels(); ++c)
        {
            for (int w = std::max (0, samplesFor (from) / window); w < std::min (numWindows, samplesFor (to) / window); ++w)
            {
                const auto start = w * window;
                const auto offPower = power (off, c, start, window);
                const auto dryPower = power (sides.dry, c, start, window);

                if (offPower < floorRms * floorRms * window || dryPower < floorRms * floorRms * window)
                    continue;

                // The mix this window was heard at: the AutoGain-off render is the dry and wet
                // renders mixed, so a least-squares fit over the window finds it.
                double along = 0.0, across = 0.0;

                for (int i = start; i < start + window; ++i)
                {
                    const auto d = (double) sides.dry.getSample (c, i);
                    const auto span = (double) sides.wet.getSample (c, i) - d;
                    along += ((double) off.getSample (c, i) - d) * span;
                    across += span * span;
                }

                const auto m = across > 0.0 ? std::clamp (along / across, 0.0, 1.0) : 1.0;

                double settledDry = 0.0, settledOutput = 0.0;

                for (int i = std::max (0, start - settledHalfWidth * window);
                     i < std::min (on.getNumSamples(), start + (settledHalfWidth + 1) * window); ++i)
                {
                    const auto d = (double) sides.dry.getSample (c, i);
                    const auto y = (1.0 - m) * d + m * (double) sides.wet.getSample (c, i);
                    settledDry += d * d;
                    settledOutput += y * y;
                }

                const auto settled = std::min (maxGain, std::sqrt (settledDry / settledOutput));
                const auto applied = std::sqrt (power (on, c, start, window) / offPower);
                const auto errorDb = 20.0 * std::log10 (applied / settled);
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

    /** Measures one stretch, prints what it found and holds it to the bounds. */
    void check (const std::string& label, const juce::AudioBuffer<float>& on, const juce::AudioBuffer<float>& off,
                const Sides& sides, double from, double to)
    {
        const auto e = measure (on, off, sides, from, to);
        std::cout << "[ measured ] " << label << ": worst overshoot " << e.overshootDb << " dB at " << e.overshootAt
                  << " s, worst dip " << e.dipDb << " dB at " << e.dipAt << " s (" << e.windows << " windows)\n";

        EXPECT_GT (e.windows, 0) << label;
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

    const Sides sides { render (c.tone, input, false, 0.0f), render (c.tone, input, false, 100.0f) };

    // Onsets: Mix 100 throughout; each onset counts until the next one.
    const auto onsets = render (c.tone, input, true, 100.0f);
    const auto length = input.getNumSamples() / rate;

    for (size_t i = 0; i < programme.onsets.size(); ++i)
    {
        const auto from = programme.onsets[i];
        const auto to = i + 1 < programme.onsets.size() ? programme.onsets[i + 1] : length;
        check ("onset at " + juce::String (from, 2).toStdString() + " s" + (i == 0 ? " (first after preparation)" : ""),
               onsets, sides.wet, sides, from, to);
    }

    // Moves: the half second after each, while the gain is still answering it.
    const auto movesOn = render (c.tone, input, true, 100.0f, programme.moves);
    const auto movesOff = render (c.tone, input, false, 100.0f, programme.moves);

    for (const auto& move : programme.moves)
        check (std::string (move.mix == 0.0f ? "Mix 100 -> 0" : "Mix 0 -> 100") + " at " + juce::String (move.seconds, 2).toStdString() + " s",
               movesOn, movesOff, sides, move.seconds, move.seconds + moveRegionSeconds);
}

// The default tone, and the tone pad's lower right corner and apex.
INSTANTIATE_TEST_SUITE_P (MaterialsAndTones, AutoGainLevel,
                          ::testing::Values (Case { Material::sine, { "default 0.35/0.35", 0.35f, 0.35f } },
                                             Case { Material::sine, { "corner 1/0", 1.0f, 0.0f } },
                                             Case { Material::sine, { "corner 0/1", 0.0f, 1.0f } },
                                             Case { Material::plucks, { "default 0.35/0.35", 0.35f, 0.35f } },
                                             Case { Material::plucks, { "corner 1/0", 1.0f, 0.0f } },
                                             Case { Material::plucks, { "corner 0/1", 0.0f, 1.0f } }),
                          [] (const auto& testInfo)
                          {
                              const auto& c = testInfo.param;
                              return std::string (c.material == Material::sine ? "Sine" : "Plucks")
                                     + (c.tone.knob1 == 0.35f ? "Default" : c.tone.knob1 == 1.0f ? "Corner10" : "Corner01");
                          });
