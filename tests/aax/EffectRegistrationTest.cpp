/*
 * Tests AAX effect registration by passing registerEffects() a fake host that records every call
 * it receives. Each effect the registration describes gets its own recorder, looked up by
 * identifier. A fake support object answers the host's per-format questions from a fixed map. The
 * tests check the registered identity and names, which stem formats are offered for each pattern
 * of host answers, each configuration's properties and plug-in IDs, and the stem-format table
 * behind the JUCE channel sets.
 */
#include "aax/EffectRegistration.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace varnelle::aax;

// One addMeter() call as recorded; its integer argument is not kept.
struct RecordedMeter
{
    std::uint32_t id;
    std::string name;
};

// Appends the arguments of each describer call, in call order, so tests can compare whole
// sequences.
class RecordingEffect final : public EffectDescriber
{
public:
    void addName (const std::string& name) override { names.push_back (name); }
    void addCategory (std::uint32_t categoryBits) override { categories.push_back (categoryBits); }
    void addMeter (std::uint32_t meterId, const std::string& name, int) override { meters.push_back ({ meterId, name }); }
    void addConfiguration (const EffectConfiguration& configuration) override { configurations.push_back (configuration); }

    std::vector<std::string> names;
    std::vector<std::uint32_t> categories;
    std::vector<RecordedMeter> meters;
    std::vector<EffectConfiguration> configurations;
};

// Passing no support object stands for a host that offers no stem-format answers at all, which
// stemFormatSupport() then returns as null.
class RecordingHost final : public EffectRegistry
{
public:
    explicit RecordingHost (const HostStemFormatSupport* supportToReport = nullptr) : support (supportToReport) {}

    const HostStemFormatSupport* stemFormatSupport() const override { return support; }

    EffectDescriber& describeEffect (const std::string& effectIdentifier) override
    {
        effectIdentifiers.push_back (effectIdentifier);
        // The map's operator[] creates a recorder on an identifier's first use, so a repeated
        // identifier reuses it while effectIdentifiers still lists every call.
        return effects[effectIdentifier];
    }

    void setManufacturerName (const std::string& name) override { manufacturerNames.push_back (name); }
    void addPackageName (const std::string& name) override { packageNames.push_back (name); }
    void setPackageVersion (std::uint32_t versionCode) override { packageVersions.push_back (versionCode); }

    // Checks non-fatally that exactly one effect was described, then returns the first recorder in
    // the map.
    const RecordingEffect& onlyEffect() const
    {
        EXPECT_EQ (effects.size(), 1u);
        return effects.begin()->second;
    }

    std::vector<std::string> effectIdentifiers;
    std::map<std::string, RecordingEffect> effects;
    std::vector<std::string> manufacturerNames;
    std::vector<std::string> packageNames;
    std::vector<std::uint32_t> packageVersions;

private:
    const HostStemFormatSupport* support;
};

// Any format missing from the map is answered as unknown, so an empty map models a host that knows
// nothing about any format.
class AnsweringHostSupport final : public HostStemFormatSupport
{
public:
    explicit AnsweringHostSupport (std::map<StemFormat, Answer> answersToGive) : answers (std::move (answersToGive)) {}

    Answer supportFor (StemFormat format) const override
    {
        const auto found = answers.find (format);
        return found != answers.end() ? found->second : Answer::unknown;
    }

private:
    std::map<StemFormat, Answer> answers;
};

// Packs four characters big-endian with the first in the top byte; "ABCD" gives 0x41424344. The
// cast through uint8_t stops characters above 127 from sign-extending into the higher bytes.
constexpr std::uint32_t fourCharacters (const char (&code)[5])
{
    return (std::uint32_t (std::uint8_t (code[0])) << 24) | (std::uint32_t (std::uint8_t (code[1])) << 16)
        | (std::uint32_t (std::uint8_t (code[2])) << 8) | std::uint32_t (std::uint8_t (code[3]));
}

// Position of each format in JUCE's list behind its default AAX plug-in ID rule (0 = no bus).
int juceFormatIndex (StemFormat format)
{
    static const std::map<StemFormat, int> indices{
        { StemFormat::mono, 1 }, { StemFormat::stereo, 2 }, { StemFormat::lcr, 3 }, { StemFormat::lcrs, 4 }, { StemFormat::quad, 5 }, { StemFormat::fivePointZero, 6 }, { StemFormat::fivePointOne, 7 }, { StemFormat::sixPointZero, 8 }, { StemFormat::sixPointOne, 9 }, { StemFormat::sevenPointZeroDts, 10 }, { StemFormat::sevenPointOneDts, 11 }, { StemFormat::sevenPointZeroSdds, 12 }, { StemFormat::sevenPointOneSdds, 13 }, { StemFormat::sevenPointZeroPointTwo, 14 }, { StemFormat::sevenPointOnePointTwo, 15 }, { StemFormat::ambisonicsFirstOrder, 16 }, { StemFormat::ambisonicsSecondOrder, 17 }, { StemFormat::ambisonicsThirdOrder, 18 }
    };
    // at() throws std::out_of_range for a format missing from the map, such as StemFormat::none.
    return indices.at (format);
}

