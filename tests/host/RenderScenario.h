#pragma once

// Shared by the VST3 host program and the reference renderer. Both compile it against their own
// copy of JUCE, so it holds only plain JUCE code and no processor or hosting types.

#include "tests/support/Noise.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace varnelle::host
{

/** A parameter change made between two blocks: before block `block` is processed, the parameter
    named `name` (the first parameter with that name) is set to `normalisedValue`.
*/
struct ParameterEvent
{
    int block;
    juce::String name;
    float normalisedValue;
};

/** One fixed rendering job: layout, rate, block length, length, the settings made before the
    plug-in is prepared (their `block` is unused) and the parameter changes between blocks.
*/
struct RenderScenario
{
    juce::String name;
    double sampleRate;
    int blockSize;
    juce::AudioChannelSet layout;
    int numBlocks;
    std::vector<ParameterEvent> initial;
    std::vector<ParameterEvent> events;

    /** A tone change swaps the convolution kernel on a background thread, in the block of the
        change or in a later one depending on that thread's timing: renders agree only loosely
        around it.
    */
    bool movesTheTone() const
    {
        return std::any_of (events.begin(), events.end(), [] (const auto& e)
                            { return e.name.startsWith ("Knob"); });
    }
};

/** How test frameworks print a scenario. */
inline void PrintTo (const RenderScenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

// Time given to the hosting side after a preparation and after a block with parameter events,
// for the wrapper's notifications to come through on the message thread. The plug-in itself
// does all its work inside its calls, so its audio does not depend on this.
constexpr int settleMilliseconds = 250;

inline float normalisedGain (float dB) { return (dB + 20.0f) / 40.0f; }

/** The scenarios whose output must match between the bundle and the processor class. */
inline std::vector<RenderScenario> equivalenceScenarios()
{
    using Set = juce::AudioChannelSet;

    return {
        { "stereo-44100-512", 44100.0, 512, Set::stereo(), 90, { { 0, "Knob1", 0.6f }, { 0, "Knob2", 0.8f } }, { { 35, "Input Gain", normalisedGain (-4.0f) }, { 50, "Mix", 0.55f }, { 60, "Output Gain", normalisedGain (2.5f) }, { 75, "AutoGain", 0.0f } } },
        { "stereo-96000-480", 96000.0, 480, Set::stereo(), 110, { { 0, "Knob1", 0.15f }, { 0, "Knob2", 0.95f } }, { { 70, "Input Gain", normalisedGain (6.0f) }, { 85, "Mix", 0.3f } } },
        { "mono-48000-256", 48000.0, 256, Set::mono(), 150, { { 0, "Knob2", 0.0f } }, { { 90, "AutoGain", 0.0f }, { 90, "Output Gain", normalisedGain (-7.5f) } } },
        { "7.1.4-48000-512", 48000.0, 512, Set::create7point1point4(), 45, { { 0, "Knob1", 0.9f } }, { { 20, "Mix", 0.7f } } },
        { "bypass-48000-512", 48000.0, 512, Set::stereo(), 40, {}, { { 10, "Bypass", 1.0f }, { 12, "Input Gain", normalisedGain (-10.0f) }, { 25, "Bypass", 0.0f } } },
        { "tone-moves-48000-512", 48000.0, 512, Set::stereo(), 70, {}, { { 15, "Knob1", 0.75f }, { 40, "Knob2", 0.1f } } },
    };
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (256) == name)
            return parameter;

    return nullptr;
}

/** A deterministic test signal: per channel a different pair of partials, a slow amplitude swell
    and a little pseudo-random noise, peaking near -4 dBFS.
*/
inline juce::AudioBuffer<float> makeTestSignal (int numChannels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> signal (numChannels, numSamples);
    testsupport::Noise noiseSource (0x12345678u);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = signal.getWritePointer (ch);
        const double f1 = 110.0 * (1.0 + 0.37 * ch);
        const double f2 = 1750.0 + 230.0 * ch;

        for (int i = 0; i < numSamples; ++i)
        {
            const double noise = (double) noiseSource.nextUnit() - 0.5;
            const double t = i / sampleRate;
            const double swell = 0.55 + 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * 1.3 * t);
            const double value = swell * (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * f1 * t) + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * f2 * t))
                + 0.02 * noise;
            data[i] = (float) value;
        }
    }

    return signal;
}

