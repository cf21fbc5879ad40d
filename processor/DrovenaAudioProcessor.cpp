#include "processor/DrovenaAudioProcessor.h"

#include "editor/DrovenaAudioProcessorEditor.h"
#include "processor/StateChunk.h"
#include "processor/chain/PortableMath.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
nlohmann::json parseWeightDocument (const char* data, int size)
{
    return nlohmann::json::parse (juce::String::createStringFromData (data, size).toStdString());
}

float decibelsToGain (float decibels)
{
    return static_cast<float> (portableMath::pow10 (static_cast<double> (decibels) / 20.0));
}

// Hosts up to this rate play the 96 kHz variant; faster ones the 192 kHz variant, whose
// internal band holds all of theirs that can be heard.
constexpr double highestRateForTheShorterKernel = 48000.0;

// Longer host blocks are processed in pieces of at most this many samples, which bounds
// the storage a host's large maximum block length would otherwise ask for.
constexpr int maxPieceLength = 4096;

// Far beyond any real signal (+60 dBFS), yet small enough that no power sum can overflow.
constexpr float maxInputMagnitude = 1000.0f;

// The resamplers keep the band up to the pass edge flat and reject everything that would fold
// by this much: below the quietest material's noise floor at 24 bits.
constexpr double resamplerAttenuationDb = 110.0;

// Upsampling into the chain, where the images left behind lie between the host's Nyquist and the
// internal one, the way back rejects them again by resamplerAttenuationDb; only what the network
// mixes them into reaches the band, far below this. A shorter filter, and a shorter latency.
constexpr double imageAttenuationDb = 100.0;

// The resamplers' flat band reaches this fraction of the lower Nyquist frequency: what is left
// above it is the transition band, wide enough at low rates for a filter of modest length.
constexpr double passEdgeOfNyquist = 0.91;

// Nothing above the top of hearing needs to be kept flat; at high rates the transition band
// widens from here, and the filters shorten.
constexpr double highestPassEdgeHz = 20000.0;

double resamplerPassEdge (double lowerRate)
{
    return std::min (passEdgeOfNyquist * 0.5 * lowerRate, highestPassEdgeHz);
}
}

DrovenaAudioProcessor::DrovenaAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::create7point1point4(), true)
                          .withOutput ("Output", juce::AudioChannelSet::create7point1point4(), true)),
      valueTreeState (*this, nullptr, "APVT", createParameterLayout())
{
    // The documents are only needed here: the engines keep what they read.
    auto weightDocument1024 = parseWeightDocument (BinaryData::params_48x2_json, BinaryData::params_48x2_jsonSize);
    auto weightDocument2048 = parseWeightDocument (BinaryData::params_96x2_json, BinaryData::params_96x2_jsonSize);

    tone1024.loadWeights (weightDocument1024);
    tone2048.loadWeights (weightDocument2048);

    // Values beyond a parameter's range or not a number at all can reach the raw values (a
    // host may pass a NaN through); the chain reads each clamped to its range, a non-finite
    // value as the last finite one.
    auto bind = [this] (SafeParameter& parameter, const char* id)
    {
        const auto& range = valueTreeState.getParameterRange (id);
        parameter.source = valueTreeState.getRawParameterValue (id);
        parameter.minimum = range.start;
        parameter.maximum = range.end;
        parameter.lastFinite = std::clamp (parameter.source->load(), range.start, range.end);
    };

    bind (inputGain, Parameters::inputGain);
    bind (outputGain, Parameters::outputGain);
    bind (knob1, Parameters::knob1);
    bind (knob2, Parameters::knob2);
    bind (autoGain, Parameters::autoGain);
    bind (bypass, Parameters::bypass);
    bind (mix, Parameters::mix);

    // Before a preparation says which variant plays and at what rate: the longer of the two
    // kernels' tails, and what the resamplers and the cell add at the common host rates (about
    // 2 ms at 48 kHz, less above it; a preparation reports the rate's own).
    constexpr double resamplersAndCellSeconds = 0.002;

    for (const auto* engine : { &tone1024, &tone2048 })
        tailSeconds = std::max (tailSeconds, engine->getKernelTail() / engine->getSampleRate() + resamplersAndCellSeconds);
}

