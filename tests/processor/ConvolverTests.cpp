#include "processor/chain/Convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Signal = std::vector<float>;

Signal noise (int length, std::uint32_t seed, float amplitude = 1.0f)
{
    std::mt19937 random (seed);
    Signal s ((size_t) length);

    for (auto& x : s)
        x = amplitude * ((float) random() / 4294967296.0f * 2.0f - 1.0f);

    return s;
}

// A random kernel whose output stays near the input's level.
Signal randomKernel (int length, std::uint32_t seed)
{
    return noise (length, seed, 1.0f / std::sqrt ((float) length));
}

std::vector<double> directConvolution (const Signal& x, const Signal& h)
{
    std::vector<double> y (x.size(), 0.0);

    for (size_t n = 0; n < x.size(); ++n)
        for (size_t m = 0; m < h.size() && m <= n; ++m)
            y[n] += (double) h[m] * (double) x[n - m];

    return y;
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
    int partitionSize;
};

// Runs the channels through a fresh unit holding kernels[0], in calls whose lengths cycle
// through callLengths (0 allowed), cut where a change is due; each change is made between
// calls at its stream position.
std::vector<Signal> render (Sizes sizes, std::vector<Signal> channels, const std::vector<Signal>& kernels,
                            const std::vector<KernelChange>& changes, const std::vector<int>& callLengths)
{
    Convolver convolver;
    convolver.prepare ((int) channels.size(), sizes.maxKernelLength, sizes.partitionSize);
    convolver.setKernel (kernels[0].data(), (int) kernels[0].size());

    const auto total = (int) channels[0].size();
    std::vector<float*> pointers (channels.size());
    size_t nextChange = 0;
    size_t call = 0;

    for (int position = 0; position <= total;)
    {
        while (nextChange < changes.size() && changes[nextChange].at == position)
        {
            const auto& change = changes[nextChange++];
            const auto& kernel = kernels[(size_t) change.kernel];
            convolver.changeKernel (kernel.data(), (int) kernel.size(), change.fadeLength);
        }

        if (position == total)
            break;

        auto end = std::min (total, position + callLengths[call++ % callLengths.size()]);

        if (nextChange < changes.size())
            end = std::min (end, changes[nextChange].at);

        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + position;

        convolver.process (pointers.data(), (int) channels.size(), end - position);
        position = end;
    }

    return channels;
}

Signal renderMono (Sizes sizes, const Signal& input, const std::vector<Signal>& kernels,
                   const std::vector<KernelChange>& changes = {}, const std::vector<int>& callLengths = { 100 })
{
    return render (sizes, { input }, kernels, changes, callLengths)[0];
}

// The documented fade: sample k of a fade of length L is a * (1 - g) + b * g,
// g = min (1, (k + 1) / L).
float fadeSample (float a, float b, int k, int length)
{
    const auto g = std::min (1.0f, (float) (k + 1) / (float) length);
    return a * (1.0f - g) + b * g;
}
}

TEST (Convolver, MatchesDirectConvolutionDelayedByOnePartition)
{
    struct Case
    {
        int maxKernelLength;
        int kernelLength;
        int partitionSize;
    };
    const Case cases[] = {
        { 1024, 1024, 64 }, { 1024, 1024, 128 }, { 1024, 1024, 256 }, { 2048, 2048, 64 }, { 2048, 2048, 128 }, { 2048, 2048, 256 }, { 2048, 1500, 128 }, // the last partition partly filled, the rest of the delay line idle
        { 1024, 1024, 1024 }, // a single partition
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "K " << c.kernelLength << " of " << c.maxKernelLength << ", B " << c.partitionSize);

        const auto kernel = randomKernel (c.kernelLength, 7);
        const auto input = noise (3 * c.maxKernelLength + 777, 11);
        const auto reference = directConvolution (input, kernel);
        const auto output = renderMono ({ c.maxKernelLength, c.partitionSize }, input, { kernel }, {}, { 333 });

        Convolver convolver;
        convolver.prepare (1, c.maxKernelLength, c.partitionSize);
        EXPECT_EQ (convolver.getLatency(), c.partitionSize);

        for (int n = 0; n < c.partitionSize; ++n)
            ASSERT_EQ (output[(size_t) n], 0.0f) << "sample " << n;

        double peak = 0.0, error = 0.0;

        for (size_t n = (size_t) c.partitionSize; n < output.size(); ++n)
        {
            const auto expected = reference[n - (size_t) c.partitionSize];
            peak = std::max (peak, std::abs (expected));
            error = std::max (error, std::abs ((double) output[n] - expected));
        }

        EXPECT_LT (error / peak, 1.0e-5);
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
    std::vector<Signal> outputs (std::size (partitionSizes));
    std::vector<std::thread> threads;

    for (size_t t = 0; t < outputs.size(); ++t)
        threads.emplace_back ([&, t]
                              { outputs[t] = renderMono ({ 1000, partitionSizes[t] }, input, { kernel }); });

    for (auto& thread : threads)
        thread.join();

    for (size_t t = 0; t < outputs.size(); ++t)
    {
        const auto delay = (size_t) partitionSizes[t];
        double error = 0.0;

        for (size_t n = delay; n < input.size(); ++n)
            error = std::max (error, std::abs ((double) outputs[t][n] - reference[n - delay]));

        EXPECT_LT (error, 1.0e-5) << "partition size " << delay;
    }
}

