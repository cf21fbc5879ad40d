/*
 * Tests how DrovenaAudioProcessor saves and restores its state: the saved chunk's byte layout,
 * round trips, which root tags and malformed chunks are refused, where out-of-range or odd values
 * end, and that a restore moves audio the way automation does. Helpers read and set the eight
 * parameters by ID through valueTreeState; chunk and replaced build chunks from edited XML text.
 * Two value sets differ from a fresh instance and from each other, so any parameter that fails to
 * load shows up. The audio tests prepare stereo instances at 48 kHz and feed them a constant
 * input.
 */
#include "processor/DrovenaAudioProcessor.h"

#include "SavedChunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using testsupport::chunk;
using testsupport::replaced;
using ParameterValues = std::map<std::string, float>;

// The order does not matter to the map; the count is checked against the number of PARAM children
// in a saved chunk.
const std::vector<std::string> parameterIds{
    "Input Gain", "Output Gain", "Knob1", "Knob2", "Link", "AutoGain", "Bypass", "Mix"
};

// Reads the atomic raw values, which are in each parameter's own units rather than 0 to 1.
ParameterValues valuesOf (DrovenaAudioProcessor& processor)
{
    ParameterValues values;

    for (const auto& id : parameterIds)
        values[id] = processor.valueTreeState.getRawParameterValue (id)->load();

    return values;
}

