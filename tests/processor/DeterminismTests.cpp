#include "ProcessorTestSupport.h"

#include <cstring>

using testsupport::setLayout;
using testsupport::setParameter;

// An offline bounce must come out the same every time: a tone move builds its new kernel on the
// audio thread at a point fixed by the audio, not whenever a background thread gets to it.

namespace
{
struct KnobMove
{
    int sample;
    float knob1, knob2;
};

/** Knob moves about every 50 ms, each on a 512-sample block boundary, over the first
        `seconds`, walking around the tone pad.
    */
std::vector<KnobMove> automation (double rate, double seconds)
{
    const std::pair<float, float> positions[] = { { 0.8f, 0.1f }, { 0.1f, 0.7f }, { 0.5f, 0.25f }, { 0.0f, 0.0f }, { 0.95f, 0.05f }, { 0.3f, 0.3f }, { 0.0f, 1.0f } };
    std::vector<KnobMove> moves;

    for (int k = 1; k * 0.05 < seconds; ++k)
    {
        const auto block = (int) std::lround (k * 0.05 * rate / 512.0);
        const auto& position = positions[(size_t) (k - 1) % std::size (positions)];
        moves.push_back ({ block * 512, position.first, position.second });
    }

    return moves;
}

/** Renders the material with the moves applied before the block that starts at their sample;
        the blocks follow `lengths`, cut short where a move falls inside one.
    */
juce::AudioBuffer<float> renderAutomated (double rate, bool autoGain, const juce::AudioBuffer<float>& input,
                                          const std::vector<KnobMove>& moves, const std::function<int (int)>& lengths)
{
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, Parameters::autoGain, autoGain ? 1.0f : 0.0f);
    p.prepareToPlay (rate, 512);

    std::vector<int> cut;

    for (int block = 0, start = 0; start < input.getNumSamples(); ++block)
    {
        auto length = lengths (block);

        for (const auto& move : moves)
            if (move.sample > start && move.sample < start + length)
                length = move.sample - start;

        cut.push_back (length);
        start += length;
    }

    return testsupport::processInBlocks (
        p, input, [&cut] (int block)
        { return cut[(size_t) block]; },
        [&] (int, int start)
        {
            for (const auto& move : moves)
            {
                if (move.sample == start)
                {
                    setParameter (p, Parameters::knob1, move.knob1);
                    setParameter (p, Parameters::knob2, move.knob2);
                }
            }
        });
}

}

TEST (Determinism, TwoOfflineRendersOfTheSameKnobAutomationAreBitIdentical)
{
    for (auto rate : { 48000.0, 96000.0 })
    {
        const auto input = testsupport::pluckedStringsAndNoise (2, (int) (0.8 * rate), rate, 31);
        const auto moves = automation (rate, 0.8);
        const auto equalBlocks = [] (int)
        { return 512; };

        const auto first = renderAutomated (rate, true, input, moves, equalBlocks);
        const auto second = renderAutomated (rate, true, input, moves, equalBlocks);

        EXPECT_TRUE (testsupport::bitIdentical (first, second)) << rate << " Hz: largest difference "
                                                                << testsupport::maxDifference (first, second);
    }
}

TEST (Determinism, AnotherBlockPatternGivesTheSameOutputOnceTheKnobsRest)
{
    // The moves land on the same samples in both renders (the random blocks are cut there); near
    // a move the new kernel may take over at a point of the engine's own, so that stretch is
    // only printed.
    constexpr double rate = 48000.0;
    const auto input = testsupport::pluckedStringsAndNoise (2, (int) (0.8 * rate), rate, 37);
    const auto moves = automation (rate, 0.35);

    testsupport::Noise noise (77);
    std::vector<int> random (2048);
    for (auto& length : random)
        length = 1 + std::min (511, (int) ((0.5f * noise.next() + 0.5f) * 512.0f));

    const auto equal = renderAutomated (rate, false, input, moves, [] (int)
                                        { return 512; });
    const auto cut = renderAutomated (rate, false, input, moves, [&random] (int block)
                                      { return random[(size_t) block % random.size()]; });

    const auto restStart = moves.back().sample + (int) (0.1 * rate);
    float nearMoves = 0.0f;
    int lastDifferent = -1; // the last sample before the rest that differs by more than 1e-4

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < restStart; ++i)
        {
            const auto difference = std::abs (equal.getSample (c, i) - cut.getSample (c, i));
            nearMoves = std::max (nearMoves, difference);

            if (difference > 1.0e-4f)
                lastDifferent = std::max (lastDifferent, i);
        }
    }

    const auto atRest = testsupport::maxDifference (equal, cut, restStart);
    EXPECT_LE (atRest, 1.0e-4f);
    std::cout << "[ measured ] largest difference while the knobs move " << nearMoves << ", at rest " << atRest
              << "; differences above 1e-4 end " << (lastDifferent - moves.back().sample) / rate * 1000.0
              << " ms after the last move\n";
}

// A host that bounces one project twice prepares the same instance before each bounce: the
// second must come out as the first, so nothing the first taught (the automatic gain, a ramp,
// the tone) may carry over.
TEST (Determinism, TwoBouncesFromOneInstanceWithAPreparationBetweenAreBitIdentical)
{
    constexpr double rate = 48000.0;
    const auto input = testsupport::pluckedStringsAndNoise (2, (int) (0.8 * rate), rate, 43);
    const auto moves = automation (rate, 0.8);

    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, Parameters::knob1, moves.back().knob1);
    setParameter (p, Parameters::knob2, moves.back().knob2);

    auto bounce = [&]
    {
        // The project's automation starts from its first point, as a host sets it before playing.
        setParameter (p, Parameters::knob1, 0.35f);
        setParameter (p, Parameters::knob2, 0.35f);
        setParameter (p, Parameters::inputGain, 0.0f);
        p.prepareToPlay (rate, 512);

        return testsupport::processInBlocks (
            p, input, [] (int)
            { return 512; },
            [&] (int, int start)
            {
                for (const auto& move : moves)
                {
                    if (move.sample == start)
                    {
                        setParameter (p, Parameters::knob1, move.knob1);
                        setParameter (p, Parameters::knob2, move.knob2);
                        setParameter (p, Parameters::inputGain, move.knob1 * 6.0f);
                    }
                }
            });
    };

    const auto first = bounce();
    const auto second = bounce();

    EXPECT_TRUE (testsupport::bitIdentical (first, second)) << "largest difference " << testsupport::maxDifference (first, second);
}