TEST (Convolver, OutputDoesNotDependOnHowTheStreamIsCut)
{
    const Sizes sizes{ 1024, 128 };
    const std::vector<Signal> kernels{ randomKernel (1024, 1), randomKernel (1024, 2) };
    const std::vector<Signal> input{ noise (20000, 3), noise (20000, 4) };
    // A fade that starts mid-call for some cuttings; the change itself is at one stream position.
    const std::vector<KernelChange> changes{ { 9000, 1, 700 } };

    std::mt19937 random (5);
    std::vector<int> randomLengths;

    for (int i = 0; i < 64; ++i)
    {
        randomLengths.push_back (1 + (int) (random() % 4096));
        randomLengths.push_back (0);
    }

    const auto whole = render (sizes, input, kernels, changes, { 1 << 20 });
    const std::vector<std::vector<int>> cuttings{ randomLengths, { 1 }, { 127 }, { 128 }, { 129, 1 }, { 1 << 20 } };

    for (const auto& lengths : cuttings)
    {
        SCOPED_TRACE (testing::Message() << "first call length " << lengths[0]);
        const auto cut = render (sizes, input, kernels, changes, lengths);

        for (size_t c = 0; c < input.size(); ++c)
            for (size_t n = 0; n < whole[c].size(); ++n)
                ASSERT_EQ (cut[c][n], whole[c][n]) << "channel " << c << ", sample " << n;
    }
}

TEST (Convolver, KernelChangesFadeOverTheirLengthFromTheNextPartition)
{
    struct Fade
    {
        int start;
        int from;
        int to;
        int length;
    };
    struct Case
    {
        const char* name;
        std::vector<KernelChange> changes;
        std::vector<Fade> expected; // in order; kernel 0 before the first
    };

    // B = 128: partitions are computed for output samples 128, 256, ... 1024, 1152, ...
    const Case cases[] = {
        { "mid-partition change", { { 1000, 1, 300 } }, { { 1024, 0, 1, 300 } } },
        { "change on a boundary", { { 1024, 1, 300 } }, { { 1024, 0, 1, 300 } } },
        { "change before the first partition", { { 0, 1, 256 } }, { { 128, 0, 1, 256 } } },
        { "no fade", { { 1000, 1, 0 } }, { { 1024, 0, 1, 1 } } },
        { "one-sample fade", { { 1030, 1, 1 } }, { { 1152, 0, 1, 1 } } },
        { "longer fade than a call", { { 700, 1, 2000 } }, { { 768, 0, 1, 2000 } } },
        { "newer change before the fade starts replaces it",
          { { 1000, 1, 300 }, { 1010, 2, 200 } },
          { { 1024, 0, 2, 200 } } },
        // The first fade runs over 1024 .. 1323 and ends in the partition of 1280; kernel 2 is
        // replaced by 3 while waiting, which starts on the next partition.
        { "changes during a fade queue, the newest wins",
          { { 1000, 1, 300 }, { 1100, 2, 200 }, { 1200, 3, 500 } },
          { { 1024, 0, 1, 300 }, { 1408, 1, 3, 500 } } },
        { "queued change after a fade ending on a boundary",
          { { 1024, 1, 256 }, { 1100, 2, 128 } },
          { { 1024, 0, 1, 256 }, { 1280, 1, 2, 128 } } },
    };

    const Sizes sizes{ 1024, 128 };
    std::vector<Signal> kernels;

    // Different lengths and gains, so a wrong kernel or mix shows.
    for (int k = 0; k < 4; ++k)
    {
        auto kernel = randomKernel (k == 2 ? 500 : 1024, 20u + (std::uint32_t) k);
        for (auto& x : kernel)
            x *= 1.0f + 0.5f * (float) k;
        kernels.push_back (kernel);
    }

    const auto input = noise (6000, 9);
    std::vector<Signal> alone;

    for (const auto& kernel : kernels)
        alone.push_back (renderMono (sizes, input, { kernel }));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = renderMono (sizes, input, kernels, c.changes);

        int kernel = 0;
        size_t next = 0;

        for (int n = 0; n < (int) output.size(); ++n)
        {
            while (next < c.expected.size() && n >= c.expected[next].start + std::max (1, c.expected[next].length))
                kernel = c.expected[next++].to;

            auto expected = alone[(size_t) kernel][(size_t) n];

            if (next < c.expected.size() && n >= c.expected[next].start)
            {
                const auto& fade = c.expected[next];
                ASSERT_EQ (fade.from, kernel);
                expected = fadeSample (alone[(size_t) fade.from][(size_t) n], alone[(size_t) fade.to][(size_t) n],
                                       n - fade.start, std::max (1, fade.length));
            }

            ASSERT_EQ (output[(size_t) n], expected) << "sample " << n;
        }

        EXPECT_EQ (renderMono (sizes, input, kernels, c.changes), output) << "a second run differs";
    }
}

