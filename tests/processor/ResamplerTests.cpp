#include "processor/chain/Resampler.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

/** The host rates the plug-in supports, and the internal rate each one runs at. */
const double hostRates[] = { 8000.0, 12345.678, 44100.0, 48000.0, 88200.0, 96000.0, 384000.0, 768000.0 };

double internalRateFor (double hostRate) { return hostRate <= 48000.0 ? 96000.0 : 192000.0; }

struct Leg
{
    double inputRate, outputRate;

    std::string name() const
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%g->%g", inputRate, outputRate);
        return text;
    }

    bool isDown() const { return outputRate < inputRate; }
};

/** Both directions between every host rate and its internal rate. */
std::vector<Leg> pluginLegs()
{
    std::vector<Leg> legs;

    for (auto host : hostRates)
    {
        legs.push_back ({ host, internalRateFor (host) });
        legs.push_back ({ internalRateFor (host), host });
    }

    return legs;
}

/** Pass up to 20 kHz or 90 % of the lower Nyquist frequency, stop from the lower Nyquist. */
struct Setup
{
    ChainFormat format;
    Resampler::Design design;
};

Setup setupFor (const Leg& leg, int numChannels, int maxInputSamples, double alignment = 0.0, bool allowAvx2 = true)
{
    const double lowerNyquist = 0.5 * std::min (leg.inputRate, leg.outputRate);
    Setup setup;
    setup.format = { leg.inputRate, numChannels, maxInputSamples };
    setup.design.outputRate = leg.outputRate;
    setup.design.passEdge = std::min (20000.0, 0.9 * lowerNyquist);
    setup.design.stopEdge = lowerNyquist;
    setup.design.alignment = alignment;
    setup.design.allowAvx2 = allowAvx2;
    return setup;
}

void prepare (Resampler& resampler, const Setup& setup)
{
    resampler.setDesign (setup.design);
    resampler.prepare (setup.format);
}

std::vector<float> whiteNoise (size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::vector<float> noise (length);

    for (auto& x : noise)
        x = (float) ((double) (random() >> 8) / 16777216.0 - 0.5);

    return noise;
}

std::vector<float> tone (size_t length, double frequency, double sampleRate, double amplitude)
{
    std::vector<float> signal (length);

    for (size_t i = 0; i < length; ++i)
        signal[i] = (float) (amplitude * std::sin (twoPi * frequency * (double) i / sampleRate));

    return signal;
}

/** One mono pass in a single call. */
std::vector<float> resampleMono (const Setup& base, const std::vector<float>& input)
{
    auto setup = base;
    setup.format.numChannels = 1;
    setup.format.maxBlockSamples = (int) input.size();
    Resampler resampler;
    prepare (resampler, setup);
    std::vector<float> output ((size_t) resampler.getMaxOutputSamples ((int) input.size()));
    const float* in[] = { input.data() };
    float* out[] = { output.data() };
    output.resize ((size_t) resampler.process (in, out, 1, (int) input.size()));
    return output;
}

/** Least-squares fit of a sin (w k) + b cos (w k) over y[first..]; the residual is what
        the tone does not explain.
    */
struct ToneFit
{
    double amplitude, phase, residualPower;
};

ToneFit fitTone (const std::vector<float>& y, size_t first, double omega)
{
    double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;

    for (size_t k = first; k < y.size(); ++k)
    {
        const double s = std::sin (omega * (double) k), c = std::cos (omega * (double) k);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[k] * s;
        yc += y[k] * c;
    }

    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    double residual = 0.0;

    for (size_t k = first; k < y.size(); ++k)
    {
        const double e = y[k] - a * std::sin (omega * (double) k) - b * std::cos (omega * (double) k);
        residual += e * e;
    }

    // a sin (wk) + b cos (wk) = A sin (wk - phase)
    return { std::hypot (a, b), std::atan2 (-b, a), residual / (double) (y.size() - first) };
}

double dB (double powerRatio) { return 10.0 * std::log10 (powerRatio); }
}

