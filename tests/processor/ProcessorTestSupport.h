#pragma once

#include "processor/DrovenaAudioProcessor.h"
#include "tests/support/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport
{
/** The same length and the same bits in every sample of one channel of each. */
inline bool bitIdentical (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
{
    return a.getNumSamples() == b.getNumSamples()
        && std::memcmp (a.getReadPointer (channelA), b.getReadPointer (channelB), sizeof (float) * (size_t) a.getNumSamples()) == 0;
}

/** Same shape and the same bits in every sample. */
inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (! bitIdentical (a, c, b, c))
            return false;

    return true;
}

/** Sets a parameter through the host-facing interface, in its own units. */
inline void setParameter (DrovenaAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float rawValue (DrovenaAudioProcessor& p, const juce::String& id)
{
    return p.valueTreeState.getRawParameterValue (id)->load();
}

inline void setLayout (DrovenaAudioProcessor& p, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (p.setBusesLayout (layout));
}

/** A parameter's value in its own units. */
struct Setting
{
    const char* id;
    float value;
};

/** Sets up instances alike, for comparing them: the layout, then the settings, then, given a
    rate, the preparation.
*/
inline void setUp (std::initializer_list<DrovenaAudioProcessor*> instances, const juce::AudioChannelSet& layout,
                   std::initializer_list<Setting> settings, double rate = 0.0, int maxBlockLength = 0)
{
    for (auto* p : instances)
    {
        setLayout (*p, layout);

        for (const auto& setting : settings)
            setParameter (*p, setting.id, setting.value);

        if (rate > 0.0)
            p->prepareToPlay (rate, maxBlockLength);
    }
}

/** At 192 kHz the chain runs at the host's rate; all dry and with the automatic gain off, it is
    then a pure delay by its latency, and a stream of ones comes out as the gains it applies.
*/
constexpr double dryDelayOnlyRate = 192000.0;

inline void makeDryDelayOnly (DrovenaAudioProcessor& p)
{
    setParameter (p, Parameters::mix, 0.0f);
    setParameter (p, Parameters::autoGain, 0.0f);
}

/** Noise low-passed by a few one-pole stages: broadband but well below the host's Nyquist. */
inline std::vector<float> bandLimitedNoise (int numSamples, std::uint32_t seed, float pole = 0.6f)
{
    Noise noise (seed);
    std::vector<float> out ((size_t) numSamples);
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;

    for (auto& x : out)
    {
        s1 = pole * s1 + (1.0f - pole) * noise.next();
        s2 = pole * s2 + (1.0f - pole) * s1;
        s3 = pole * s3 + (1.0f - pole) * s2;
        x = 2.0f * s3;
    }

    return out;
}

/** Runs whole blocks of a mono signal copied to every channel; returns channel 0's output. */
inline std::vector<float> processSignal (DrovenaAudioProcessor& p, const std::vector<float>& input,
                                         int numChannels, int blockSize)
{
    std::vector<float> output;
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize)
    {
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, input.data() + start, blockSize);

        p.processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    return output;
}

/** Delay of output against input that maximises their cross-correlation, refined to a
        fraction of a sample by a parabola through the peak. Only samples from skip on count.
    */
inline double measureDelay (const std::vector<float>& input, const std::vector<float>& output,
                            int maxLag, int skip, double* peakCorrelation = nullptr)
{
    const auto count = (int) output.size() - skip;
    auto correlation = [&] (int lag)
    {
        double sum = 0.0;

        for (int t = skip; t < skip + count; ++t)
            if (t - lag >= 0)
                sum += (double) output[(size_t) t] * input[(size_t) (t - lag)];

        return sum;
    };

    std::vector<double> values ((size_t) maxLag + 1);
    int best = 0;

    for (int lag = 0; lag <= maxLag; ++lag)
    {
        values[(size_t) lag] = correlation (lag);

        if (values[(size_t) lag] > values[(size_t) best])
            best = lag;
    }

    if (peakCorrelation != nullptr)
    {
        double energyIn = 0.0, energyOut = 0.0;

        for (int t = skip; t < skip + count; ++t)
        {
            energyOut += (double) output[(size_t) t] * output[(size_t) t];
            energyIn += (double) input[(size_t) (t - best)] * input[(size_t) (t - best)];
        }

        *peakCorrelation = values[(size_t) best] / std::sqrt (energyIn * energyOut);
    }

    if (best == 0 || best == maxLag)
        return best;

    const auto a = values[(size_t) best - 1], b = values[(size_t) best], c = values[(size_t) best + 1];
    return best + 0.5 * (a - c) / (a - 2.0 * b + c);
}

//==============================================================================
// Material

/** Uniform white noise in [-level, level), a different sequence on every channel. */
inline juce::AudioBuffer<float> whiteNoise (int numChannels, int numSamples, std::uint32_t seed, float level)
{
    juce::AudioBuffer<float> out (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        Noise noise (seed + 7919u * (std::uint32_t) c);

        for (int i = 0; i < numSamples; ++i)
            out.setSample (c, i, level * noise.next());
    }

    return out;
}

/** Guitar-like material at any rate: on each channel three Karplus-Strong plucks (a noise
        burst circulating in a damped delay line) cut off by silences, then a stretch of noise
        and silence again. Each channel gets its own pitches and noise.
    */
inline juce::AudioBuffer<float> pluckedStringsAndNoise (int numChannels, int numSamples, double sampleRate,
                                                        std::uint32_t seed)
{
    struct Note
    {
        double start, end, frequency;
    };

    // Fractions of the length: a pluck, silence, a chord of two, silence, a pluck, noise.
    const Note notes[] = { { 0.00, 0.16, 110.0 }, { 0.22, 0.40, 196.0 }, { 0.22, 0.40, 329.6 }, { 0.46, 0.62, 82.4 } };
    const double noiseStart = 0.68, noiseEnd = 0.90;

    juce::AudioBuffer<float> out (numChannels, numSamples);
    out.clear();

    for (int c = 0; c < numChannels; ++c)
    {
        Noise noise (seed + 104729u * (std::uint32_t) c);
        auto* data = out.getWritePointer (c);

        for (const auto& note : notes)
        {
            const auto period = std::max (2, (int) std::lround (sampleRate / (note.frequency * (1.0 + 0.19 * c))));
            std::vector<float> line ((size_t) period);

            for (auto& x : line)
                x = 0.45f * noise.next();

            const auto from = (int) (note.start * numSamples), to = (int) (note.end * numSamples);
            size_t position = 0;

            for (int t = from; t < to; ++t)
            {
                const auto next = (position + 1) % line.size();
                const auto value = line[position];
                line[position] = 0.998f * 0.5f * (line[position] + line[next]);
                position = next;
                data[t] += value;
            }
        }

        for (int t = (int) (noiseStart * numSamples); t < (int) (noiseEnd * numSamples); ++t)
            data[t] = 0.25f * noise.next();
    }

    return out;
}

//==============================================================================
// Driving the processor

/** Processes a whole multi-channel signal in blocks whose lengths come from blockLength
        (called with the block's index, cut to what is left; 0-length blocks are processed too).
        Returns the output. The block storage is made once, as large as the largest block.
    */
inline juce::AudioBuffer<float> processInBlocks (DrovenaAudioProcessor& p, const juce::AudioBuffer<float>& input,
                                                 const std::function<int (int)>& blockLength,
                                                 const std::function<void (int, int)>& beforeBlock = {})
{
    const auto numChannels = input.getNumChannels();
    const auto total = input.getNumSamples();
    juce::AudioBuffer<float> output (numChannels, total);
    juce::AudioBuffer<float> storage;
    juce::MidiBuffer midi;

    for (int block = 0, start = 0; start < total; ++block)
    {
        const auto length = std::clamp (blockLength (block), 0, total - start);

        if (length > storage.getNumSamples())
            storage.setSize (numChannels, length);

        juce::AudioBuffer<float> view (storage.getArrayOfWritePointers(), numChannels, length);

        for (int c = 0; c < numChannels; ++c)
            view.copyFrom (c, 0, input, c, start, length);

        if (beforeBlock)
            beforeBlock (block, start);

        p.processBlock (view, midi);

        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, start, view, c, 0, length);

        start += length;
    }

    return output;
}

