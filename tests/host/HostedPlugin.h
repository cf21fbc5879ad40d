#pragma once

#include "RenderScenario.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace varnelle::host
{

/** The bundle under test: $VARNELLE_VST3 when set, else the user's installed ~/.vst3/Varnelle.vst3. */
juce::File bundleUnderTest();

/** The shared object inside a bundle, as a Linux VST3 host loads it. */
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

/** Renders a scenario's input through a hosted instance, which must already be prepared. */
juce::AudioBuffer<float> renderHosted (juce::AudioPluginInstance& instance, const RenderScenario& scenario,
                                       const juce::AudioBuffer<float>& input);

} // namespace varnelle::host