// Converts each plain value to 0 to 1 and notifies the host, as automation would. A failed ASSERT
// returns only from this helper, and the calling test continues.
void setValues (DrovenaAudioProcessor& processor, const ParameterValues& values)
{
    for (const auto& [id, value] : values)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

juce::MemoryBlock savedState (DrovenaAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void load (DrovenaAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Skips the 8-byte header (4 magic bytes and 4 length bytes) and the trailing zero: a 100-byte
// chunk gives 91 characters starting at offset 8. Callers need a chunk longer than 9 bytes.
std::string xmlTextOf (const juce::MemoryBlock& savedChunk)
{
    return std::string (static_cast<const char*> (savedChunk.getData()) + 8, savedChunk.getSize() - 9);
}

// Little-endian: bytes[4] is the lowest byte, so 05 01 00 00 reads as 0x105, which is 261.
std::uint32_t lengthFieldOf (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    return std::uint32_t (bytes[4]) | (std::uint32_t (bytes[5]) << 8) | (std::uint32_t (bytes[6]) << 16)
        | (std::uint32_t (bytes[7]) << 24);
}

// Values that differ from a fresh instance in every parameter, each on its parameter's grid.
const ParameterValues storedValues{
    { Parameters::inputGain, -7.5f }, { Parameters::outputGain, 3.25f }, { Parameters::knob1, 0.8f }, { Parameters::knob2, 0.15f }, { Parameters::link, 1.0f }, { Parameters::autoGain, 0.0f }, { Parameters::bypass, 1.0f }, { Parameters::mix, 37.0f }
};

// What the instance under test holds before each load: different again from both of the above.
const ParameterValues currentValues{
    { Parameters::inputGain, 2.0f }, { Parameters::outputGain, -4.0f }, { Parameters::knob1, 0.6f }, { Parameters::knob2, 0.9f }, { Parameters::link, 0.0f }, { Parameters::autoGain, 1.0f }, { Parameters::bypass, 0.0f }, { Parameters::mix, 80.0f }
};

// Only IDs present in expected are checked, to within 1e-4; at() always finds them because
// valuesOf fills every ID.
void expectValues (DrovenaAudioProcessor& processor, const ParameterValues& expected)
{
    const auto actual = valuesOf (processor);

    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-4f) << id;
}

// The saved text of a donor holding storedValues, header stripped; the refusal cases edit copies
// of it.
std::string storedXmlText()
{
    DrovenaAudioProcessor donor;
    setValues (donor, storedValues);
    return xmlTextOf (savedState (donor));
}

TEST (PluginState, SavedChunkLayout)
{
    DrovenaAudioProcessor processor;
    setValues (processor, storedValues);
    const auto block = savedState (processor);

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    // The length field counts only the XML bytes, so the whole chunk is that length plus the
    // 8-byte header and 1 trailing zero.
    EXPECT_EQ (lengthFieldOf (block), block.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos) << "the XML is written on one line";
    // rfind at position 0 returning 0 means the text starts with the declaration, one space, then
    // the APVT root.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <APVT", 0), 0u) << text;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), static_cast<int> (parameterIds.size()));

    for (const auto& id : parameterIds)
    {
        const auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_NEAR (static_cast<float> (child->getDoubleAttribute ("value")), storedValues.at (id), 1.0e-4f) << id;
    }
}

// A fresh instance and one already holding other values must both end at storedValues, and saving
// again must give the identical bytes.
TEST (PluginState, RoundTripRestoresAllEightValues)
{
    DrovenaAudioProcessor source;
    setValues (source, storedValues);
    const auto block = savedState (source);

    DrovenaAudioProcessor fresh;
    load (fresh, block);
    expectValues (fresh, storedValues);

    DrovenaAudioProcessor used;
    setValues (used, currentValues);
    load (used, block);
    expectValues (used, storedValues);

    EXPECT_EQ (savedState (used), block) << "saving again gives the same chunk";
}

// Children are copied in reverse order, so values must be matched by their id attribute and not by
// position.
TEST (PluginState, ChildOrderDoesNotMatter)
{
    const auto text = storedXmlText();
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);

    juce::XmlElement reversed (xml->getTagName());
    for (int i = xml->getNumChildElements(); --i >= 0;)
        reversed.addChildElement (new juce::XmlElement (*xml->getChildElement (i)));

    DrovenaAudioProcessor processor;
    setValues (processor, currentValues);
    load (processor, chunk (reversed.toString (juce::XmlElement::TextFormat().singleLine()).toStdString()));
    expectValues (processor, storedValues);
}

// Which chunks are safe to read is StateChunk's (StateChunkTests); here, what the processor does
// with what it reads: its own root tag in any case, nothing else, and a refused chunk changes nothing.
TEST (PluginState, LoadsOnlyItsOwnRootTagAndIgnoresRefusedChunks)
{
    const auto text = storedXmlText();

    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
    };

    // Root tags match APVT in any letter case but must be exactly that word; a duplicate
    // attribute, a processing instruction in the root, or text that is not XML is refused.
    const std::vector<Case> cases{
        { "chunk as saved", text, true },
        { "root tag in lower case", replaced (text, "APVT", "apvt"), true },
        { "root tag in mixed case", replaced (text, "APVT", "Apvt"), true },
        { "other root tag", replaced (text, "APVT", "PRESET"), false },
        { "root tag with a prefix of APVT", replaced (text, "APVT", "APVTX"), false },
        { "an attribute given twice", replaced (text, "id=\"Mix\"", "id=\"Mix\" value=\"5\""), false },
        { "processing instruction inside the root", replaced (text, "</APVT>", "<?app x?>text</APVT>"), false },
        { "not XML", "VC2! is not a document", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DrovenaAudioProcessor processor;
        setValues (processor, currentValues);
        // Captured before the load, so a refused chunk must leave the next save byte-identical as
        // well as the values unchanged.
        const auto before = savedState (processor);

        load (processor, chunk (c.text));

        if (c.accepted)
        {
            expectValues (processor, storedValues);
        }
        else
        {
            expectValues (processor, currentValues);
            EXPECT_EQ (savedState (processor), before);
        }
    }
}

TEST (PluginState, SavesTheApvtTagWhateverCaseWasLoaded)
{
    DrovenaAudioProcessor processor;
    load (processor, chunk (replaced (storedXmlText(), "APVT", "apvt")));
    expectValues (processor, storedValues);

    const auto text = xmlTextOf (savedState (processor));
    // Even after loading "apvt", the root is written back as APVT.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <APVT>", 0), 0u) << text;
    EXPECT_EQ (text.find ("apvt"), std::string::npos) << text;
}

TEST (PluginState, EmptyOrNegativeSizesAreIgnored)
{
    DrovenaAudioProcessor processor;
    setValues (processor, currentValues);
    const auto block = chunk (storedXmlText());

    // Zero, negative and INT_MIN sizes, with or without a data pointer, must all leave the values
    // untouched.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (block.getData(), 0);
    processor.setStateInformation (block.getData(), -1);
    processor.setStateInformation (block.getData(), std::numeric_limits<int>::min());

    expectValues (processor, currentValues);
}

// Each case loads a chunk naming one parameter with an odd value and expects that parameter at the
// table's value rather than at currentValues. For example, Input Gain "-300" ends at -20, Mix
// "50.4" at 50 and Knob1 "0.33" at 0.35.
TEST (PluginState, OddValuesEndInsideTheirRanges)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };

    const std::vector<Case> cases{
        { "Input Gain", "-300", -20.0f },
        { "Output Gain", "1e30", 20.0f },
        { "Knob1", "0.33", 0.35f },
        { "Knob2", "-1", 0.0f },
        { "Mix", "50.4", 50.0f },
        { "Mix", "1e9", 100.0f },
        { "Mix", "inf", 100.0f },
        { "Input Gain", "-inf", -20.0f },
        { "Input Gain", "nan", 0.0f },
        { "Knob1", "nan", 0.35f },
        { "Knob2", "-nan", 0.35f },
        { "Bypass", "nan", 0.0f },
        { "Mix", "NaN", 100.0f },
        { "Output Gain", "not a number", 0.0f },
        { "AutoGain", "0.2", 0.0f },
        { "Bypass", "7", 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " = " + c.text);
        DrovenaAudioProcessor processor;
        setValues (processor, currentValues);

        // A minimal chunk: the declaration, then an APVT root holding one PARAM.
        const auto text = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <APVT><PARAM id=\"") + c.id
            + "\" value=\"" + c.text + "\"/></APVT>";
        load (processor, chunk (text));

        EXPECT_NEAR (valuesOf (processor).at (c.id), c.expected, 1.0e-4f);
    }
}

