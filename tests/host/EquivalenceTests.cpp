// Audio through the bundle against audio through DrovenaAudioProcessor itself: the reference
// renderer (linked with the plug-in's static library) wrote each scenario's input and output;
// here the same settings, input and parameter schedule go through the VST3 wrapper. Both agree
// to within 1e-6, except near a tone change (see below).

#include "HostedPlugin.h"

#include <gtest/gtest.h>

using namespace varnelle::host;

namespace
{

juce::File referenceDirectory()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("VARNELLE_REFERENCE_DIR", {});
    return path.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

class BundleMatchesProcessor : public ::testing::TestWithParam<RenderScenario>
{
};

TEST_P (BundleMatchesProcessor, SampleForSample)
{
    const auto& scenario = GetParam();
    const auto directory = referenceDirectory();
    ASSERT_TRUE (directory.isDirectory()) << "VARNELLE_REFERENCE_DIR must name the reference renders";

    ScenarioRecording reference;
    ASSERT_TRUE (readRecording (recordingFile (directory, scenario), scenario, reference))
        << recordingFile (directory, scenario).getFullPathName();

    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), scenario.sampleRate, scenario.blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    applyInitialSettings (*plugin, scenario);
    ASSERT_TRUE (prepareInstance (*plugin, scenario.layout, scenario.sampleRate, scenario.blockSize));

    const auto output = renderHosted (*plugin, scenario, reference.input);
    plugin->releaseResources();

    // Around a tone change the kernel swap may land a block apart in the two renders; what
    // follows converges only slowly through the recurrent cell's memory.
    std::vector<bool> swapWindow ((size_t) scenario.numBlocks, false);

    for (const auto& event : scenario.events)
        if (event.name.startsWith ("Knob"))
            for (int b = event.block; b < std::min (event.block + 2, scenario.numBlocks); ++b)
                swapWindow[(size_t) b] = true;

    const auto tolerance = scenario.movesTheTone() ? 1.0e-3f : 1.0e-6f;

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        float worst = 0.0f;
        int worstIndex = 0;

        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            if (swapWindow[(size_t) (i / scenario.blockSize)])
                continue;

            const auto difference = std::abs (output.getSample (ch, i) - reference.output.getSample (ch, i));

            if (! (difference <= worst))
            {
                worst = difference;
                worstIndex = i;
            }
        }

        EXPECT_LE (worst, tolerance) << "channel " << ch << ", worst at sample " << worstIndex;
        // Guards against two renders that agree only because neither processed anything.
        EXPECT_GT (reference.output.getRMSLevel (ch, 0, reference.output.getNumSamples()), 1.0e-3f);
        std::cout << scenario.name << " channel " << ch << ": largest difference " << worst << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P (Scenarios, BundleMatchesProcessor, ::testing::ValuesIn (equivalenceScenarios()),
                          [] (const auto& testInfo)
                          {
                              return testInfo.param.name.replaceCharacters ("-.", "__").toStdString();
                          });

} // namespace