inline std::vector<float> channel (const juce::AudioBuffer<float>& buffer, int c)
{
    return { buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples() };
}

//==============================================================================
// Analysis

/** Largest |a - b| over all channels, from sample `from` on. */
inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    float largest = 0.0f;

    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = from; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return largest;
}

/** In-place radix-2 FFT (forward, unscaled) in double precision; the size must be a power of two. */
inline void fft (std::vector<std::complex<double>>& data)
{
    const auto n = data.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j ^= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto angle = -2.0 * juce::MathConstants<double>::pi / (double) length;

        for (size_t i = 0; i < n; i += length)
        {
            for (size_t k = 0; k < length / 2; ++k)
            {
                const std::complex<double> w (std::cos (angle * (double) k), std::sin (angle * (double) k));
                const auto u = data[i + k];
                const auto v = data[i + k + length / 2] * w;
                data[i + k] = u + v;
                data[i + k + length / 2] = u - v;
            }
        }
    }
}

/** The 7-term Blackman-Harris window: side lobes below -180 dB, main lobe 7 bins either side. */
inline std::vector<double> blackmanHarris7 (int length)
{
    constexpr double a[] = { 0.27105140069342, -0.43329793923448, 0.21812299954311, -0.06592544638803,
                             0.01081174209837, -0.00077658482522, 0.00001388721735 };
    std::vector<double> w ((size_t) length);

    for (int i = 0; i < length; ++i)
    {
        const auto phase = 2.0 * juce::MathConstants<double>::pi * i / length;
        double sum = 0.0;

        for (int k = 0; k < 7; ++k)
            sum += a[k] * std::cos (k * phase);

        w[(size_t) i] = sum;
    }

    return w;
}

