#include "ProcessorTestSupport.h"

#include <ostream>

using testsupport::setLayout;
using testsupport::setParameter;

// Switching Bypass or AutoGain while audio plays. Each switch must cross-fade over 10 ms
// between two signals that are each exactly right on their own: the processed output (the
// chain keeps running while bypassed, so it is the same as if it had never been bypassed), the
// input delayed by the reported latency, and the output with or without the automatic gain.
// Across each switch the largest sample-to-sample step may be at most twice the steady one:
// the largest step in the second before the switch and in the second after its fade.

namespace
{
constexpr int blockLength = 512;
constexpr double fadeSeconds = 0.01;
constexpr double toggleSeconds[] = { 1.8, 3.4, 5.0 }; // one second clear either side of each fade
constexpr double lengthSeconds = 6.5;

enum class Switch
{
    bypass,
    autoGain
};

enum class Material
{
    plucks,
    noise
};

struct Case
{
    Switch which;
    double rate;
    Material material;
};

void PrintTo (const Case& c, std::ostream* out)
{
    *out << (c.which == Switch::bypass ? Parameters::bypass : Parameters::autoGain) << ", " << c.rate << " Hz, "
         << (c.material == Material::plucks ? "plucked strings" : "noise");
}

juce::AudioBuffer<float> material (const Case& c)
{
    const auto numSamples = (int) (lengthSeconds * c.rate);

    // Plucks: the toggles fall within the chord, the last pluck and the noise.
    if (c.material == Material::plucks)
        return testsupport::pluckedStringsAndNoise (2, numSamples, c.rate, 11);

    juce::AudioBuffer<float> noise (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto samples = testsupport::bandLimitedNoise (numSamples, 21 + (std::uint32_t) ch, 0.8f);
        noise.copyFrom (ch, 0, samples.data(), numSamples);
    }

    return noise;
}

int toggleSample (double seconds, double rate)
{
    return (int) std::lround (seconds * rate / blockLength) * blockLength;
}

/** Renders with the switch at `initial`, flipped at each toggle when `toggling`. */
juce::AudioBuffer<float> render (const Case& c, const juce::AudioBuffer<float>& input, float initial, bool toggling,
                                 int* latency = nullptr)
{
    const auto* id = c.which == Switch::bypass ? Parameters::bypass : Parameters::autoGain;
    DrovenaAudioProcessor p;
    setLayout (p, juce::AudioChannelSet::stereo());
    setParameter (p, id, initial);
    p.prepareToPlay (c.rate, blockLength);

    if (latency != nullptr)
        *latency = p.getLatencySamples();

    auto value = initial;

    return testsupport::processInBlocks (
        p, input, [] (int)
        { return blockLength; },
        [&] (int, int start)
        {
            for (const auto seconds : toggleSeconds)
            {
                if (toggling && start == toggleSample (seconds, c.rate))
                {
                    value = 1.0f - value;
                    setParameter (p, id, value);
                }
            }
        });
}

float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    float largest = 0.0f;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = std::max (1, from); i < std::min (to, b.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));

    return largest;
}

bool sameSample (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int i)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (a.getSample (ch, i) != b.getSample (ch, i))
            return false;

    return true;
}

class Switching : public ::testing::TestWithParam<Case>
{
};
}

TEST_P (Switching, CrossFadesOverTenMillisecondsBetweenExactSignalsWithoutAStep)
{
    const auto c = GetParam();
    const auto input = material (c);
    const auto numSamples = input.getNumSamples();
    const auto fadeLength = (int) std::lround (fadeSeconds * c.rate);
    const auto second = (int) c.rate;

    // The two states each switch moves between, as exact references. Bypass starts off,
    // AutoGain starts on; each is flipped three times.
    int latency = 0;
    const auto initial = c.which == Switch::bypass ? 0.0f : 1.0f;
    const auto output = render (c, input, initial, true, &latency);
    std::array<juce::AudioBuffer<float>, 2> references;

    if (c.which == Switch::bypass)
    {
        references[0] = render (c, input, 0.0f, false);
        references[1].setSize (2, numSamples);
        references[1].clear();

        for (int ch = 0; ch < 2; ++ch)
            references[1].copyFrom (ch, latency, input, ch, 0, numSamples - latency);
    }
    else
    {
        references[0] = render (c, input, 0.0f, false);
        references[1] = render (c, input, 1.0f, false);
    }

    ASSERT_GT (latency, 0);

    auto state = (size_t) initial;

    for (size_t k = 0; k < std::size (toggleSeconds); ++k)
    {
        const auto toggle = toggleSample (toggleSeconds[k], c.rate);
        const auto next = k + 1 < std::size (toggleSeconds) ? toggleSample (toggleSeconds[k + 1], c.rate) : numSamples;
        const auto& before = references[state];
        const auto& after = references[1 - state];
        state = 1 - state;

        // The transition: from the first sample that leaves the old state to the last one that
        // has not yet reached the new one. From there on the output is the new state, bit for bit.
        auto start = toggle;

        while (start < next && sameSample (output, before, start))
            ++start;

        auto end = next;

        while (end > start && sameSample (output, after, end - 1))
            --end;

        // The automatic gain switches inside the chain: its fade still passes the output
        // resampler, whose filter rings on past the chain's delay by under a millisecond.
        const auto settleLimit = c.which == Switch::bypass ? fadeLength + 1 : fadeLength + latency + (int) (0.001 * c.rate);
        EXPECT_LT (start, next) << "toggle " << k << " changed nothing";
        EXPECT_GE (end - start, fadeLength - 2) << "toggle " << k << ": a fade of " << fadeLength << " samples was expected";
        EXPECT_LE (end - toggle, settleLimit) << "toggle " << k << ": not settled on the new state";

        // Steps: across the fade, against the second before it and the second after it.
        const auto across = largestStep (output, start, end + 1);
        const auto steady = std::max (largestStep (output, start - second, start), largestStep (output, end + 1, end + 1 + second));
        EXPECT_LE (across, 2.0f * steady) << "toggle " << k;

        std::cout << "[ measured ] toggle " << k << " to " << (c.which == Switch::bypass ? "Bypass " : "AutoGain ")
                  << (state == 1 ? "on" : "off") << ": fade " << end - start << " samples, settled " << end - toggle
                  << " samples after the switch, largest step " << across << " against steady " << steady << " (x"
                  << across / steady << ")\n";
    }
}

INSTANTIATE_TEST_SUITE_P (SwitchesRatesAndMaterials, Switching,
                          ::testing::Values (Case{ Switch::bypass, 44100.0, Material::plucks },
                                             Case{ Switch::bypass, 44100.0, Material::noise },
                                             Case{ Switch::bypass, 48000.0, Material::plucks },
                                             Case{ Switch::bypass, 48000.0, Material::noise },
                                             Case{ Switch::autoGain, 44100.0, Material::plucks },
                                             Case{ Switch::autoGain, 44100.0, Material::noise },
                                             Case{ Switch::autoGain, 48000.0, Material::plucks },
                                             Case{ Switch::autoGain, 48000.0, Material::noise }),
                          [] (const auto& testInfo)
                          {
                              const auto& c = testInfo.param;
                              return std::string (c.which == Switch::bypass ? Parameters::bypass : Parameters::autoGain) + std::to_string ((int) c.rate)
                                  + (c.material == Material::plucks ? "Plucks" : "Noise");
                          });

TEST (Switching, BypassIsTheHostsBypass)
{
    DrovenaAudioProcessor p;
    EXPECT_EQ (p.getBypassParameter(), p.valueTreeState.getParameter (Parameters::bypass));
}
