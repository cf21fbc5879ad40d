#include "processor/DrovenaAudioProcessor.h"

#include "editor/DrovenaAudioProcessorEditor.h"

#include "model/WeightRamp.h"

#include <BinaryData.h>

#include <cmath>
#include <set>
#include <string_view>

namespace
{
    nlohmann::json parseWeightDocument (const char* data, int size)
    {
        return nlohmann::json::parse (juce::String::createStringFromData (data, size).toStdString());
    }

    float decibelsToGain (float decibels)
    {
        return std::pow (10.0f, static_cast<float> (static_cast<double> (decibels) / 20.0));
    }

    juce::dsp::AudioBlock<float> channelBlock (juce::AudioBuffer<float>& buffer, int channel)
    {
        return juce::dsp::AudioBlock<float> (buffer).getSingleChannelBlock (static_cast<size_t> (channel));
    }

    // Steady-state delay of a LagrangeInterpolator, in its input samples, when it is fed whole
    // blocks at a fixed ratio from its freshly reset state: the algorithm's 2 samples, less the
    // part of a sample its read position settles ahead of the block start.
    double interpolatorDelay (double speedRatio)
    {
        return juce::LagrangeInterpolator::getBaseLatency() + 1.0 - std::max (1.0, std::ceil (speedRatio));
    }

    constexpr int antiAliasOrder = 45;

    // JUCE's window design gives an odd order the centre value 2 fc of an even one at tap
    // order / 2, which lifts the pass band by 0.3 to 0.4 dB here and skews the filter. That
    // tap gets the windowed sinc's own value, so the low-pass stays symmetric at unity gain.
    juce::dsp::FIR::Coefficients<float>::Ptr designAntiAliasLowpass (float cutoff, double sampleRate)
    {
        auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassKaiserMethod (cutoff, sampleRate, 0.05f, -40.0f);
        const auto order = static_cast<int> (coefficients->getFilterOrder());

        if (order % 2 == 1)
        {
            const auto normalisedFrequency = cutoff / sampleRate;
            const auto centre = order / 2;
            const auto x = juce::MathConstants<double>::pi * (centre - 0.5 * order);
            auto* c = coefficients->getRawCoefficients();
            c[centre] = static_cast<float> (c[centre] * std::sin (2.0 * x * normalisedFrequency) / x / (2.0 * normalisedFrequency));
        }

        return coefficients;
    }
}

DrovenaAudioProcessor::DrovenaAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::create7point1point4(), true)
                          .withOutput ("Output", juce::AudioChannelSet::create7point1point4(), true)),
      valueTreeState (*this, nullptr, "APVT", createParameterLayout())
{
    weightDocument1024 = parseWeightDocument (BinaryData::params_48x2_json, BinaryData::params_48x2_jsonSize);
    weightDocument2048 = parseWeightDocument (BinaryData::params_96x2_json, BinaryData::params_96x2_jsonSize);

    model1024.loadWeights (weightDocument1024);
    runner1024.loadOutputWeights (weightDocument1024);
    model2048.loadWeights (weightDocument2048);
    runner2048.loadOutputWeights (weightDocument2048);

    inputGainParam = valueTreeState.getRawParameterValue ("Input Gain");
    outputGainParam = valueTreeState.getRawParameterValue ("Output Gain");
    knob1Param = valueTreeState.getRawParameterValue ("Knob1");
    knob2Param = valueTreeState.getRawParameterValue ("Knob2");
    autoGainParam = valueTreeState.getRawParameterValue ("AutoGain");
    bypassParam = valueTreeState.getRawParameterValue ("Bypass");
    mixParam = valueTreeState.getRawParameterValue ("Mix");

    lastOutputGain = getOutputGainLinear();
    lastInputGain = getInputGainLinear();
    lastKnob1 = knob1Param->load();
    lastKnob2 = knob2Param->load();
}

DrovenaAudioProcessor::~DrovenaAudioProcessor() = default;