/** Power spectrum (bins 0 .. length / 2) of `length` samples from `start`, windowed. */
inline std::vector<double> powerSpectrum (const std::vector<float>& signal, int start, int length,
                                          const std::vector<double>& window)
{
    std::vector<std::complex<double>> data ((size_t) length);

    for (int i = 0; i < length; ++i)
        data[(size_t) i] = (double) signal[(size_t) (start + i)] * window[(size_t) i];

    fft (data);
    std::vector<double> power ((size_t) length / 2 + 1);

    for (size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm (data[k]);

    return power;
}

/** Delay of output against input: the peak of their cross-correlation, found between
        integer lags by band-limited (sinc) interpolation of the correlation, which for
        band-limited noise is itself band-limited and decays within a few dozen lags.
        Only output samples from skip on count.
    */
inline double correlationDelay (const std::vector<float>& input, const std::vector<float>& output, int maxLag, int skip)
{
    auto correlation = [&] (int lag)
    {
        double sum = 0.0;

        for (size_t t = (size_t) skip; t < output.size(); ++t)
            if ((int) t - lag >= 0 && t - (size_t) lag < input.size())
                sum += (double) output[t] * input[t - (size_t) lag];

        return sum;
    };

    int best = 0;
    double bestValue = correlation (0);

    for (int lag = 1; lag <= maxLag; ++lag)
        if (const auto value = correlation (lag); value > bestValue)
            best = lag, bestValue = value;

    constexpr int halfWidth = 48;
    std::vector<double> around (2 * halfWidth + 1);

    for (int k = -halfWidth; k <= halfWidth; ++k)
        around[(size_t) (k + halfWidth)] = best + k >= 0 ? correlation (best + k) : 0.0;

    auto interpolated = [&] (double tau)
    {
        double sum = 0.0;

        for (int k = -halfWidth; k <= halfWidth; ++k)
        {
            const auto x = juce::MathConstants<double>::pi * (tau - best - k);
            sum += around[(size_t) (k + halfWidth)] * (std::abs (x) < 1.0e-12 ? 1.0 : std::sin (x) / x);
        }

        return sum;
    };

    // Golden-section search for the maximum within a sample either side of the best lag.
    constexpr double ratio = 0.6180339887498949;
    double lo = best - 1.0, hi = best + 1.0;
    double x1 = hi - ratio * (hi - lo), x2 = lo + ratio * (hi - lo);
    double f1 = interpolated (x1), f2 = interpolated (x2);

    while (hi - lo > 1.0e-6)
    {
        if (f1 < f2)
        {
            lo = x1, x1 = x2, f1 = f2;
            x2 = lo + ratio * (hi - lo), f2 = interpolated (x2);
        }
        else
        {
            hi = x2, x2 = x1, f2 = f1;
            x1 = hi - ratio * (hi - lo), f1 = interpolated (x1);
        }
    }

    return 0.5 * (lo + hi);
}

/** The FIR filter that best explains output from input (least squares), and what it leaves.

        output[t] ~ sum over k in [-halfLength, halfLength] of taps[k + halfLength] x input[t - delay - k],
        fitted over output samples [from, to). The normal equations are formed exactly (their
        matrix by a sliding update of its first row) and solved in double precision.
    */
struct LinearFit
{
    std::vector<double> taps;
    int delay = 0;
    int halfLength = 0;
    double residualToOutput = 0.0; // residual energy over output energy

    /** Gain of the fitted filter in dB at a frequency in cycles per sample. */
    double magnitudeDb (double normalisedFrequency) const
    {
        std::complex<double> sum;

        for (int k = -halfLength; k <= halfLength; ++k)
            sum += taps[(size_t) (k + halfLength)] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * normalisedFrequency * k);

        return 20.0 * std::log10 (std::abs (sum));
    }
};