// Collecting the input formats in a set collapses duplicates, so comparing its size with the
// configuration count detects a format offered twice.
std::set<StemFormat> offeredFormats (const RecordingEffect& effect)
{
    std::set<StemFormat> formats;

    for (const auto& configuration : effect.configurations)
        formats.insert (configuration.inputFormat);

    return formats;
}

// The thirteen formats from mono to 7.1 that the cases below expect from a host that gives no
// answers.
const std::set<StemFormat> monoTo71{
    StemFormat::mono, StemFormat::stereo, StemFormat::lcr,
    StemFormat::lcrs, StemFormat::quad, StemFormat::fivePointZero,
    StemFormat::fivePointOne, StemFormat::sixPointZero, StemFormat::sixPointOne,
    StemFormat::sevenPointZeroSdds, StemFormat::sevenPointOneSdds,
    StemFormat::sevenPointZeroDts, StemFormat::sevenPointOneDts
};

std::set<StemFormat> monoTo71Plus (std::initializer_list<StemFormat> extra)
{
    auto formats = monoTo71;
    formats.insert (extra);
    return formats;
}

// Joins the format names with "; " after each one, for readable failure messages.
std::string describe (const std::set<StemFormat>& formats)
{
    std::string text;

    for (const auto format : formats)
        text += std::string (stemFormatName (format)) + "; ";

    return text;
}

TEST (AaxEffectRegistration, ListsTheEffectUnderTheMakersIdentity)
{
    RecordingHost host;
    registerEffects (host);

    EXPECT_EQ (host.effectIdentifiers, std::vector<std::string>{ "com.Quorvane.Varnelle" });
    EXPECT_EQ (host.manufacturerNames, std::vector<std::string>{ "Quorvane" });
    // The package name is expected twice, in two separate addPackageName() calls.
    EXPECT_EQ (host.packageNames, (std::vector<std::string>{ "Varnelle", "Varnelle" }));
    EXPECT_EQ (host.packageVersions, std::vector<std::uint32_t>{ 0x10000 });

    const auto& effect = host.onlyEffect();
    EXPECT_EQ (effect.names, std::vector<std::string>{ "Varnelle" });
    // The category bits and the version code above are compared as exact values.
    EXPECT_EQ (effect.categories, std::vector<std::uint32_t>{ 64 });
    EXPECT_TRUE (effect.meters.empty());
}

TEST (AaxEffectRegistration, EffectNameIsTheProcessorsName)
{
    // createPluginFilter() returns a raw pointer, which unique_ptr takes over so the processor is
    // deleted at the end of the test.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    RecordingHost host;
    registerEffects (host);

    EXPECT_EQ (host.onlyEffect().names.front(), processor->getName().toStdString());
}

TEST (AaxEffectRegistration, EveryConfigurationCarriesTheSameFormatInAndOut)
{
    const AnsweringHostSupport everythingSupported ({ { StemFormat::sevenPointZeroPointTwo, HostStemFormatSupport::Answer::supported },
                                                      { StemFormat::sevenPointOnePointTwo, HostStemFormatSupport::Answer::supported },
                                                      { StemFormat::ambisonicsFirstOrder, HostStemFormatSupport::Answer::supported },
                                                      { StemFormat::ambisonicsSecondOrder, HostStemFormatSupport::Answer::supported },
                                                      { StemFormat::ambisonicsThirdOrder, HostStemFormatSupport::Answer::supported } });
    RecordingHost host (&everythingSupported);
    registerEffects (host);

    const auto& configurations = host.onlyEffect().configurations;
    ASSERT_FALSE (configurations.empty());

    for (const auto& configuration : configurations)
    {
        SCOPED_TRACE (stemFormatName (configuration.inputFormat));
        EXPECT_EQ (configuration.inputFormat, configuration.outputFormat);
    }

    // Equal counts mean no input format appears in two configurations.
    EXPECT_EQ (configurations.size(), offeredFormats (host.onlyEffect()).size()) << "a format offered twice";
}