TEST (Resampler, OutputDoesNotDependOnHowTheInputIsCut)
{
    auto legs = pluginLegs();
    legs.push_back ({ 48000.0, 48000.0 }); // 1:1 is a plain copy...

    struct Case
    {
        Leg leg;
        double alignment;
        bool allowAvx2 = true;
    };

    std::vector<Case> cases;

    // Both dot product paths: the wide one groups outputs by ratio, the portable one does not.
    for (auto allowAvx2 : { true, false })
        for (const auto& leg : legs)
            cases.push_back ({ leg, 0.0, allowAvx2 });

    cases.push_back ({ { 48000.0, 48000.0 }, 0.37 }); // ...unless a fractional delay is asked for
    cases.push_back ({ { 44100.0, 96000.0 }, 0.37 });

    constexpr int numChannels = 3, blockLimit = 512, length = 20000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.leg.name() + " alignment " + std::to_string (c.alignment) + (c.allowAvx2 ? "" : " portable"));

        std::vector<std::vector<float>> inputs;
        for (int ch = 0; ch < numChannels; ++ch)
            inputs.push_back (whiteNoise (length, 10u + (unsigned) ch));

        // The whole stream in one call.
        Resampler whole;
        prepare (whole, setupFor (c.leg, numChannels, length, c.alignment, c.allowAvx2));
        const auto capacity = (size_t) whole.getMaxOutputSamples (length);
        std::vector<std::vector<float>> expected (numChannels, std::vector<float> (capacity));
        const float* in[numChannels];
        float* out[numChannels];

        for (int ch = 0; ch < numChannels; ++ch)
        {
            in[ch] = inputs[(size_t) ch].data();
            out[ch] = expected[(size_t) ch].data();
        }

        const auto total = whole.process (in, out, numChannels, length);
        ASSERT_LE ((size_t) total, capacity);
        EXPECT_LT (std::abs ((double) total - length * whole.getRatio()), 1.0);

        // Other material first, then reset: nothing of it may survive.
        Resampler chunked;
        prepare (chunked, setupFor (c.leg, numChannels, blockLimit, c.alignment, c.allowAvx2));
        {
            const auto junk = whiteNoise (blockLimit, 99u);
            std::vector<float> sink ((size_t) chunked.getMaxOutputSamples (blockLimit));
            const float* junkIn[] = { junk.data(), junk.data(), junk.data() };
            float* sinkOut[] = { sink.data(), sink.data(), sink.data() };
            chunked.process (junkIn, sinkOut, numChannels, blockLimit);
            chunked.reset();
        }

        std::mt19937 random (1234);
        std::uniform_int_distribution<int> blockLength (1, blockLimit);
        std::vector<std::vector<float>> got (numChannels);
        std::vector<float> block ((size_t) chunked.getMaxOutputSamples (blockLimit) * numChannels);

        for (int done = 0; done < length;)
        {
            const auto n = std::min (blockLength (random), length - done);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                in[ch] = inputs[(size_t) ch].data() + done;
                out[ch] = block.data() + (size_t) ch * (size_t) chunked.getMaxOutputSamples (blockLimit);
            }

            // Hosts may also send empty blocks.
            if (n % 7 == 0)
            {
                ASSERT_EQ (chunked.process (in, out, numChannels, 0), 0);
            }

            const auto produced = chunked.process (in, out, numChannels, n);
            ASSERT_LE (produced, chunked.getMaxOutputSamples (n));

            for (int ch = 0; ch < numChannels; ++ch)
                got[(size_t) ch].insert (got[(size_t) ch].end(), out[ch], out[ch] + produced);

            done += n;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            ASSERT_EQ (got[(size_t) ch].size(), (size_t) total);

            for (int k = 0; k < total; ++k)
                ASSERT_EQ (got[(size_t) ch][(size_t) k], expected[(size_t) ch][(size_t) k]) << "channel " << ch << " output " << k;
        }

        // A channel's output is its own: one channel of a three-channel resampler run alone
        // gives the same samples and leaves the other channels' outputs alone.
        Resampler single;
        prepare (single, setupFor (c.leg, numChannels, length, c.alignment, c.allowAvx2));
        std::vector<float> first (capacity), untouched (capacity, 7.0f);
        in[0] = inputs[0].data();
        out[0] = first.data();
        out[1] = out[2] = untouched.data();
        ASSERT_EQ (single.process (in, out, 1, length), total);

        for (int k = 0; k < total; ++k)
            ASSERT_EQ (first[(size_t) k], expected[0][(size_t) k]) << "output " << k;

        EXPECT_TRUE (std::all_of (untouched.begin(), untouched.end(), [] (float x)
                                  { return x == 7.0f; }));
    }
}

