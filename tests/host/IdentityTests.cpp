// What a VST3 host reads before and right after it instantiates the plug-in: the scan result,
// the raw factory of the shared object, and the processor's answers through the wrapper.

#include "HostedPlugin.h"
#include "tests/support/Vst3Module.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <array>
#include <cstring>

using namespace varnelle::host;

namespace
{

// The isDirectory assertion comes first so that a missing bundle fails with its path instead of an
// empty scan.
TEST (Identity, ScanFindsOneEffectNamedVarnelleByQuorvane)
{
    const auto bundle = bundleUnderTest();
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    const auto descriptions = describeBundle (bundle);
    // This is an ASSERT so that element 0 is never read from an empty array.
    ASSERT_EQ (descriptions.size(), 1);

    const auto& d = *descriptions[0];
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.name, "Varnelle");
    EXPECT_EQ (d.descriptiveName, "Varnelle");
    EXPECT_EQ (d.manufacturerName, "Quorvane");
    EXPECT_EQ (d.category, "Fx|Distortion");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_FALSE (d.isInstrument);
    // Both buses default to 7.1.4.
    EXPECT_EQ (d.numInputChannels, 12);
    EXPECT_EQ (d.numOutputChannels, 12);
}

/** The plug-in's module inside the installed bundle, opened and entered as a VST3 host opens it. */
class RawModule : public ::testing::Test
{
protected:
    // The names come from the module helper, so this is the entry and exit pair of the platform
    // being built.
    static constexpr const char* entryName = testsupport::Vst3Module::entryName;
    static constexpr const char* exitName = testsupport::Vst3Module::exitName;

    // The module is opened when the fixture is built. If this assertion fails, gtest skips the
    // test body, so `factory` is never used while null.
    void SetUp() override
    {
        ASSERT_TRUE (module.isReady()) << module.getError();
        factory = module.getFactory();
    }

    // A TUID is a 16-char array. Copying it into std::array lets EXPECT_EQ compare and print the
    // bytes.
    static std::array<unsigned char, 16> uidBytes (const Steinberg::TUID uid)
    {
        std::array<unsigned char, 16> bytes{};
        std::memcpy (bytes.data(), uid, bytes.size());
        return bytes;
    }

    // The class id is built from two varying words and two fixed trailing words. For example,
    // word1 0xABCDEF01 gives the plain bytes AB CD EF 01.
    static std::array<unsigned char, 16> expectedUid (std::uint32_t word1, std::uint32_t word2)
    {
        const std::uint32_t words[] = { word1, word2, 0x51766578u /* Qvex */, 0x5a726c6bu /* Zrlk */ };
        std::array<unsigned char, 16> bytes{};

        // The SDK's plain layout: each 32-bit word most significant byte first.
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b)
                bytes[(size_t) (w * 4 + b)] = (unsigned char) (words[w] >> (24 - 8 * b));

#if JUCE_WINDOWS
        // Windows hosts use COM's GUID layout: the first word little-endian, then each half of
        // the second word little-endian; the last eight bytes as they are.
        std::swap (bytes[0], bytes[3]);
        // On Windows, AB CD EF 01 becomes 01 EF CD AB, and a second word 0x9182FAEB (91 82 FA EB)
        // becomes 82 91 EB FA.
        std::swap (bytes[1], bytes[2]);
        std::swap (bytes[4], bytes[5]);
        std::swap (bytes[6], bytes[7]);
#endif

        return bytes;
    }

    // Each test gets its own fixture, so the module is opened anew for every test.
    testsupport::Vst3Module module{ moduleInsideBundle (bundleUnderTest()).getFullPathName() };
    Steinberg::IPluginFactory* factory = nullptr;
};

// GetPluginFactory is checked on every platform, and the entry and exit symbols are checked for
// the current one.
TEST_F (RawModule, ExportsTheEntryPointsOfItsPlatform)
{
    for (const char* symbol : { "GetPluginFactory", entryName, exitName })
        EXPECT_TRUE (module.exports (symbol)) << symbol;
}

TEST_F (RawModule, FactoryNamesQuorvaneWithItsAddresses)
{
    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);

    EXPECT_STREQ (info.vendor, "Quorvane");
    EXPECT_STREQ (info.url, VARNELLE_MAKER_URL);
    EXPECT_STREQ (info.email, VARNELLE_MAKER_EMAIL);
    // The flags must equal kUnicode exactly, with no other bits set.
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);
}

TEST_F (RawModule, FactoryHoldsProcessorAndControllerClasses)
{
    // Indices 0 and 1 are read below, so the count is asserted first.
    ASSERT_EQ (factory->countClasses(), 2);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // The extended class fields (subcategories, vendor, versions) are only reachable through
    // IPluginFactory2. The successful query adds a reference that is released at the end.
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)),
               Steinberg::kResultOk);

    struct Expected
    {
        const char* category;
        std::uint32_t secondWord;
    };

    // The order is fixed: index 0 is the processor and index 1 the controller. Both ids share
    // their first word and differ only in the second.
    const Expected expected[] = { { kVstAudioEffectClass, 0x9182FAEBu },
                                  { kVstComponentControllerClass, 0x1234ABCDu } };

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (expected[i].category);
        Steinberg::PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), Steinberg::kResultOk);

        EXPECT_STREQ (info.category, expected[i].category);
        EXPECT_STREQ (info.name, "Varnelle");
        EXPECT_EQ (info.cardinality, (Steinberg::int32) Steinberg::PClassInfo::kManyInstances);
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_STREQ (info.subCategories, "Fx|Distortion");
        EXPECT_STREQ (info.vendor, "Quorvane");
        EXPECT_STREQ (info.version, "1.0.0");
        // The SDK version is the one the JUCE wrapper was built with.
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);
        EXPECT_EQ (uidBytes (info.cid), expectedUid (0xABCDEF01u, expected[i].secondWord));
    }

    factory2->release();
}

TEST_F (RawModule, ProcessorClassCreatesAComponent)
{
    // Index 0 is the processor class, as the previous test checks.
    Steinberg::PClassInfo info;
    ASSERT_EQ (factory->getClassInfo (0, &info), Steinberg::kResultOk);

    Steinberg::Vst::IComponent* component = nullptr;
    ASSERT_EQ (factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, reinterpret_cast<void**> (&component)),
               Steinberg::kResultOk);
    ASSERT_NE (component, nullptr);

    // The id returned by the processor must equal the controller class's id from index 1.
    Steinberg::TUID controllerId{};
    EXPECT_EQ (component->getControllerClassId (controllerId), Steinberg::kResultOk);
    EXPECT_EQ (uidBytes (controllerId), expectedUid (0xABCDEF01u, 0x1234ABCDu));
    // This drops the reference that createInstance handed back.
    component->release();
}

// The instance goes through JUCE's hosting wrapper and is never prepared, so these are the answers
// a host gets right after instantiation.
TEST (HostAnswers, InstanceAnswersAsAnAudioEffect)
{
    juce::String error;
    auto plugin = createInstance (bundleUnderTest(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    EXPECT_EQ (plugin->getName(), "Varnelle");
    EXPECT_GT (plugin->getTailLengthSeconds(), 0.0) << "the kernel rings on after the input stops";
    EXPECT_LT (plugin->getTailLengthSeconds(), 0.05);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_EQ (plugin->getBusCount (true), 1);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    // Both buses default to 7.1.4, which matches the 12 channels the scan reports.
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::create7point1point4());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::create7point1point4());
}

} // namespace
