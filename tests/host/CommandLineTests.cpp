// The command lines of varnelle_host: "render" plays sound files through the bundle for
// listening, "compare" checks one render against another.

#include "HostedPlugin.h"
#include "WavCompare.h"
#include "WavRender.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sstream>

using namespace varnelle::host;

namespace
{

// Each test gets a fresh temporary directory holding in.wav; run() passes that file as input and
// out.wav as output ahead of the test's own options, and both the command's normal and error
// messages go to one stream.
class RenderCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The path from createTempFile becomes a directory here; the test stops if it cannot be
        // made.
        ASSERT_TRUE (directory.createDirectory());
        input = directory.getChildFile ("in.wav");
        output = directory.getChildFile ("out.wav");

        // 20000 samples are 39 blocks of 512 (19968) plus 32, or 41 blocks of 480 (19680) plus
        // 320, so the last block is always a short one.
        source = makeTestSignal (2, 20000, 48000.0); // not a whole number of blocks
        ASSERT_TRUE (writeWav (input, source));
    }

    // Always writes 32-bit files at 48000 Hz, whatever the buffer was made for.
    static bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
    {
        // Deleted first because a JUCE file output stream on an existing file writes after its
        // current contents.
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), 48000.0, (unsigned int) buffer.getNumChannels(), 32, {}, 0));

        if (writer == nullptr)
            return false;

        // Only once createWriterFor has succeeded does the writer own the stream; on failure the
        // unique_ptr still deletes it.
        stream.release();
        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    void TearDown() override { directory.deleteRecursively(); }

    // Options come after the input and output, so a test may add further --input arguments or
    // override the defaults.
    int run (const juce::StringArray& options)
    {
        juce::StringArray arguments;
        arguments.add ("--input");
        arguments.add (input.getFullPathName());
        arguments.add ("--output");
        arguments.add (output.getFullPathName());
        arguments.addArray (options);
        return runRenderCommand (arguments, messages, messages);
    }

    // Returns an empty buffer and leaves sampleRate untouched when the output cannot be read, so
    // the callers' size checks fail instead of reading garbage.
    juce::AudioBuffer<float> readOutput (double& sampleRate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output));

        if (reader == nullptr)
            return {};

        sampleRate = reader->sampleRate;
        juce::AudioBuffer<float> result ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&result, 0, result.getNumSamples(), 0, true, true);
        return result;
    }

    juce::File directory{ juce::File::createTempFile ("varnelle-render") };
    juce::File input, output;
    juce::AudioBuffer<float> source;
    std::ostringstream messages;
};