TEST (AaxEffectRegistration, OffersTheFormatsTheHostTakesAndTheProcessorAccepts)
{
    using Answer = HostStemFormatSupport::Answer;

    struct Case
    {
        const char* host;
        std::map<StemFormat, Answer> answers;
        bool reportsSupport;
        std::set<StemFormat> expected;
    };

    // Each expectation shows how an answer works: with no support object, or with answers that are
    // all unknown, exactly the mono-to-7.1 set is offered; an unsupported answer drops a format
    // from that set, as stereo shows; the immersive and ambisonic formats are added only where the
    // case expects them. First order stays offered even when the host denies it, provided second
    // order is taken.
    const std::vector<Case> cases{
        { "host that answers nothing", {}, false, monoTo71 },
        { "host with unknown answers", {}, true, monoTo71 },
        { "host that takes every format",
          { { StemFormat::sevenPointZeroPointTwo, Answer::supported },
            { StemFormat::sevenPointOnePointTwo, Answer::supported },
            { StemFormat::ambisonicsFirstOrder, Answer::supported },
            { StemFormat::ambisonicsSecondOrder, Answer::supported },
            { StemFormat::ambisonicsThirdOrder, Answer::supported } },
          true,
          monoTo71Plus ({ StemFormat::sevenPointZeroPointTwo, StemFormat::sevenPointOnePointTwo,
                          StemFormat::ambisonicsFirstOrder, StemFormat::ambisonicsSecondOrder }) },
        { "host that denies first-order ambisonics but takes second order",
          { { StemFormat::ambisonicsFirstOrder, Answer::unsupported },
            { StemFormat::ambisonicsSecondOrder, Answer::supported } },
          true,
          monoTo71Plus ({ StemFormat::ambisonicsFirstOrder, StemFormat::ambisonicsSecondOrder }) },
        { "host that takes only 7.1.2 of the immersive formats",
          { { StemFormat::sevenPointOnePointTwo, Answer::supported },
            { StemFormat::sevenPointZeroPointTwo, Answer::unsupported } },
          true,
          monoTo71Plus ({ StemFormat::sevenPointOnePointTwo }) },
        { "host without stereo tracks",
          { { StemFormat::stereo, Answer::unsupported } },
          true,
          []
          { auto formats = monoTo71; formats.erase (StemFormat::stereo); return formats; }() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        const AnsweringHostSupport support (c.answers);
        RecordingHost host (c.reportsSupport ? &support : nullptr);
        registerEffects (host);

        const auto offered = offeredFormats (host.onlyEffect());
        EXPECT_EQ (offered, c.expected) << "offered: " << describe (offered) << "\nexpected: " << describe (c.expected);
        // Third-order ambisonics is never offered, even by a host that takes it.
        EXPECT_EQ (offered.count (StemFormat::ambisonicsThirdOrder), 0u);
    }
}

TEST (AaxEffectRegistration, ConfigurationPropertiesAndPlugInIds)
{
    const AnsweringHostSupport everythingSupported ({ { StemFormat::sevenPointZeroPointTwo, HostStemFormatSupport::Answer::supported },
                                                      { StemFormat::sevenPointOnePointTwo, HostStemFormatSupport::Answer::supported },
                                                      { StemFormat::ambisonicsFirstOrder, HostStemFormatSupport::Answer::supported },
                                                      { StemFormat::ambisonicsSecondOrder, HostStemFormatSupport::Answer::supported } });
    RecordingHost host (&everythingSupported);
    registerEffects (host);

    std::set<std::int32_t> plugInIds;

    for (const auto& configuration : host.onlyEffect().configurations)
    {
        SCOPED_TRACE (stemFormatName (configuration.inputFormat));
        const auto index = juceFormatIndex (configuration.inputFormat);

        EXPECT_EQ (configuration.manufacturerId, fourCharacters ("Qvex"));
        EXPECT_EQ (configuration.productId, fourCharacters ("Zrlk"));
        // Each ID is a base code plus the format's JUCE index in both low bytes; stereo, at index
        // 2, adds 0x0202 (514).
        EXPECT_EQ (configuration.nativePlugInId, std::int32_t (fourCharacters ("jcaa")) + (index << 8 | index));
        EXPECT_EQ (configuration.audioSuitePlugInId, std::int32_t (fourCharacters ("jyaa")) + (index << 8 | index));
        EXPECT_TRUE (configuration.canBypass);
        EXPECT_TRUE (configuration.supportsMultiMono);
        EXPECT_FALSE (configuration.hasSideChainInput);
        EXPECT_TRUE (configuration.meterIds.empty());

        // Native and AudioSuite IDs share one set, so an ID repeated across formats or across the
        // two kinds fails.
        EXPECT_TRUE (plugInIds.insert (configuration.nativePlugInId).second) << "native ID used twice";
        EXPECT_TRUE (plugInIds.insert (configuration.audioSuitePlugInId).second) << "AudioSuite ID used twice";
    }
}

TEST (AaxStemFormats, TableHoldsEighteenDistinctFormatsAndNo714)
{
    // Counting through a set means any duplicate entry would bring the count below eighteen.
    std::set<StemFormat> distinct (stemFormatTable().begin(), stemFormatTable().end());
    EXPECT_EQ (distinct.size(), 18u);
    EXPECT_EQ (distinct.count (StemFormat::none), 0u);

    for (const auto format : stemFormatTable())
    {
        SCOPED_TRACE (stemFormatName (format));
        EXPECT_FALSE (channelSetForStemFormat (format).isDisabled());
        // Every table format must map to an enabled JUCE channel set, and none to 7.1.4.
        EXPECT_NE (channelSetForStemFormat (format), juce::AudioChannelSet::create7point1point4());
    }
}

} // namespace