// The wide path forms several outputs at once, sharing a phase or a window between them; the
// portable path forms one at a time. Both sum the same products, so they may differ only by
// float rounding: an output built from the wrong phase or window would differ at signal level.
TEST (Resampler, WideAndPortableDotProductsAgree)
{
    constexpr int numChannels = 3, length = 6000;

    for (const auto& leg : pluginLegs())
    {
        SCOPED_TRACE (leg.name());
        std::vector<std::vector<float>> inputs, outputs[2];
        const float* in[numChannels];
        float* out[numChannels];
        int produced[2] = {};

        for (int ch = 0; ch < numChannels; ++ch)
            inputs.push_back (whiteNoise (length, 20u + (unsigned) ch));

        for (int path = 0; path < 2; ++path)
        {
            Resampler resampler;
            prepare (resampler, setupFor (leg, numChannels, length, 0.0, path == 0));
            outputs[path].assign (numChannels, std::vector<float> ((size_t) resampler.getMaxOutputSamples (length)));

            for (int ch = 0; ch < numChannels; ++ch)
            {
                in[ch] = inputs[(size_t) ch].data();
                out[ch] = outputs[path][(size_t) ch].data();
            }

            produced[path] = resampler.process (in, out, numChannels, length);
        }

        ASSERT_EQ (produced[0], produced[1]);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int k = 0; k < produced[0]; ++k)
                ASSERT_NEAR (outputs[0][(size_t) ch][(size_t) k], outputs[1][(size_t) ch][(size_t) k], 1.0e-6f) << "channel " << ch << " output " << k;
    }
}

