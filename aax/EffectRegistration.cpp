/*
 * Builds one AAX-flavoured processor and reports it to the host's registry: its names, category
 * and meters, then one EffectConfiguration for each input/output format pair that both the host
 * and the processor's bus layout check accept, then the package's manufacturer, names and version.
 * describeEffect drives the work. describeMeters numbers the meters first so every configuration
 * can carry the same id list. For each format pair, hostTakes filters by host support,
 * layoutForMainFormats asks the processor, and describeConfiguration fills in identity and flags.
 * The processor lives only inside registerEffects, under a JUCE initialiser that outlives it.
 */
#include "aax/EffectRegistration.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace varnelle::aax
{
namespace
{
using BusesLayout = juce::AudioProcessor::BusesLayout;

// Meters are numbered on from the characters "Metr".
constexpr std::uint32_t firstMeterId = 0x4d657472;

// Marks the next created processor as an AAX one for the length of the factory call, then resets
// the marker so processors built later elsewhere are not tagged AAX.
std::unique_ptr<juce::AudioProcessor> createProcessorForDescription()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// The host's answer wins when it gives one; otherwise the fixed list of universal formats decides.
// Example: with no support object, 7.1.2 gives false and 5.1 gives true.
bool hostTakes (StemFormat format, const HostStemFormatSupport* support)
{
    // A missing bus is described as no format, which every host takes.
    if (format == StemFormat::none)
        return true;

    if (support != nullptr)
    {
        // Some hosts deny first-order ambisonics while taking second order, which implies it.
        const auto asked = format == StemFormat::ambisonicsFirstOrder ? StemFormat::ambisonicsSecondOrder
                                                                      : format;
        const auto answer = support->supportFor (asked);

        // An unknown answer falls through to the universal list, the same as having no support
        // object at all.
        if (answer != HostStemFormatSupport::Answer::unknown)
            return answer == HostStemFormatSupport::Answer::supported;
    }

    return isUniversalStemFormat (format);
}

// The full layout that carries the given main formats: a mono side-chain where the processor
// takes one, every other bus disabled. Empty when the processor refuses the pair.
std::optional<BusesLayout> layoutForMainFormats (const juce::AudioProcessor& processor,
                                                 const juce::AudioChannelSet& input,
                                                 const juce::AudioChannelSet& output)
{
    BusesLayout layout;

    for (int i = 0; i < processor.getBusCount (true); ++i)
        layout.inputBuses.add (i == 0 ? input : juce::AudioChannelSet::disabled());

    for (int i = 0; i < processor.getBusCount (false); ++i)
        layout.outputBuses.add (i == 0 ? output : juce::AudioChannelSet::disabled());

    // The second input bus is treated as the side-chain. The layout with it set to mono is tried
    // first, so a processor that takes both layouts is described with the side-chain.
    if (layout.inputBuses.size() > 1)
    {
        auto withSideChain = layout;
        withSideChain.inputBuses.getReference (1) = juce::AudioChannelSet::mono();

        if (processor.checkBusesLayoutSupported (withSideChain))
            return withSideChain;
    }

    // Without the side-chain the second bus stays disabled; a processor with a single input bus
    // gets only this check.
    if (processor.checkBusesLayoutSupported (layout))
        return layout;

    return std::nullopt;
}

bool isMeter (const juce::AudioProcessorParameter& parameter)
{
    // Keeps the upper 16 bits of the parameter's category and compares them with 2. For example, a
    // category of 0x00020001 shifts down to 2 and counts as a meter, while 0x00010000 shifts to 1
    // and does not.
    return ((static_cast<unsigned> (parameter.getCategory()) & 0xffff0000u) >> 16) == 2;
}

std::vector<std::uint32_t> describeMeters (const juce::AudioProcessor& processor, EffectDescriber& effect)
{
    std::vector<std::uint32_t> meterIds;

    for (auto* parameter : processor.getParameters())
    {
        if (! isMeter (*parameter))
            continue;

        // Ids run consecutively from firstMeterId in parameter order, counting only meters. The
        // first meter gets firstMeterId and the third gets firstMeterId + 2, whatever non-meter
        // parameters lie between them.
        const auto id = firstMeterId + static_cast<std::uint32_t> (meterIds.size());
        // The raw category goes to the host unchanged, and each name is cut to at most 1024
        // characters.
        effect.addMeter (id, parameter->getName (1024).toStdString(), static_cast<int> (parameter->getCategory()));
        meterIds.push_back (id);
    }

    return meterIds;
}

EffectConfiguration describeConfiguration (juce::AudioProcessor& processor,
                                           StemFormat inputFormat,
                                           StemFormat outputFormat,
                                           const BusesLayout& layout,
                                           const std::vector<std::uint32_t>& meterIds)
{
    const auto mainInput = layout.getMainInputChannelSet();
    const auto mainOutput = layout.getMainOutputChannelSet();

    EffectConfiguration configuration;
    configuration.inputFormat = inputFormat;
    configuration.outputFormat = outputFormat;
    configuration.manufacturerId = static_cast<std::uint32_t> (JucePlugin_AAXManufacturerCode);
    configuration.productId = static_cast<std::uint32_t> (JucePlugin_AAXProductId);
    // Native and AudioSuite ids come from the same main-bus pair and differ only in the last flag,
    // so each configuration carries an id pair tied to its own formats.
    configuration.nativePlugInId = processor.getAAXPluginIDForMainBusConfig (mainInput, mainOutput, false);
    configuration.audioSuitePlugInId = processor.getAAXPluginIDForMainBusConfig (mainInput, mainOutput, true);
    configuration.canBypass = ! JucePlugin_AAXDisableBypass;
    configuration.supportsMultiMono = ! JucePlugin_AAXDisableMultiMono;
    // True only when layoutForMainFormats kept the mono side-chain on the second input bus.
    configuration.hasSideChainInput = layout.getChannelSet (true, 1) == juce::AudioChannelSet::mono();
    configuration.meterIds = meterIds;
    return configuration;
}

void describeEffect (juce::AudioProcessor& processor, EffectDescriber& effect, const HostStemFormatSupport* support)
{
    // The plug-in name goes first, then the alternates. removeDuplicates(false) compares
    // case-sensitively and keeps the first copy, so an alternate equal to the plug-in name is
    // dropped.
    auto names = processor.getAlternateDisplayNames();
    names.insert (0, JucePlugin_Name);
    names.removeDuplicates (false);

    for (const auto& name : names)
        effect.addName (name.toStdString());

    effect.addCategory (static_cast<std::uint32_t> (JucePlugin_AAXCategory));

    // Meters are described once, before any configuration, and the same id list is copied into
    // each configuration.
    const auto meterIds = describeMeters (processor, effect);

    const std::vector<StemFormat> noFormat{ StemFormat::none };
    const std::vector<StemFormat> allFormats (stemFormatTable().begin(), stemFormatTable().end());
    // A side with no buses tries only StemFormat::none. A processor with inputs and outputs
    // therefore tries up to 18 × 18 = 324 pairs, and one without inputs tries only 18.
    const auto& inputFormats = processor.getBusCount (true) > 0 ? allFormats : noFormat;
    const auto& outputFormats = processor.getBusCount (false) > 0 ? allFormats : noFormat;

    for (const auto inputFormat : inputFormats)
    {
        for (const auto outputFormat : outputFormats)
        {
            if (! hostTakes (inputFormat, support) || ! hostTakes (outputFormat, support))
                continue;

            // Each pair the host takes is still checked against the processor; a refused pair adds
            // no configuration.
            const auto layout = layoutForMainFormats (processor,
                                                      channelSetForStemFormat (inputFormat),
                                                      channelSetForStemFormat (outputFormat));
            if (layout.has_value())
                effect.addConfiguration (describeConfiguration (processor, inputFormat, outputFormat, *layout, meterIds));
        }
    }
}

} // namespace

void registerEffects (EffectRegistry& registry)
{
    // The host may register the package before anything else of JUCE is running.
    juce::ScopedJuceInitialiser_GUI libraryInitialiser;

    {
        // The inner scope destroys the processor before the package details are set, and so before
        // the JUCE initialiser goes out of scope.
        auto processor = createProcessorForDescription();
        auto& effect = registry.describeEffect (JUCE_STRINGIFY (JucePlugin_AAXIdentifier));
        describeEffect (*processor, effect, registry.stemFormatSupport());
    }

    registry.setManufacturerName (JucePlugin_Manufacturer);
    registry.addPackageName (JucePlugin_Desc);
    registry.addPackageName (JucePlugin_Name);
    registry.setPackageVersion (static_cast<std::uint32_t> (JucePlugin_VersionCode));
}

} // namespace varnelle::aax
