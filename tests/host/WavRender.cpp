/*
 * Renders sound files through a plug-in bundle into a 32-bit float WAV file. renderSoundFile reads
 * all inputs side by side into one buffer and creates an instance at their rate. It applies text
 * settings while the instance is inactive, picks and prepares a layout, then processes a
 * zero-padded working buffer in place in equal blocks. It writes out the part shifted by the
 * reported latency. runRenderCommand turns flags into RenderOptions, using layoutNamed for
 * --layout.
 */
#include "WavRender.h"

#include "HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ostream>

namespace varnelle::host
{

// Unknown names return a default-constructed, disabled set, which the command rejects as a bad
// --layout value.
juce::AudioChannelSet layoutNamed (const juce::String& name)
{
    using Set = juce::AudioChannelSet;
    const std::pair<const char*, Set> layouts[] = { { "mono", Set::mono() }, { "stereo", Set::stereo() }, { "5.1", Set::create5point1() }, { "7.1", Set::create7point1() }, { "7.1.4", Set::create7point1point4() } };

    for (const auto& [layoutName, set] : layouts)
        if (name == layoutName)
            return set;

    return {};
}

/** Reads the files' channels side by side; they must share one rate and one length. */
static juce::Result readSoundFiles (const juce::Array<juce::File>& files, juce::AudioBuffer<float>& result,
                                    double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& file : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return juce::Result::fail ("cannot read " + file.getFullPathName());

        // `first` is the channel count gathered so far. Zero marks the first file, whose rate and
        // length every later file must equal.
        const auto first = result.getNumChannels();
        const auto length = (int) reader->lengthInSamples;

        if (first == 0)
        {
            sampleRate = reader->sampleRate;
            result.setSize (0, length);
        }
        else if (reader->sampleRate != sampleRate || length != result.getNumSamples())
        {
            return juce::Result::fail (file.getFullPathName() + " differs from the first input in rate or length");
        }

        // Channels are appended with existing content kept. A stereo file followed by a mono file
        // yields channels 0 and 1 from the first and channel 2 from the second. The view over
        // `result`'s pointers from `first` lets the reader fill only the new channels.
        result.setSize (first + (int) reader->numChannels, length, true);
        juce::AudioBuffer<float> channels (result.getArrayOfWritePointers() + first, (int) reader->numChannels, length);
        reader->read (&channels, 0, length, 0, true, true);
    }

    if (result.getNumChannels() == 0)
        return juce::Result::fail ("no input");

    return juce::Result::ok();
}

// Rounds up to whole blocks: 1000 samples with 512-sample blocks become 1024.
static int roundUpToBlocks (int samples, int blockSize)
{
    return (samples + blockSize - 1) / blockSize * blockSize;
}