//==============================================================================
std::unique_ptr<juce::AudioParameterFloat> DrovenaAudioProcessor::createInputGainParameter (juce::NormalisableRange<float> range,
                                                                                            float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> ("Input Gain", "Input Gain", range, defaultValue, juce::String());
}

std::unique_ptr<juce::AudioParameterFloat> DrovenaAudioProcessor::createOutputGainParameter (juce::NormalisableRange<float> range,
                                                                                             float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> ("Output Gain", "Output Gain", range, defaultValue, juce::String());
}

std::unique_ptr<juce::AudioParameterFloat> DrovenaAudioProcessor::createKnobParameter (const juce::String& parameterID,
                                                                                       juce::NormalisableRange<float> range,
                                                                                       float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (parameterID, parameterID, range, defaultValue, juce::String());
}

std::unique_ptr<juce::AudioParameterFloat> DrovenaAudioProcessor::createMixParameter (juce::NormalisableRange<float> range,
                                                                                      float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> ("Mix", "Mix", range, defaultValue, juce::String());
}

juce::AudioProcessorValueTreeState::ParameterLayout DrovenaAudioProcessor::createParameterLayout()
{
    const juce::NormalisableRange<float> gainRange (-20.0f, 20.0f, 0.01f, 1.0f);
    const juce::NormalisableRange<float> knobRange (0.0f, 1.0f, 0.05f, 1.0f);
    const juce::NormalisableRange<float> mixRange (0.0f, 100.0f, 1.0f, 1.0f);

    // The knobs' declared default sits off their grid; the reported default snaps it to 0.35.
    return { createInputGainParameter (gainRange, 0.0f),
             createOutputGainParameter (gainRange, 0.0f),
             createKnobParameter ("Knob1", knobRange, 0.33f),
             createKnobParameter ("Knob2", knobRange, 0.33f),
             std::make_unique<juce::AudioParameterBool> ("Link", "Link", false, juce::String()),
             std::make_unique<juce::AudioParameterBool> ("AutoGain", "AutoGain", true, juce::String()),
             std::make_unique<juce::AudioParameterBool> ("Bypass", "Bypass", false, juce::String()),
             createMixParameter (mixRange, 100.0f) };
}

//==============================================================================
const juce::String DrovenaAudioProcessor::getName() const { return "Varnelle"; }

void DrovenaAudioProcessor::releaseResources() {}

double DrovenaAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool DrovenaAudioProcessor::acceptsMidi() const { return false; }
bool DrovenaAudioProcessor::producesMidi() const { return false; }
bool DrovenaAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* DrovenaAudioProcessor::createEditor()
{
    return new DrovenaAudioProcessorEditor (*this, valueTreeState);
}

bool DrovenaAudioProcessor::hasEditor() const { return true; }

int DrovenaAudioProcessor::getNumPrograms() { return 1; }
int DrovenaAudioProcessor::getCurrentProgram() { return 0; }
void DrovenaAudioProcessor::setCurrentProgram (int) {}
const juce::String DrovenaAudioProcessor::getProgramName (int) { return {}; }
void DrovenaAudioProcessor::changeProgramName (int, const juce::String&) {}

bool DrovenaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    return input == output && output.size() <= maxChannels;
}

//==============================================================================
namespace
{
    // A saved state nests two deep. JUCE's XML reader recurses once per level, so a crafted
    // chunk of deeply nested elements would exhaust the host thread's stack.
    constexpr int maxStateNesting = 64;

    // The XML text that getXmlFromBinary would parse: the length field cut to the data.
    std::string_view chunkText (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

        if (length <= 0)
            return {};

        return { static_cast<const char*> (data) + 8, static_cast<size_t> (std::min (sizeInBytes - 8, length)) };
    }

