// The latency a host reads after preparing the plug-in, per sample rate and across rate changes.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

using namespace varnelle::host;

namespace
{

struct RateLatency
{
    double sampleRate;
    int latency;
};

class HostedLatency : public ::testing::TestWithParam<RateLatency>
{
};

TEST_P (HostedLatency, ReportedAfterPreparation)
{
    const auto [rate, latency] = GetParam();
    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), rate, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    ASSERT_TRUE (prepareInstance (*plugin, juce::AudioChannelSet::stereo(), rate, 512));
    EXPECT_EQ (plugin->getLatencySamples(), latency);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Rates, HostedLatency,
                          ::testing::Values (RateLatency { 44100.0, 303 }, RateLatency { 48000.0, 303 },
                                             RateLatency { 88200.0, 271 }, RateLatency { 96000.0, 271 },
                                             RateLatency { 192000.0, 271 }),
                          [] (const auto& testInfo) { return std::to_string ((int) testInfo.param.sampleRate); });

TEST (HostedLatencyChanges, FollowTheRateInOneInstance)
{
    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), 44100.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;

    for (const auto [rate, latency] : { RateLatency { 44100.0, 303 }, RateLatency { 96000.0, 271 },
                                        RateLatency { 48000.0, 303 }, RateLatency { 192000.0, 271 } })
    {
        ASSERT_TRUE (prepareInstance (*plugin, juce::AudioChannelSet::stereo(), rate, 256));
        EXPECT_EQ (plugin->getLatencySamples(), latency) << "at " << rate << " Hz";
    }

    plugin->releaseResources();
}

} // namespace
