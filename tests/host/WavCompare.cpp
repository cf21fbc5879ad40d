/*
 * Reads two sound files with JUCE's basic formats and compares them channel by channel, returning
 * a Result and printing one line per channel. The files must agree exactly in rate, channel count
 * and length before any sample is compared. runCompareCommand parses flags into two files, an
 * error threshold and a skip time, then calls compareSoundFiles and maps its result to an exit
 * code.
 */
#include "WavCompare.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <ostream>

namespace varnelle::host
{

static bool readSoundFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return false;

    sampleRate = reader->sampleRate;
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    return reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
}

juce::Result compareSoundFiles (const juce::File& expected, const juce::File& actual, double skipSeconds,
                                double maxErrorDb, std::ostream& out)
{
    juce::AudioBuffer<float> a, b;
    double rateA = 0.0, rateB = 0.0;

    if (! readSoundFile (expected, a, rateA))
        return juce::Result::fail ("cannot read " + expected.getFullPathName());

    if (! readSoundFile (actual, b, rateB))
        return juce::Result::fail ("cannot read " + actual.getFullPathName());

    if (rateA != rateB || a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return juce::Result::fail ("the files differ in format: " + juce::String (a.getNumChannels()) + " x "
                                   + juce::String (a.getNumSamples()) + " at " + juce::String (rateA) + " Hz against "
                                   + juce::String (b.getNumChannels()) + " x " + juce::String (b.getNumSamples())
                                   + " at " + juce::String (rateB) + " Hz");

    // Samples before `start` are left out: at 44100 Hz, a skip of 0.5 s gives 22050. A skip past
    // the end clamps `start` to the length.
    const auto start = juce::jmin (a.getNumSamples(), (int) std::ceil (skipSeconds * rateA));
    // An empty compared range counts as a mismatch, so skipping the whole file fails.
    bool matches = start < a.getNumSamples();

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
    {
        double signal = 0.0, error = 0.0, largest = 0.0;

        for (int i = start; i < a.getNumSamples(); ++i)
        {
            const double x = a.getSample (ch, i);
            const double d = (double) b.getSample (ch, i) - x;
            signal += x * x;
            error += d * d;
            largest = std::max (largest, std::abs (d));
        }

        // Summed squared difference over summed squared signal is a power ratio, so 10·log10 gives
        // dB. A difference whose RMS is one thousandth of the signal's comes out at -60 dB. The
        // small constant keeps log10 and the division away from zero.
        const auto errorDb = 10.0 * std::log10 ((error + 1.0e-30) / (signal + 1.0e-30));
        // A channel whose expected signal is silent in the compared range never matches, whatever
        // the difference.
        const bool channelMatches = signal > 0.0 && errorDb <= maxErrorDb;
        matches = matches && channelMatches;

        out << "channel " << ch << ": error " << errorDb << " dB relative to the signal, largest difference "
            << largest << (channelMatches ? "" : "  <-- too large") << "\n";
    }

    if (! matches)
        return juce::Result::fail ("the files differ by more than " + juce::String (maxErrorDb) + " dB");

    return juce::Result::ok();
}

static constexpr const char* compareUsage =
    "usage: varnelle_host compare --expected <sound file> --actual <sound file>\n"
    "                             [--max-error-db <dB>] [--skip <seconds>]\n";

int runCompareCommand (const juce::StringArray& arguments, std::ostream& out, std::ostream& err)
{
    juce::File expected, actual;
    // Defaults: at most -100 dB of error, nothing skipped.
    double maxErrorDb = -100.0, skipSeconds = 0.0;
    const auto here = juce::File::getCurrentWorkingDirectory();

    for (int i = 0; i + 1 < arguments.size(); i += 2)
    {
        const auto& flag = arguments[i];
        const auto& value = arguments[i + 1];

        if (flag == "--expected")
            expected = here.getChildFile (value);
        else if (flag == "--actual")
            actual = here.getChildFile (value);
        else if (flag == "--max-error-db" && value.containsOnly ("-0123456789."))
            maxErrorDb = value.getDoubleValue();
        else if (flag == "--skip" && value.containsOnly ("0123456789."))
            skipSeconds = value.getDoubleValue();
        else
        {
            err << "bad argument: " << flag << " " << value << "\n"
                << compareUsage;
            return 2;
        }
    }

    // An odd count leaves a final flag whose value the loop never reads. That, or a missing file,
    // gives exit code 2.
    if (arguments.size() % 2 != 0 || expected == juce::File() || actual == juce::File())
    {
        err << compareUsage;
        return 2;
    }

    const auto result = compareSoundFiles (expected, actual, skipSeconds, maxErrorDb, out);

    if (result.failed())
    {
        err << "compare failed: " << result.getErrorMessage() << "\n";
        return 1;
    }

    out << "the files match\n";
    return 0;
}

} // namespace varnelle::host