    // A saved state holds an optional XML declaration, then elements with quoted attributes,
    // text, comments and CDATA, with every '<' and '>' in a value escaped. Markup beyond that
    // trips JUCE's reader: a processing instruction inside an element makes it loop for ever,
    // and a DOCTYPE's entities expand without bound. Open elements are counted the way the
    // reader nests them; malformed text may over-count.
    bool hasUnsafeMarkup (std::string_view text, int nestingLimit)
    {
        const auto skipPast = [text] (size_t from, std::string_view terminator)
        {
            const auto at = text.find (terminator, from);
            return at == std::string_view::npos ? text.size() : at + terminator.size();
        };

        int depth = 0;
        bool inDocumentElement = false;

        for (auto i = text.find ('<'); i != std::string_view::npos; i = text.find ('<', i))
        {
            const auto rest = text.substr (i);

            if (rest.starts_with ("<!--"))
            {
                i = skipPast (i + 4, "-->");
            }
            else if (rest.starts_with ("<![CDATA["))
            {
                i = skipPast (i + 9, "]]>");
            }
            else if (rest.starts_with ("<?"))
            {
                if (inDocumentElement)
                    return true;

                i = skipPast (i + 2, "?>");
            }
            else if (rest.starts_with ("<!"))
            {
                return true;
            }
            else if (rest.starts_with ("</"))
            {
                depth = std::max (0, depth - 1);
                i = skipPast (i + 2, ">");
            }
            else
            {
                inDocumentElement = true;
                auto end = i + 1;

                for (char quote = 0; end < text.size(); ++end)
                {
                    const auto c = text[end];

                    if (c == '<' || (c == '>' && quote != 0))
                        return true;

                    if (quote != 0)
                        quote = c == quote ? 0 : quote;
                    else if (c == '"' || c == '\'')
                        quote = c;
                    else if (c == '>')
                        break;
                }

                if (end == text.size())
                    return true;

                const auto selfClosing = text[end - 1] == '/';

                if (! selfClosing && ++depth > nestingLimit)
                    return true;

                i = end;
            }
        }

        return false;
    }

    // Well-formed UTF-8 only: no overlong forms, surrogates or code points above U+10FFFF.
    // JUCE's reader can run past the end of malformed sequences, and its writer does not give
    // an overlong one back as it was read.
    bool isValidUtf8 (std::string_view text)
    {
        const auto byte = [text] (size_t i) { return static_cast<unsigned char> (text[i]); };
        const auto isContinuation = [&] (size_t i) { return i < text.size() && (byte (i) & 0xc0) == 0x80; };

        for (size_t i = 0; i < text.size();)
        {
            const auto lead = byte (i);

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            const auto length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                              : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;

            if (length == 0)
                return false;

            for (size_t k = 1; k < static_cast<size_t> (length); ++k)
                if (! isContinuation (i + k))
                    return false;

            const auto second = byte (i + 1);

            if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f)
                || (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
                return false;

            i += static_cast<size_t> (length);
        }

        return true;
    }

    bool isSafeToParse (const void* data, int sizeInBytes)
    {
        auto text = chunkText (data, sizeInBytes);
        text = text.substr (0, text.find ('\0'));

        return isValidUtf8 (text) && ! hasUnsafeMarkup (text, maxStateNesting);
    }

    // JUCE's reader takes an attribute twice where XML forbids it; the value tree state would
    // read the first and a later save keep the last, so such a document is refused.
    bool hasRepeatedAttribute (const juce::XmlElement& element)
    {
        std::set<juce::String> names;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (! names.insert (element.getAttributeName (i)).second)
                return true;

        for (const auto* child : element.getChildIterator())
            if (hasRepeatedAttribute (*child))
                return true;

        return false;
    }
}

void DrovenaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = valueTreeState.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void DrovenaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType()) || hasRepeatedAttribute (*xml))
        return;

    // The new tree keeps the state's own type whatever case the chunk used, and carries the
    // current value of every parameter the chunk leaves out: the value tree state writes back
    // only values that change, so the next save would otherwise lose those parameters.
    juce::ValueTree newState (valueTreeState.state.getType());
    newState.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    // A value that reads as no number ("nan") would pass every range check and reach the
    // parameter as NaN; it counts as absent, which the value tree state answers with the default.
    for (auto child : newState)
        if (std::isnan (static_cast<float> (child.getProperty ("value", 0.0f))))
            child.removeProperty ("value", nullptr);

    for (auto* parameter : getParameters())
    {
        const auto id = dynamic_cast<juce::HostedAudioProcessorParameter&> (*parameter).getParameterID();

        if (! newState.getChildWithProperty ("id", id).isValid())
            newState.appendChild ({ "PARAM", { { "id", id }, { "value", valueTreeState.getRawParameterValue (id)->load() } } },
                                  nullptr);
    }

    valueTreeState.replaceState (newState);
}

//==============================================================================
std::vector<float> DrovenaAudioProcessor::getLevels() const
{
    return truePeakMeter.getLevels();
}

float DrovenaAudioProcessor::getInputGainLinear() const
{
    return decibelsToGain (inputGainParam->load());
}

float DrovenaAudioProcessor::getOutputGainLinear() const
{
    return decibelsToGain (outputGainParam->load());
}

//==============================================================================
void DrovenaAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostSampleRate = sampleRate;
    numInputChannels = getTotalNumInputChannels();
    numOutputChannels = getTotalNumOutputChannels();
    hostBlockSize = maximumExpectedSamplesPerBlock;

    highRate = sampleRate > 48000.0 ? 1 : 0;
    modelSampleRate = highRate != 0 ? 192000.0 : 96000.0;
    kernelLength = highRate != 0 ? 2048 : 1024;
    dryDelaySamples = highRate != 0 ? 513 : 580;
    latencySamples = highRate != 0 ? 271 : 303;

    modelBlockSize = static_cast<int> (std::ceil (static_cast<double> (maximumExpectedSamplesPerBlock) * modelSampleRate / sampleRate));

    // Keeps the allocation when the new size fits; the content is cleared either way.
    workBuffer.setSize (numInputChannels, modelBlockSize, false, false, true);
    workBuffer.clear();

    emptyWeightRamps();

    const auto knob1 = knob1Param->load();
    const auto knob2 = knob2Param->load();

    if (highRate != 0)
    {
        runner2048.prepare (numInputChannels, modelBlockSize);
        model2048.generateWeights (knob1, knob2);
    }
    else
    {
        runner1024.prepare (numInputChannels, modelBlockSize);
        model1024.generateWeights (knob1, knob2);
    }

    lastKnob1 = knob1Param->load();
    lastKnob2 = knob2Param->load();

    const juce::dsp::ProcessSpec monoSpec { modelSampleRate, static_cast<juce::uint32> (modelBlockSize), 1 };

    loadKernelIntoEngines();

    // JUCE's engine cannot be prepared for empty blocks (it divides by the block length); with
    // a block length of 0 the engines wait for the first real block, which prepares again.
    for (int c = 0; c < (modelBlockSize > 0 ? numInputChannels : 0); ++c)
    {
        auto& engine = convolutions[static_cast<size_t> (c)];
        engine.prepare (monoSpec);
        engine.loadImpulseResponse (std::move (kernelBuffers[static_cast<size_t> (c)]),
                                    modelSampleRate,
                                    juce::dsp::Convolution::Stereo::no,
                                    juce::dsp::Convolution::Trim::no,
                                    juce::dsp::Convolution::Normalise::no);
        engine.reset();
    }

    antiAliasCutoff = hostSampleRate * 0.5;

    for (int c = 0; c < numInputChannels; ++c)
    {
        auto coefficients = designAntiAliasLowpass (static_cast<float> (antiAliasCutoff), modelSampleRate);
        auto& filter = antiAliasFilters[static_cast<size_t> (c)];
        *filter.state = *coefficients;
        filter.prepare (monoSpec);
    }

    lastOutputGain = getOutputGainLinear();
    lastInputGain = getInputGainLinear();

    dryWetMixer.prepare ({ hostSampleRate,
                           static_cast<juce::uint32> (modelBlockSize),
                           static_cast<juce::uint32> (getMainBusNumInputChannels()) });
    dryWetMixer.setWetLatency (static_cast<float> (dryDelaySamples));
    dryWetMixer.reset();

    // The fixed figure holds only near 48 and 96 kHz; elsewhere report the chain's real delay.
    const auto dryPathDelay = computeDryPathDelay();

    if (std::abs (dryPathDelay - latencySamples) > 1.0)
        latencySamples = juce::roundToInt (dryPathDelay);

    setLatencySamples (latencySamples);

    autoGainAnalyser.prepare (numInputChannels);
    truePeakMeter.prepare (numOutputChannels, hostBlockSize);
}