DrovenaAudioProcessor::~DrovenaAudioProcessor() = default;

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout DrovenaAudioProcessor::createParameterLayout()
{
    // Each ID doubles as the name the host shows.
    auto floatParameter = [] (const char* id, juce::NormalisableRange<float> range, float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (id, id, range, defaultValue, juce::String());
    };

    auto boolParameter = [] (const char* id, bool defaultValue)
    {
        return std::make_unique<juce::AudioParameterBool> (id, id, defaultValue, juce::String());
    };

    return { floatParameter (Parameters::inputGain, Parameters::gainRange(), Parameters::gainDefault),
             floatParameter (Parameters::outputGain, Parameters::gainRange(), Parameters::gainDefault),
             floatParameter (Parameters::knob1, Parameters::knobRange(), Parameters::knobDefault),
             floatParameter (Parameters::knob2, Parameters::knobRange(), Parameters::knobDefault),
             boolParameter (Parameters::link, Parameters::linkDefault),
             boolParameter (Parameters::autoGain, Parameters::autoGainDefault),
             boolParameter (Parameters::bypass, Parameters::bypassDefault),
             floatParameter (Parameters::mix, Parameters::mixRange(), Parameters::mixDefault) };
}

//==============================================================================
const juce::String DrovenaAudioProcessor::getName() const { return "Varnelle"; }

void DrovenaAudioProcessor::releaseResources()
{
    prepared = false;
}

double DrovenaAudioProcessor::getTailLengthSeconds() const { return tailSeconds; }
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

    return input == output && output.size() <= ChainFormat::maxChannels;
}

//==============================================================================
void DrovenaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = valueTreeState.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void DrovenaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateChunk::read (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType()))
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
    return decibelsToGain (inputGain.peek());
}

float DrovenaAudioProcessor::getOutputGainLinear() const
{
    return decibelsToGain (outputGain.peek());
}

const ToneEngine& DrovenaAudioProcessor::getToneEngine (ToneEngine::Variant variant) const
{
    return variant == ToneEngine::Variant::taps2048At192k ? tone2048 : tone1024;
}

juce::AudioProcessorParameter* DrovenaAudioProcessor::getBypassParameter() const
{
    return valueTreeState.getParameter (Parameters::bypass);
}

//==============================================================================
float DrovenaAudioProcessor::SafeParameter::peek() const
{
    const auto value = source->load();
    return std::isfinite (value) ? std::clamp (value, minimum, maximum) : lastFinite;
}

float DrovenaAudioProcessor::SafeParameter::read()
{
    lastFinite = peek();
    return lastFinite;
}

