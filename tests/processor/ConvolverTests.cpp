/*
 * Tests the partitioned convolver against a direct-form convolution computed in double precision.
 * The tests check exact output with no latency for several partition layouts and bit-identical
 * results however the stream is cut into calls. They also check that crossfaded kernel changes
 * follow a sample-by-sample model, that channels are independent and reset separately, and that
 * FFTW plans are shared between threads and instances. render drives a fresh unit through calls of
 * given lengths and applies kernel changes between calls at their stream positions; fadeReference
 * computes what those changes should produce.
 */
#include "processor/chain/Convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Signal = std::vector<float>;

Signal noise (int length, std::uint32_t seed, float amplitude = 1.0f)
{
    // Fixed seed, so each signal is the same on every run.
    std::mt19937 random (seed);
    Signal s ((size_t) length);

    for (auto& x : s)
        x = amplitude * ((float) random() / 4294967296.0f * 2.0f - 1.0f);

    return s;
}

// A random kernel whose output stays near the input's level.
Signal randomKernel (int length, std::uint32_t seed)
{
    // Taps of at most 1/sqrt(length), e.g. 1/32 for 1024 taps, so the kernel's expected energy
    // does not grow with its length.
    return noise (length, seed, 1.0f / std::sqrt ((float) length));
}

// One output sample of the plain direct form, in double precision.
double convolveAt (const Signal& x, const std::vector<double>& h, size_t n)
{
    double y = 0.0;

    // Stopping at m = n treats samples before the start of the signal as zero.
    for (size_t m = 0; m < h.size() && m <= n; ++m)
        y += h[m] * (double) x[n - m];

    return y;
}

std::vector<double> toDouble (const Signal& h) { return { h.begin(), h.end() }; }

std::vector<double> directConvolution (const Signal& x, const Signal& h)
{
    // The taps are converted once, so the per-sample loop stays in double precision.
    const auto taps = toDouble (h);
    std::vector<double> y (x.size());

    for (size_t n = 0; n < x.size(); ++n)
        y[n] = convolveAt (x, taps, n);

    return y;
}

// The largest error against a reference, relative to the reference's peak.
double relativeError (const Signal& output, const std::vector<double>& reference)
{
    // Dividing by the peak makes the bound independent of the signal's level.
    double peak = 0.0, error = 0.0;

    for (size_t n = 0; n < output.size(); ++n)
    {
        peak = std::max (peak, std::abs (reference[n]));
        error = std::max (error, std::abs ((double) output[n] - reference[n]));
    }

    return error / peak;
}

struct KernelChange
{
    int at; // stream position (samples processed) of the changeKernel call
    int kernel; // index into the kernels
    int fadeLength;
};

struct Sizes
{
    int maxKernelLength;
    std::optional<Convolver::Layout> layout = {}; // the unit's own choice if empty
};

void prepare (Convolver& convolver, int numChannels, const Sizes& sizes)
{
    // An explicit layout overrides the one the unit would choose; either way the maximum length is
    // set before prepare.
    if (sizes.layout)
        convolver.setMaxKernelLength (sizes.maxKernelLength, *sizes.layout);
    else
        convolver.setMaxKernelLength (sizes.maxKernelLength);

    // Prepared at 96 kHz for numChannels channels.
    convolver.prepare ({ 96000.0, numChannels, 0 });
}

// A head of B taps and partitions of B for the rest.
Convolver::Layout uniform (int partitionSize, int maxKernelLength)
{
    // The stage count gives the smallest multiple of B that holds maxKernelLength taps: B = 128
    // and 1024 taps give 1023 / 128 = 7 partitions, so 128 + 7 × 128 = 1024 taps, and the minus
    // one keeps an exact multiple from getting an extra partition.
    return { partitionSize, { { partitionSize, (maxKernelLength - 1) / partitionSize } } };
}

