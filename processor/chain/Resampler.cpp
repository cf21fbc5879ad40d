#include "processor/chain/Resampler.h"

#include "model/SimdDispatch.h"
#include "processor/chain/ResamplerKernels.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

#if VARNELLE_X86_SIMD
# include <emmintrin.h>
#endif

namespace
{
constexpr int64_t minDownFactor = 64; // delay-trim resolution: 1/M output samples

struct Ratio
{
    int64_t up, down;
};

/** Best rational approximation p/q of x >= 1 with p <= Resampler::maxRatioTerm, from the continued
        fraction's convergents and, at the cut, its last semiconvergent. Exact ratios of
        moderate terms (320/147 for 44.1k -> 96k) come out exactly.
    */
Ratio approximateAtLeastOne (double x)
{
    int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0; // convergents n-2 and n-1
    double y = x;

    for (int i = 0; i < 64; ++i)
    {
        const auto a = static_cast<int64_t> (std::floor (y));
        const auto p = a * p1 + p0;
        const auto q = a * q1 + q0;

        if (p > Resampler::maxRatioTerm)
        {
            // The largest semiconvergent that fits, if it beats the last convergent.
            const auto k = (Resampler::maxRatioTerm - p0) / p1;

            if (k >= 1 && q1 > 0)
            {
                const auto ps = k * p1 + p0, qs = k * q1 + q0;

                if (std::abs ((double) ps / (double) qs - x) < std::abs ((double) p1 / (double) q1 - x))
                    return { ps, qs };
            }

            if (q1 == 0)
                return { Resampler::maxRatioTerm, 1 };

            return { p1, q1 };
        }

        p0 = p1;
        q0 = q1;
        p1 = p;
        q1 = q;

        const double fraction = y - (double) a;

        if (std::abs ((double) p / (double) q - x) <= 1.0e-12 * x || fraction <= 0.0)
            break;

        y = 1.0 / fraction;
    }

    return { p1, q1 };
}

/** L / M for out / in; the inverse ratio gives exactly the inverse terms, so a round trip
        returns to the host rate exactly.
    */
Ratio chooseRatio (double inputRate, double outputRate)
{
    const double x = outputRate / inputRate;
    Ratio r;

    if (x >= 1.0)
    {
        r = approximateAtLeastOne (x);
    }
    else
    {
        const auto inverse = approximateAtLeastOne (1.0 / x);
        r = { inverse.down, inverse.up };
    }

    if (r.down < minDownFactor)
    {
        const auto k = (minDownFactor + r.down - 1) / r.down;
        r.up *= k;
        r.down *= k;
    }

    return r;
}

double besselI0 (double x)
{
    const double halfX = 0.5 * x;
    double term = 1.0, sum = 1.0;

    for (int k = 1; k < 500; ++k)
    {
        term *= halfX / (double) k;
        const double squared = term * term;
        sum += squared;

        if (squared < 1.0e-17 * sum)
            break;
    }

    return sum;
}

double kaiserBeta (double attenuationDb)
{
    if (attenuationDb > 50.0)
        return 0.1102 * (attenuationDb - 8.7);

    if (attenuationDb >= 21.0)
        return 0.5842 * std::pow (attenuationDb - 21.0, 0.4) + 0.07886 * (attenuationDb - 21.0);

    return 0.0;
}
}

void Resampler::setDesign (const Design& newDesign)
{
    design = newDesign;
}

void Resampler::prepare (const ChainFormat& format)
{
    assert (format.sampleRate > 0.0 && design.outputRate > 0.0);
    assert (format.numChannels >= 0 && format.numChannels <= ChainFormat::maxChannels);
    assert (design.alignment >= 0.0 && design.alignment < 1.0);

    preparedChannels = std::clamp (format.numChannels, 0, ChainFormat::maxChannels);
    maxInput = std::max (0, format.maxBlockSamples);
    useAvx2 = design.allowAvx2 && SimdDispatch::isSupported (InstructionSet::avx2Fma);

    const auto ratio = chooseRatio (format.sampleRate, design.outputRate);
    upFactor = ratio.up;
    downFactor = ratio.down;

    // 1:1 with a whole-sample target: nothing to filter, nothing to trim.
    const double alignmentError = std::min (design.alignment, 1.0 - design.alignment);
    bypass = upFactor == downFactor && alignmentError <= 0.5 / (double) minDownFactor;

    if (bypass)
    {
        upFactor = downFactor = 1;
        taps = 1;
        startOffset = 0;
        coefficients.assign (1, 1.0f);
        histories.clear();
        historyStride = 0;
        reset();
        return;
    }

    designFilter (format.sampleRate);

    // Pick s so that ((N - 1) / 2 - s) / M + alignment lands on a whole number.
    const double centre = 0.5 * (double) (taps * upFactor - 1);
    const double target = std::fmod (centre + design.alignment * (double) downFactor, (double) downFactor);
    startOffset = std::llround (target) % downFactor;

    historyStride = (size_t) maxInput + (size_t) taps;
    histories.assign ((size_t) preparedChannels * historyStride, 0.0f);
    reset();
}