/** Applies a scenario's settings; for use before the processor is prepared. */
inline void applyInitialSettings (juce::AudioProcessor& processor, const RenderScenario& scenario)
{
    for (const auto& setting : scenario.initial)
    {
        auto* parameter = findParameter (processor, setting.name);

        if (parameter == nullptr)
            throw std::runtime_error ("no parameter named " + setting.name.toStdString());

        parameter->setValueNotifyingHost (setting.normalisedValue);
    }
}

/** Runs `input` through an already prepared processor, block by block, applying the scenario's
    parameter events between blocks. `wait` is called after every block that had an event.
*/
inline juce::AudioBuffer<float> renderPrepared (juce::AudioProcessor& processor,
                                                const RenderScenario& scenario,
                                                const juce::AudioBuffer<float>& input,
                                                const std::function<void (int)>& wait)
{
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    juce::AudioBuffer<float> block (input.getNumChannels(), scenario.blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < scenario.numBlocks; ++b)
    {
        bool hadEvent = false;

        for (const auto& event : scenario.events)
        {
            if (event.block != b)
                continue;

            auto* parameter = findParameter (processor, event.name);

            if (parameter == nullptr)
                throw std::runtime_error ("no parameter named " + event.name.toStdString());

            parameter->setValueNotifyingHost (event.normalisedValue);
            hadEvent = true;
        }

        const int start = b * scenario.blockSize;

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, start, scenario.blockSize);

        midi.clear();
        processor.processBlock (block, midi);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            output.copyFrom (ch, start, block, ch, 0, scenario.blockSize);

        if (hadEvent)
            wait (settleMilliseconds);
    }

    return output;
}

/** The reference file of one scenario: the input that was rendered and the processor's output. */
struct ScenarioRecording
{
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> output;
};

inline juce::File recordingFile (const juce::File& directory, const RenderScenario& scenario)
{
    return directory.getChildFile (scenario.name + ".f32");
}

namespace detail
{
constexpr int recordingMagic = 0x56524546; // "VREF"

inline void writeBuffer (juce::OutputStream& out, const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        out.write (buffer.getReadPointer (ch), sizeof (float) * (size_t) buffer.getNumSamples());
}

inline bool readBuffer (juce::InputStream& in, juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto bytes = (int) sizeof (float) * buffer.getNumSamples();

        if (in.read (buffer.getWritePointer (ch), bytes) != bytes)
            return false;
    }

    return true;
}
} // namespace detail

inline bool writeRecording (const juce::File& file, const ScenarioRecording& recording)
{
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    out.writeInt (detail::recordingMagic);
    out.writeInt (recording.input.getNumChannels());
    out.writeInt (recording.input.getNumSamples());
    detail::writeBuffer (out, recording.input);
    detail::writeBuffer (out, recording.output);
    out.flush();
    return out.getStatus().wasOk();
}

/** Reads a recording; fails unless it matches the scenario's channel count and length. */
inline bool readRecording (const juce::File& file, const RenderScenario& scenario, ScenarioRecording& recording)
{
    juce::FileInputStream in (file);

    if (! in.openedOk() || in.readInt() != detail::recordingMagic)
        return false;

    const int channels = in.readInt();
    const int samples = in.readInt();

    if (channels != scenario.layout.size() || samples != scenario.numBlocks * scenario.blockSize)
        return false;

    recording.input.setSize (channels, samples);
    recording.output.setSize (channels, samples);
    return detail::readBuffer (in, recording.input) && detail::readBuffer (in, recording.output);
}

} // namespace varnelle::host