// A chunk that names only some parameters leaves the others where they are; saving afterwards must
// still keep every value the instance holds.
TEST (PluginState, PartialChunkThenSaveKeepsEveryValue)
{
    DrovenaAudioProcessor processor;
    setValues (processor, currentValues);
    const auto untouched = valuesOf (processor);

    load (processor, chunk ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <APVT><PARAM id=\"Knob1\" value=\"0.1\"/></APVT>"));

    auto expected = untouched;
    expected[Parameters::knob1] = 0.1f;
    expectValues (processor, expected);

    // A fresh instance loads the re-saved chunk, so parameters missing from the partial chunk must
    // have been written into that save, not taken from defaults.
    DrovenaAudioProcessor restored;
    load (restored, savedState (processor));
    expectValues (restored, expected);
}

constexpr double hostRate = 48000.0;
constexpr int blockLength = 256;

// Refills every channel with 0.25 before each call, overwriting the previous block's output.
void processConstant (DrovenaAudioProcessor& processor, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;

    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, block.getNumSamples());

    processor.processBlock (block, midi);
}

// A stereo instance prepared at 48 kHz that has processed a few blocks of a constant input.
void prepareAndRun (DrovenaAudioProcessor& processor, juce::AudioBuffer<float>& block, int blocks)
{
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    // A failed layout change returns from this helper only; the caller keeps going.
    ASSERT_TRUE (processor.setBusesLayout (stereo));
    processor.setRateAndBufferSizeDetails (hostRate, blockLength);
    processor.prepareToPlay (hostRate, blockLength);

    for (int i = 0; i < blocks; ++i)
        processConstant (processor, block);
}

// Parameters absent from values stay at the donor's fresh defaults in the returned chunk.
juce::MemoryBlock stateOf (const ParameterValues& values)
{
    DrovenaAudioProcessor donor;
    setValues (donor, values);
    return savedState (donor);
}