void Resampler::designFilter (double inputRate)
{
    assert (design.stopEdge > design.passEdge && design.passEdge >= 0.0);

    const double protoRate = (double) upFactor * inputRate;
    const double transition = 2.0 * std::numbers::pi * (design.stopEdge - design.passEdge) / protoRate;
    const double attenuation = design.attenuationDb;
    const auto kaiserLength = (int64_t) std::ceil ((attenuation - 7.95) / (2.285 * transition)) + 1;

    // Every phase gets the same tap count, a multiple of 4 for the SIMD dot product; the window
    // spans the whole rounded-up length so the filter stays symmetric about (N - 1) / 2.
    auto tapsPerPhase = (kaiserLength + upFactor - 1) / upFactor;
    tapsPerPhase = std::max<int64_t> (4, (tapsPerPhase + 3) / 4 * 4);
    taps = (int) tapsPerPhase;

    const auto length = tapsPerPhase * upFactor;
    const double centre = 0.5 * (double) (length - 1);
    const double cutoff = 0.5 * (design.passEdge + design.stopEdge) / protoRate; // cycles per sample
    const double beta = kaiserBeta (attenuation);
    const double windowNorm = 1.0 / besselI0 (beta);

    std::vector<double> prototype ((size_t) length);

    for (int64_t n = 0; n < length; ++n)
    {
        const double t = (double) n - centre;
        const double x = 2.0 * cutoff * t;
        const double sinc = x == 0.0 ? 1.0 : std::sin (std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = t / centre;
        const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) * windowNorm;
        prototype[(size_t) n] = (double) upFactor * 2.0 * cutoff * sinc * window;
    }

    // Phase p holds h[p + j L] for j = 0..T-1: coefficient j multiplies the input j samples
    // older than the newest one. Each phase sums to exactly 1 so DC passes the same on every
    // phase; the float rounding left over goes into the largest coefficient.
    coefficients.assign ((size_t) (upFactor * tapsPerPhase), 0.0f);

    for (int64_t p = 0; p < upFactor; ++p)
    {
        double sum = 0.0;

        for (int64_t j = 0; j < tapsPerPhase; ++j)
            sum += prototype[(size_t) (p + j * upFactor)];

        auto* phase = coefficients.data() + p * tapsPerPhase;
        double roundedSum = 0.0;
        int64_t largest = 0;

        for (int64_t j = 0; j < tapsPerPhase; ++j)
        {
            phase[j] = (float) (prototype[(size_t) (p + j * upFactor)] / sum);
            roundedSum += (double) phase[j];

            if (std::abs (phase[j]) > std::abs (phase[largest]))
                largest = j;
        }

        phase[largest] = (float) ((double) phase[largest] + (1.0 - roundedSum));
    }
}

void Resampler::reset()
{
    std::fill (histories.begin(), histories.end(), 0.0f);
    phaseCounter = startOffset;
}

int Resampler::getMaxOutputSamples (int numInputSamples) const
{
    const auto n = (int64_t) std::max (0, numInputSamples);
    return (int) ((n * upFactor + downFactor - 1) / downFactor);
}