// Runs the channels through a fresh unit holding kernels[0], in calls whose lengths cycle
// through callLengths (0 allowed), cut where a change is due; each change is made between
// calls at its stream position.
std::vector<Signal> render (const Sizes& sizes, std::vector<Signal> channels, const std::vector<Signal>& kernels,
                            const std::vector<KernelChange>& changes, const std::vector<int>& callLengths)
{
    // The unit is built and prepared here every time, so no two renders share state.
    Convolver convolver;
    prepare (convolver, (int) channels.size(), sizes);
    convolver.setKernel (kernels[0].data(), (int) kernels[0].size());

    const auto total = (int) channels[0].size();
    std::vector<float*> pointers (channels.size());
    size_t nextChange = 0;
    size_t call = 0;

    // The loop runs once more at position == total, so changes due at the very end are still made
    // before it stops.
    for (int position = 0; position <= total;)
    {
        // Changes must be in ascending order of at; several at one position are made in list
        // order.
        while (nextChange < changes.size() && changes[nextChange].at == position)
        {
            const auto& change = changes[nextChange++];
            const auto& kernel = kernels[(size_t) change.kernel];
            convolver.changeKernel (kernel.data(), (int) kernel.size(), change.fadeLength);
        }

        if (position == total)
            break;

        // Zero entries in callLengths make zero-sample calls, which the tests use on purpose.
        auto end = std::min (total, position + callLengths[call++ % callLengths.size()]);

        // A call never runs past the next change, so each change lands exactly between two calls.
        if (nextChange < changes.size())
            end = std::min (end, changes[nextChange].at);

        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + position;

        convolver.process (pointers.data(), (int) channels.size(), end - position);
        position = end;
    }

    // The channels were taken by value and processed in place, so the caller's signals are
    // unchanged.
    return channels;
}

Signal renderMono (const Sizes& sizes, const Signal& input, const std::vector<Signal>& kernels,
                   const std::vector<KernelChange>& changes = {}, const std::vector<int>& callLengths = { 100 })
{
    return render (sizes, { input }, kernels, changes, callLengths)[0];
}

// The documented behaviour of kernel changes, built sample by sample from the direct form:
// a fade mixes old * (1 - g) + new * g with g = min (1, (k + 1) / L) from the change on, and a
// change during a fade first makes old = (1 - g) old + g new at the g of the last sample out.
std::vector<double> fadeReference (const Signal& input, const std::vector<Signal>& kernels,
                                   const std::vector<KernelChange>& changes)
{
    // current is the kernel being heard, and target is the one being faded to while fading.
    auto current = toDouble (kernels[0]);
    std::vector<double> target;
    // length is the fade's length, with 0 treated as 1, and k counts samples since the change.
    int length = 0, k = 0;
    bool fading = false;
    size_t next = 0;
    std::vector<double> y (input.size());

    for (size_t n = 0; n < input.size(); ++n)
    {
        while (next < changes.size() && changes[next].at == (int) n)
        {
            const auto& change = changes[next++];

            // With k = 0 the previous fade has produced nothing yet, so its target is simply
            // replaced. Otherwise the mixture heard at the last sample becomes the new starting
            // kernel: a change at 1100 into a 300-sample fade begun at 1000 has k = 100 and g =
            // 1/3, so current becomes 2/3 old + 1/3 new.
            if (fading && k > 0)
            {
                const auto g = std::min (1.0, (double) k / (double) length);
                // The shorter of the two kernels is padded with zeros, so the mix covers every
                // tap.
                current.resize (std::max (current.size(), target.size()), 0.0);

                for (size_t m = 0; m < current.size(); ++m)
                    current[m] = (1.0 - g) * current[m] + g * (m < target.size() ? target[m] : 0.0);
            }

            target = toDouble (kernels[(size_t) change.kernel]);
            // A fade length of 0 behaves like 1, so the new kernel is heard alone from the
            // change's own sample on.
            length = std::max (1, change.fadeLength);
            k = 0;
            fading = true;
        }

        if (! fading)
        {
            y[n] = convolveAt (input, current, n);
            continue;
        }

        // g reaches 1 at the fade's last sample, k = length - 1, e.g. the 300th sample of a
        // 300-sample fade.
        const auto g = std::min (1.0, (double) (k + 1) / (double) length);
        y[n] = (1.0 - g) * convolveAt (input, current, n) + g * convolveAt (input, target, n);

        // After length samples the target becomes the only kernel.
        if (++k >= length)
        {
            current = target;
            fading = false;
        }
    }

    return y;
}

