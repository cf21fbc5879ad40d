// Renders every equivalence scenario through DrovenaAudioProcessor itself, linked from the plug-in's
// static library, and writes input and output to <directory>/<scenario>.f32. The VST3 host program
// then plays the same input through the built bundle and compares.

#include "RenderScenario.h"

#include "processor/DrovenaAudioProcessor.h"

#include <iostream>

namespace
{
using namespace varnelle::host;

// Renders one scenario through a processor object in this process. The order is: bus layout, test
// signal, initial settings, rate and block size, preparation, a settle pause, then the blocks. An
// unknown parameter name throws from applyInitialSettings or renderPrepared instead of returning
// false.
bool renderScenario (const RenderScenario& scenario, const juce::File& directory)
{
    DrovenaAudioProcessor processor;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (scenario.layout);
    layout.outputBuses.add (scenario.layout);

    // The same channel set is requested on the input and the output bus. A refused layout skips
    // this scenario.
    if (! processor.setBusesLayout (layout))
    {
        std::cerr << scenario.name << ": layout refused\n";
        return false;
    }

    ScenarioRecording recording;
    recording.input = makeTestSignal (scenario.layout.size(), scenario.numBlocks * scenario.blockSize,
                                      scenario.sampleRate);

    applyInitialSettings (processor, scenario);
    processor.setRateAndBufferSizeDetails (scenario.sampleRate, scenario.blockSize);
    processor.prepareToPlay (scenario.sampleRate, scenario.blockSize);
    juce::Thread::sleep (settleMilliseconds);

    // Here the wait after a block with events only sleeps the thread for the given milliseconds.
    recording.output = renderPrepared (processor, scenario, recording.input,
                                       [] (int ms)
                                       { juce::Thread::sleep (ms); });
    processor.releaseResources();

    if (! writeRecording (recordingFile (directory, scenario), recording))
    {
        std::cerr << scenario.name << ": cannot write " << recordingFile (directory, scenario).getFullPathName() << "\n";
        return false;
    }

    std::cout << "rendered " << scenario.name << "\n";
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: varnelle_reference_render <output directory>\n";
        return 2;
    }

    // Keeps JUCE's message manager alive for the whole run.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File directory (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! directory.createDirectory())
    {
        std::cerr << "cannot create " << directory.getFullPathName() << "\n";
        return 1;
    }

    bool ok = true;

    for (const auto& scenario : equivalenceScenarios())
        ok = renderScenario (scenario, directory) && ok;

    return ok ? 0 : 1;
}