//==============================================================================
void DrovenaAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostSampleRate = sampleRate;
    numInputChannels = std::min (getTotalNumInputChannels(), ChainFormat::maxChannels);
    numOutputChannels = std::min (getTotalNumOutputChannels(), ChainFormat::maxChannels);
    maxPieceSamples = std::clamp (maximumExpectedSamplesPerBlock, 1, maxPieceLength);

    supportedRate = sampleRate >= minSampleRate && sampleRate <= maxSampleRate;

    if (! supportedRate)
    {
        prepared = false;
        latencySamples = 0;
        setLatencySamples (0);
        return;
    }

    tone = sampleRate > highestRateForTheShorterKernel ? &tone2048 : &tone1024;
    modelSampleRate = tone->getSampleRate();
    convolver.setMaxKernelLength (tone->getKernelLength());
    convolver.prepare ({ modelSampleRate, numInputChannels, 0 });
    dryDelaySamples = tone->getKernelAlignment() + convolver.getLatency();

    // The automatic gain holds the mix back by one segment: part of the chain's delay.
    automaticGain.prepare ({ modelSampleRate, numInputChannels, 0 });
    automaticGain.setEnabled (Parameters::autoGainIsOn (autoGain.read()));

    prepareResamplers (maxPieceSamples);
    wetVolumeBuffer.assign (static_cast<std::size_t> (maxModelSamples), 0.0f);

    for (auto* buffer : { &workBuffer, &dryBuffer, &mixBuffer })
    {
        buffer->setSize (numInputChannels, maxModelSamples, false, true, false);
        buffer->clear();
    }

    const auto internalMoveSamples = static_cast<int> (std::lround (moveSeconds * modelSampleRate));
    const auto hostMoveSamples = static_cast<int> (std::lround (moveSeconds * hostSampleRate));

    const ChainFormat hostFormat{ hostSampleRate, numInputChannels, maxPieceSamples };
    const ChainFormat modelFormat{ modelSampleRate, numInputChannels, maxModelSamples };

    tone->setMoveLength (internalMoveSamples);
    tone->setKnobs (knob1.read(), knob2.read());
    tone->prepare (modelFormat);
    automaticGain.setLevelResponse (tone->getLevelResponse());
    convolver.setKernel (tone->getReversedKernel(), tone->getKernelLength());

    dryWetMixer.setDelay (dryDelaySamples);
    dryWetMixer.setMoveLength (internalMoveSamples);
    dryWetMixer.setWetProportion (static_cast<float> (static_cast<double> (mix.read()) / 100.0));
    dryWetMixer.prepare (modelFormat);

    inputGainRamp.setMoveLength (hostMoveSamples);
    inputGainRamp.setTarget (decibelsToGain (inputGain.read()));
    inputGainRamp.prepare (hostFormat);
    outputGainRamp.setMoveLength (hostMoveSamples);
    outputGainRamp.setDelay (latencySamples);
    outputGainRamp.setTarget (decibelsToGain (outputGain.read()));
    outputGainRamp.prepare (hostFormat);

    setLatencySamples (latencySamples);
    tailSeconds = computeTail();

    truePeakMeter.prepare ({ hostSampleRate, numOutputChannels, maxPieceSamples });
    bypassDelay.setDelay (latencySamples);
    bypassDelay.setBypassed (Parameters::bypassIsOn (bypass.read()));
    bypassDelay.prepare (hostFormat);
    hostPosition = 0;
    prepared = true;
}

void DrovenaAudioProcessor::prepareResamplers (int maxHostSamples)
{
    resampling = hostSampleRate != modelSampleRate;

    if (! resampling)
    {
        maxModelSamples = maxHostSamples;
        outputFifoPrefill = 0;
        latencySamples = dryDelaySamples + automaticGain.getLatency();
        return;
    }

    const auto lowerRate = std::min (hostSampleRate, modelSampleRate);
    const auto passEdge = resamplerPassEdge (lowerRate);
    const auto upsampling = modelSampleRate > hostSampleRate;

    // Into the chain going up, only images need rejecting: they start at the lower rate less
    // the pass edge, and the way back rejects whatever of them lies above the host's Nyquist;
    // but nothing may pass above the internal Nyquist, where it would fold. Everything else,
    // down or back up to a higher host rate, rejects all that would fold or image.
    const auto foldStop = 0.5 * lowerRate;
    const auto imageStop = std::min (lowerRate - passEdge, 0.5 * modelSampleRate);

    Resampler::Design in;
    in.outputRate = modelSampleRate;
    in.passEdge = passEdge;
    in.stopEdge = upsampling ? imageStop : foldStop;
    in.attenuationDb = upsampling && imageStop < 0.5 * modelSampleRate ? imageAttenuationDb : resamplerAttenuationDb;
    inputResampler.setDesign (in);
    inputResampler.prepare ({ hostSampleRate, std::max (1, numInputChannels), maxHostSamples });

    const auto modelPerHost = inputResampler.getRatio();
    maxModelSamples = inputResampler.getMaxOutputSamples (maxHostSamples);

    // Everything up to the output resampler, in host samples. Its fractional part is taken up
    // by the output resampler's start offset, so that the whole delay is a whole number.
    const auto delayBeforeOutput = (inputResampler.getDelay() + dryDelaySamples + automaticGain.getLatency()) / modelPerHost;

    Resampler::Design out;
    out.outputRate = hostSampleRate;
    out.passEdge = passEdge;
    out.stopEdge = foldStop;
    out.attenuationDb = resamplerAttenuationDb;
    out.alignment = delayBeforeOutput - std::floor (delayBeforeOutput);
    outputResampler.setDesign (out);
    outputResampler.prepare ({ hostSampleRate * modelPerHost, std::max (1, numInputChannels), maxModelSamples });

    jassert (std::abs (modelPerHost * outputResampler.getRatio() - 1.0) < 1.0e-12);

    hostRateScratch.setSize (std::max (1, numInputChannels), outputResampler.getMaxOutputSamples (maxModelSamples), false, true, false);
    outputFifoPrefill = measureOutputShortfall();
    outputFifo.setPrefill (outputFifoPrefill);
    outputFifo.prepare ({ hostSampleRate, numInputChannels, std::max (hostRateScratch.getNumSamples(), maxHostSamples) });

    latencySamples = juce::roundToInt (delayBeforeOutput + outputResampler.getDelay() + outputFifoPrefill);
}

