#include "processor/chain/Resampler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#if VARNELLE_HAVE_SOXR
# include <soxr.h>
#endif

// Steady streaming cost of the host <-> internal rate conversions, stereo (and ours in mono too,
// where no second channel shares the coefficient loads), 512-sample host blocks (the internal
// -> host direction gets what the host -> internal one makes of 512).
// "per_sample" is CPU time per output sample per channel. Side by side: libsoxr's streaming
// API at its HQ (20-bit) and VHQ (28-bit) recipes, one thread, with its delay range. All delays
// are in output samples.
// Prepare time of our resampler is measured for every conversion the plug-in uses.

namespace
{
constexpr int blockSize = 512, numChannels = 2;

/** Pass to 20 kHz or 90 % of the lower Nyquist frequency, stop at the lower Nyquist. */
void prepare (Resampler& resampler, double inputRate, double outputRate, int maxInputSamples, int channels = numChannels)
{
    const double lowerNyquist = 0.5 * std::min (inputRate, outputRate);
    Resampler::Design design;
    design.outputRate = outputRate;
    design.passEdge = std::min (20000.0, 0.9 * lowerNyquist);
    design.stopEdge = lowerNyquist;
    resampler.setDesign (design);
    resampler.prepare ({ inputRate, channels, maxInputSamples });
}

int inputBlockFor (double inputRate, double outputRate)
{
    // Host blocks are 512 samples; an internal-rate block is what 512 host samples become.
    const double internalRate = inputRate <= 48000.0 ? 96000.0 : 192000.0;
    return outputRate == internalRate ? blockSize : (int) (blockSize * inputRate / outputRate);
}

std::vector<std::vector<float>> noise (int numSamples)
{
    std::mt19937 random (5);
    std::vector<std::vector<float>> channels (numChannels, std::vector<float> ((size_t) numSamples));

    for (auto& channel : channels)
        for (auto& x : channel)
            x = (float) ((double) (random() >> 8) / 16777216.0 - 0.5);

    return channels;
}

void setPerSampleCounters (benchmark::State& state, int64_t outputs, int channels = numChannels)
{
    state.SetItemsProcessed (outputs * channels);
    state.counters["per_sample"] = benchmark::Counter ((double) (outputs * channels),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void oursStreaming (benchmark::State& state, double inputRate, double outputRate, int channels)
{
    const auto block = inputBlockFor (inputRate, outputRate);
    Resampler resampler;
    prepare (resampler, inputRate, outputRate, block, channels);

    auto input = noise (block);
    std::vector<std::vector<float>> output (numChannels, std::vector<float> ((size_t) resampler.getMaxOutputSamples (block)));
    const float* in[] = { input[0].data(), input[1].data() };
    float* out[] = { output[0].data(), output[1].data() };
    int64_t outputs = 0;

    for (auto _ : state)
    {
        outputs += resampler.process (in, out, channels, block);
        benchmark::ClobberMemory();
    }

    setPerSampleCounters (state, outputs, channels);
    state.counters["taps"] = resampler.getTapsPerPhase();
    state.counters["delay"] = resampler.getDelay();
    state.counters["block"] = block;
}

void oursPrepare (benchmark::State& state, double inputRate, double outputRate)
{
    const auto block = inputBlockFor (inputRate, outputRate);

    for (auto _ : state)
    {
        Resampler resampler;
        prepare (resampler, inputRate, outputRate, block);
        benchmark::DoNotOptimize (resampler.getDelay());
    }

    Resampler resampler;
    prepare (resampler, inputRate, outputRate, block);
    state.counters["taps"] = resampler.getTapsPerPhase();
    state.counters["ratio"] = resampler.getRatio();
}

#if VARNELLE_HAVE_SOXR
void soxrStreaming (benchmark::State& state, double inputRate, double outputRate, unsigned long recipe)
{
    const auto block = inputBlockFor (inputRate, outputRate);
    const auto ioSpec = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto qualitySpec = soxr_quality_spec (recipe, 0);
    const auto runtimeSpec = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    auto* soxr = soxr_create (inputRate, outputRate, numChannels, &error, &ioSpec, &qualitySpec, &runtimeSpec);

    if (error != nullptr)
    {
        state.SkipWithError (error);
        return;
    }

    auto input = noise (block);
    const auto capacity = (size_t) (2.0 * block * outputRate / inputRate) + 256;
    std::vector<std::vector<float>> output (numChannels, std::vector<float> (capacity));
    const void* in[] = { input[0].data(), input[1].data() };
    void* out[] = { output[0].data(), output[1].data() };
    int64_t outputs = 0;

    // Fill its pipeline first, so the loop measures the steady state.
    for (int i = 0; i < 64; ++i)
    {
        size_t used = 0, made = 0;
        soxr_process (soxr, in, (size_t) block, &used, out, capacity, &made);
    }

    for (auto _ : state)
    {
        size_t used = 0, made = 0;
        soxr_process (soxr, in, (size_t) block, &used, out, capacity, &made);

        if (used != (size_t) block)
        {
            state.SkipWithError ("soxr left input behind");
            break;
        }

        outputs += (int64_t) made;
        benchmark::ClobberMemory();
    }

    // It works in large blocks, so its delay swings from block to block: a plug-in has to
    // buffer up to the largest.
    double minDelay = 1.0e30, maxDelay = 0.0;

    for (int i = 0; i < 256; ++i)
    {
        size_t used = 0, made = 0;
        soxr_process (soxr, in, (size_t) block, &used, out, capacity, &made);
        minDelay = std::min (minDelay, soxr_delay (soxr));
        maxDelay = std::max (maxDelay, soxr_delay (soxr));
    }

    setPerSampleCounters (state, outputs);
    state.counters["delay_min"] = minDelay;
    state.counters["delay_max"] = maxDelay;
    state.counters["block"] = block;
    soxr_delete (soxr);
}
#endif

struct Conversion
{
    const char* name;
    double inputRate, outputRate;
};

const Conversion streamed[] = { { "44k1_to_96k", 44100.0, 96000.0 }, { "96k_to_44k1", 96000.0, 44100.0 }, { "48k_to_96k", 48000.0, 96000.0 }, { "96k_to_48k", 96000.0, 48000.0 }, { "96k_to_192k", 96000.0, 192000.0 }, { "192k_to_96k", 192000.0, 96000.0 } };

const Conversion prepared[] = { { "44k1_to_96k", 44100.0, 96000.0 }, { "96k_to_44k1", 96000.0, 44100.0 }, { "48k_to_96k", 48000.0, 96000.0 }, { "96k_to_48k", 96000.0, 48000.0 }, { "88k2_to_192k", 88200.0, 192000.0 }, { "192k_to_88k2", 192000.0, 88200.0 }, { "96k_to_192k", 96000.0, 192000.0 }, { "192k_to_96k", 192000.0, 96000.0 }, { "384k_to_192k", 384000.0, 192000.0 }, { "192k_to_384k", 192000.0, 384000.0 }, { "768k_to_192k", 768000.0, 192000.0 }, { "192k_to_768k", 192000.0, 768000.0 }, { "8k_to_96k", 8000.0, 96000.0 }, { "96k_to_8k", 96000.0, 8000.0 }, { "12345.678_to_96k", 12345.678, 96000.0 }, { "96k_to_12345.678", 96000.0, 12345.678 } };

const int registered = []
{
    for (const auto& c : streamed)
    {
        benchmark::RegisterBenchmark ((std::string ("Resampler/ours/") + c.name).c_str(), oursStreaming, c.inputRate, c.outputRate, numChannels);
        benchmark::RegisterBenchmark ((std::string ("Resampler/ours_mono/") + c.name).c_str(), oursStreaming, c.inputRate, c.outputRate, 1);
#if VARNELLE_HAVE_SOXR
        benchmark::RegisterBenchmark ((std::string ("Resampler/soxrHQ/") + c.name).c_str(), soxrStreaming, c.inputRate, c.outputRate, (unsigned long) SOXR_HQ);
        benchmark::RegisterBenchmark ((std::string ("Resampler/soxrVHQ/") + c.name).c_str(), soxrStreaming, c.inputRate, c.outputRate, (unsigned long) SOXR_VHQ);
#endif
    }

    for (const auto& c : prepared)
        benchmark::RegisterBenchmark ((std::string ("Resampler/prepare/") + c.name).c_str(), oursPrepare, c.inputRate, c.outputRate)
            ->Unit (benchmark::kMillisecond);

    return 0;
}();
}