TEST (Convolver, IsFadingFromTheChangeUntilTheLastFadeEnds)
{
    const auto kernel = randomKernel (1024, 1);
    Convolver convolver;
    convolver.prepare (1, 1024, 128);
    convolver.setKernel (kernel.data(), 1024);
    Signal block (100, 0.0f);
    auto* pointer = block.data();

    EXPECT_FALSE (convolver.isFading());
    convolver.process (&pointer, 1, 100); // 100 in; next partition at 128
    convolver.changeKernel (kernel.data(), 1024, 300); // fades over 128 .. 427
    EXPECT_TRUE (convolver.isFading());
    convolver.process (&pointer, 1, 100); // 200
    convolver.process (&pointer, 1, 100); // 300
    convolver.changeKernel (kernel.data(), 1024, 50); // pending: 512 .. 561
    convolver.process (&pointer, 1, 100); // 400
    convolver.process (&pointer, 1, 100); // 500: first fade over
    EXPECT_TRUE (convolver.isFading());
    convolver.process (&pointer, 1, 100); // 600: the partition of 512 holds all 50
    EXPECT_FALSE (convolver.isFading());

    convolver.changeKernel (kernel.data(), 1024, 1000);
    convolver.reset();
    EXPECT_FALSE (convolver.isFading());
}

TEST (Convolver, ChangeBetweenKernelsOfDifferentGainMakesNoStep)
{
    // A low sine through a short smoothing kernel at gain 1 and at gain 0.25: across the change
    // the output must move no faster than the louder steady output does.
    const Sizes sizes{ 1024, 128 };
    Signal loud (64, 1.0f / 64.0f), quiet (64, 0.25f / 64.0f);
    const std::vector<Signal> kernels{ loud, quiet };

    Signal input (8000);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = (float) std::sin (2.0 * 3.141592653589793 * 0.004 * (double) n);

    auto largestStep = [] (const Signal& s, int from, int to)
    {
        float step = 0.0f;
        for (int n = from + 1; n < to; ++n)
            step = std::max (step, std::abs (s[(size_t) n] - s[(size_t) n - 1]));
        return step;
    };

    const auto steady = largestStep (renderMono (sizes, input, { loud }), 2000, 8000);

    struct Case
    {
        int from;
        int fadeLength;
        bool stepExpected;
    };
    // The change at 3000 lands near a crest of the input (period 250), where levels differ most.
    for (const auto& c : { Case{ 0, 512, false }, Case{ 1, 512, false }, Case{ 0, 0, true } })
    {
        SCOPED_TRACE (testing::Message() << "from kernel " << c.from << ", fade " << c.fadeLength);
        const std::vector<Signal> ordered{ kernels[(size_t) c.from], kernels[(size_t) (1 - c.from)] };
        const auto output = renderMono (sizes, input, ordered, { { 3000, 1, c.fadeLength } });
        const auto acrossChange = largestStep (output, 2900, 3800);

        if (c.stepExpected)
            EXPECT_GT (acrossChange, 4.0f * steady) << "an instant switch should show as a step";
        else
            EXPECT_LE (acrossChange, steady);
    }
}

