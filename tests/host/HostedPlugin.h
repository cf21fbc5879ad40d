#pragma once

#include "RenderScenario.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace varnelle::host
{

/** The bundle under test: $VARNELLE_VST3 when set, else the installed one (~/.vst3/Varnelle.vst3 on
    Linux, Common Files\VST3\Varnelle.vst3 under Program Files on Windows).
*/
juce::File bundleUnderTest();

/** The module inside a bundle that a VST3 host loads: the shared object on Linux, the DLL on Windows. */
juce::File moduleInsideBundle (const juce::File& bundle);

/** What JUCE's VST3 scanner reports for the bundle. */
juce::OwnedArray<juce::PluginDescription> describeBundle (const juce::File& bundle);

/** A new instance of the bundle's first effect, or null with `error` set. */
std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::File& bundle, double sampleRate,
                                                           int blockSize, juce::String& error);

/** Runs the message loop for a while, as a host's message thread would between callbacks. */
void pumpMessages (int milliseconds);

/** Sets both main buses to `layout`, prepares the instance and lets its notifications come
    through. False when the layout is refused.
*/
bool prepareInstance (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& layout,
                      double sampleRate, int blockSize);

/** Hands samples [start, start + length) of input to a prepared instance as one block (through
    `block`, sized for it here; no MIDI) and writes what comes back to the same place in output.
*/
void processStretch (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                     juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& block, int start, int length);

/** Renders a scenario's input through a hosted instance, which must already be prepared. */
juce::AudioBuffer<float> renderHosted (juce::AudioPluginInstance& instance, const RenderScenario& scenario,
                                       const juce::AudioBuffer<float>& input);

} // namespace varnelle::host