// 64 pairs, each a length from 1 to longest followed by an empty call, so empty calls fall between
// non-empty ones throughout the stream.
std::vector<int> randomCallLengths (std::uint32_t seed, int longest)
{
    std::mt19937 random (seed);
    std::vector<int> lengths;

    for (int i = 0; i < 64; ++i)
    {
        lengths.push_back (1 + (int) (random() % (unsigned) longest));
        lengths.push_back (0);
    }

    return lengths;
}
}

TEST (Convolver, MatchesDirectConvolutionWithNoDelay)
{
    struct Case
    {
        const char* name;
        int maxKernelLength;
        int kernelLength;
        std::optional<Convolver::Layout> layout;
    };
    // The layouts cover the unit's own choice, kernels shorter than the maximum, a length no
    // partition divides, doubling partition sizes, two stages of different partition sizes, one
    // uniform stage and a head with no stages. Each explicit layout holds the maximum length, e.g.
    // 32 + 32 + 64 + 128 + 3 × 256 = 1024.
    const Case cases[] = {
        { "1024 taps", 1024, 1024, {} },
        { "2048 taps", 2048, 2048, {} },
        { "a shorter kernel leaves partitions idle", 2048, 1500, {} },
        { "a kernel within the head", 1024, 40, {} },
        { "a length no layout divides", 1000, 1000, {} },
        { "doubling partitions", 1024, 1024, Convolver::Layout{ 32, { { 32, 1 }, { 64, 1 }, { 128, 1 }, { 256, 3 } } } },
        { "a stage starting two blocks late", 2048, 2048, Convolver::Layout{ 128, { { 64, 2 }, { 256, 7 } } } },
        { "one stage", 1024, 1024, uniform (128, 1024) },
        { "direct only", 100, 100, Convolver::Layout{ 100, {} } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto kernel = randomKernel (c.kernelLength, 7);
        // The signal spans three maximum kernel lengths plus 777 samples, and is processed in
        // calls of 333.
        const auto input = noise (3 * c.maxKernelLength + 777, 11);
        const Sizes sizes{ c.maxKernelLength, c.layout };
        EXPECT_LT (relativeError (renderMono (sizes, input, { kernel }, {}, { 333 }), directConvolution (input, kernel)), 1.0e-5);

        // An impulse comes out as the kernel's first tap at its own sample, whatever the call
        // that carries it.
        Convolver convolver;
        prepare (convolver, 1, sizes);
        convolver.setKernel (kernel.data(), c.kernelLength);
        // Zero latency: the output must line up with the input with no delay.
        EXPECT_EQ (convolver.getLatency(), 0);

        Signal impulse (4000, 0.0f);
        impulse[1234] = 1.0f;
        auto output = impulse;

        for (int position = 0, call = 0; position < (int) output.size(); ++call)
        {
            // Call lengths run 1, 38, 75, … and wrap below 300, so the impulse and the kernel tail
            // arrive across calls of many sizes.
            const auto length = std::min ((int) output.size() - position, 1 + (call * 37) % 300);
            auto* pointer = output.data() + position;
            convolver.process (&pointer, 1, length);
            position += length;
        }

        for (int n = 0; n < 1234; ++n)
            ASSERT_EQ (output[(size_t) n], 0.0f) << "sample " << n;

        // Exact equality: the first tap must come out without rounding.
        EXPECT_EQ (output[1234], kernel[0]);
        // 100 samples later comes tap 100, or nothing for the 40-tap and 100-tap kernels.
        EXPECT_NEAR (output[1234 + 100], c.kernelLength > 100 ? kernel[100] : 0.0f, 1.0e-6f);
    }
}

TEST (Convolver, InstancesPreparedOnManyThreadsAtOnceConvolveCorrectly)
{
    // Sizes no other test plans, two threads each: FFTW's planner runs concurrently unless the
    // unit serialises it.
    const int partitionSizes[] = { 96, 160, 192, 320, 96, 160, 192, 320 };
    const auto kernel = randomKernel (1000, 7);
    const auto input = noise (3000, 11);
    const auto reference = directConvolution (input, kernel);
    // One output per thread, sized before the threads start, so each thread writes only its own
    // element.
    std::vector<Signal> outputs (std::size (partitionSizes));
    std::vector<std::thread> threads;

    for (size_t t = 0; t < outputs.size(); ++t)
        threads.emplace_back ([&, t]
                              { outputs[t] = renderMono ({ 1000, uniform (partitionSizes[t], 1000) }, input, { kernel }); });

    for (auto& thread : threads)
        thread.join();

    for (size_t t = 0; t < outputs.size(); ++t)
        EXPECT_LT (relativeError (outputs[t], reference), 1.0e-5) << "partition size " << partitionSizes[t];
}

TEST (Convolver, FftwPlansGoWithTheirLastUserAndAreMadeAgain)
{
    ASSERT_EQ (FftwPlan::getNumPlannedSizes(), 0) << "another user still holds plans";

    const auto kernel = randomKernel (2048, 3);
    const auto input = noise (5000, 4);
    const auto reference = directConvolution (input, kernel);

    // Three rounds check that, after every plan is released, plans are made again and still
    // convolve correctly.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (testing::Message() << "round " << round);

        {
            // Several instances on several threads, preparing and re-preparing.
            std::vector<Signal> outputs (4);
            std::vector<std::thread> threads;

            // Each thread prepares for 1024 taps on two channels and then re-prepares for 2048 on
            // one, while the other threads do the same.
            for (size_t t = 0; t < outputs.size(); ++t)
                threads.emplace_back ([&, t]
                                      {
                                          Convolver convolver;
                                          convolver.setMaxKernelLength (1024);
                                          convolver.prepare ({ 96000.0, 2, 0 });
                                          convolver.setMaxKernelLength (2048);
                                          convolver.prepare ({ 96000.0, 1, 0 });
                                          convolver.setKernel (kernel.data(), 2048);
                                          outputs[t] = input;
                                          auto* pointer = outputs[t].data();
                                          convolver.process (&pointer, 1, (int) input.size()); });

            for (auto& thread : threads)
                thread.join();

            for (const auto& output : outputs)
                EXPECT_LT (relativeError (output, reference), 1.0e-5);
        }

        // Once every unit is gone, no planned size may remain.
        EXPECT_EQ (FftwPlan::getNumPlannedSizes(), 0);

        // Every handle is a user: the plans stay until the last one goes.
        auto held = std::make_unique<Convolver>();
        held->setMaxKernelLength (2048);
        held->prepare ({ 96000.0, 1, 0 });
        EXPECT_GT (FftwPlan::getNumPlannedSizes(), 0);

        // A plan handle taken directly, and a copy of it; both count as users alongside held.
        auto plan = FftwPlan::forSize (512);
        auto copy = plan;
        held.reset();
        plan = FftwPlan();
        // With the unit and the first handle gone, the copy alone keeps sizes planned.
        EXPECT_GT (FftwPlan::getNumPlannedSizes(), 0);
        ASSERT_TRUE (copy.isValid());
        copy = FftwPlan();
        // Releasing the last handle brings the count back to zero.
        EXPECT_EQ (FftwPlan::getNumPlannedSizes(), 0);
    }
}