TEST_F (RenderCommand, BypassedRenderIsTheInputOnceTheLatencyIsCompensated)
{
    // Bypass delays the input by the reported latency, so a delay-compensating render gives
    // the input back sample for sample.
    ASSERT_EQ (run ({ "--set", "Bypass=1" }), 0) << messages.str();

    // Starts at 0 so an unreadable output fails the rate check.
    double rate = 0.0;
    const auto rendered = readOutput (rate);
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (rendered.getNumChannels(), 2);
    ASSERT_EQ (rendered.getNumSamples(), source.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (ch, i), source.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST_F (RenderCommand, SettingsShapeTheSound)
{
    // The options include a name with a space, spaces around '=' and a negative value, all of
    // which must be accepted for the exit code to be 0.
    ASSERT_EQ (run ({ "--set", "Knob1=0.9", "--set", "Knob2 = 0.1", "--set", "Output Gain=-6", "--block", "480" }), 0)
        << messages.str();

    double rate = 0.0;
    const auto rendered = readOutput (rate);
    ASSERT_EQ (rendered.getNumSamples(), source.getNumSamples());

    float difference = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
    {
        // The render must be finite, audible (RMS above 1e-3) and differ from the input by more
        // than 1e-2 somewhere.
        const auto range = rendered.findMinMax (ch, 0, rendered.getNumSamples());
        EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
        EXPECT_GT (rendered.getRMSLevel (ch, 0, rendered.getNumSamples()), 1.0e-3f);

        for (int i = 0; i < source.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (rendered.getSample (ch, i) - source.getSample (ch, i)));
    }

    EXPECT_GT (difference, 1.0e-2f);
}

TEST_F (RenderCommand, RefusesWhatItCannotDo)
{
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };

    // By the table, exit code 1 marks a request that parses but cannot be carried out, and 2 a
    // command line that cannot be parsed.
    std::vector<Case> cases{
        { { "--set", "Drive=3" }, 1, "no parameter named \"Drive\"" },
        { { "--block", "0" }, 1, "block length must be positive" },
        { { "--block" }, 2, "missing value" },
        { { "--colour", "red" }, 2, "bad argument" },
        { { "--bundle", "/nonexistent/Varnelle.vst3" }, 1, "no VST3 plug-in found" },
    };

    juce::StringArray twelveChannels;

    // Five more copies of the stereo input plus the one run() adds make six stereo files, hence 12
    // channels.
    for (int i = 0; i < 5; ++i)
        twelveChannels.addArray (juce::StringArray{ "--input", input.getFullPathName() });

    cases.push_back ({ twelveChannels, 1, "no usual layout for 12 channels" });

    for (const auto& c : cases)
    {
        // Cleared so each case's message is looked for only in its own output.
        messages.str ({});
        EXPECT_EQ (run (c.arguments), c.exitCode) << c.arguments.joinIntoString (" ");
        EXPECT_NE (messages.str().find (c.message), std::string::npos) << messages.str();
    }
}

TEST_F (RenderCommand, JoinsMonoInputsChannelByChannel)
{
    // Hosts record one mono file per channel; the render takes them side by side.
    juce::AudioBuffer<float> left (1, source.getNumSamples()), right (1, source.getNumSamples());
    left.copyFrom (0, 0, source, 0, 0, source.getNumSamples());
    right.copyFrom (0, 0, source, 1, 0, source.getNumSamples());
    const auto leftFile = directory.getChildFile ("left.wav"), rightFile = directory.getChildFile ("right.wav");
    ASSERT_TRUE (writeWav (leftFile, left));
    ASSERT_TRUE (writeWav (rightFile, right));

    juce::StringArray arguments{ "--input", leftFile.getFullPathName(), "--input", rightFile.getFullPathName(),
                                 "--output", output.getFullPathName(), "--set", "Knob1=0.7" };
    // Called directly rather than through run(), so the only inputs are the two mono files.
    ASSERT_EQ (runRenderCommand (arguments, messages, messages), 0) << messages.str();
    // out.wav becomes out.joined.wav, freeing out.wav for the stereo render that follows.
    const auto joined = output.withFileExtension ("joined.wav");
    ASSERT_TRUE (output.moveFileTo (joined));

    ASSERT_EQ (run ({ "--set", "Knob1=0.7" }), 0) << messages.str();
    // A -200 dB limit asks for the joined mono render and the stereo render to be practically
    // identical.
    EXPECT_TRUE (compareSoundFiles (output, joined, 0.0, -200.0, messages).wasOk()) << messages.str();
}

TEST_F (RenderCommand, StereoInsideSurroundSoundsLikeStereo)
{
    // Every channel is processed on its own, so a stereo take on the front pair of a 7.1.4 bus
    // comes out as it does on a stereo bus.
    ASSERT_EQ (run ({ "--layout", "7.1.4", "--set", "Knob2=0.6" }), 0) << messages.str();
    const auto surround = output.withFileExtension ("surround.wav");
    ASSERT_TRUE (output.moveFileTo (surround));

    ASSERT_EQ (run ({ "--set", "Knob2=0.6" }), 0) << messages.str();
    // The surround render is held to a looser limit of -100 dB than the mono-join test.
    EXPECT_TRUE (compareSoundFiles (output, surround, 0.0, -100.0, messages).wasOk()) << messages.str();

    messages.str ({});
    // A mono layout cannot take the two-channel input, so the command refuses with exit code 1.
    EXPECT_EQ (run ({ "--layout", "mono" }), 1);
    EXPECT_NE (messages.str().find ("do not fit"), std::string::npos) << messages.str();
}

TEST_F (RenderCommand, CompareTellsCloseFromDifferent)
{
    auto noisy = source;
    noisy.applyGain (1, 0, noisy.getNumSamples(), 1.001f); // -60 dB of error on the right channel
    const auto noisyFile = directory.getChildFile ("noisy.wav");
    ASSERT_TRUE (writeWav (noisyFile, noisy));

    auto shorter = source;
    // One sample shorter, with the remaining samples kept.
    shorter.setSize (2, source.getNumSamples() - 1, true);
    const auto shorterFile = directory.getChildFile ("shorter.wav");
    ASSERT_TRUE (writeWav (shorterFile, shorter));

    struct Case
    {
        juce::File actual;
        double maxErrorDb;
        bool matches;
    };

    // The -60 dB error passes at a -55 dB limit and fails at -65 dB; the shorter file fails even
    // at 0 dB, so a length mismatch fails whatever the level.
    const Case cases[] = {
        { input, -200.0, true },
        { noisyFile, -55.0, true },
        { noisyFile, -65.0, false },
        { shorterFile, 0.0, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (compareSoundFiles (input, c.actual, 0.0, c.maxErrorDb, messages).wasOk(), c.matches)
            << c.actual.getFileName() << " at " << c.maxErrorDb << " dB\n"
            << messages.str();
}

} // namespace