// Transparency of host -> internal -> host, in 512-sample host blocks as the plug-in runs it.
// Method: the round trip is linear but periodically time-varying; its time-invariant part is
// found as the least-squares FIR from input to output over lags covering both filters' spans
// around the round-trip delay (white noise keeps the normal equations well conditioned).
// Whatever that FIR cannot explain - images and aliases that survive the filters, coefficient
// and arithmetic rounding - is the residual, compared with the input's power. The FIR's
// magnitude response gives the passband flatness, and its phase slope the round-trip delay:
// the way back is aligned to the way out's delay in host samples, which makes the sum whole.
TEST (Resampler, RoundTripIsTransparent)
{
    constexpr int hostBlock = 512, fitLength = 16384;

    for (auto host : hostRates)
    {
        const Leg upLeg{ host, internalRateFor (host) }, downLeg{ internalRateFor (host), host };
        SCOPED_TRACE (upLeg.name() + " and back");

        Resampler up, down;
        prepare (up, setupFor (upLeg, 1, hostBlock));
        const auto internalBlock = up.getMaxOutputSamples (hostBlock);
        const double upDelay = up.getDelay() / up.getRatio(); // host samples
        prepare (down, setupFor (downLeg, 1, internalBlock, upDelay - std::floor (upDelay)));

        // Whole-number rates give the exact ratio; the odd rate's is within a part in 1e6, and
        // the way back is its exact inverse, so the host rate comes back exactly.
        if (host == std::floor (host))
        {
            EXPECT_EQ (up.getRatio(), upLeg.outputRate / upLeg.inputRate);
        }

        EXPECT_NEAR (up.getRatio() / (upLeg.outputRate / upLeg.inputRate), 1.0, 1.0e-6);
        EXPECT_NEAR (up.getRatio() * down.getRatio(), 1.0, 1.0e-15);

        const double delay = upDelay + down.getDelay();
        const double span = up.getTapsPerPhase() + down.getTapsPerPhase() * down.getRatio();
        const int firstLag = (int) std::floor (delay - 0.5 * span) - 4;
        const int numLags = (int) std::ceil (span) + 9;
        const int start = std::max (0, firstLag + numLags);
        const int length = start + fitLength + hostBlock;

        const auto x = whiteNoise ((size_t) length, 7u);
        std::vector<float> y, internal ((size_t) internalBlock), back ((size_t) down.getMaxOutputSamples (internalBlock));

        for (int done = 0; done < length; done += hostBlock)
        {
            const float* in[] = { x.data() + done };
            float* mid[] = { internal.data() };
            const auto n = up.process (in, mid, 1, std::min (hostBlock, length - done));
            const float* midIn[] = { internal.data() };
            float* out[] = { back.data() };
            const auto m = down.process (midIn, out, 1, n);
            y.insert (y.end(), back.begin(), back.begin() + m);
        }

        ASSERT_GE ((int) y.size(), start + fitLength);

        Eigen::MatrixXd regressors (fitLength, numLags);
        Eigen::VectorXd target (fitLength);

        for (int r = 0; r < fitLength; ++r)
        {
            const int n = start + r;
            target (r) = y[(size_t) n];

            for (int l = 0; l < numLags; ++l)
            {
                const int i = n - firstLag - l;
                regressors (r, l) = i >= 0 ? (double) x[(size_t) i] : 0.0;
            }
        }

        Eigen::MatrixXd normal (numLags, numLags);
        normal.setZero();
        normal.selfadjointView<Eigen::Lower>().rankUpdate (regressors.transpose());
        const Eigen::VectorXd fir = normal.selfadjointView<Eigen::Lower>().ldlt().solve (regressors.transpose() * target);
        const double residualPower = (target - regressors * fir).squaredNorm() / fitLength;

        double inputPower = 0.0;
        for (int r = 0; r < fitLength; ++r)
            inputPower += (double) x[(size_t) (start + r)] * x[(size_t) (start + r)];
        inputPower /= fitLength;

        const double residualDb = dB (residualPower / inputPower);
        EXPECT_LE (residualDb, -100.0);

        const double topFrequency = std::min (20000.0, 0.9 * 0.5 * host);
        double worstDb = 0.0;

        for (int i = 0; i <= 200; ++i)
        {
            const double f = 20.0 * std::pow (topFrequency / 20.0, i / 200.0);
            std::complex<double> response = 0.0;

            for (int l = 0; l < numLags; ++l)
                response += fir (l) * std::polar (1.0, -twoPi * f / host * (firstLag + l));

            const double gainDb = 20.0 * std::log10 (std::abs (response));
            if (std::abs (gainDb) > std::abs (worstDb))
                worstDb = gainDb;
        }

        EXPECT_LE (std::abs (worstDb), 0.1);

        // Group delay at 1 kHz from the phase slope over 1 Hz.
        const auto phaseAt = [&] (double f)
        {
            std::complex<double> response = 0.0;

            for (int l = 0; l < numLags; ++l)
                response += fir (l) * std::polar (1.0, -twoPi * f / host * (firstLag + l));

            return std::arg (response);
        };

        const double measuredDelay = -(phaseAt (1000.5) - phaseAt (999.5)) / (twoPi / host);
        EXPECT_NEAR (measuredDelay, delay, 0.02);
        EXPECT_NEAR (measuredDelay, std::round (measuredDelay), 0.01);
        std::printf ("[ round trip ] %-18s taps %4d + %4d, ratio %.12g, residual %.1f dB, worst gain 20 Hz..%.0f Hz %+.6f dB, delay %.4f host samples\n",
                     upLeg.name().c_str(), up.getTapsPerPhase(), down.getTapsPerPhase(), up.getRatio(),
                     residualDb, topFrequency, worstDb, measuredDelay);
    }
}

