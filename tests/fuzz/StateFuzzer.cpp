/*
 * A libFuzzer harness that treats each input as a saved state chunk for the processor.
 * LLVMFuzzerInitialize must run first: it builds the single FuzzHost, which records the default
 * state. Each input then goes through the same steps: restore that default state, load the input,
 * check every parameter is in range, save, restore the default again, load the save and compare
 * the raw parameter values. Any failure prints what went wrong and aborts.
 */
#include "ParameterChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
struct FuzzHost
{
    // The juce member is declared before processor, so JUCE is set up before the processor is
    // built. freshState is captured here, before any input has been loaded, so it holds the
    // default state.
    FuzzHost() { processor.getStateInformation (freshState); }

    juce::ScopedJuceInitialiser_GUI juce;
    DrovenaAudioProcessor processor;
    juce::MemoryBlock freshState;
};

FuzzHost* host = nullptr;

[[noreturn]] void fail (const char* what, const std::string& detail)
{
    std::fprintf (stderr, "state fuzzer: %s: %s\n", what, detail.c_str());
    std::abort();
}

std::string textOf (const juce::MemoryBlock& chunk)
{
    // A chunk of 8 bytes or fewer has nothing after the header, so there is no text to show.
    if (chunk.getSize() <= 8)
        return "<no text>";

    return juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8,
                                   static_cast<int> (chunk.getSize() - 8))
        .toStdString();
}

void load (const void* data, std::size_t size)
{
    host->processor.setStateInformation (data, static_cast<int> (size));
}

} // namespace

// The two entry points libFuzzer calls.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // One processor for the whole run: building one parses both weight documents.
    host = new FuzzHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // setStateInformation takes an int size, so larger inputs cannot be passed. Returning -1 tells
    // libFuzzer to keep this input out of its corpus.
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return -1;

    // Every input starts from the same instance state, so that a finding replays on its own.
    load (host->freshState.getData(), host->freshState.getSize());
    load (data, size);

    if (const auto problem = findParameterOutOfRange (host->processor); ! problem.empty())
        fail ("parameter out of range after loading", problem);

    // Whatever was loaded, saving must keep what the instance now holds.
    const auto loaded = rawParameterValues (host->processor);
    juce::MemoryBlock saved;
    host->processor.getStateInformation (saved);

    load (host->freshState.getData(), host->freshState.getSize());
    load (saved.getData(), saved.getSize());

    // The values are compared exactly, so even a one-ulp drift through the text form fails.
    if (const auto reloaded = rawParameterValues (host->processor); reloaded != loaded)
    {
        std::string detail;

        for (size_t i = 0; i < loaded.size(); ++i)
            if (reloaded[i] != loaded[i])
                detail += host->processor.getParameters()[static_cast<int> (i)]->getName (64).toStdString() + " "
                    + std::to_string (loaded[i]) + " became " + std::to_string (reloaded[i]) + "; ";

        fail ("saving and loading again changed a value", detail + "saved: " + textOf (saved));
    }

    return 0;
}