void DrovenaAudioProcessor::emptyWeightRamps()
{
    // The entries move aside rather than being destroyed, so the next ramp can reuse them.
    if (! inputWeightRamp.empty())
        inputRampStorage.swap (inputWeightRamp);

    if (! hiddenWeightRamp.empty())
        hiddenRampStorage.swap (hiddenWeightRamp);
}

void DrovenaAudioProcessor::loadKernelIntoEngines()
{
    const auto& kernel = highRate != 0 ? model2048.kernel : model1024.kernel;

    // The engine expects the impulse response; the generator gives the taps newest-last.
    for (int c = 0; c < numInputChannels; ++c)
    {
        auto& buffer = kernelBuffers[static_cast<size_t> (c)];
        buffer = juce::AudioBuffer<float> (1, kernelLength);
        buffer.copyFrom (0, 0, kernel.data(), kernelLength);
        buffer.reverse (0, 0, kernelLength);
    }
}

double DrovenaAudioProcessor::computeDryPathDelay() const
{
    // The internal rate really is hostRate x modelBlockSize / hostBlockSize (the block length is
    // rounded up), so delays at the internal rate convert with the block ratio.
    const auto hostToModel = modelBlockSize > 0 && hostBlockSize > 0
                                 ? static_cast<double> (modelBlockSize) / hostBlockSize
                                 : modelSampleRate / hostSampleRate;

    const auto antiAliasDelay = hostToModel > 1.0 ? antiAliasOrder / 2.0 : 0.0;
    const auto modelRateDelay = dryDelaySamples + antiAliasDelay + interpolatorDelay (hostToModel);

    return interpolatorDelay (1.0 / hostToModel) + modelRateDelay / hostToModel;
}

