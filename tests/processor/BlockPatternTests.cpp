/*
 * Checks that the processor renders the same audio whatever block lengths the host uses. For each
 * parameter case, half a second of test material is first rendered in equal blocks of the prepared
 * length as the reference. It is then rendered again in a fresh instance for every pattern, and
 * the two are compared over the length that pattern covers. Without automatic gain the samples
 * must match closely; with it, only the windowed level and the largest sample-to-sample step are
 * compared.
 */
#include "ProcessorTestSupport.h"

#include <ostream>

using testsupport::setLayout;
using testsupport::setParameter;

// Hosts cut the stream into blocks as they please: equal blocks, alternating lengths, a short
// block around a loop point, lengths that follow the transport, single samples, and now and then
// more than they announced. The same material must come out the same whichever way it is cut.

namespace
{
// Every instance is prepared for this length, and the reference uses it for every block; the
// patterns use shorter blocks as well as one longer block.
constexpr int preparedBlockLength = 512;

struct Tone
{
    const char* name;
    float knob1, knob2;
};

struct Case
{
    double rate;
    Tone tone;
    bool autoGain;
};

// Lets GoogleTest print a failing parameter readably, for example "48000 Hz, tone 0.8/0.1,
// AutoGain on".
void PrintTo (const Case& c, std::ostream* out)
{
    *out << c.rate << " Hz, " << c.tone.name << ", AutoGain " << (c.autoGain ? "on" : "off");
}

struct Pattern
{
    const char* name;
    // Maps the index of a processing call to the number of samples that call gets.
    std::function<int (int)> lengths;
    int numSamples; // 0: the whole material
};

// The fixed seed gives every run and every case the same 4096 lengths, and the min caps each
// length at 512.
std::vector<int> randomLengths()
{
    testsupport::Noise noise (2024);
    std::vector<int> lengths (4096);

    for (auto& length : lengths)
        length = 1 + std::min (511, (int) ((0.5f * noise.next() + 0.5f) * 512.0f));

    return lengths;
}

std::vector<Pattern> patterns()
{
    // Static, so the lambda below can read it without capturing and all cases share one sequence;
    // indices wrap past its 4096 entries.
    static const auto random = randomLengths();

    // In the split pattern each cycle of 17 calls has 15 calls of 512 samples, then 300 and 212,
    // which together again make 512. The single-sample pattern covers only the first 6000 samples.
    // The last pattern hands block 5 four times the prepared length.
    return {
        { "alternating 512/480", [] (int i)
          { return i % 2 == 0 ? 512 : 480; },
          0 },
        { "one block in 16 split 300+212", [] (int i)
          { return i % 17 < 15 ? 512 : (i % 17 == 15 ? 300 : 212); },
          0 },
        { "random lengths 1..512", [] (int i)
          { return random[(size_t) i % random.size()]; },
          0 },
        { "single samples", [] (int)
          { return 1; },
          6000 },
        { "one 2048-sample block in an instance prepared for 512", [] (int i)
          { return i == 5 ? 2048 : 512; },
          0 },
    };
}

// A fresh instance per render keeps any state from carrying over between patterns; the reference
// and each pattern get the same parameters before prepareToPlay.
juce::AudioBuffer<float> render (const Case& c, const juce::AudioBuffer<float>& input, const std::function<int (int)>& lengths)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, Parameters::knob1, c.tone.knob1);
    setParameter (p, Parameters::knob2, c.tone.knob2);
    setParameter (p, Parameters::autoGain, c.autoGain ? 1.0f : 0.0f);
    p.prepareToPlay (c.rate, preparedBlockLength);
    return testsupport::processInBlocks (p, input, lengths);
}

// Copies the first numSamples of every channel; numSamples must not exceed the buffer's length.
juce::AudioBuffer<float> firstSamples (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    juce::AudioBuffer<float> out (buffer.getNumChannels(), numSamples);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        out.copyFrom (c, 0, buffer, c, 0, numSamples);

    return out;
}

/** Largest level difference in dB between two renders over 10 ms windows, counting only
        windows where the reference is above -60 dBFS (silence has no level to compare).
    */