TEST (PluginState, RestoredOutputGainMovesAsAnAutomatedOneDoes)
{
    // Dry signal only, so that the output follows the output gain alone. The restored gain
    // moves as any output gain move does: held back by the latency, then a ramp of fixed time.
    const ParameterValues dryOnly{ { Parameters::autoGain, 0.0f }, { Parameters::mix, 0.0f } };
    auto louder = dryOnly;
    louder[Parameters::outputGain] = 6.0f;
    // +6 dB is a gain of about 1.995; half way in decibels, +3 dB, is its square root, about
    // 1.413.
    const auto gain = juce::Decibels::decibelsToGain (6.0f);

    DrovenaAudioProcessor processor;
    setValues (processor, dryOnly);
    juce::AudioBuffer<float> block (2, blockLength);
    // 40 blocks of 256 samples, 10240 in all, let the output settle before the load.
    prepareAndRun (processor, block, 40);

    const auto settled = block.getSample (0, blockLength - 1);
    ASSERT_GT (std::abs (settled), 0.05f) << "the constant input should reach the output";
    // The first and last samples of the last block must agree, showing the output is flat before
    // the change.
    ASSERT_NEAR (block.getSample (0, 0), settled, std::abs (settled) * 1.0e-3f) << "output not settled";

    load (processor, stateOf (louder));

    const auto latency = processor.getLatencySamples();
    const auto rampLength = (int) std::lround (DrovenaAudioProcessor::moveSeconds * hostRate);
    // Covers the latency plus the ramp with two spare blocks; a latency of 100 and a ramp of 4800
    // give 4900 / 256 = 19, plus 2, so 21 blocks.
    const auto numBlocks = (latency + rampLength) / blockLength + 2;
    std::vector<float> out;

    for (int b = 0; b < numBlocks; ++b)
    {
        processConstant (processor, block);
        // Only channel 1 is collected; both channels get the same constant input.
        out.insert (out.end(), block.getReadPointer (1), block.getReadPointer (1) + blockLength);
    }

    for (int i = 0; i < latency; ++i)
        ASSERT_NEAR (out[(size_t) i] / settled, 1.0f, 1.0e-3f) << "still the old gain at " << i;

    // Half way in decibels.
    EXPECT_NEAR (out[(size_t) (latency + rampLength / 2)] / settled, std::sqrt (gain), 0.01f) << "half way";

    // Every sample after the held-back stretch, up to the end of the ramp, must be strictly larger
    // than the one before.
    for (int i = latency + 1; i < latency + rampLength; ++i)
        ASSERT_GT (out[(size_t) i] / settled, out[(size_t) i - 1] / settled) << "not a ramp at sample " << i;

    for (auto i = (size_t) (latency + rampLength); i < out.size(); ++i)
        ASSERT_NEAR (out[i] / settled, gain, 1.0e-3f) << "not at the new gain at " << i;
}

// A restored tone takes the same path as a knob move: the new weights and kernel, reached by
// the same ramp from the old ones, so the two outputs agree to the bit.
TEST (PluginState, RestoredKnobsMoveTheToneAsTheKnobsThemselvesDo)
{
    const ParameterValues newTone{ { Parameters::knob1, 0.8f }, { Parameters::knob2, 0.15f } };

    // Three instances run the same input; unchanged is the baseline showing the new tone really
    // differs.
    DrovenaAudioProcessor restored, moved, unchanged;
    juce::AudioBuffer<float> restoredBlock (2, blockLength), movedBlock (2, blockLength), unchangedBlock (2, blockLength);
    prepareAndRun (restored, restoredBlock, 2);
    prepareAndRun (moved, movedBlock, 2);
    prepareAndRun (unchanged, unchangedBlock, 2);

    // All three instances were fresh, so the donor's default values for the other parameters match
    // theirs, and only the two knobs change.
    load (restored, stateOf (newTone));
    setValues (moved, newTone);

    float largestChange = 0.0f;

    for (int i = 0; i < 20; ++i)
    {
        processConstant (restored, restoredBlock);
        processConstant (moved, movedBlock);
        processConstant (unchanged, unchangedBlock);

        for (int c = 0; c < 2; ++c)
        {
            for (int n = 0; n < blockLength; ++n)
            {
                // Exact float equality: the restored and moved paths must produce the same bits,
                // not just close values.
                ASSERT_EQ (restoredBlock.getSample (c, n), movedBlock.getSample (c, n)) << "block " << i << ", sample " << n;
                largestChange = std::max (largestChange, std::abs (restoredBlock.getSample (c, n) - unchangedBlock.getSample (c, n)));
            }
        }
    }

    // Without this check, equal outputs could come from a tone that never changed at all.
    EXPECT_GT (largestChange, 1.0e-3f) << "the restored tone should differ from the old one";
}

} // namespace