//==============================================================================
void DrovenaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    // Compared so that a NaN also counts as bypassed.
    if (! (bypassParam->load() < 0.5f))
        return;

    if (numSamples != hostBlockSize)
        prepareToPlay (hostSampleRate, numSamples);

    const auto knob1 = knob1Param->load();
    const auto knob2 = knob2Param->load();
    emptyWeightRamps();
    bool rampActive = false;

    auto regenerate = [&] (auto& model)
    {
        previousInputWeights = model.inputWeights;
        previousHiddenWeights = model.hiddenWeights;
        model.generateWeights (knob1, knob2);
        // Rebuilt over the matrices of the last ramp, which allocates nothing once they exist.
        inputWeightRamp.swap (inputRampStorage);
        hiddenWeightRamp.swap (hiddenRampStorage);
        buildWeightRamp (previousInputWeights, model.inputWeights, modelBlockSize, inputWeightRamp);
        buildWeightRamp (previousHiddenWeights, model.hiddenWeights, modelBlockSize, hiddenWeightRamp);
    };

    if (knob1 != lastKnob1 || knob2 != lastKnob2)
    {
        if (highRate != 0)
            regenerate (model2048);
        else
            regenerate (model1024);

        rampActive = true;
        lastKnob2 = knob2;
        lastKnob1 = knob1;

        loadKernelIntoEngines();

        // The engines build the new kernel on their own loader threads and cross-fade to it.
        for (int c = 0; c < numInputChannels; ++c)
            convolutions[static_cast<size_t> (c)].loadImpulseResponse (std::move (kernelBuffers[static_cast<size_t> (c)]),
                                                                        modelSampleRate,
                                                                        juce::dsp::Convolution::Stereo::no,
                                                                        juce::dsp::Convolution::Trim::no,
                                                                        juce::dsp::Convolution::Normalise::no);
    }

    applyInputGain (buffer);
    truePeakMeter.measure (buffer, 0);

    upsampleToModelRate (buffer, numSamples);

    juce::dsp::AudioBlock<float> workBlock (workBuffer);
    dryWetMixer.setWetMixProportion (static_cast<float> (static_cast<double> (mixParam->load()) / 100.0));
    dryWetMixer.pushDrySamples (workBlock);

    const auto currentInputChannels = getTotalNumInputChannels();
    autoGainAnalyser.measureInput (workBuffer, currentInputChannels);

    for (int c = 0; c < currentInputChannels; ++c)
    {
        auto block = channelBlock (workBuffer, c);
        convolutions[static_cast<size_t> (c)].process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    auto runCell = [&] (auto& model, GruRunner& runner)
    {
        if (rampActive)
            runner.processInterpolated (workBuffer.getArrayOfReadPointers(), workBuffer.getArrayOfWritePointers(),
                                        inputWeightRamp, hiddenWeightRamp);
        else
            runner.process (workBuffer.getArrayOfReadPointers(), workBuffer.getArrayOfWritePointers(),
                            model.inputWeights, model.hiddenWeights);
    };

    if (highRate != 0)
        runCell (model2048, runner2048);
    else
        runCell (model1024, runner1024);

    dryWetMixer.mixWetSamples (workBlock);

    if (autoGainParam->load() > 0.5f)
        autoGainAnalyser.applyAutoGain (workBuffer, currentInputChannels);

    downsampleFromModelRate (buffer, numSamples);

    applyOutputGain (buffer);
    truePeakMeter.measure (buffer, 1);
}

void DrovenaAudioProcessor::applyInputGain (juce::AudioBuffer<float>& buffer)
{
    const auto gain = getInputGainLinear();

    if (gain == lastInputGain)
    {
        buffer.applyGain (gain);
    }
    else
    {
        buffer.applyGainRamp (0, buffer.getNumSamples(), lastInputGain, gain);
        lastInputGain = gain;
    }
}

void DrovenaAudioProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer)
{
    const auto gain = getOutputGainLinear();

    if (gain == lastOutputGain)
    {
        buffer.applyGain (gain);
    }
    else
    {
        buffer.applyGainRamp (0, buffer.getNumSamples(), lastOutputGain, gain);
        lastOutputGain = gain;
    }
}

void DrovenaAudioProcessor::upsampleToModelRate (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto speedRatio = static_cast<double> (numSamples) / static_cast<double> (modelBlockSize);

    for (int c = 0; c < numOutputChannels; ++c)
        upsamplers[static_cast<size_t> (c)].process (speedRatio, buffer.getReadPointer (c),
                                                     workBuffer.getWritePointer (c), modelBlockSize);
}

void DrovenaAudioProcessor::downsampleFromModelRate (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto speedRatio = static_cast<double> (modelBlockSize) / static_cast<double> (numSamples);

    for (int c = 0; c < numOutputChannels; ++c)
    {
        if (modelBlockSize > numSamples)
        {
            auto block = channelBlock (workBuffer, c);
            antiAliasFilters[static_cast<size_t> (c)].process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        downsamplers[static_cast<size_t> (c)].process (speedRatio, workBuffer.getReadPointer (c),
                                                       buffer.getWritePointer (c), numSamples);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DrovenaAudioProcessor();
}