// The delay is measured from the phase of a 20 Hz tone (unambiguous: the delay is far below
// half its period) and confirmed with a tone at half the passband edge, whose phase is
// unwrapped onto the first measurement - a linear-phase filter gives both the same delay.
TEST (Resampler, MeasuredDelayMatchesGetDelayAndAlignmentMakesItWhole)
{
    auto legs = pluginLegs();
    legs.push_back ({ 48000.0, 48000.0 });

    for (const auto& leg : legs)
    {
        for (auto alignment : { 0.0, 0.3, 0.5, 0.85 })
        {
            SCOPED_TRACE (leg.name() + " alignment " + std::to_string (alignment));
            const auto setup = setupFor (leg, 1, 1, alignment);
            Resampler probe;
            prepare (probe, setup);
            const double expected = probe.getDelay();
            const double ratio = probe.getRatio();
            const double outputRate = leg.inputRate * ratio;
            const auto settle = (size_t) std::ceil (probe.getTapsPerPhase() * ratio) + 4;

            double measured[2] = {};
            const double frequencies[] = { 20.0, 0.5 * setup.design.passEdge };

            for (int i = 0; i < 2; ++i)
            {
                const auto length = (size_t) std::ceil (3.0 * leg.inputRate / 20.0) + (size_t) probe.getTapsPerPhase();
                const auto y = resampleMono (setup, tone (length, frequencies[i], leg.inputRate, 0.5));
                const double omega = twoPi * frequencies[i] / outputRate;
                const auto fit = fitTone (y, settle, omega);
                const double period = twoPi / omega;
                double d = fit.phase / omega;

                if (i > 0)
                    d += period * std::round ((measured[0] - d) / period);

                measured[i] = d;
                EXPECT_NEAR (d, expected, 0.02) << frequencies[i] << " Hz";
            }

            const double whole = measured[0] + alignment;
            EXPECT_NEAR (whole, std::round (whole), 0.01);
        }
    }
}

// Passband tones keep their level, and everything else in the output - images after
// upsampling, aliases after downsampling, rounding - stays 100 dB below them; tones swept
// across the band between the output's and the input's Nyquist frequencies are removed by at
// least 100 dB.
TEST (Resampler, PassbandTonesComeOutCleanAndStopbandTonesAreRemoved)
{
    constexpr double amplitude = 0.5, tonePower = 0.5 * amplitude * amplitude;

    for (const auto& leg : pluginLegs())
    {
        SCOPED_TRACE (leg.name());
        const auto setup = setupFor (leg, 1, 1);
        Resampler probe;
        prepare (probe, setup);
        const double ratio = probe.getRatio();
        const auto settle = (size_t) std::ceil (probe.getTapsPerPhase() * ratio) + 4;
        const auto length = (size_t) (2 * probe.getTapsPerPhase()) + (size_t) std::ceil (16384.0 / ratio);
        double worstResidualDb = -400.0, worstGainDb = 0.0;

        for (auto fraction : { 0.002, 0.13, 0.37, 0.55, 0.71, 0.86, 0.97, 1.0 })
        {
            const double f = fraction * setup.design.passEdge;
            const auto y = resampleMono (setup, tone (length, f, leg.inputRate, amplitude));
            const auto fit = fitTone (y, settle, twoPi * f / (leg.inputRate * ratio));
            const double gainDb = 20.0 * std::log10 (fit.amplitude / amplitude);
            const double residualDb = dB (fit.residualPower / tonePower);
            EXPECT_NEAR (gainDb, 0.0, 0.001) << f << " Hz";
            EXPECT_LE (residualDb, -100.0) << f << " Hz";
            worstGainDb = std::abs (gainDb) > std::abs (worstGainDb) ? gainDb : worstGainDb;
            worstResidualDb = std::max (worstResidualDb, residualDb);
        }

        std::string stopband = "no stopband input";

        if (leg.isDown())
        {
            const double inputNyquist = 0.5 * leg.inputRate;
            constexpr int numTones = 40;
            double worstStopDb = -400.0;

            for (int i = 0; i < numTones; ++i)
            {
                const double f = setup.design.stopEdge + (inputNyquist - setup.design.stopEdge) * (i + 0.02) / numTones;
                const auto y = resampleMono (setup, tone (length, f, leg.inputRate, amplitude));
                double power = 0.0;

                for (auto k = settle; k < y.size(); ++k)
                    power += (double) y[k] * y[k];

                const double levelDb = dB (power / (double) (y.size() - settle) / tonePower);
                EXPECT_LE (levelDb, -100.0) << f << " Hz";
                worstStopDb = std::max (worstStopDb, levelDb);
            }

            char text[64];
            std::snprintf (text, sizeof (text), "stopband tones %.1f dB", worstStopDb);
            stopband = text;
        }

        std::printf ("[ tones ] %-18s taps %4d, passband gain %+.6f dB, residual %.1f dB, %s\n",
                     leg.name().c_str(), probe.getTapsPerPhase(), worstGainDb, worstResidualDb, stopband.c_str());
    }
}
