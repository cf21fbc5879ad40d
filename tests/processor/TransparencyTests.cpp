#include "ProcessorTestSupport.h"

#include <numeric>

using testsupport::setLayout;
using testsupport::setParameter;

// What the resampling around the internal rate does to the sound: at Mix 0 the chain must be a
// plain delay over the audible band, and at Mix 100 the distortion's harmonics must not fold
// back into the audible band, on the way up or on the way down.

namespace
{
std::unique_ptr<DrovenaAudioProcessor> preparedProcessor (double rate, float mix, float knob1 = 0.35f, float knob2 = 0.35f)
{
    auto p = std::make_unique<DrovenaAudioProcessor>();
    setLayout (*p, juce::AudioChannelSet::stereo());
    setParameter (*p, Parameters::mix, mix);
    setParameter (*p, Parameters::autoGain, 0.0f);
    setParameter (*p, Parameters::knob1, knob1);
    setParameter (*p, Parameters::knob2, knob2);
    p->prepareToPlay (rate, 512);
    return p;
}

juce::AudioBuffer<float> sine (double frequency, double rate, int numSamples, float amplitude)
{
    juce::AudioBuffer<float> out (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * std::fmod (frequency * i / rate, 1.0));
        out.setSample (0, i, value);
        out.setSample (1, i, value);
    }

    return out;
}

class Transparency : public ::testing::TestWithParam<double>
{
};
}

// Method: white noise in, the output aligned by the measured delay, then the least-squares FIR
// filter of 513 taps around that delay that best maps input to output. Everything linear and
// time-invariant the chain does (delay, pass band, band edge) is in that filter; what it leaves
// is what no linear filter explains: aliasing and imaging of the resamplers, noise, distortion.
// The magnitude response is the fitted filter's.
TEST_P (Transparency, MixZeroIsFlatAndLinearAcrossTheAudibleBand)
{
    const auto rate = GetParam();
    auto p = preparedProcessor (rate, 0.0f);

    constexpr int halfLength = 256;
    constexpr int analysisLength = 65536;
    const auto skip = (int) (0.1 * rate);
    const auto input = testsupport::whiteNoise (2, skip + analysisLength + 4 * halfLength, 5, 0.5f);
    const auto output = testsupport::processInBlocks (*p, input, [] (int)
                                                      { return 512; });

    const auto highest = std::min (20000.0, 0.45 * rate);

    for (int c = 0; c < 2; ++c)
    {
        const auto in = testsupport::channel (input, c), out = testsupport::channel (output, c);

        // Alignment only: the fit absorbs any fraction of a sample and any error within its span.
        const std::vector<float> searchIn (in.begin(), in.begin() + skip + 16384), searchOut (out.begin(), out.begin() + skip + 16384);
        const auto delay = (int) std::lround (testsupport::correlationDelay (searchIn, searchOut, std::min (4096, skip - halfLength), skip));

        const auto fit = testsupport::fitLinearFilter (in, out, delay, halfLength, skip, skip + analysisLength);
        const auto residualDb = testsupport::toDb (fit.residualToOutput);

        double largestDeviation = 0.0, atFrequency = 0.0;

        auto check = [&] (double frequency)
        {
            const auto deviation = std::abs (fit.magnitudeDb (frequency / rate));

            if (deviation > largestDeviation)
                largestDeviation = deviation, atFrequency = frequency;
        };

        for (int i = 0; i <= 400; ++i)
            check (20.0 * std::pow (highest / 20.0, i / 400.0));

        for (int i = 0; i <= 400; ++i)
            check (20.0 + (highest - 20.0) * i / 400.0);

        EXPECT_LE (largestDeviation, 0.1) << rate << " Hz, channel " << c << ", worst at " << atFrequency << " Hz";
        EXPECT_LE (residualDb, -100.0) << rate << " Hz, channel " << c;
        std::cout << "[ measured ] " << rate << " Hz, channel " << c << ": delay " << delay << ", response within +/-"
                  << largestDeviation << " dB up to " << highest << " Hz (worst at " << atFrequency << " Hz), residual "
                  << residualDb << " dB\n";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, Transparency, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0),
                          [] (const auto& testInfo)
                          { return std::to_string ((int) testInfo.param); });

