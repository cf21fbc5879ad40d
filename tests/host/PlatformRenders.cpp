/*
 * Builds a fixed list of platform scenarios, renders each one through a newly created instance of
 * a plug-in bundle, and stores each scenario's input and output as a recording file.
 * renderPlatformScenario keeps a strict order. It creates the instance at the scenario's rate and
 * largest block, applies the initial settings, and prepares the layout. It then processes blocks
 * whose lengths cycle through the scenario's pattern, applying each block's events just before
 * that block. runPlatformRendersCommand parses the command line, builds the test signal per
 * scenario, renders it and writes the recording.
 */
#include "PlatformRenders.h"

#include "HostedPlugin.h"

#include <ostream>

namespace varnelle::host
{

std::vector<PlatformScenario> platformScenarios()
{
    using Set = juce::AudioChannelSet;

    // Every parameter away from its default before preparation; Bypass is automated instead, or
    // it would hide the rest.
    const std::vector<ParameterEvent> everyParameter{ { 0, "Input Gain", normalisedGain (4.5f) },
                                                      { 0, "Output Gain", normalisedGain (-3.0f) },
                                                      { 0, "Knob1", 0.83f },
                                                      { 0, "Knob2", 0.12f },
                                                      { 0, "Link", 1.0f },
                                                      { 0, "AutoGain", 0.0f },
                                                      { 0, "Mix", 0.64f } };

    // Each entry is: name, rate, layout, block length pattern, total samples, settings made before
    // preparation, and events by block index. In the block-pattern scenario, one cycle of the
    // eight lengths is 1555 samples. The Input Gain event at block 10 therefore lands at sample
    // 1555 + 512 + 37 = 2104, just before a one-sample block.
    return {
        { "stereo-48000-defaults", 48000.0, Set::stereo(), { 512 }, 48000, {}, {} },
        { "mono-44100-every-parameter", 44100.0, Set::mono(), { 441 }, 44100, everyParameter, { { 60, "Bypass", 1.0f }, { 75, "Bypass", 0.0f } } },
        { "5.1-96000", 96000.0, Set::create5point1(), { 480 }, 48000, { { 0, "Knob1", 0.3f }, { 0, "Knob2", 0.9f } }, {} },
        { "stereo-192000-1024", 192000.0, Set::stereo(), { 1024 }, 96000, { { 0, "Knob2", 0.6f } }, {} },
        { "stereo-44100-block-pattern-automation", 44100.0, Set::stereo(), { 512, 37, 1, 300, 128, 511, 64, 2 }, 44100, { { 0, "Knob1", 0.55f } }, { { 10, "Input Gain", normalisedGain (-6.0f) }, { 25, "Mix", 0.35f }, { 40, "Output Gain", normalisedGain (5.0f) }, { 55, "AutoGain", 0.0f }, { 70, "Bypass", 1.0f }, { 78, "Bypass", 0.0f }, { 90, "Mix", 1.0f } } },
    };
}

// Unlike applyInitialSettings in RenderScenario.h, an unknown name comes back as a failed Result
// instead of an exception, so the command can report it next to the scenario's name.
static juce::Result applyEvent (juce::AudioProcessor& processor, const ParameterEvent& event)
{
    auto* parameter = findParameter (processor, event.name);

    if (parameter == nullptr)
        return juce::Result::fail ("no parameter named " + event.name);

    parameter->setValueNotifyingHost (event.normalisedValue);
    return juce::Result::ok();
}

juce::Result renderPlatformScenario (const juce::File& bundle, const PlatformScenario& scenario,
                                     const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
{
    // The largest pattern entry sizes both the instance and the scratch block, so every block of
    // the cycle fits. The pattern must not be empty.
    const auto maxBlock = *std::max_element (scenario.blockLengths.begin(), scenario.blockLengths.end());
    juce::String error;
    auto plugin = createInstance (bundle, scenario.sampleRate, maxBlock, error);

    if (plugin == nullptr)
        return juce::Result::fail (error);

    // Initial settings go in before preparation, so the instance is prepared with them already in
    // place. Their block field is not read.
    for (const auto& setting : scenario.initial)
        if (auto result = applyEvent (*plugin, setting); result.failed())
            return result;

    if (! prepareInstance (*plugin, scenario.layout, scenario.sampleRate, maxBlock))
        return juce::Result::fail ("the layout " + scenario.layout.getDescription() + " was refused");

    output.setSize (input.getNumChannels(), input.getNumSamples());
    juce::AudioBuffer<float> block (input.getNumChannels(), maxBlock);

    for (int index = 0, start = 0; start < input.getNumSamples(); ++index)
    {
        bool hadEvent = false;

        // Every event whose block equals this index is applied before the block, in vector order,
        // so several events may share one block. An event whose index the render never reaches is
        // never applied.
        for (const auto& event : scenario.events)
        {
            if (event.block == index)
            {
                if (auto result = applyEvent (*plugin, event); result.failed())
                    return result;

                hadEvent = true;
            }
        }

        const auto pattern = scenario.blockLengths[(size_t) index % scenario.blockLengths.size()];
        // The last block is cut to what remains. In the block-pattern scenario, 28 cycles cover
        // 43540 of 44100 samples. Blocks of 512, 37 and 1 follow, and the final 300-sample entry
        // shrinks to 10.
        const auto length = std::min (pattern, input.getNumSamples() - start);
        processStretch (*plugin, input, output, block, start, length);
        start += length;

        // Only blocks that carried an event are followed by settleMilliseconds of message
        // handling, matching the reference render's wait after such blocks.
        if (hadEvent)
            pumpMessages (settleMilliseconds);
    }

    plugin->releaseResources();
    return juce::Result::ok();
}

juce::File platformRecordingFile (const juce::File& directory, const PlatformScenario& scenario)
{
    return directory.getChildFile (scenario.name + ".f32");
}

int runPlatformRendersCommand (const juce::StringArray& arguments, std::ostream& out, std::ostream& err)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    auto bundle = bundleUnderTest();
    juce::File directory;

    // Arguments are read as flag/value pairs, resolved against the working directory. An unknown
    // flag is skipped without complaint, and an odd trailing argument is caught by the usage check
    // below.
    for (int i = 0; i + 1 < arguments.size(); i += 2)
    {
        if (arguments[i] == "--bundle")
            bundle = here.getChildFile (arguments[i + 1]);
        else if (arguments[i] == "--output")
            directory = here.getChildFile (arguments[i + 1]);
    }

    if (directory == juce::File() || arguments.size() % 2 != 0)
    {
        err << "usage: varnelle_host platform-renders [--bundle <Varnelle.vst3>] --output <folder>\n";
        return 2;
    }

    if (! directory.createDirectory())
    {
        err << "cannot create " << directory.getFullPathName() << "\n";
        return 1;
    }

    // The first scenario that fails to render or write ends the command with exit code 1, so later
    // scenarios are not rendered.
    for (const auto& scenario : platformScenarios())
    {
        ScenarioRecording recording;
        recording.input = makeTestSignal (scenario.layout.size(), scenario.numSamples, scenario.sampleRate);

        if (auto result = renderPlatformScenario (bundle, scenario, recording.input, recording.output); result.failed())
        {
            err << scenario.name << ": " << result.getErrorMessage() << "\n";
            return 1;
        }

        const auto file = platformRecordingFile (directory, scenario);

        if (! writeRecording (file, recording))
        {
            err << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        out << "rendered " << file.getFullPathName() << "\n";
    }

    return 0;
}

} // namespace varnelle::host
