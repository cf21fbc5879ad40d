#pragma once

// Renders that two builds of the bundle for different platforms (the Linux one natively, the
// Windows one under Wine) must produce bit for bit alike: the same code, the same input, the
// same parameter schedule and block lengths. A tone knob moves only before preparation, since
// a tone change between blocks lands on a background thread's timing.

#include "RenderScenario.h"

#include <ostream>
#include <vector>

namespace varnelle::host
{

struct PlatformScenario
{
    juce::String name;
    double sampleRate;
    juce::AudioChannelSet layout;
    std::vector<int> blockLengths; // repeated until `numSamples` are rendered
    int numSamples;
    std::vector<ParameterEvent> initial;
    std::vector<ParameterEvent> events; // `block` counts the blocks of the render
};

/** How test frameworks print a scenario. */
inline void PrintTo (const PlatformScenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

std::vector<PlatformScenario> platformScenarios();

/** Renders `input` through a fresh instance of the bundle: settings, preparation, blocks. */
juce::Result renderPlatformScenario (const juce::File& bundle, const PlatformScenario& scenario,
                                     const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output);

/** Where a scenario's recording (input and output, RenderScenario.h's format) lies in `directory`. */
juce::File platformRecordingFile (const juce::File& directory, const PlatformScenario& scenario);

/** The "platform-renders" command line: --bundle <Varnelle.vst3> --output <folder>; renders every
    scenario's test signal and writes its recording into the folder.
*/
int runPlatformRendersCommand (const juce::StringArray& arguments, std::ostream& out, std::ostream& err);

} // namespace varnelle::host
