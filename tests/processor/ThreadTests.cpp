#include "ProcessorTestSupport.h"

#include <filesystem>

using testsupport::setLayout;

// A session holds dozens of instances; each one that starts a thread waking now and then costs
// the host's machine for the whole session, also when nothing plays.

namespace
{
int countThreads()
{
    int count = 0;

    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        ++count;

    return count;
}

struct IdleTimer : juce::Timer
{
    void timerCallback() override {}
};
}

TEST (Threads, TwentyPreparedAndProcessingInstancesStartNoThreads)
{
    // JUCE's shared timer thread belongs to the message machinery: it starts on the first
    // timer anywhere (the parameter state runs one). Start it here, so that only the
    // instances' own threads count.
    IdleTimer timer;
    timer.startTimer (1000);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    const auto before = countThreads();

    std::vector<std::unique_ptr<DrovenaAudioProcessor>> instances;
    const auto input = testsupport::whiteNoise (2, 512 * 8, 6, 0.3f);

    for (int i = 0; i < 20; ++i)
    {
        instances.push_back (std::make_unique<DrovenaAudioProcessor>());
        auto& p = *instances.back();
        setLayout (p, juce::AudioChannelSet::stereo());
        testsupport::setParameter (p, Parameters::knob1, 0.05f * (float) i);
        p.prepareToPlay (i % 2 == 0 ? 48000.0 : 96000.0, 512);
        testsupport::processInBlocks (p, input, [] (int)
                                      { return 512; });
    }

    // The host's message thread keeps running while the session idles.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    const auto after = countThreads();

    EXPECT_EQ (after, before);
    std::cout << "[ measured ] threads before " << before << ", with 20 instances " << after << "\n";
    timer.stopTimer();
}