double largestLevelDifferenceDb (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& other, double rate)
{
    // For example, 10 ms at 48000 Hz is 480 samples; a trailing stretch shorter than one window is
    // not compared.
    const auto window = (int) std::lround (0.01 * rate);
    double largest = 0.0;

    for (int c = 0; c < reference.getNumChannels(); ++c)
    {
        for (int start = 0; start + window <= reference.getNumSamples(); start += window)
        {
            const auto a = reference.getRMSLevel (c, start, window);
            const auto b = other.getRMSLevel (c, start, window);

            // An RMS of 1.0e-3 is the -60 dBFS threshold.
            if (a > 1.0e-3f)
                largest = std::max (largest, std::abs (20.0 * std::log10 ((double) b / (double) a)));
        }
    }

    return largest;
}

// Largest absolute difference between neighbouring samples in any channel, used as the measure of
// smoothness.
float largestStep (const juce::AudioBuffer<float>& buffer)
{
    float largest = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (buffer.getSample (c, i) - buffer.getSample (c, i - 1)));

    return largest;
}

class BlockPattern : public ::testing::TestWithParam<Case>
{
};
}

TEST_P (BlockPattern, OutputDoesNotDependOnHowTheHostCutsTheStream)
{
    const auto c = GetParam();
    // Two channels lasting half a second, e.g. 22050 samples at 44100 Hz, built from a fixed seed.
    const auto input = testsupport::pluckedStringsAndNoise (2, (int) (0.5 * c.rate), c.rate, 17);
    const auto reference = render (c, input, [] (int)
                                   { return preparedBlockLength; });

    for (const auto& pattern : patterns())
    {
        // A pattern with numSamples 0 covers the whole input; otherwise both input and reference
        // are cut to that prefix.
        const auto length = pattern.numSamples > 0 ? pattern.numSamples : input.getNumSamples();
        const auto expected = firstSamples (reference, length);
        const auto output = render (c, firstSamples (input, length), pattern.lengths);

        if (! c.autoGain)
        {
            // Without automatic gain, every sample must match the equal-block render to within
            // 1.0e-4.
            const auto difference = testsupport::maxDifference (expected, output);
            EXPECT_LE (difference, 1.0e-4f) << pattern.name;
            std::cout << "[ measured ] " << pattern.name << ": largest difference " << difference << "\n";
            continue;
        }

        // The automatic gain may round differently when blocks end elsewhere, but its level and
        // its smoothness must not change: no step larger than in the equal-block render beyond
        // what the level tolerance allows.
        constexpr double levelToleranceDb = 0.05;
        const auto level = largestLevelDifferenceDb (expected, output, c.rate);
        const auto step = largestStep (output), referenceStep = largestStep (expected);

        EXPECT_LE (level, levelToleranceDb) << pattern.name;
        // The step allowance is the level tolerance taken as a gain: 10^(0.05/20) ≈ 1.0058, so the
        // largest step may exceed the reference's by about 0.6%.
        EXPECT_LE (step, referenceStep * std::pow (10.0f, (float) levelToleranceDb / 20.0f)) << pattern.name;
        std::cout << "[ measured ] " << pattern.name << ": level within " << level << " dB, largest step " << step
                  << " (equal blocks " << referenceStep << ")\n";
    }
}

namespace
{
std::vector<Case> blockPatternCases()
{
    const Tone tones[] = { { "tone 0.35/0.35", 0.35f, 0.35f }, { "tone 0.8/0.1", 0.8f, 0.1f } };
    std::vector<Case> cases;

    // Three rates, two tones and automatic gain off and on give 12 cases.
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& tone : tones)
            for (auto autoGain : { false, true })
                cases.push_back ({ rate, tone, autoGain });

    return cases;
}
}

INSTANTIATE_TEST_SUITE_P (RatesTonesAutoGain, BlockPattern, ::testing::ValuesIn (blockPatternCases()),
                          [] (const auto& testInfo)
                          {
                              const auto& c = testInfo.param;
                              // Names each case from its values, e.g.
                              // "96000_Tone08_01_AutoGainOn"; the tone part depends on whether
                              // knob1 is below 0.5, which separates the two tones above.
                              return std::to_string ((int) c.rate) + (c.tone.knob1 < 0.5f ? "_Tone035_035" : "_Tone08_01")
                                  + (c.autoGain ? "_AutoGainOn" : "_AutoGainOff");
                          });
