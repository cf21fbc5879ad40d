// Bus layouts as a VST3 host negotiates them (speaker arrangements through the wrapper), and audio
// on every accepted layout. VST3 knows no discrete channels: a host offers any other channel count
// as an arrangement of that many speakers with no name of its own, which is what the "unnamed"
// layouts below are (JUCE's own discrete sets do not survive the trip through VST3 at any size).

#include "HostedInstance.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

using namespace varnelle::host;
using Set = juce::AudioChannelSet;

namespace
{

struct LayoutCase
{
    const char* name;
    Set input;
    Set output;
};

juce::AudioProcessor::BusesLayout busesFor (const LayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input);
    layout.outputBuses.add (c.output);
    return layout;
}

/** Renders a short multichannel signal through a fresh instance prepared for `layout` (a fresh
    one, since the resamplers and the gain analyser carry their state across preparations).
*/
juce::AudioBuffer<float> renderFresh (const Set& layout)
{
    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), 48000.0, 512, error);

    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }

    const RenderScenario scenario{ layout.getDescription(), 48000.0, 512, layout, 12, {}, {} };
    const auto input = makeTestSignal (layout.size(), scenario.numBlocks * scenario.blockSize, scenario.sampleRate);

    if (! prepareInstance (*plugin, layout, scenario.sampleRate, scenario.blockSize))
    {
        ADD_FAILURE() << "layout refused";
        return {};
    }

    auto output = renderHosted (*plugin, scenario, input);
    plugin->releaseResources();
    return output;
}

using HostedLayouts = HostedInstance;

/** The first `count` speaker positions in VST3's order: a layout with no name of its own. */
Set unnamedLayout (int count)
{
    const Set::ChannelType speakers[] = { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround,
                                          Set::rightSurround, Set::leftCentre, Set::rightCentre, Set::centreSurround,
                                          Set::leftSurroundSide, Set::rightSurroundSide, Set::topMiddle,
                                          Set::topFrontLeft, Set::topFrontCentre };
    Set set;

    for (int i = 0; i < count; ++i)
        set.addChannel (speakers[i]);

    return set;
}

const LayoutCase acceptedLayouts[] = {
    { "stereo", Set::stereo(), Set::stereo() },
    { "mono", Set::mono(), Set::mono() },
    { "5.1", Set::create5point1(), Set::create5point1() },
    { "7.1.4", Set::create7point1point4(), Set::create7point1point4() },
    { "12 channels, unnamed", unnamedLayout (12), unnamedLayout (12) },
};

const LayoutCase refusedLayouts[] = {
    { "mono in, stereo out", Set::mono(), Set::stereo() },
    { "stereo in, mono out", Set::stereo(), Set::mono() },
    { "stereo in, 5.1 out", Set::stereo(), Set::create5point1() },
    { "5.1 in, 6.0 out", Set::create5point1(), Set::create6point0() },
    { "7.1 in, 7.1.4 out", Set::create7point1(), Set::create7point1point4() },
    { "13 channels, unnamed", unnamedLayout (13), unnamedLayout (13) },
    { "14 channels, 7.1.6", Set::create7point1point6(), Set::create7point1point6() },
    { "third-order ambisonics", Set::ambisonic (3), Set::ambisonic (3) },
};

TEST_F (HostedLayouts, MatchingLayoutsUpToTwelveChannelsAreAccepted)
{
    for (const auto& c : acceptedLayouts)
        EXPECT_TRUE (plugin->checkBusesLayoutSupported (busesFor (c))) << c.name;
}

TEST_F (HostedLayouts, MismatchedOrOversizedLayoutsAreRefused)
{
    for (const auto& c : refusedLayouts)
        EXPECT_FALSE (plugin->checkBusesLayoutSupported (busesFor (c))) << c.name;
}

TEST (HostedLayoutAudio, EveryAcceptedLayoutProcessesEveryChannel)
{
    for (const auto& c : acceptedLayouts)
    {
        SCOPED_TRACE (c.name);
        const auto output = renderFresh (c.output);
        ASSERT_EQ (output.getNumChannels(), c.output.size());

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
        {
            const auto range = output.findMinMax (ch, 0, output.getNumSamples());
            EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd())) << "channel " << ch;
            EXPECT_GT (output.getRMSLevel (ch, 0, output.getNumSamples()), 1.0e-3f) << "channel " << ch;
        }
    }
}

TEST (HostedLayoutAudio, ChannelsKeepTheirOrder)
{
    // The same twelve distinct channel signals through 7.1.4 and through an unnamed 12-channel
    // layout: every channel is processed on its own, so a reordering in either mapping shows here.
    const auto surround = renderFresh (Set::create7point1point4());
    const auto unnamed = renderFresh (unnamedLayout (12));
    ASSERT_EQ (surround.getNumChannels(), 12);
    ASSERT_EQ (unnamed.getNumChannels(), 12);

    for (int ch = 0; ch < 12; ++ch)
    {
        float worst = 0.0f;

        for (int i = 0; i < surround.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (surround.getSample (ch, i) - unnamed.getSample (ch, i)));

        EXPECT_LE (worst, 1.0e-6f) << "channel " << ch;
    }
}

} // namespace