double DrovenaAudioProcessor::computeTail() const
{
    // Beyond the latency, the output rings on for the kernel's taps behind its main tap, the
    // rest of each resampler's filter behind its centre, and the recurrent cell's own memory
    // (a segment is ample: the cell forgets within a few samples of its rate).
    const auto cell = automaticGain.getLatency();
    const auto internal = tone->getKernelTail() + cell + (resampling ? std::ceil (inputResampler.getDelay()) : 0.0);
    const auto host = resampling ? std::ceil (outputResampler.getDelay()) : 0.0;
    return internal / modelSampleRate + host / hostSampleRate;
}

int DrovenaAudioProcessor::measureOutputShortfall()
{
    // How far the resampled output can fall behind the host's input: the counts follow a
    // fixed pattern from the start, which repeats within maxRatioTerm samples of either side,
    // so two of its periods of single samples show its worst case. The output queue starts
    // with that many zeros and never runs dry.
    const float zero = 0.0f;
    std::vector<float> modelSamples (static_cast<std::size_t> (inputResampler.getMaxOutputSamples (1)));
    std::vector<float> hostSamples (static_cast<std::size_t> (outputResampler.getMaxOutputSamples (static_cast<int> (modelSamples.size()))));
    const float* in[] = { &zero };
    float* model[] = { modelSamples.data() };
    float* host[] = { hostSamples.data() };
    int shortfall = 0;
    long long produced = 0;

    for (int n = 1; n <= 2 * Resampler::maxRatioTerm; ++n)
    {
        const auto numModel = inputResampler.process (in, model, 1, 1);
        produced += outputResampler.process (model, host, 1, numModel);
        shortfall = std::max (shortfall, static_cast<int> (n - produced));
    }

    inputResampler.reset();
    outputResampler.reset();
    return shortfall;
}

//==============================================================================
void DrovenaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0 || ! prepared)
        return;

    // A buffer with fewer channels than the layout is processed on the channels it has.
    const auto numChannels = std::min (buffer.getNumChannels(), numInputChannels);
    auto* const* channels = buffer.getArrayOfWritePointers();

    sanitiseInput (channels, numChannels, numSamples);
    const auto controls = readControls();

    // A host that hands more than it announced is served in pieces.
    for (int start = 0; start < numSamples; start += maxPieceSamples)
    {
        std::array<float*, ChainFormat::maxChannels> piece{};

        for (int c = 0; c < numChannels; ++c)
            piece[static_cast<std::size_t> (c)] = channels[c] + start;

        processPiece (piece.data(), numChannels, std::min (maxPieceSamples, numSamples - start), controls);
    }
}

