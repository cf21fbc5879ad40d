/*
 * Finds the plug-in bundle, scans it with JUCE's VST3 format, creates instances from the scan and
 * feeds them audio the way a host would. describeBundle supplies the descriptions that
 * createInstance turns into an instance. prepareInstance sets the buses, prepares the instance and
 * then runs the message loop so queued notifications arrive. processStretch and renderHosted need
 * an instance that prepareInstance has already prepared. All scans share one format object, while
 * each createInstance call builds its own format manager.
 */
#include "HostedPlugin.h"

namespace varnelle::host
{

juce::File bundleUnderTest()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("VARNELLE_VST3", {});

    // A relative value is taken from the current working directory, so the result depends on where
    // the tests run.
    if (fromEnvironment.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (fromEnvironment);

#if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory).getChildFile ("Common Files\\VST3\\Varnelle.vst3");
#else
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Varnelle.vst3");
#endif
}

juce::File moduleInsideBundle (const juce::File& bundle)
{
#if JUCE_WINDOWS
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#else
    // The name loses its extension and gains ".so": Foo.vst3 gives Contents/x86_64-linux/Foo.so.
    // On Windows the module keeps the bundle's full name, .vst3 included.
    return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
#endif
}

// The function-local static is built on first use, and every later scan reuses it.
static juce::VST3PluginFormat& vst3Format()
{
    static juce::VST3PluginFormat format;
    return format;
}

juce::OwnedArray<juce::PluginDescription> describeBundle (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> descriptions;
#if JUCE_WINDOWS
    // JUCE 7.0.5's Windows hosting loads the path it is given as a DLL: the module inside.
    vst3Format().findAllTypesForFile (descriptions, moduleInsideBundle (bundle).getFullPathName());
#else
    // On other platforms the scanner is given the bundle directory itself.
    vst3Format().findAllTypesForFile (descriptions, bundle.getFullPathName());
#endif
    return descriptions;
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::File& bundle, double sampleRate,
                                                           int blockSize, juce::String& error)
{
    auto descriptions = describeBundle (bundle);

    // An empty scan returns null with a path-bearing message before any format manager is made.
    if (descriptions.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    juce::AudioPluginFormatManager manager;
    manager.addFormat (new juce::VST3PluginFormat());
    // Only the first description is used, and JUCE fills `error` if creation fails.
    return manager.createPluginInstance (*descriptions[0], sampleRate, blockSize, error);
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void processStretch (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                     juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& block, int start, int length)
{
    // The last argument (avoid reallocating) lets a reused `block` of equal or smaller length keep
    // its memory, and the channel count follows `input`.
    block.setSize (input.getNumChannels(), length, false, false, true);

    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        block.copyFrom (ch, 0, input, ch, start, length);

    juce::MidiBuffer midi;
    instance.processBlock (block, midi);

    // `output` needs at least as many channels as `input` and at least start + length samples.
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        output.copyFrom (ch, start, block, ch, 0, length);
}

bool prepareInstance (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& layout,
                      double sampleRate, int blockSize)
{
    // Releasing first lets the same instance be prepared again at a new rate, as the rate-change
    // latency test does.
    instance.releaseResources();

    // One input and one output bus get the same set, so mismatched layouts are never tried here.
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);

    if (! instance.setBusesLayout (buses))
        return false;

    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
    // The wait lets asynchronous updates posted during preparation arrive before the caller reads
    // the instance, for example its latency.
    pumpMessages (settleMilliseconds);
    return true;
}

juce::AudioBuffer<float> renderHosted (juce::AudioPluginInstance& instance, const RenderScenario& scenario,
                                       const juce::AudioBuffer<float>& input)
{
    // Rendering waits by pumping the message loop.
    return renderPrepared (instance, scenario, input, [] (int ms)
                           { pumpMessages (ms); });
}

} // namespace varnelle::host