juce::Result renderSoundFile (const RenderOptions& options)
{
    if (options.blockSize <= 0)
        return juce::Result::fail ("the block length must be positive");

    juce::AudioBuffer<float> source;
    double sampleRate = 0.0;

    if (auto read = readSoundFiles (options.inputs, source, sampleRate); read.failed())
        return read;

    const auto channels = source.getNumChannels();
    const auto length = source.getNumSamples();

    juce::String error;
    auto instance = createInstance (options.bundle, sampleRate, options.blockSize, error);

    if (instance == nullptr)
        return juce::Result::fail (error);

    // Set while the plug-in is inactive, so that its preparation already starts from these values.
    for (const auto& [name, text] : options.settings)
    {
        auto* parameter = findParameter (*instance, name);

        if (parameter == nullptr)
            return juce::Result::fail ("the plug-in has no parameter named \"" + name + "\"");

        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    // VST3 has no discrete channels: without a layout given, only the usual one for the count.
    const auto layout = options.layout.isDisabled() ? juce::AudioChannelSet::namedChannelSet (channels)
                                                    : options.layout;

    if (layout.isDisabled())
        return juce::Result::fail ("no usual layout for " + juce::String (channels) + " channels: name one with --layout");

    // A layout with more channels than the input gets silence on the extra ones. Fewer is an
    // error, for example three input channels with --layout stereo.
    if (layout.size() < channels)
        return juce::Result::fail (juce::String (channels) + " input channels do not fit " + layout.getDescription());

    if (! prepareInstance (*instance, layout, sampleRate, options.blockSize))
        return juce::Result::fail ("the plug-in refuses " + layout.getDescription());

    // Every block has the prepared length, and the reported latency is removed as a host with
    // delay compensation does.
    const auto latency = instance->getLatencySamples();
    const auto leadIn = (int) std::round (options.leadInSeconds * sampleRate);
    // Example: a 0.5 s lead-in at 48000 Hz is 24000 samples. Adding 96000 input samples and a
    // latency of 64 gives 120064, rounded up to 120320 with 512-sample blocks.
    const auto total = roundUpToBlocks (leadIn + length + latency, options.blockSize);

    juce::AudioBuffer<float> work (layout.size(), total);
    work.clear();

    for (int ch = 0; ch < channels; ++ch)
        work.copyFrom (ch, leadIn, source, ch, 0, length);

    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += options.blockSize)
    {
        // This buffer refers to the working buffer's memory at `start` without copying, so
        // processBlock replaces the input with the output in place.
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), work.getNumChannels(), start, options.blockSize);
        midi.clear();
        instance->processBlock (block, midi);
    }

    instance->releaseResources();
    instance.reset();

    // The old file is deleted first, because a JUCE file output stream on an existing file appends
    // at its end.
    options.output.deleteFile();
    auto stream = options.output.createOutputStream();

    if (stream == nullptr)
        return juce::Result::fail ("cannot write " + options.output.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("cannot write a float WAV file at " + juce::String (sampleRate) + " Hz");

    stream.release(); // the writer owns the stream now

    // Writing starts at `latency`, so the output lines up with the input, and covers the lead-in
    // plus the input. With the numbers above, that is samples 64 to 120063. The writer holds the
    // input's channel count, not the layout's.
    if (! writer->writeFromAudioSampleBuffer (work, latency, leadIn + length))
        return juce::Result::fail ("writing " + options.output.getFullPathName() + " failed");

    return juce::Result::ok();
}

static constexpr const char* renderUsage =
    "usage: varnelle_host render --input <sound file>... --output <file.wav>\n"
    "                            [--set \"<parameter>=<value>\"]... [--block <samples>]\n"
    "                            [--lead-in <seconds>] [--layout mono|stereo|5.1|7.1|7.1.4]\n"
    "                            [--bundle <Varnelle.vst3>]\n"
    "Several inputs are joined channel by channel. Values are in the parameter's own units: --set \"Input Gain=-3\" --set Knob1=0.7 --set AutoGain=0\n";

int runRenderCommand (const juce::StringArray& arguments, std::ostream& out, std::ostream& err)
{
    RenderOptions options;
    options.bundle = bundleUnderTest();
    const auto here = juce::File::getCurrentWorkingDirectory();

    // Every flag takes the next argument as its value, and `++i` consumes it. --input may repeat,
    // while other flags keep their last value.
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& flag = arguments[i];

        if (i + 1 >= arguments.size())
        {
            err << "missing value after " << flag << "\n"
                << renderUsage;
            return 2;
        }

        const auto value = arguments[++i];

        if (flag == "--input")
            options.inputs.add (here.getChildFile (value));
        else if (flag == "--output")
            options.output = here.getChildFile (value);
        else if (flag == "--bundle")
            options.bundle = here.getChildFile (value);
        else if (flag == "--block" && value.containsOnly ("0123456789"))
            options.blockSize = value.getIntValue();
        else if (flag == "--lead-in" && value.containsOnly ("0123456789."))
            options.leadInSeconds = value.getDoubleValue();
        else if (flag == "--layout" && ! layoutNamed (value).isDisabled())
            options.layout = layoutNamed (value);
        else if (flag == "--set" && value.containsChar ('='))
            options.settings.emplace_back (value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           value.fromFirstOccurrenceOf ("=", false, false).trim());
        else
        {
            err << "bad argument: " << flag << " " << value << "\n"
                << renderUsage;
            return 2;
        }
    }

    if (options.inputs.isEmpty() || options.output == juce::File())
    {
        err << renderUsage;
        return 2;
    }

    const auto result = renderSoundFile (options);

    if (result.failed())
    {
        err << "render failed: " << result.getErrorMessage() << "\n";
        return 1;
    }

    out << "rendered " << options.output.getFullPathName() << "\n";
    return 0;
}

} // namespace varnelle::host
