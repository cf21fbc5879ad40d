/*
 * Renders fixed plucked-string input through the processor in two parameter configurations and
 * compares the result with a stored reference. Rendering uses 512-sample blocks at 48 kHz, and the
 * stereo output is interleaved. Each sample must be finite and within 1e-4 of the stored float
 * file. When VARNELLE_REGENERATE_GOLDEN is "1", the test writes the renders as the new references
 * and then skips.
 */
#include "ProcessorTestSupport.h"

using testsupport::setLayout;
using testsupport::setParameter;

// Renders fixed guitar-like input through the processor with the shipped weights and compares
// it with the committed reference, so that any change of the sound shows. After an intended
// change, scripts/regenerate-processor-golden.sh rewrites the references (it sets
// VARNELLE_REGENERATE_GOLDEN=1 for this test).

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// 28 × 512 = 14336 frames, which is 0.2987 s at 48 kHz.
constexpr int numBlocks = 28; // about 0.3 s
constexpr int numFrames = blockSize * numBlocks;

struct Note
{
    double frequency;
    int start;
    float level;
};

/** Karplus-Strong plucks: a noise burst circulating in a damped delay line. */
std::vector<float> pluckedStrings (const std::vector<Note>& notes, std::uint32_t seed)
{
    std::vector<float> out ((size_t) numFrames, 0.0f);
    testsupport::Noise noise (seed);

    for (const auto& note : notes)
    {
        // The delay-line length sets the pitch: 48000 / 82.41 = 582.45, which rounds to 582
        // samples.
        const auto period = (int) std::lround (sampleRate / note.frequency);
        std::vector<float> line ((size_t) period);

        for (auto& x : line)
            x = note.level * noise.next();

        size_t position = 0;

        // Every note runs from its start to the end of the render and is added into the output, so
        // the notes overlap.
        for (int t = note.start; t < numFrames; ++t)
        {
            const auto next = (position + 1) % line.size();
            const auto value = line[position];
            // Each value is emitted before being replaced by the damped mean of itself and its
            // neighbour. The averaging dulls the tone on every pass, and the 0.996 factor makes it
            // decay.
            line[position] = 0.996f * 0.5f * (line[position] + line[next]);
            position = next;
            out[(size_t) t] += value;
        }
    }

    return out;
}

struct Configuration
{
    const char* name;
    float knob1, knob2, mix, inputGain, outputGain;
    bool autoGain;
};

// The second configuration moves the knobs away from the defaults, changes mix and both gains, and
// turns automatic gain off, so it exercises paths the defaults leave idle.
const Configuration configurations[] = {
    { "defaults", 0.35f, 0.35f, 100.0f, 0.0f, 0.0f, true },
    { "tone", 0.8f, 0.15f, 70.0f, 6.0f, -3.0f, false },
};

juce::File referenceFile (const Configuration& c)
{
    // VARNELLE_SOURCE_DIR roots the path in the source tree, giving for example
    // tests/fixtures/processor/golden-48k-stereo-tone.f32.
    return juce::File (VARNELLE_SOURCE_DIR).getChildFile ("tests/fixtures/processor").getChildFile (juce::String ("golden-48k-stereo-") + c.name + ".f32");
}

/** Interleaved stereo output. */
std::vector<float> render (const Configuration& c)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, Parameters::knob1, c.knob1);
    setParameter (p, Parameters::knob2, c.knob2);
    setParameter (p, Parameters::mix, c.mix);
    setParameter (p, Parameters::inputGain, c.inputGain);
    setParameter (p, Parameters::outputGain, c.outputGain);
    setParameter (p, Parameters::autoGain, c.autoGain ? 1.0f : 0.0f);
    // All parameters are set before prepareToPlay, so the render starts from them rather than
    // moving towards them.
    p.prepareToPlay (sampleRate, blockSize);

    const auto left = pluckedStrings ({ { 82.41, 0, 0.5f }, { 110.0, 2400, 0.4f }, { 146.83, 4800, 0.4f }, { 196.0, 7200, 0.35f }, { 246.94, 9600, 0.3f } }, 11);
    // Different notes and noise seeds on each side make the two channels differ, so a swapped or
    // mixed channel changes the output.
    const auto right = pluckedStrings ({ { 329.63, 0, 0.3f }, { 246.94, 3000, 0.35f }, { 196.0, 6000, 0.4f }, { 98.0, 9000, 0.5f } }, 12);

    std::vector<float> interleaved;
    interleaved.reserve ((size_t) numFrames * 2);
    // One buffer is reused for every block: processBlock works on it in place, and copyFrom
    // overwrites both channels before each call.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        buffer.copyFrom (0, 0, left.data() + b * blockSize, blockSize);
        buffer.copyFrom (1, 0, right.data() + b * blockSize, blockSize);
        p.processBlock (buffer, midi);

        // Samples are interleaved left then right, so index i is frame i / 2 on channel i % 2, as
        // the failure message decodes it.
        for (int i = 0; i < blockSize; ++i)
        {
            interleaved.push_back (buffer.getSample (0, i));
            interleaved.push_back (buffer.getSample (1, i));
        }
    }

    return interleaved;
}
}

TEST (GoldenRender, MatchesTheCommittedReference)
{
    const auto regenerate = juce::SystemStats::getEnvironmentVariable ("VARNELLE_REGENERATE_GOLDEN", {}) == "1";

    for (const auto& c : configurations)
    {
        const auto rendered = render (c);
        ASSERT_EQ (rendered.size(), (size_t) numFrames * 2) << c.name;

        const auto file = referenceFile (c);

        if (regenerate)
        {
            file.getParentDirectory().createDirectory();
            // The floats are stored raw, with no header, in the machine's byte order; continue
            // skips the comparison for this configuration.
            ASSERT_TRUE (file.replaceWithData (rendered.data(), rendered.size() * sizeof (float))) << file.getFullPathName();
            continue;
        }

        juce::MemoryBlock stored;
        ASSERT_TRUE (file.loadFileAsData (stored)) << file.getFullPathName() << " is missing: run scripts/regenerate-processor-golden.sh";
        // The size check keeps the loop below from reading past the end of the stored data.
        ASSERT_EQ (stored.getSize(), rendered.size() * sizeof (float)) << c.name;

        const auto* reference = static_cast<const float*> (stored.getData());
        float worst = 0.0f, peak = 0.0f;
        size_t worstIndex = 0;

        for (size_t i = 0; i < rendered.size(); ++i)
        {
            // This check is needed because a NaN difference fails the test against worst and would
            // otherwise pass unnoticed.
            ASSERT_TRUE (std::isfinite (rendered[i])) << c.name << " sample " << i;
            peak = std::max (peak, std::abs (reference[i]));
            const auto difference = std::abs (rendered[i] - reference[i]);

            if (difference > worst)
            {
                worst = difference;
                worstIndex = i;
            }
        }

        // A reference of near silence would compare nothing.
        EXPECT_GT (peak, 0.05f) << c.name;
        EXPECT_LE (worst, 1.0e-4f) << c.name << ": frame " << worstIndex / 2 << ", channel " << worstIndex % 2;
    }

    // Skipping keeps a regenerating run from being reported as a passing comparison.
    if (regenerate)
        GTEST_SKIP() << "references rewritten";
}
