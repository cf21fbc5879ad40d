// Plays the host: each input is a script (see ProcessorFuzzScript.h) of preparations, parameter
// moves and blocks of hostile audio for the processor. Checked after every block:
//   - unprepared, released or prepared at an unsupported rate: the audio passes untouched;
//   - otherwise every output sample is finite and within outputBound (with bypass on, a sample
//     may instead be its input sample, as a plain pass-through gives it);
// and after the script, clean audio (a quiet sine) must come out finite too.
#include "ByteReader.h"
#include "ProcessorFuzzScript.h"

#include "processor/DrovenaAudioProcessor.h"
#include "tests/support/Noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
using namespace processorfuzz;

// The largest output the chain can give: the dry path is the input at up to +20 dB in, the wet
// path the recurrent cell's read-out, whose hidden state is bounded by 1 and whose 8 weights
// sum to under 1 in magnitude in both weight documents; after the mix, the automatic gain
// boosts by at most 1.1 and the output gain by up to +20 dB. The resampling filters on the
// way in and out can overshoot their input on a hostile signal; 8 covers both with room to
// spare. So a unit input may come out at up to ~1e3, a 1e30 spike at ~1e34; a
// gain that escaped its range or state that grows without bound leaves this far behind.
constexpr double maxGain = 10.0;
constexpr double maxAutoGain = 1.1;
constexpr double filterOvershoot = 8.0;
constexpr double wetCeiling = 1.0;

double outputBound (double inputPeak)
{
    return maxGain * maxAutoGain * filterOvershoot * (maxGain * inputPeak + wetCeiling);
}

// Each input stays cheap (under ASan a channel-second of audio takes about a second, a
// preparation a tenth of one): at most this much audio in channel-seconds before the clean
// tail, with rates clamped to the supported range, this many frames and preparations.
constexpr double maxChannelSeconds = 0.15;
constexpr long maxFramesPerInput = 1 << 15;
constexpr int maxPreparations = 4;
constexpr int largestMaxBlock = 4096;
constexpr int largestBlock = 2 * largestMaxBlock;

// The clean tail: at least one block, and as long as the longest kernel (2048 taps at 192 kHz).
constexpr double tailSeconds = 0.011;
constexpr float tailLevel = 0.1f;

constexpr int numParameters = 8;

[[noreturn]] __attribute__ ((format (printf, 2, 3))) void fail (const std::string& history, const char* format, ...)
{
    std::fprintf (stderr, "processor fuzzer: ");
    va_list args;
    va_start (args, format);
    std::vfprintf (stderr, format, args);
    va_end (args);
    std::fprintf (stderr, "\nscript so far:\n%s\n", history.c_str());
    std::abort();
}

