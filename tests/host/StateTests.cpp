// The plug-in state as a host stores it through the VST3 wrapper, and its return into a new
// instance.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

using namespace varnelle::host;

namespace
{

struct Setting
{
    // Position in getParameters(). Every instance's parameters are read by this position.
    int index;
    const char* typed; // what the host sets, in the parameter's units
    const char* shown; // what the host shows afterwards
    double stored; // the value in the saved XML
};

// One entry for each index from 0 to 7. The shown text differs from the typed text for indices 1
// and 2, which display two decimals. Stored values are in plain units, as -7.25 and 42 show.
const Setting settings[] = {
    { 0, "-7.25", "-7.25", -7.25 },
    { 1, "3.5", "3.50", 3.5 },
    { 2, "0.8", "0.80", 0.8 },
    { 3, "0.15", "0.15", 0.15 },
    { 4, "On", "On", 1.0 },
    { 5, "Off", "Off", 0.0 },
    { 6, "On", "On", 1.0 },
    { 7, "42", "42", 42.0 },
};

class HostedState : public ::testing::Test
{
protected:
    // Builds the saved state every test uses: a prepared stereo instance at 48000 Hz, every
    // setting typed in, one silent block, 100 ms of pumped messages, then getStateInformation. A
    // failing ASSERT here skips the test body.
    void SetUp() override
    {
        juce::String error;
        original = createInstance (bundleUnderTest(), 48000.0, 512, error);
        ASSERT_NE (original, nullptr) << error;
        ASSERT_TRUE (prepareInstance (*original, juce::AudioChannelSet::stereo(), 48000.0, 512));

        for (const auto& s : settings)
        {
            auto* p = original->getParameters()[s.index];
            p->setValueNotifyingHost (p->getValueForText (s.typed));
        }

        // One block carries the changes to the processor, as in a playing host.
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        original->processBlock (block, midi);
        pumpMessages (100);

        original->getStateInformation (saved);
        original->releaseResources();
    }

    std::unique_ptr<juce::AudioPluginInstance> original;
    juce::MemoryBlock saved;
};

TEST_F (HostedState, RestoresEveryParameterInANewInstance)
{
    juce::String error;
    // The restored instance runs at 44100 Hz with 256 samples and is never prepared, so the state
    // is restored into it just as created.
    auto restored = createInstance (bundleUnderTest(), 44100.0, 256, error);
    ASSERT_NE (restored, nullptr) << error;

    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    pumpMessages (100);

    for (const auto& s : settings)
    {
        auto* p = restored->getParameters()[s.index];
        // Both the displayed text and the normalised value are checked. The value must match the
        // original instance's within 1e-6.
        EXPECT_EQ (p->getText (p->getValue(), 128), s.shown) << p->getName (128);
        EXPECT_NEAR (p->getValue(), original->getParameters()[s.index]->getValue(), 1.0e-6f) << p->getName (128);
    }
}

TEST_F (HostedState, RestoredStateSoundsLikeTheSettings)
{
    // Bypass is on in the saved settings: turn it off on both sides, then the two instances must
    // render the same audio.
    juce::String error;
    auto restored = createInstance (bundleUnderTest(), 48000.0, 512, error);
    auto configured = createInstance (bundleUnderTest(), 48000.0, 512, error);
    ASSERT_NE (restored, nullptr) << error;
    ASSERT_NE (configured, nullptr) << error;

    // `restored` takes its settings from the saved state, and `configured` from the same texts
    // typed in directly. Any value the state lost or altered makes the two renders differ.
    restored->setStateInformation (saved.getData(), (int) saved.getSize());

    for (const auto& s : settings)
    {
        auto* p = configured->getParameters()[s.index];
        p->setValueNotifyingHost (p->getValueForText (s.typed));
    }

    for (auto* instance : { restored.get(), configured.get() })
        instance->getParameters()[6]->setValueNotifyingHost (0.0f);

    pumpMessages (100);

    const RenderScenario scenario{ "state", 48000.0, 512, juce::AudioChannelSet::stereo(), 20, {}, {} };
    const auto input = makeTestSignal (2, scenario.numBlocks * scenario.blockSize, scenario.sampleRate);
    juce::AudioBuffer<float> outputs[2];
    int n = 0;

    for (auto* instance : { restored.get(), configured.get() })
    {
        ASSERT_TRUE (prepareInstance (*instance, scenario.layout, scenario.sampleRate, scenario.blockSize));
        outputs[n++] = renderHosted (*instance, scenario, input);
        instance->releaseResources();
    }

    float worst = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (outputs[0].getSample (ch, i) - outputs[1].getSample (ch, i)));

    // Exact equality is required, so even a single rounding difference fails.
    EXPECT_EQ (worst, 0.0f);
}

/** The processor's own chunk inside the host's saved state (JUCE hosts keep the component state
    base64-encoded under "IComponent").
*/
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    // Returns an empty block when the host state is not XML or has no IComponent child. The
    // callers' size assertions then fail.
    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

// The chunk is read as four magic bytes, a 4-byte little-endian XML length, the XML text and a
// zero byte. With a length of 300, it needs at least 309 bytes, and byte 308 must be zero.
TEST_F (HostedState, ComponentStateHoldsTheParameterXml)
{
    const auto chunk = componentState (saved);
    // More than 9 bytes ensures the magic, the length field and one further byte exist before the
    // length is used.
    ASSERT_GT (chunk.getSize(), 9u);

    const auto* bytes = static_cast<const char*> (chunk.getData());
    ASSERT_EQ (juce::String (bytes, 4), "VC2!");

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    ASSERT_LE (8 + length + 1, chunk.getSize());
    EXPECT_EQ (bytes[8 + length], 0) << "the XML text ends with a zero byte";

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <APVT>")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "single-line XML";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("APVT"));

    int found = 0;

    // Each PARAM element is matched to a setting by comparing its "id" attribute with the
    // parameter's name. The matches must total 8, one per setting.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        for (const auto& s : settings)
        {
            const auto name = original->getParameters()[s.index]->getName (128);

            if (param->getStringAttribute ("id") == name)
            {
                EXPECT_NEAR (param->getDoubleAttribute ("value"), s.stored, 1.0e-5) << name;
                ++found;
            }
        }
    }

    EXPECT_EQ (found, 8);
}

TEST_F (HostedState, DamagedStateChangesNothing)
{
    juce::String error;
    auto target = createInstance (bundleUnderTest(), 48000.0, 512, error);
    ASSERT_NE (target, nullptr) << error;

    auto chunk = componentState (saved);
    ASSERT_GT (chunk.getSize(), 16u);
    static_cast<char*> (chunk.getData())[0] = 'X'; // wrong magic

    // The chunk is wrapped back into the XML shape that componentState unpacks, so only the first
    // magic byte differs from the saved state.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (hostState, damaged);

    target->setStateInformation (damaged.getData(), (int) damaged.getSize());
    pumpMessages (100);

    // The target is a fresh instance, so the damaged state must leave all eight parameters at the
    // defaults they had on creation.
    for (int i = 0; i < 8; ++i)
    {
        auto* p = target->getParameters()[i];
        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-6f) << p->getName (128);
    }
}

} // namespace