inline LinearFit fitLinearFilter (const std::vector<float>& input, const std::vector<float>& output,
                                  int delay, int halfLength, int from, int to)
{
    const auto n = 2 * halfLength + 1;
    auto x = [&] (int t, int k)
    { return (double) input[(size_t) (t - delay - k)]; };

    // R(a, b) = sum_t x(t, a) x(t, b) with a, b the lags -halfLength ..; row a = -halfLength first.
    Eigen::MatrixXd r (n, n);
    Eigen::VectorXd c (n);

    for (int b = 0; b < n; ++b)
    {
        double sum = 0.0;

        for (int t = from; t < to; ++t)
            sum += x (t, -halfLength) * x (t, b - halfLength);

        r (0, b) = sum;
    }

    for (int a = 1; a < n; ++a)
    {
        for (int b = a; b < n; ++b)
        {
            const auto la = a - halfLength, lb = b - halfLength;
            r (a, b) = r (a - 1, b - 1) + x (from - 1, la - 1) * x (from - 1, lb - 1) - x (to - 1, la - 1) * x (to - 1, lb - 1);
        }
    }

    for (int a = 0; a < n; ++a)
        for (int b = 0; b < a; ++b)
            r (a, b) = r (b, a);

    for (int a = 0; a < n; ++a)
    {
        double sum = 0.0;

        for (int t = from; t < to; ++t)
            sum += (double) output[(size_t) t] * x (t, a - halfLength);

        c (a) = sum;
    }

    const Eigen::VectorXd h = r.ldlt().solve (c);

    LinearFit fit;
    fit.delay = delay;
    fit.halfLength = halfLength;
    fit.taps.assign (h.data(), h.data() + n);

    double residualEnergy = 0.0, outputEnergy = 0.0;

    for (int t = from; t < to; ++t)
    {
        double predicted = 0.0;

        for (int a = 0; a < n; ++a)
            predicted += h (a) * x (t, a - halfLength);

        const auto y = (double) output[(size_t) t];
        residualEnergy += (y - predicted) * (y - predicted);
        outputEnergy += y * y;
    }

    fit.residualToOutput = residualEnergy / outputEnergy;
    return fit;
}

inline double toDb (double powerRatio)
{
    return 10.0 * std::log10 (std::max (powerRatio, 1.0e-30));
}
} // namespace testsupport
