#pragma once

#include "processor/DrovenaAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

/** The processor's private state, for the tests only. */
struct ProcessorInternals
{
    using P = DrovenaAudioProcessor;

    static int hostBlockSize (const P& p) { return p.hostBlockSize; }
    static double modelSampleRate (const P& p) { return p.modelSampleRate; }
    static int highRate (const P& p) { return p.highRate; }
    static int kernelLength (const P& p) { return p.kernelLength; }
    static int dryDelaySamples (const P& p) { return p.dryDelaySamples; }
    static float lastKnob1 (const P& p) { return p.lastKnob1; }
    static float lastKnob2 (const P& p) { return p.lastKnob2; }
    static float lastInputGain (const P& p) { return p.lastInputGain; }
    static float lastOutputGain (const P& p) { return p.lastOutputGain; }
    static const juce::AudioBuffer<float>& workBuffer (const P& p) { return p.workBuffer; }
    static ToneModel<1024>& model1024 (P& p) { return p.model1024; }
    static ToneModel<2048>& model2048 (P& p) { return p.model2048; }
    static GruRunner& runner1024 (P& p) { return p.runner1024; }
    static GruRunner& runner2048 (P& p) { return p.runner2048; }
    static const AutoGainAnalyser& autoGainAnalyser (const P& p) { return p.autoGainAnalyser; }
    static const TruePeakMeter& truePeakMeter (const P& p) { return p.truePeakMeter; }
    // One whole block's gain step, as processBlock applies it.
    static void applyInputGain (P& p, juce::AudioBuffer<float>& b)
    {
        P::applyGain (b, p.lastInputGain, p.getInputGainLinear(), 0.0f, 1.0f);
        p.lastInputGain = p.getInputGainLinear();
    }

    static void applyOutputGain (P& p, juce::AudioBuffer<float>& b)
    {
        P::applyGain (b, p.lastOutputGain, p.getOutputGainLinear(), 0.0f, 1.0f);
        p.lastOutputGain = p.getOutputGainLinear();
    }

    static const Eigen::MatrixXf& activeKernel (P& p)
    {
        return p.highRate != 0 ? p.model2048.kernel : p.model1024.kernel;
    }

    static const Eigen::MatrixXf& activeInputWeights (P& p)
    {
        return p.highRate != 0 ? p.model2048.inputWeights : p.model1024.inputWeights;
    }

    static const Eigen::MatrixXf& activeHiddenWeights (P& p)
    {
        return p.highRate != 0 ? p.model2048.hiddenWeights : p.model1024.hiddenWeights;
    }
};

namespace testsupport
{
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

    /** Deterministic uniform noise in [-1, 1), the same on every platform. */
    class Noise
    {
    public:
        explicit Noise (std::uint32_t seed) : state (seed) {}

        float next()
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        }

    private:
        std::uint32_t state;
    };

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

} // namespace testsupport