namespace
{
struct AliasCase
{
    double rate;
    float knob1, knob2;
};

void PrintTo (const AliasCase& c, std::ostream* out)
{
    *out << c.rate << " Hz, knobs " << c.knob1 << "/" << c.knob2;
}

class Aliasing : public ::testing::TestWithParam<AliasCase>
{
};

struct OffHarmonicEnergy
{
    double total; // everything off the tone's harmonics
    double chainAdded; // at the lines that folding at the host rate would make
};

/** Energy of a 0 dBFS sine's output that lies off the tone's harmonics, in dB of the output's
        total: a Blackman-Harris (7-term) spectrum of 32768 samples taken past the settling, with
        eight bins either side of every harmonic (and DC) left out.

        The recurrent cell distorts at the internal rate, so harmonics above that rate's Nyquist
        fold inside the model itself, at |k f - n fs| for the internal rate fs (and, through the
        recurrence, at their intermodulation products): that is the model's own sound, the same
        at every host rate. What the resampling would fold lands at |k f - n fh| for the host
        rate fh; chainAdded is the energy at those lines, where they are neither harmonics nor
        the model's own lines.
    */
OffHarmonicEnergy inharmonicEnergyDb (const AliasCase& c, double frequency)
{
    auto p = preparedProcessor (c.rate, 100.0f, c.knob1, c.knob2);

    constexpr int length = 32768;
    constexpr int exclusion = 8;
    const auto skip = (int) (0.2 * c.rate);
    const auto input = sine (frequency, c.rate, skip + length, 1.0f);
    const auto output = testsupport::processInBlocks (*p, input, [] (int)
                                                      { return 512; });

    const auto power = testsupport::powerSpectrum (testsupport::channel (output, 0), skip, length,
                                                   testsupport::blackmanHarris7 (length));
    std::vector<bool> harmonic (power.size(), false), modelFold (power.size(), false), hostFold (power.size(), false);

    auto mark = [&] (std::vector<bool>& bins, double at)
    {
        const auto centre = (int) std::lround (at * length / c.rate);

        for (int k = std::max (0, centre - exclusion); k <= std::min ((int) power.size() - 1, centre + exclusion); ++k)
            bins[(size_t) k] = true;
    };

    for (int h = 0; h * frequency <= c.rate / 2.0; ++h)
        mark (harmonic, h * frequency);

    // The cell clips hard: harmonics fold audibly up to about the 100th of a 1 kHz tone.
    // Up to four times the internal rate covers them.
    const auto internalRate = c.rate > 48000.0 ? 192000.0 : 96000.0;

    auto markFolds = [&] (std::vector<bool>& bins, double foldRate)
    {
        for (int h = 1; h * frequency <= 4.0 * internalRate; ++h)
        {
            for (int n = 1; n * foldRate <= h * frequency + foldRate / 2.0; ++n)
            {
                const auto folded = std::abs (h * frequency - n * foldRate);

                if (folded <= c.rate / 2.0)
                    mark (bins, folded);
            }
        }
    };

    markFolds (modelFold, internalRate);
    markFolds (hostFold, c.rate);

    double total = 0.0, inharmonic = 0.0, added = 0.0;

    for (size_t k = 0; k < power.size(); ++k)
    {
        total += power[k];

        if (! harmonic[k])
            inharmonic += power[k];

        if (hostFold[k] && ! harmonic[k] && ! modelFold[k])
            added += power[k];
    }

    return { testsupport::toDb (inharmonic / total), testsupport::toDb (added / total) };
}
}

TEST_P (Aliasing, DistortionOfAFullScaleSineFoldsNothingBack)
{
    const auto c = GetParam();

    struct Tone
    {
        double frequency;
        double limitDb; // 0: printed only
    };

    for (const auto tone : { Tone{ 1001.0, -90.0 }, Tone{ 5001.0, -60.0 }, Tone{ 8001.0, 0.0 }, Tone{ 12001.0, 0.0 } })
    {
        const auto energy = inharmonicEnergyDb (c, tone.frequency);

        if (tone.limitDb < 0.0)
        {
            EXPECT_LE (energy.chainAdded, tone.limitDb) << tone.frequency << " Hz";
        }

        std::cout << "[ measured ] " << c.rate << " Hz, knobs " << c.knob1 << "/" << c.knob2 << ", " << tone.frequency
                  << " Hz: off-harmonic energy " << energy.total << " dB, folded at the host rate "
                  << energy.chainAdded << " dB\n";
    }
}

// The tone pad's three corners: lower left (0, 0), lower right (1, 0) and the apex (0, 1).
INSTANTIATE_TEST_SUITE_P (CornersAndRates, Aliasing,
                          ::testing::Values (AliasCase{ 44100.0, 0.0f, 0.0f }, AliasCase{ 44100.0, 1.0f, 0.0f },
                                             AliasCase{ 44100.0, 0.0f, 1.0f }, AliasCase{ 48000.0, 0.0f, 0.0f },
                                             AliasCase{ 48000.0, 1.0f, 0.0f }, AliasCase{ 48000.0, 0.0f, 1.0f }),
                          [] (const auto& testInfo)
                          {
                              const auto& c = testInfo.param;
                              return std::to_string ((int) c.rate) + "_Knobs" + std::to_string ((int) c.knob1)
                                  + std::to_string ((int) c.knob2);
                          });

TEST (BandLimiting, ToneAboveTheInternalBandIsRemovedBeforeTheRateIsBroughtDown)
{
    // At 384 kHz a 180 kHz tone lies beyond what the 192 kHz internal rate carries; brought down
    // without band-limiting it would fold to 12 kHz.
    constexpr double rate = 384000.0;
    constexpr int length = 65536;
    const auto skip = (int) (0.1 * rate);
    const auto input = sine (180000.0, rate, skip + length, 1.0f);
    const auto window = testsupport::blackmanHarris7 (length);

    const auto inputPower = testsupport::powerSpectrum (testsupport::channel (input, 0), skip, length, window);
    const auto inputEnergy = std::accumulate (inputPower.begin(), inputPower.end(), 0.0);

    for (auto mix : { 0.0f, 100.0f })
    {
        auto p = preparedProcessor (rate, mix);
        const auto output = testsupport::processInBlocks (*p, input, [] (int)
                                                          { return 512; });
        const auto power = testsupport::powerSpectrum (testsupport::channel (output, 0), skip, length, window);

        // DC is left out: the recurrent cell may hold an offset of its own with no input.
        const auto outputEnergy = std::accumulate (power.begin() + 8, power.end(), 0.0);
        const auto level = testsupport::toDb (outputEnergy / inputEnergy);

        EXPECT_LE (level, -90.0) << "Mix " << mix;
        std::cout << "[ measured ] 180 kHz at 384 kHz, Mix " << mix << ": output " << level << " dB\n";
    }
}