TEST (Convolver, OutputDoesNotDependOnHowTheStreamIsCut)
{
    for (const auto maxKernelLength : { 1024, 2048 })
    {
        const Sizes sizes{ maxKernelLength };
        const std::vector<Signal> kernels{ randomKernel (maxKernelLength, 1), randomKernel (maxKernelLength, 2),
                                           randomKernel (maxKernelLength / 3, 3) };
        const std::vector<Signal> input{ noise (20000, 3), noise (20000, 4) };
        // Fades that start mid-partition, one changed while it runs.
        const std::vector<KernelChange> changes{ { 9001, 1, 700 }, { 9400, 2, 1000 }, { 15000, 0, 1 } };

        // The reference: one call as long as the stream, cut only where a change is due.
        const auto whole = render (sizes, input, kernels, changes, { 1 << 20 });
        // The cuttings are random lengths up to 4096 and up to 70, both with empty calls between
        // them, single samples, calls of 63 and of 64, and 129 alternating with 1.
        const std::vector<std::vector<int>> cuttings{ randomCallLengths (5, 4096), randomCallLengths (6, 70), { 1 }, { 63 }, { 64 }, { 129, 1 } };

        for (const auto& lengths : cuttings)
        {
            SCOPED_TRACE (testing::Message() << maxKernelLength << " taps, first call length " << lengths[0]);
            const auto cut = render (sizes, input, kernels, changes, lengths);

            // The comparison is exact: every cutting must give bit-identical samples, not merely
            // close ones.
            for (size_t c = 0; c < input.size(); ++c)
                for (size_t n = 0; n < whole[c].size(); ++n)
                    ASSERT_EQ (cut[c][n], whole[c][n]) << "channel " << c << ", sample " << n;
        }
    }
}

