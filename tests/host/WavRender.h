#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <iosfwd>
#include <utility>
#include <vector>

namespace varnelle::host
{

/** A render of a sound file through the plug-in bundle, for listening and for comparisons. */
struct RenderOptions
{
    juce::File bundle;
    juce::Array<juce::File> inputs; // their channels side by side, in order
    juce::File output;
    int blockSize = 512;
    double leadInSeconds = 0.0;

    /** The plug-in's bus layout; empty: the usual one for the inputs' channel count. A larger
        layout gets silence on its further channels, and the output keeps the inputs' channels.
    */
    juce::AudioChannelSet layout;

    /** Parameter names with values in the parameter's own units as the plug-in reads text,
        e.g. {"Knob1", "0.7"}, {"Input Gain", "-3"}, {"AutoGain", "0"}.
    */
    std::vector<std::pair<juce::String, juce::String>> settings;
};

/** Renders the inputs through the bundle into options.output (32-bit float WAV, the inputs' rate,
    their channels together). The settings are applied before the plug-in is prepared, so the
    render starts from them without ramps. `leadInSeconds` of silence go before the inputs, in the
    output too, as when a host's timeline starts before the audio.
*/
juce::Result renderSoundFile (const RenderOptions& options);

/** A layout by the name the command line takes ("mono", "stereo", "5.1", "7.1", "7.1.4"). */
juce::AudioChannelSet layoutNamed (const juce::String& name);

/** The "render" command line: parses the arguments, renders, prints a summary or the error. */
int runRenderCommand (const juce::StringArray& arguments, std::ostream& out, std::ostream& err);

} // namespace varnelle::host