DrovenaAudioProcessor::BlockControls DrovenaAudioProcessor::readControls()
{
    BlockControls controls;
    controls.bypassed = Parameters::bypassIsOn (bypass.read());
    controls.autoGainOn = Parameters::autoGainIsOn (autoGain.read());
    controls.wetProportion = static_cast<float> (static_cast<double> (mix.read()) / 100.0);
    const auto knob1Value = knob1.read();
    const auto knob2Value = knob2.read();
    controls.toneMoveDistance = tone->setKnobs (knob1Value, knob2Value);

    const auto inputGainBefore = inputGainRamp.getTarget();
    inputGainRamp.setTarget (decibelsToGain (inputGain.read()));

    if (inputGainRamp.getTarget() != inputGainBefore)
        tellAutoGainOfInputGainMove (inputGainBefore, inputGainRamp.getTarget());

    outputGainRamp.setTarget (decibelsToGain (outputGain.read()));
    bypassDelay.setBypassed (controls.bypassed);
    dryWetMixer.setWetProportion (controls.wetProportion);
    return controls;
}

void DrovenaAudioProcessor::sanitiseInput (float* const* channels, int numChannels, int numSamples)
{
    // Nothing that is not a number, nor a denormal, may reach the chain's state; and nothing
    // so large that its powers would overflow.
    bool clamped = false;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = channels[c];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];
            const auto magnitude = std::abs (x);

            if (! (magnitude >= std::numeric_limits<float>::min()) || std::isinf (x))
            {
                samples[i] = 0.0f;
            }
            else if (magnitude > maxInputMagnitude)
            {
                samples[i] = std::copysign (maxInputMagnitude, x);
                clamped = true;
            }
        }
    }

    if (! clamped)
        return;

    // Runs of clamped samples, on any channel, in stream order.
    for (int i = 0; i < numSamples;)
    {
        auto atLimit = [&] (int index)
        {
            for (int c = 0; c < numChannels; ++c)
                if (std::abs (channels[c][index]) >= maxInputMagnitude)
                    return true;

            return false;
        };

        if (! atLimit (i))
        {
            ++i;
            continue;
        }

        auto end = i + 1;

        while (end < numSamples && atLimit (end))
            ++end;

        ignoreClampedStretch (hostPosition + i, hostPosition + end);
        i = end;
    }
}

void DrovenaAudioProcessor::tellAutoGainOfInputGainMove (float from, float to)
{
    // The move reaches the automatic gain through the input resampler and the dry path's delay,
    // as a ramp of the move's length.
    const auto ratio = resampling ? inputResampler.getRatio() : 1.0;
    const auto delay = resampling ? static_cast<long long> (std::lround (inputResampler.getDelay())) : 0;
    const auto start = static_cast<long long> (std::floor (static_cast<double> (hostPosition) * ratio)) + delay + dryDelaySamples;
    const auto ratioOfPowers = (to / from) * (to / from);
    automaticGain.inputLevelMoved (ratioOfPowers, start, start + tone->getMoveLength());
}

void DrovenaAudioProcessor::ignoreClampedStretch (long long firstHostSample, long long endHostSample)
{
    // Where the clamped samples reach the automatic gain: the input resampler spreads each over
    // its filter's length, and the wet path rings on for a kernel's length after it (the dry,
    // held back to line up with the wet, comes in between). A segment on either side as margin.
    const auto ratio = resampling ? inputResampler.getRatio() : 1.0;
    const auto spread = resampling ? static_cast<long long> (std::ceil (2.0 * inputResampler.getDelay())) : 0;
    const auto margin = static_cast<long long> (automaticGain.getLatency());
    const auto from = static_cast<long long> (std::floor (static_cast<double> (firstHostSample) * ratio)) - margin;
    const auto to = static_cast<long long> (std::ceil (static_cast<double> (endHostSample) * ratio)) + spread + tone->getKernelLength()
        + dryDelaySamples + margin;
    automaticGain.ignoreStretch (from, to);
}