TEST (Convolver, KernelChangesFadeFromTheNextSampleOverTheirLength)
{
    struct Case
    {
        const char* name;
        std::vector<KernelChange> changes;
    };

    const Case cases[] = {
        { "mid-partition change", { { 1000, 1, 300 } } },
        { "change on every stage's boundary", { { 1024, 1, 300 } } },
        { "change before the first sample", { { 0, 1, 256 } } },
        { "no fade", { { 1000, 1, 0 } } },
        { "one-sample fade", { { 1030, 1, 1 } } },
        { "longer fade than a call", { { 700, 1, 2000 } } },
        { "a newer change before the fade starts replaces it", { { 1000, 1, 300 }, { 1000, 2, 200 } } },
        { "a change during a fade fades on from the mixture", { { 1000, 1, 300 }, { 1100, 2, 200 } } },
        { "changes during fades, one at its last sample", { { 1000, 1, 300 }, { 1100, 2, 200 }, { 1299, 3, 500 }, { 1500, 0, 1 } } },
        { "a change right after a fade ended", { { 1024, 1, 256 }, { 1280, 2, 128 } } },
    };

    for (const auto maxKernelLength : { 1024, 2048 })
    {
        std::vector<Signal> kernels;

        // Different lengths and gains, so a wrong kernel or mix shows.
        for (int k = 0; k < 4; ++k)
        {
            // Kernel 2 has only 500 taps, and kernel k is scaled by 1 + 0.5k, so the gains run 1,
            // 1.5, 2 and 2.5.
            auto kernel = randomKernel (k == 2 ? 500 : maxKernelLength, 20u + (std::uint32_t) k);
            for (auto& x : kernel)
                x *= 1.0f + 0.5f * (float) k;
            kernels.push_back (kernel);
        }

        // 3500 samples in calls of 100 cover every change and fade in the cases; the longest ends
        // at 2700.
        const auto input = noise (3500, 9);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << maxKernelLength << " taps, " << c.name);
            const auto output = renderMono ({ maxKernelLength }, input, kernels, c.changes, { 100 });
            EXPECT_LT (relativeError (output, fadeReference (input, kernels, c.changes)), 1.0e-5);
        }
    }
}

