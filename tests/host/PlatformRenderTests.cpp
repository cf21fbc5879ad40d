// The bundle under test against renders of the same scenarios through another platform's build
// of the bundle ($VARNELLE_PLATFORM_RENDERS, written by "varnelle_host platform-renders"): the
// Windows bundle under Wine against the Linux bundle built in the same run. Both must agree bit
// for bit: the same source, compiler family and SIMD paths on the same processor.

#include "HostedPlugin.h"
#include "PlatformRenders.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace varnelle::host;

namespace
{

class PlatformRenders : public ::testing::TestWithParam<PlatformScenario>
{
};

TEST_P (PlatformRenders, MatchTheOtherPlatformsBundleBitForBit)
{
    const auto& scenario = GetParam();
    const auto path = juce::SystemStats::getEnvironmentVariable ("VARNELLE_PLATFORM_RENDERS", {});
    ASSERT_TRUE (path.isNotEmpty()) << "VARNELLE_PLATFORM_RENDERS must name the other platform's renders";
    const auto file = platformRecordingFile (juce::File::getCurrentWorkingDirectory().getChildFile (path), scenario);

    // The recording format checks its shape against a fixed-block scenario: one block of it all.
    const RenderScenario shape{ scenario.name, scenario.sampleRate, scenario.numSamples, scenario.layout, 1, {}, {} };
    ScenarioRecording other;
    ASSERT_TRUE (readRecording (file, shape, other)) << file.getFullPathName();

    juce::AudioBuffer<float> output;
    const auto result = renderPlatformScenario (bundleUnderTest(), scenario, other.input, output);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        int differing = 0, first = -1;

        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto a = output.getSample (ch, i), b = other.output.getSample (ch, i);

            if (std::memcmp (&a, &b, sizeof (float)) != 0)
            {
                ++differing;
                first = first < 0 ? i : first;
            }
        }

        EXPECT_EQ (differing, 0) << "channel " << ch << ": first difference at sample " << first << ": "
                                 << output.getSample (ch, std::max (first, 0)) << " here, "
                                 << other.output.getSample (ch, std::max (first, 0)) << " there";
        // Two silent renders would agree without showing anything.
        EXPECT_GT (other.output.getRMSLevel (ch, 0, other.output.getNumSamples()), 1.0e-3f) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (Scenarios, PlatformRenders, ::testing::ValuesIn (platformScenarios()),
                          [] (const auto& info)
                          { return info.param.name.replaceCharacters ("-.", "__").toStdString(); });

} // namespace