namespace
{
/** groupSize dot products of the same coefficients with one window each, sharing the
        coefficient loads. Every channel's sum is formed in the same order whatever the group
        size, so grouping never changes a result.
    */
template <int groupSize>
void dotProducts (const float* c, const float* const* windows, float* results, int taps)
{
#if VARNELLE_X86_SIMD
    __m128 a[groupSize][4];

    for (auto& channel : a)
        for (auto& accumulator : channel)
            accumulator = _mm_setzero_ps();

    int j = 0;

    for (; j + 16 <= taps; j += 16)
    {
        for (int k = 0; k < 4; ++k)
        {
            const auto coefficient = _mm_loadu_ps (c + j + 4 * k);

            for (int g = 0; g < groupSize; ++g)
                a[g][k] = _mm_add_ps (a[g][k], _mm_mul_ps (coefficient, _mm_loadu_ps (windows[g] + j + 4 * k)));
        }
    }

    for (; j < taps; j += 4)
    {
        const auto coefficient = _mm_loadu_ps (c + j);

        for (int g = 0; g < groupSize; ++g)
            a[g][0] = _mm_add_ps (a[g][0], _mm_mul_ps (coefficient, _mm_loadu_ps (windows[g] + j)));
    }

    for (int g = 0; g < groupSize; ++g)
    {
        auto sum = _mm_add_ps (_mm_add_ps (a[g][0], a[g][1]), _mm_add_ps (a[g][2], a[g][3]));
        sum = _mm_add_ps (sum, _mm_movehl_ps (sum, sum));
        sum = _mm_add_ss (sum, _mm_shuffle_ps (sum, sum, 1));
        results[g] = _mm_cvtss_f32 (sum);
    }
#else
    for (int g = 0; g < groupSize; ++g)
    {
        float a[4][4] = {};
        int j = 0;

        for (; j + 16 <= taps; j += 16)
            for (int k = 0; k < 4; ++k)
                for (int lane = 0; lane < 4; ++lane)
                    a[k][lane] += c[j + 4 * k + lane] * windows[g][j + 4 * k + lane];

        for (; j < taps; j += 4)
            for (int lane = 0; lane < 4; ++lane)
                a[0][lane] += c[j + lane] * windows[g][j + lane];

        float lanes[4];

        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = (a[0][lane] + a[1][lane]) + (a[2][lane] + a[3][lane]);

        results[g] = (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
    }
#endif
}

template <int groupSize>
void walkOutputs (resamplerKernels::OutputWalk walk, float* const* newest, float* const* output, int numInputSamples)
{
    for (int written = 0; walk.inputIndex < numInputSamples; ++written, walk.advance())
    {
        const float* windows[groupSize];
        float results[groupSize];

        for (int g = 0; g < groupSize; ++g)
            windows[g] = newest[g] - walk.inputIndex;

        dotProducts<groupSize> (walk.phase(), windows, results, (int) walk.taps);

        for (int g = 0; g < groupSize; ++g)
            output[g][written] = results[g];
    }
}
}

template <int groupSize>
void Resampler::processGroup (const float* const* input, float* const* output, int firstChannel, int numInputSamples)
{
    float* newest[groupSize]; // where this call's input 0 goes

    for (int g = 0; g < groupSize; ++g)
    {
        newest[g] = histories.data() + (size_t) (firstChannel + g) * historyStride + (size_t) maxInput;
        const auto* x = input[firstChannel + g];

        for (int i = 0; i < numInputSamples; ++i)
            newest[g][-i] = x[i];
    }

    // Output k's newest input is floor (counter_k / L), its phase the remainder.
    const resamplerKernels::OutputWalk walk{ coefficients.data(), taps, upFactor, downFactor / upFactor, downFactor % upFactor,
                                             phaseCounter / upFactor, phaseCounter % upFactor };

#if VARNELLE_X86_SIMD
    if (useAvx2)
        resamplerKernels::walkOutputsAvx2<groupSize> (walk, newest, output + firstChannel, numInputSamples);
    else
#endif
        walkOutputs<groupSize> (walk, newest, output + firstChannel, numInputSamples);

    // The newest T - 1 samples move up to where the next call's windows expect them.
    for (int g = 0; g < groupSize; ++g)
        std::memmove (newest[g] + 1, newest[g] + 1 - numInputSamples, sizeof (float) * (size_t) (taps - 1));
}

int Resampler::process (const float* const* input, float* const* output, int numChannels, int numInputSamples)
{
    assert (numChannels >= 0 && numChannels <= preparedChannels);
    assert (numInputSamples >= 0 && numInputSamples <= maxInput);

    if (bypass)
    {
        for (int c = 0; c < numChannels; ++c)
            if (output[c] != input[c])
                std::memmove (output[c], input[c], sizeof (float) * (size_t) numInputSamples);

        return numInputSamples;
    }

    // Channels in pairs share the coefficient loads (the dot products are load-bound).
    int c = 0;

    for (; c + 2 <= numChannels; c += 2)
        processGroup<2> (input, output, c, numInputSamples);

    if (c < numChannels)
        processGroup<1> (input, output, c, numInputSamples);

    // The outputs this input completes depend only on the phase counter: the same count for
    // every channel, and for a call without channels.
    auto endCounter = phaseCounter - (int64_t) numInputSamples * upFactor;
    int produced = 0;

    if (endCounter < 0)
    {
        const auto count = (-endCounter + downFactor - 1) / downFactor;
        produced = (int) count;
        endCounter += count * downFactor;
    }

    phaseCounter = endCounter;
    return produced;
}

double Resampler::getDelay() const
{
    if (bypass)
        return 0.0;

    const double centre = 0.5 * (double) (taps * upFactor - 1);
    return (centre - (double) startOffset) / (double) downFactor;
}

double Resampler::getRatio() const
{
    return (double) upFactor / (double) downFactor;
}

int Resampler::getTapsPerPhase() const
{
    return taps;
}

void Resampler::resetChannel (int channel)
{
    if (channel < 0 || channel >= preparedChannels)
        return;

    std::fill_n (histories.begin() + (std::ptrdiff_t) ((size_t) channel * historyStride), historyStride, 0.0f);
}