TEST (Convolver, IsFadingFromTheChangeUntilTheFadeHasRunItsLength)
{
    const auto kernel = randomKernel (1024, 1);
    Convolver convolver;
    convolver.setMaxKernelLength (1024);
    convolver.prepare ({ 96000.0, 1, 0 });
    convolver.setKernel (kernel.data(), 1024);
    Signal block (100, 0.0f);
    auto* pointer = block.data();

    // Before any change there is no fade.
    EXPECT_FALSE (convolver.isFading());
    convolver.process (&pointer, 1, 100);
    convolver.changeKernel (kernel.data(), 1024, 250); // fades over 100 .. 349
    EXPECT_TRUE (convolver.isFading());
    convolver.process (&pointer, 1, 100); // 200
    convolver.changeKernel (kernel.data(), 1024, 150); // 200 .. 349 again
    convolver.process (&pointer, 1, 100); // 300
    EXPECT_TRUE (convolver.isFading());
    convolver.process (&pointer, 1, 49); // 349
    EXPECT_TRUE (convolver.isFading());
    convolver.process (&pointer, 1, 1); // 350
    // isFading stays true through the fade's last sample, 349, and turns false only once that
    // sample has been processed.
    EXPECT_FALSE (convolver.isFading());

    convolver.changeKernel (kernel.data(), 1024, 1);
    EXPECT_TRUE (convolver.isFading());
    // A one-sample fade is over after a single sample.
    convolver.process (&pointer, 1, 1);
    EXPECT_FALSE (convolver.isFading());

    convolver.changeKernel (kernel.data(), 1024, 1000);
    // reset ends a running fade at once.
    convolver.reset();
    EXPECT_FALSE (convolver.isFading());
}

