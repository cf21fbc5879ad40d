#pragma once

#include "model/GruRunner.h"
#include "model/ToneModel.h"
#include "processor/AutoGainAnalyser.h"
#include "processor/TruePeakMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** Varnelle's audio processor: buses, the eight parameters, both tone-model variants and the
    whole per-block signal chain (gains, resampling to the internal rate, convolution, recurrent
    cell, dry/wet mix, automatic gain, anti-alias low-pass, true-peak metering).
*/
class DrovenaAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int maxChannels = 12;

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

    static std::unique_ptr<juce::AudioParameterFloat> createInputGainParameter (juce::NormalisableRange<float> range,
                                                                                float defaultValue);
    static std::unique_ptr<juce::AudioParameterFloat> createOutputGainParameter (juce::NormalisableRange<float> range,
                                                                                 float defaultValue);
    static std::unique_ptr<juce::AudioParameterFloat> createKnobParameter (const juce::String& parameterID,
                                                                           juce::NormalisableRange<float> range,
                                                                           float defaultValue);
    static std::unique_ptr<juce::AudioParameterFloat> createMixParameter (juce::NormalisableRange<float> range,
                                                                          float defaultValue);

    juce::AudioProcessorValueTreeState valueTreeState;

private:
    friend struct ProcessorInternals;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void applyInputGain (juce::AudioBuffer<float>& buffer);
    void applyOutputGain (juce::AudioBuffer<float>& buffer);
    void upsampleToModelRate (const juce::AudioBuffer<float>& buffer, int numSamples);
    void downsampleFromModelRate (juce::AudioBuffer<float>& buffer, int numSamples);

    void emptyWeightRamps();
    void loadKernelIntoEngines();
    double computeDryPathDelay() const;

    int hostBlockSize = 0;
    int numInputChannels = 2;
    int numOutputChannels = 2;
    float lastInputGain = 1.0f;
    float lastOutputGain = 1.0f;

    std::atomic<float>* knob1Param = nullptr;
    std::atomic<float>* knob2Param = nullptr;
    std::atomic<float>* inputGainParam = nullptr;
    std::atomic<float>* outputGainParam = nullptr;
    std::atomic<float>* autoGainParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;
    std::atomic<float>* mixParam = nullptr;

    int highRate = 0;
    nlohmann::json weightDocument1024;
    nlohmann::json weightDocument2048;
    int kernelLength = 1024;

    std::array<juce::dsp::Convolution, maxChannels> convolutions;
    std::array<juce::AudioBuffer<float>, maxChannels> kernelBuffers;

    float lastKnob1 = 0.0f;
    float lastKnob2 = 0.0f;
    std::vector<Eigen::MatrixXf> inputWeightRamp;
    std::vector<Eigen::MatrixXf> hiddenWeightRamp;
    std::vector<Eigen::MatrixXf> inputRampStorage;
    std::vector<Eigen::MatrixXf> hiddenRampStorage;
    Eigen::MatrixXf previousInputWeights;
    Eigen::MatrixXf previousHiddenWeights;

    ToneModel<1024> model1024;
    GruRunner runner1024;
    ToneModel<2048> model2048;
    GruRunner runner2048;

    double hostSampleRate = 48000.0;
    double modelSampleRate = 96000.0;
    int modelBlockSize = 0;

    std::array<juce::LagrangeInterpolator, maxChannels> upsamplers;
    std::array<juce::LagrangeInterpolator, maxChannels> downsamplers;
    juce::AudioBuffer<float> workBuffer;

    double antiAliasCutoff = 24000.0;
    using AntiAliasFilter = juce::dsp::ProcessorDuplicator<juce::dsp::FIR::Filter<float>,
                                                           juce::dsp::FIR::Coefficients<float>>;
    std::array<AntiAliasFilter, maxChannels> antiAliasFilters;

    AutoGainAnalyser autoGainAnalyser;
    TruePeakMeter truePeakMeter;

    int dryDelaySamples = 0;
    juce::dsp::DryWetMixer<float> dryWetMixer { 800 };
    int latencySamples = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrovenaAudioProcessor)
};