__attribute__ ((format (printf, 1, 2))) std::string formatted (const char* text, ...)
{
    char line[256];
    va_list args;
    va_start (args, text);
    std::vsnprintf (line, sizeof (line), text, args);
    va_end (args);
    return line;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

int maxBlockFrom (ByteReader& in)
{
    static constexpr int common[] = { 512, 1024, 256, 64, 1, 32, 441, 480, 128, 2048, 4096, 1000, 0, 3, 17, 160 };
    const auto w = in.word();
    return w < 0x8000 ? common[w % std::size (common)] : w % (largestMaxBlock + 1);
}

double rateFrom (ByteReader& in)
{
    return rates[in.byte() % numRates];
}

juce::AudioChannelSet layoutFrom (ByteReader& in)
{
    switch (in.byte() % numLayoutKinds)
    {
        case mono: return juce::AudioChannelSet::mono();
        case stereo: return juce::AudioChannelSet::stereo();
        case surround5point1: return juce::AudioChannelSet::create5point1();
        case surround7point1point4: return juce::AudioChannelSet::create7point1point4();
        default: return juce::AudioChannelSet::discreteChannels (1 + in.byte() % ChainFormat::maxChannels);
    }
}

/** One processor for the run: building one parses both weight documents, which would take
    most of each input's time. Every script starts it from the same state (released, every
    parameter at its default), so what a script finds does not depend on earlier ones, unless
    state survives releaseResources and prepareToPlay, which the failure message points out.
*/
struct Instance
{
    std::unique_ptr<DrovenaAudioProcessor> processor;
    int earlierScripts = 0;

    DrovenaAudioProcessor& fresh()
    {
        processor = std::make_unique<DrovenaAudioProcessor>();
        earlierScripts = 0;
        return *processor;
    }

    DrovenaAudioProcessor& reset()
    {
        if (processor == nullptr)
            return fresh();

        processor->releaseResources();

        for (auto* parameter : processor->getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
            ranged.setValueNotifyingHost (ranged.getDefaultValue());
            processor->valueTreeState.getRawParameterValue (ranged.getParameterID())
                ->store (ranged.convertFrom0to1 (ranged.getDefaultValue()));
        }

        ++earlierScripts;
        return *processor;
    }
};

Instance instance;

struct Host
{
    Host (ByteReader& reader, DrovenaAudioProcessor& processorToRun, int earlierScriptsOnIt)
        : in (reader), processor (&processorToRun), earlierScripts (earlierScriptsOnIt)
    {
        auto& parameters = processor->getParameters();

        if (parameters.size() != numParameters)
            fail (history, "the processor has %d parameters, the fuzzer knows %d", parameters.size(), numParameters);

        for (int i = 0; i < numParameters; ++i)
        {
            ranged[(size_t) i] = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
            raw[(size_t) i] = processor->valueTreeState.getRawParameterValue (ranged[(size_t) i]->getParameterID());
        }

        bypass = processor->valueTreeState.getRawParameterValue ("Bypass");

        if (earlierScripts > 0)
            note (formatted ("(this processor instance ran %d scripts before this one; if the input passes when "
                             "replayed alone, state survived releaseResources and prepareToPlay)",
                             earlierScripts));
    }

    /** Runs the script after its header, which has been read. */
    void run (const juce::AudioChannelSet& layout, double firstRate, int firstMaxBlock, bool prepareFirst)
    {
        setLayout (layout);
        rate = firstRate;
        maxBlock = firstMaxBlock;

        // Unprepared, the blocks still follow the rate and length the host has in mind.
        if (prepareFirst)
            prepare (rate, maxBlock);
        else
            note (formatted ("not prepared (the host means %.4f Hz, max block %d)", rate, maxBlock));

        for (step = 0; ! in.exhausted(); ++step)
            if (! runStep())
                break;

        runCleanTail();
    }

private:
    ByteReader& in;
    DrovenaAudioProcessor* processor;
    int earlierScripts;
    std::array<juce::RangedAudioParameter*, numParameters> ranged{};
    std::array<std::atomic<float>*, numParameters> raw{};
    std::atomic<float>* bypass = nullptr;

    bool prepared = false;
    double rate = 0.0;
    int maxBlock = 0;
    int layoutChannels = 0;
    float lastFiniteBypass = 0.0f;
    double inputPeak = 0.0;
    double channelSeconds = 0.0;
    long frames = 0;
    int preparations = 0;
    int step = 0;
    std::string history;

    juce::AudioBuffer<float> input{ ChainFormat::maxChannels, largestBlock };
    juce::AudioBuffer<float> output{ ChainFormat::maxChannels, largestBlock };
    juce::MidiBuffer midi;

    void note (const std::string& line)
    {
        history += line;
        history += '\n';
    }

    void setLayout (const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        note ("layout " + set.getDescription().toStdString() + formatted (" (%d channels)", set.size()));

        if (! processor->setBusesLayout (layout))
            fail (history, "the processor refused a layout of %d channels", set.size());

        layoutChannels = set.size();
    }

    void prepare (double newRate, int newMaxBlock)
    {
        if (++preparations > maxPreparations)
            return;

        rate = newRate;
        maxBlock = newMaxBlock;
        note (formatted ("prepare %.4f Hz, max block %d", rate, maxBlock));
        processor->prepareToPlay (rate, maxBlock);
        prepared = true;
    }

    void release()
    {
        note ("release");
        processor->releaseResources();
        prepared = false;
    }

    bool runStep()
    {
        switch (in.byte() % 16)
        {
            case HostEvent::release:
                if (preparations < maxPreparations)
                    release();

                break;

            case HostEvent::releaseAndPrepare:
            {
                const auto newLayout = in.byte() % 4 == 0 ? layoutFrom (in) : juce::AudioChannelSet();
                const auto newRate = rateFrom (in);
                const auto newMaxBlock = maxBlockFrom (in);

                if (preparations < maxPreparations)
                {
                    release();

                    if (! newLayout.isDisabled())
                        setLayout (newLayout);

                    prepare (newRate, newMaxBlock);
                }

                break;
            }

            case HostEvent::prepareAgain:
            {
                const auto newRate = rateFrom (in);
                prepare (newRate, maxBlockFrom (in));
                break;
            }

            default:
                break;
        }

        for (auto moves = in.byte() % 4; moves > 0; --moves)
            moveParameter();

        const auto length = in.word() % (2 * std::max (maxBlock, 1) + 1);
        auto channels = layoutChannels;

        if (in.byte() % fewerChannelsModulus == 0)
            channels = in.byte() % layoutChannels;

        const auto cost = static_cast<double> (length) * std::max (channels, 1) / std::clamp (rate, 8000.0, 768000.0);

        if (frames + length > maxFramesPerInput || channelSeconds + cost > maxChannelSeconds)
            return false;

        frames += length;
        channelSeconds += cost;

        fillBlock (channels, length);
        processAndCheck (channels, length, "block");
        return true;
    }

    void moveParameter()
    {
        const auto index = in.byte() % numParameters;
        const auto modeByte = in.byte();
        const auto operand = modeByte / numMoveModes;
        auto& parameter = *ranged[(size_t) index];
        const auto& range = parameter.getNormalisableRange();
        const auto name = parameter.getParameterID().toStdString();

        switch (modeByte % numMoveModes)
        {
            case hostNormalised:
            {
                const auto value = static_cast<float> (operand) / 63.0f;
                note (formatted ("  %s host %g", name.c_str(), static_cast<double> (value)));
                parameter.setValueNotifyingHost (value);
                return;
            }

            case rawSpecial:
            {
                const auto value = rawSpecials[operand % std::size (rawSpecials)];
                note (formatted ("  %s raw %g", name.c_str(), static_cast<double> (value)));
                raw[(size_t) index]->store (value);
                return;
            }

            case rawInRange:
            {
                const auto value = range.convertFrom0to1 (static_cast<float> (operand) / 63.0f);
                note (formatted ("  %s raw %g", name.c_str(), static_cast<double> (value)));
                raw[(size_t) index]->store (value);
                return;
            }

            default:
            {
                // From a span below the range to a span above it.
                const auto span = range.end - range.start;
                const auto value = range.start + (3.0f * static_cast<float> (operand) / 63.0f - 1.0f) * span;
                note (formatted ("  %s raw %g", name.c_str(), static_cast<double> (value)));
                raw[(size_t) index]->store (value);
                return;
            }
        }
    }

    void fillBlock (int channels, int length)
    {
        const auto signal = in.byte() % numSignals;
        testsupport::Noise random (static_cast<std::uint32_t> (step) * 2654435761u + 1u);

        for (int c = 0; c < channels; ++c)
        {
            auto* x = input.getWritePointer (c);

            for (int i = 0; i < length; ++i)
            {
                switch (signal)
                {
                    case silence: x[i] = 0.0f; break;
                    case quietSine: x[i] = tailLevel * std::sin (0.13f * static_cast<float> (i + 7 * c)); break;
                    case noise: x[i] = 0.25f * random.next(); break;
                    case fullScaleNoise: x[i] = random.next() < 0.0f ? -1.0f : 1.0f; break;
                    case dc: x[i] = 1.0f; break;
                    default: x[i] = 1.0e-39f * random.next(); break;
                }
            }
        }

        const auto count = in.byte() % specialCountModulus;
        std::string specials;

        if (count == wholeBlockSpecial)
        {
            const auto value = sampleSpecials[in.byte() % std::size (sampleSpecials)];

            for (int c = 0; c < channels; ++c)
                std::fill_n (input.getWritePointer (c), length, value);

            specials = formatted (", all %g", static_cast<double> (value));
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                const auto value = sampleSpecials[in.byte() % std::size (sampleSpecials)];
                const auto channel = in.byte();
                const auto position = in.word();

                if (channels > 0 && length > 0)
                {
                    input.setSample (channel % channels, position % length, value);
                    specials += formatted (", %g at %d:%d", static_cast<double> (value), channel % channels, position % length);
                }
            }
        }

        static const char* const signalNames[] = { "silence", "quiet sine", "noise", "full-scale noise", "dc", "denormal noise" };
        note (formatted ("block %d: %d frames x %d channels, %s", step, length, channels, signalNames[signal]) + specials);
    }

    void processAndCheck (int channels, int length, const char* what)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto* x = input.getReadPointer (c);

            for (int i = 0; i < length; ++i)
                if (std::isfinite (x[i]))
                    inputPeak = std::max (inputPeak, static_cast<double> (std::abs (x[i])));

            output.copyFrom (c, 0, input, c, 0, length);
        }

        if (const auto b = bypass->load(); std::isfinite (b))
            lastFiniteBypass = b;

        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), channels, length);
        processor->processBlock (block, midi);

        const auto passThrough = ! prepared || ! isSupportedRate (rate);
        const auto bypassSurelyOff = lastFiniteBypass >= 0.0f && lastFiniteBypass < 0.25f;
        const auto bound = outputBound (std::max (inputPeak, 1.0));

        for (int c = 0; c < channels; ++c)
        {
            const auto* x = input.getReadPointer (c);
            const auto* y = output.getReadPointer (c);

            for (int i = 0; i < length; ++i)
            {
                if (passThrough)
                {
                    if (! sameBits (x[i], y[i]))
                        fail (history, "%s %d: %s, yet channel %d sample %d changed from %g to %g", what, step,
                              prepared ? "prepared at an unsupported rate" : "not prepared", c, i,
                              static_cast<double> (x[i]), static_cast<double> (y[i]));

                    continue;
                }

                if (! bypassSurelyOff && sameBits (x[i], y[i]))
                    continue;

                if (! std::isfinite (y[i]) || std::abs (y[i]) > bound)
                    fail (history, "%s %d: channel %d sample %d is %g (input %g, bound %g for input peak %g)", what, step,
                          c, i, static_cast<double> (y[i]), static_cast<double> (x[i]), bound, inputPeak);
            }
        }
    }

    void runCleanTail()
    {
        const auto blockLength = maxBlock > 0 ? maxBlock : 512;
        const auto tailFrames = static_cast<long> (std::ceil (tailSeconds * std::clamp (rate, 8000.0, 768000.0)));
        const auto channels = layoutChannels;
        note (formatted ("clean tail: %ld frames in blocks of %d", tailFrames, blockLength));
        long phase = 0;

        for (long done = 0; done < tailFrames; done += blockLength)
        {
            ++step;

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockLength; ++i)
                    input.setSample (c, i, tailLevel * std::sin (0.13f * static_cast<float> (phase + i)));

            phase += blockLength;
            processAndCheck (channels, blockLength, "clean block");
        }
    }
};

} // namespace

// The two entry points libFuzzer calls.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
juce::ScopedJuceInitialiser_GUI* juceForTheRun = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // JUCE's message machinery, for the parameters' listeners.
    juceForTheRun = new juce::ScopedJuceInitialiser_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    ByteReader reader (data, size);
    const auto layout = layoutFrom (reader);
    const auto rate = rateFrom (reader);
    const auto maxBlock = maxBlockFrom (reader);
    const auto start = reader.byte() % startModulus;

    auto& processor = start == startFreshUnprepared ? instance.fresh() : instance.reset();
    Host host (reader, processor, instance.earlierScripts);
    host.run (layout, rate, maxBlock, start != startFreshUnprepared && start != startReleased);
    return 0;
}