TEST (Convolver, ChangesMakeNoStepEvenDuringAFade)
{
    // A low sine through short smoothing kernels of gain 1, 0.25 and 0.6: across the changes
    // the output must move no faster than the loudest steady output does.
    const Sizes sizes{ 1024 };
    // Each kernel is a 64-tap average scaled by its gain, so all three have the same shape and
    // differ only in level.
    const Signal loud (64, 1.0f / 64.0f), quiet (64, 0.25f / 64.0f), middle (64, 0.6f / 64.0f);

    Signal input (8000);
    // 0.004 cycles per sample gives a period of 250 samples.
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = (float) std::sin (2.0 * 3.141592653589793 * 0.004 * (double) n);

    auto largestStep = [] (const Signal& s, int from, int to)
    {
        float step = 0.0f;
        for (int n = from + 1; n < to; ++n)
            step = std::max (step, std::abs (s[(size_t) n] - s[(size_t) n - 1]));
        return step;
    };

    // The steady reference is the loud kernel's own largest step once settled, from 2000 to 8000.
    const auto steady = largestStep (renderMono (sizes, input, { loud }), 2000, 8000);

    struct Case
    {
        const char* name;
        std::vector<Signal> kernels;
        std::vector<KernelChange> changes;
        bool stepExpected;
    };
    // The changes at 3000 and 3130 land near crests of the input (period 250), where levels
    // differ most.
    const Case cases[] = {
        { "loud to quiet", { loud, quiet }, { { 3000, 1, 512 } }, false },
        { "quiet to loud", { quiet, loud }, { { 3000, 1, 512 } }, false },
        { "on to a third kernel mid-fade", { loud, quiet, middle }, { { 3000, 1, 512 }, { 3130, 2, 512 } }, false },
        { "back mid-fade", { loud, quiet }, { { 3000, 1, 512 }, { 3130, 0, 512 } }, false },
        { "a short fade cut by a long one", { quiet, loud, quiet }, { { 3000, 1, 64 }, { 3030, 2, 2000 } }, false },
        { "instant switch", { loud, quiet }, { { 3000, 1, 0 } }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = renderMono (sizes, input, c.kernels, c.changes, { 97 });
        // The window from 2900 to 5500 covers every change and the longest fade, which ends at
        // 5030.
        const auto acrossChange = largestStep (output, 2900, 5500);

        if (c.stepExpected)
            EXPECT_GT (acrossChange, 4.0f * steady) << "an instant switch should show as a step";
        else
            EXPECT_LE (acrossChange, steady);
    }
}

TEST (Convolver, ChannelsAreIndependent)
{
    const Sizes sizes{ 2048 };
    const std::vector<Signal> kernels{ randomKernel (2048, 1), randomKernel (2048, 2) };
    const std::vector<KernelChange> changes{ { 3000, 1, 600 } };
    // Full noise, silence and quiet noise, so any leak between channels would show.
    const std::vector<Signal> input{ noise (8000, 3), Signal (8000, 0.0f), noise (8000, 4, 0.1f) };
    const auto together = render (sizes, input, kernels, changes, { 517 });

    for (size_t c = 0; c < input.size(); ++c)
        EXPECT_EQ (together[c], renderMono (sizes, input[c], kernels, changes, { 517 })) << "channel " << c;

    // Channels beyond the prepared count are left alone.
    Convolver convolver;
    convolver.setMaxKernelLength (1024);
    convolver.prepare ({ 96000.0, 2, 0 });
    // Only the first 1024 taps of the 2048-tap kernel, the unit's maximum.
    convolver.setKernel (kernels[0].data(), 1024);
    auto buffers = input;
    float* pointers[] = { buffers[0].data(), buffers[1].data(), buffers[2].data() };
    // Three channels passed to a unit prepared for two.
    convolver.process (pointers, 3, 8000);
    EXPECT_EQ (buffers[2], input[2]);
}

TEST (Convolver, ChannelsLeftOutKeepTheirStateAndCatchUpWithinAKernelAndTwoPartitions)
{
    for (const auto maxKernelLength : { 1024, 2048 })
    {
        SCOPED_TRACE (testing::Message() << maxKernelLength << " taps");
        const Sizes sizes{ maxKernelLength };
        // The layout the unit chooses for this length; its largest partition sets how long a
        // left-out channel takes to catch up.
        const auto layout = Convolver::Layout::forKernelLength (maxKernelLength);
        int largestPartition = 0;

        for (const auto& stage : layout.stages)
            largestPartition = std::max (largestPartition, stage.partitionSize);

        const auto kernel = randomKernel (maxKernelLength, 1);
        const auto first = noise (9000, 2), second = noise (9000, 3);

        Convolver convolver;
        convolver.setMaxKernelLength (maxKernelLength);
        convolver.prepare ({ 96000.0, 2, 0 });
        convolver.setKernel (kernel.data(), maxKernelLength);

        auto a = first, b = second;
        float* start[] = { a.data(), b.data() };
        // Both channels, then only channel 0 for 3001 samples, then both for the rest: 1000 + 3001
        // + 4999 = 9000.
        convolver.process (start, 2, 1000);
        float* middle[] = { a.data() + 1000, b.data() + 1000 };
        convolver.process (middle, 1, 3001); // channel 1's samples are not even read
        float* end[] = { a.data() + 4001, b.data() + 4001 };
        convolver.process (end, 2, 4999);

        // Channel 0 is unaffected by channel 1 being left out.
        EXPECT_EQ (a, renderMono (sizes, first, { kernel }));
        EXPECT_TRUE (std::equal (b.begin() + 1000, b.begin() + 4001, second.begin() + 1000));

        // Channel 1's history jumps from sample 1000 to 4001. From one kernel length plus two of
        // the largest partitions after it rejoins, its output must match a unit that saw the
        // second signal whole. Before that point the output must differ somewhere.
        const auto caughtUp = (long) (4001 + maxKernelLength + 2 * largestPartition);
        const auto alone = renderMono (sizes, second, { kernel });
        EXPECT_TRUE (std::equal (b.begin() + caughtUp, b.end(), alone.begin() + caughtUp));
        EXPECT_FALSE (std::equal (b.begin() + 4001, b.end(), alone.begin() + 4001)) << "the stale history never showed";
    }
}

TEST (Convolver, ResetClearsTheSignalAndKeepsTheNewestKernel)
{
    const Sizes sizes{ 1024 };
    const std::vector<Signal> kernels{ randomKernel (1024, 1), randomKernel (1024, 2), randomKernel (700, 3) };
    const auto before = noise (3000, 4), after = noise (3000, 5);

    struct Case
    {
        std::vector<KernelChange> changes;
        int newest;
    };
    const Case cases[] = {
        { {}, 0 },
        { { { 3000, 1, 1000 } }, 1 }, // made, not yet started
        { { { 2000, 1, 5000 } }, 1 }, // running
        { { { 2000, 1, 5000 }, { 2500, 2, 5000 } }, 2 }, // changed while running
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.changes.size() << " changes");
        Convolver convolver;
        prepare (convolver, 1, sizes);
        convolver.setKernel (kernels[0].data(), 1024);

        auto signal = before;
        int position = 0;

        // Processes up to each change and then makes it; a change at 3000 is followed only by a
        // zero-sample call.
        for (const auto& change : c.changes)
        {
            auto* pointer = signal.data() + position;
            convolver.process (&pointer, 1, change.at - position);
            position = change.at;
            const auto& kernel = kernels[(size_t) change.kernel];
            convolver.changeKernel (kernel.data(), (int) kernel.size(), change.fadeLength);
        }

        auto* pointer = signal.data() + position;
        convolver.process (&pointer, 1, (int) signal.size() - position);

        // reset must clear the input history and any fade, while the newest kernel stays the one
        // heard.
        convolver.reset();
        EXPECT_FALSE (convolver.isFading());
        signal = after;
        pointer = signal.data();
        convolver.process (&pointer, 1, (int) signal.size());

        // After reset the output equals a fresh unit holding only the newest kernel.
        EXPECT_EQ (signal, renderMono (sizes, after, { kernels[(size_t) c.newest] }));
    }
}