TEST (Convolver, ChannelsAreIndependent)
{
    const Sizes sizes{ 2048, 256 };
    const std::vector<Signal> kernels{ randomKernel (2048, 1), randomKernel (2048, 2) };
    const std::vector<KernelChange> changes{ { 3000, 1, 600 } };
    const std::vector<Signal> input{ noise (8000, 3), Signal (8000, 0.0f), noise (8000, 4, 0.1f) };
    const auto together = render (sizes, input, kernels, changes, { 517 });

    for (size_t c = 0; c < input.size(); ++c)
        EXPECT_EQ (together[c], renderMono (sizes, input[c], kernels, changes, { 517 })) << "channel " << c;

    // Channels beyond the prepared count are left alone.
    Convolver convolver;
    convolver.prepare (2, 1024, 128);
    convolver.setKernel (kernels[0].data(), 1024);
    auto buffers = input;
    float* pointers[] = { buffers[0].data(), buffers[1].data(), buffers[2].data() };
    convolver.process (pointers, 3, 8000);
    EXPECT_EQ (buffers[2], input[2]);
}

TEST (Convolver, ChannelsLeftOutKeepTheirStateAndCatchUpWithinAKernelAndTwoPartitions)
{
    const Sizes sizes{ 1024, 128 };
    const auto kernel = randomKernel (1024, 1);
    const auto first = noise (9000, 2), second = noise (9000, 3);

    Convolver convolver;
    convolver.prepare (2, sizes.maxKernelLength, sizes.partitionSize);
    convolver.setKernel (kernel.data(), 1024);

    auto a = first, b = second;
    float* start[] = { a.data(), b.data() };
    convolver.process (start, 2, 1000);
    float* middle[] = { a.data() + 1000, b.data() + 1000 };
    convolver.process (middle, 1, 3000); // channel 1's samples are not even read
    float* end[] = { a.data() + 4000, b.data() + 4000 };
    convolver.process (end, 2, 5000);

    EXPECT_EQ (a, renderMono (sizes, first, { kernel }));
    EXPECT_TRUE (std::equal (b.begin() + 1000, b.begin() + 4000, second.begin() + 1000));

    const auto caughtUp = (size_t) (4000 + sizes.maxKernelLength + 2 * sizes.partitionSize);
    const auto alone = renderMono (sizes, second, { kernel });
    EXPECT_TRUE (std::equal (b.begin() + (long) caughtUp, b.end(), alone.begin() + (long) caughtUp));
}

TEST (Convolver, ResetClearsTheSignalAndKeepsTheNewestKernel)
{
    const Sizes sizes{ 1024, 128 };
    const std::vector<Signal> kernels{ randomKernel (1024, 1), randomKernel (1024, 2), randomKernel (700, 3) };
    const auto before = noise (3000, 4), after = noise (3000, 5);

    struct Case
    {
        std::vector<KernelChange> changes;
        int newest;
    };
    const Case cases[] = {
        { {}, 0 },
        { { { 2900, 1, 1000 } }, 1 }, // scheduled, not yet started
        { { { 2000, 1, 5000 } }, 1 }, // running
        { { { 2000, 1, 5000 }, { 2500, 2, 100 } }, 2 }, // running, with one pending
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.changes.size() << " changes");
        Convolver convolver;
        convolver.prepare (1, sizes.maxKernelLength, sizes.partitionSize);
        convolver.setKernel (kernels[0].data(), 1024);

        auto signal = before;
        int position = 0;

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

        convolver.reset();
        EXPECT_FALSE (convolver.isFading());
        signal = after;
        pointer = signal.data();
        convolver.process (&pointer, 1, (int) signal.size());

        EXPECT_EQ (signal, renderMono (sizes, after, { kernels[(size_t) c.newest] }));
    }
}
