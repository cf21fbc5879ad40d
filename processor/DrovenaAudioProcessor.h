#pragma once

#include "processor/AutomaticGain.h"
#include "processor/Parameters.h"
#include "processor/TruePeakMeter.h"
#include "processor/chain/Bypass.h"
#include "processor/chain/ChainFormat.h"
#include "processor/chain/Convolver.h"
#include "processor/chain/DryWetMixer.h"
#include "processor/chain/GainRamp.h"
#include "processor/chain/Resampler.h"
#include "processor/chain/SampleFifo.h"
#include "processor/chain/ToneEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <Eigen/Dense>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** Varnelle's audio processor: buses, the eight parameters, both tone-model variants and the
    whole per-block signal chain (gains, resampling to the internal rate, convolution, recurrent
    cell, dry/wet mix, automatic gain, resampling back, true-peak metering).

    It is prepared once for the host's largest block; any block from 0 samples up is then
    processed as it comes, and the output does not depend on how the host cuts the stream.
*/
class DrovenaAudioProcessor : public juce::AudioProcessor
{
public:
    /** Host rates the chain runs at; outside them audio passes unchanged. */
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 768000.0;

    /** How long a move of a tone knob, a gain or the mix takes, at every rate and whatever the
        host's blocks: long enough that a jump from corner to corner makes no click, short enough
        to follow automation closely.
    */
    static constexpr double moveSeconds = 0.02;

    DrovenaAudioProcessor();
    ~DrovenaAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** One consistent copy of the true-peak levels in dB: the input channels first, then the
        output channels. For the message thread; never blocks the audio thread.
    */
    std::vector<float> getLevels() const;

    float getInputGainLinear() const;
    float getOutputGainLinear() const;

    /** "Bypass" is also the host's bypass: hosts show one switch, and the processor keeps
        being called while it is on.
    */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    /** The tone-model variant the last preparation chose (before any, the one for 48 kHz), and
        either variant: their rate, kernel and cell state, for inspection.
    */
    const ToneEngine& getActiveToneEngine() const { return *tone; }
    const ToneEngine& getToneEngine (ToneEngine::Variant variant) const;

    juce::AudioProcessorValueTreeState valueTreeState;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** A parameter's raw value as the chain reads it: clamped to its range, and a value that
        is not a number replaced by the last one that was.
    */
    struct SafeParameter
    {
        std::atomic<float>* source = nullptr;
        float minimum = 0.0f, maximum = 1.0f;
        float lastFinite = 0.0f;

        float peek() const;
        float read();
    };

    /** The controls a block reads once, before its first sample, for all of its pieces. */
    struct BlockControls
    {
        bool bypassed = false;
        bool autoGainOn = true;
        float wetProportion = 1.0f;
        float toneMoveDistance = 0.0f; // how far the knobs moved since the last block (0: they did not)
    };

    BlockControls readControls();
    void sanitiseInput (float* const* channels, int numChannels, int numSamples);
    void ignoreClampedStretch (long long firstHostSample, long long endHostSample);
    void tellAutoGainOfInputGainMove (float from, float to);
    void resetChannelChain (int channel);

    void prepareResamplers (int maxHostSamples);
    double computeTail() const;
    int measureOutputShortfall();
    void processPiece (float* const* channels, int numChannels, int numSamples, const BlockControls& controls);
    void processAtModelRate (int numChannels, int numModelSamples, const BlockControls& controls);
    void silenceNonFiniteChannels (float* const* channels, int numChannels, int numSamples);
    int upsampleToModelRate (const float* const* channels, int numChannels, int numSamples);
    void downsampleFromModelRate (float* const* channels, int numChannels, int numModelSamples, int numHostSamples);

    int numInputChannels = 2;
    int numOutputChannels = 2;

    SafeParameter inputGain, outputGain, knob1, knob2, autoGain, bypass, mix;

    // Both variants are loaded once; preparation picks the one for the host's rate.
    ToneEngine tone1024{ ToneEngine::Variant::taps1024At96k };
    ToneEngine tone2048{ ToneEngine::Variant::taps2048At192k };
    ToneEngine* tone = &tone1024;

    // Prepared: the chain runs. Otherwise (before preparation, after release, or at a rate
    // outside the supported range) audio passes untouched.
    bool prepared = false;
    bool supportedRate = false;
    double hostSampleRate = 48000.0;
    double modelSampleRate = 96000.0;
    int maxPieceSamples = 0;
    int maxModelSamples = 0;

    bool resampling = false;
    Resampler inputResampler;
    Resampler outputResampler;
    SampleFifo outputFifo;
    int outputFifoPrefill = 0;
    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> mixBuffer;
    std::vector<float> wetVolumeBuffer;
    juce::AudioBuffer<float> hostRateScratch;

    // The output gain's moves are held back by the chain's latency, so that they meet the input
    // gain's at the output: a linked move keeps the level.
    GainRamp inputGainRamp;
    GainRamp outputGainRamp;

    Convolver convolver;
    DryWetMixer dryWetMixer;
    AutomaticGain automaticGain;
    TruePeakMeter truePeakMeter;
    Bypass bypassDelay;

    int dryDelaySamples = 0;
    int latencySamples = 0;
    double tailSeconds = 0.0;
    long long hostPosition = 0; // host samples processed since preparation

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrovenaAudioProcessor)
};