TEST (Convolver, ResetChannelStartsThatChannelAfreshAndLeavesTheOthers)
{
    // 4096 is a whole number of every partition, so the channel's blocks line up with those of
    // a unit that starts there.
    const Sizes sizes{ 2048 };
    const auto kernel = randomKernel (2048, 1);
    const std::vector<Signal> input{ noise (9000, 2), noise (9000, 3) };

    Convolver convolver;
    prepare (convolver, 2, sizes);
    convolver.setKernel (kernel.data(), 2048);
    auto output = input;
    float* start[] = { output[0].data(), output[1].data() };
    // 4096 samples on both channels, then only channel 1 is reset.
    convolver.process (start, 2, 4096);
    convolver.resetChannel (1);
    float* end[] = { output[0].data() + 4096, output[1].data() + 4096 };
    convolver.process (end, 2, 9000 - 4096);

    // Channel 0 runs on as if no reset had happened.
    EXPECT_EQ (output[0], renderMono (sizes, input[0], { kernel }));

    const Signal rest (input[1].begin() + 4096, input[1].end());
    // Channel 1 after the reset matches a fresh unit fed only the rest of its signal.
    EXPECT_TRUE (std::equal (output[1].begin() + 4096, output[1].end(), renderMono (sizes, rest, { kernel }).begin()));
}

TEST (Convolver, SetKernelActsAsIfTheKernelHadAlwaysBeenThere)
{
    const Sizes sizes{ 1024 };
    const std::vector<Signal> kernels{ randomKernel (1024, 1), randomKernel (1024, 2) };
    const auto input = noise (5000, 4);

    for (const auto midFade : { false, true })
    {
        SCOPED_TRACE (midFade ? "during a fade" : "steady");
        Convolver convolver;
        prepare (convolver, 1, sizes);
        convolver.setKernel (kernels[0].data(), 1024);
        auto output = input;
        auto* pointer = output.data();
        convolver.process (&pointer, 1, 1500);

        if (midFade)
        {
            // A change to the same kernel with a 1000-sample fade puts the unit mid-fade while
            // leaving the output as it was.
            convolver.changeKernel (kernels[0].data(), 1024, 1000);
            // An empty call after the change; it processes no samples.
            convolver.process (&pointer, 1, 0);
            pointer = output.data() + 1500;
            convolver.process (&pointer, 1, 100);
        }

        const auto from = midFade ? 1600 : 1500;
        // setKernel replaces the kernel outright and ends any fade.
        convolver.setKernel (kernels[1].data(), 1024);
        EXPECT_FALSE (convolver.isFading());
        pointer = output.data() + from;
        convolver.process (&pointer, 1, 5000 - from);

        const auto alone = renderMono (sizes, input, { kernels[1] });
        // From the switch on, the output matches a unit that held kernels[1] from the start, so
        // the input history is kept and only the kernel changes.
        EXPECT_TRUE (std::equal (output.begin() + from, output.end(), alone.begin() + from));
    }
}
