#include "ProcessorTestSupport.h"

#include <cstdlib>

// Counts heap allocations made on the calling thread while a probe is active. The C allocation
// functions are replaced for this test program (glibc lets an executable interpose them), so
// Eigen's and JUCE's allocations are counted as well as operator new.

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
}

namespace
{
    thread_local bool counting = false;
    thread_local int allocations = 0;

    void noteAllocation()
    {
        if (counting)
            ++allocations;
    }

    struct AllocationProbe
    {
        AllocationProbe() { allocations = 0; counting = true; }
        ~AllocationProbe() { counting = false; }
        int count() const { return allocations; }
    };
}

extern "C"
{
    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    int posix_memalign (void** pointer, size_t alignment, size_t size)
    {
        noteAllocation();
        *pointer = __libc_memalign (alignment, size);
        return *pointer != nullptr ? 0 : ENOMEM;
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
}

using testsupport::setLayout;

TEST (RealTime, SteadyBlocksAndKnobMovesAllocateNothing)
{
    for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        DrovenaAudioProcessor p;
        setLayout (p, juce::AudioChannelSet::create5point1());
        p.prepareToPlay (rate, 512);

        auto* knob1 = p.valueTreeState.getRawParameterValue ("Knob1");
        juce::AudioBuffer<float> buffer (6, 512);
        juce::MidiBuffer midi;
        testsupport::Noise noise (4);

        auto processNoise = [&]
        {
            for (int c = 0; c < 6; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.3f * noise.next());

            p.processBlock (buffer, midi);
        };

        // A first knob move sizes the weight ramps once.
        knob1->store (0.6f);
        processNoise();

        for (int block = 0; block < 20; ++block)
        {
            AllocationProbe probe;
            processNoise();
            EXPECT_EQ (probe.count(), 0) << rate << " Hz, steady block " << block;
        }

        // A knob move hands each input channel's engine a buffer that the engine then owns; the
        // ramps reuse their matrices, and building each ramp takes one step matrix.
        for (int move = 0; move < 5; ++move)
        {
            knob1->store (move % 2 == 0 ? 0.35f : 0.6f);
            AllocationProbe probe;
            processNoise();
            EXPECT_EQ (probe.count(), 0) << rate << " Hz, knob move " << move;
        }
    }
}
