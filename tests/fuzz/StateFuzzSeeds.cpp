// Writes the fuzzer's seed chunks: states saved by the current processor, and the variants of them
// that loading must also handle.
#include "processor/DrovenaAudioProcessor.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
using ParameterValues = std::map<juce::String, float>;

// Builds a new processor and sets each listed parameter from its plain value, converted to 0..1.
// IDs the processor does not have are skipped. It then saves the state, so an empty map gives the
// default state.
juce::MemoryBlock stateWith (const ParameterValues& values)
{
    DrovenaAudioProcessor processor;

    for (const auto& [id, value] : values)
        if (auto* parameter = processor.valueTreeState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock chunkAround (const juce::String& text)
{
    juce::MemoryBlock block;
    // parseXML's result is dereferenced unchecked, so the text passed in must be well-formed XML.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
    return block;
}

juce::String textOf (const juce::MemoryBlock& chunk)
{
    // Skips the 8-byte header and drops the last byte, the terminating zero, so that the result
    // can be edited and wrapped again by chunkAround.
    return juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, static_cast<int> (chunk.getSize() - 9));
}

void setLengthField (juce::MemoryBlock& chunk, juce::uint32 length)
{
    // Writes the length little-endian into bytes 4 to 7. For example, 0x7fffffff gives ff ff ff
    // 7f.
    for (size_t i = 0; i < 4; ++i)
        chunk[4 + i] = static_cast<char> ((length >> (8 * i)) & 0xff);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <seed directory>\n", argv[0]);
        return 2;
    }

    // JUCE must be set up before stateWith builds any processor.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File directory (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! directory.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    std::vector<std::pair<std::string, juce::MemoryBlock>> seeds;

    const auto fresh = stateWith ({});
    seeds.emplace_back ("fresh", fresh);
    seeds.emplace_back ("all-changed", stateWith ({ { "Input Gain", -7.5f }, { "Output Gain", 3.25f }, { "Knob1", 0.8f }, { "Knob2", 0.15f }, { "Link", 1.0f }, { "AutoGain", 0.0f }, { "Bypass", 1.0f }, { "Mix", 37.0f } }));
    seeds.emplace_back ("lowest", stateWith ({ { "Input Gain", -20.0f }, { "Output Gain", -20.0f }, { "Knob1", 0.0f }, { "Knob2", 0.0f }, { "AutoGain", 0.0f }, { "Mix", 0.0f } }));
    seeds.emplace_back ("highest", stateWith ({ { "Input Gain", 20.0f }, { "Output Gain", 20.0f }, { "Knob1", 1.0f }, { "Knob2", 1.0f }, { "Link", 1.0f }, { "Bypass", 1.0f } }));

    const auto freshText = textOf (fresh);
    // The same state with its root tag in lower case.
    seeds.emplace_back ("lower-case-root", chunkAround (freshText.replace ("APVT", "apvt")));
    // A minimal state that sets only one parameter.
    seeds.emplace_back ("one-parameter", chunkAround ("<APVT><PARAM id=\"Knob1\" value=\"0.6\"/></APVT>"));

    auto oversize = fresh;
    // The header now claims far more text than the chunk holds.
    setLengthField (oversize, 0x7fffffff);
    seeds.emplace_back ("oversize-length", oversize);

    for (const auto& [name, chunk] : seeds)
    {
        // Each seed goes to a file named after it, replacing any earlier file with that name.
        if (! directory.getChildFile (name).replaceWithData (chunk.getData(), chunk.getSize()))
        {
            std::fprintf (stderr, "cannot write seed %s\n", name.c_str());
            return 1;
        }
    }

    std::printf ("%zu seeds in %s\n", seeds.size(), directory.getFullPathName().toRawUTF8());
    return 0;
}