void DrovenaAudioProcessor::processPiece (float* const* channels, int numChannels, int numSamples,
                                          const BlockControls& controls)
{
    bypassDelay.push (channels, numChannels, numSamples);
    inputGainRamp.process (channels, numChannels, numSamples);
    truePeakMeter.measureInput (channels, numChannels, numSamples);

    const auto numModelSamples = upsampleToModelRate (channels, numChannels, numSamples);
    processAtModelRate (numChannels, numModelSamples, controls);
    downsampleFromModelRate (channels, numChannels, numModelSamples, numSamples);
    silenceNonFiniteChannels (channels, numChannels, numSamples);

    outputGainRamp.process (channels, numChannels, numSamples);
    truePeakMeter.measureOutput (channels, numChannels, numSamples);
    bypassDelay.process (channels, numChannels, numSamples);
    hostPosition += numSamples;
}

void DrovenaAudioProcessor::processAtModelRate (int numChannels, int numModelSamples, const BlockControls& controls)
{
    // The input at the internal rate is in the work buffer, where the wet path runs in place.
    auto* const* wet = workBuffer.getArrayOfWritePointers();
    auto* const* dry = dryBuffer.getArrayOfWritePointers();
    auto* const* mixed = mixBuffer.getArrayOfWritePointers();
    auto* wetVolumes = wetVolumeBuffer.data();

    dryWetMixer.push (wet, numChannels, numModelSamples);
    dryWetMixer.read (dry, numChannels, numModelSamples);

    if (tone->takeKernelChange())
    {
        convolver.changeKernel (tone->getReversedKernel(), tone->getKernelLength(), tone->getMoveLength());

        // What the gain learned of the old tone counts for less as the new one comes in.
        automaticGain.toneMoved (controls.toneMoveDistance, tone->getMoveLength());
        automaticGain.setLevelResponse (tone->getLevelResponse());
    }

    convolver.process (wet, numChannels, numModelSamples);
    tone->process (wet, wet, numChannels, numModelSamples);
    dryWetMixer.process (dry, wet, mixed, numChannels, numModelSamples, wetVolumes);
    automaticGain.process (dry, wet, mixed, numChannels, numModelSamples, wetVolumes, controls.autoGainOn);
}

void DrovenaAudioProcessor::silenceNonFiniteChannels (float* const* channels, int numChannels, int numSamples)
{
    // A backstop: should anything non-finite ever come out of a channel, that channel's chain
    // starts afresh and the block is silent there.
    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = channels[c];
        float sum = 0.0f;

        for (int i = 0; i < numSamples; ++i)
            sum += samples[i] * 0.0f;

        if (sum != 0.0f)
        {
            std::fill_n (samples, numSamples, 0.0f);
            resetChannelChain (c);
        }
    }
}

void DrovenaAudioProcessor::resetChannelChain (int channel)
{
    inputResampler.resetChannel (channel);
    outputResampler.resetChannel (channel);
    outputFifo.resetChannel (channel);
    convolver.resetChannel (channel);
    dryWetMixer.resetChannel (channel);
    automaticGain.resetChannel (channel);
    tone->resetChannel (channel);
}

int DrovenaAudioProcessor::upsampleToModelRate (const float* const* channels, int numChannels, int numSamples)
{
    if (resampling)
        return inputResampler.process (channels, workBuffer.getArrayOfWritePointers(), numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        workBuffer.copyFrom (c, 0, channels[c], numSamples);

    return numSamples;
}

void DrovenaAudioProcessor::downsampleFromModelRate (float* const* channels, int numChannels, int numModelSamples,
                                                     int numHostSamples)
{
    if (! resampling)
    {
        for (int c = 0; c < numChannels; ++c)
            std::copy (mixBuffer.getReadPointer (c), mixBuffer.getReadPointer (c) + numModelSamples, channels[c]);

        return;
    }

    // The resampler hands over what this stretch completes; the queue evens it out to the
    // host's block, a fixed number of samples behind.
    auto* const* scratch = hostRateScratch.getArrayOfWritePointers();
    const auto produced = outputResampler.process (mixBuffer.getArrayOfReadPointers(), scratch, numChannels, numModelSamples);
    outputFifo.push (scratch, numChannels, produced);
    outputFifo.pop (channels, numChannels, numHostSamples);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DrovenaAudioProcessor();
}
