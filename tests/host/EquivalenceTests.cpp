// Audio through the bundle against audio through DrovenaAudioProcessor itself: the reference
// renderer (linked with the plug-in's static library) wrote each scenario's input and output;
// here the same input and parameter schedule go through the VST3 wrapper.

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

TEST_P (BundleMatchesProcessor, WithinOneMillionth)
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
    ASSERT_TRUE (prepareInstance (*plugin, scenario.layout, scenario.sampleRate, scenario.blockSize));

    const auto output = renderHosted (*plugin, scenario, reference.input);
    plugin->releaseResources();

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        float worst = 0.0f;
        int worstIndex = 0;

        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto difference = std::abs (output.getSample (ch, i) - reference.output.getSample (ch, i));

            if (! (difference <= worst))
            {
                worst = difference;
                worstIndex = i;
            }
        }

        EXPECT_LE (worst, 1.0e-6f) << "channel " << ch << ", worst at sample " << worstIndex;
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
