#include "ProcessorTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// Counts heap allocations made on the calling thread while a probe is active. Normally the C
// allocation functions are replaced for this test program (glibc lets an executable interpose
// them; a MinGW program links its own definitions ahead of the C runtime DLL's and forwards to
// that DLL's), so Eigen's and JUCE's allocations are counted as well as operator new. Under
// AddressSanitizer or ThreadSanitizer the sanitizer owns malloc and such a replacement crashes
// at start; there the sanitizer's own hook sees every allocation, operator new's included.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
# define VARNELLE_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
# if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#  define VARNELLE_SANITIZER_ALLOCATOR 1
# endif
#endif

#if VARNELLE_SANITIZER_ALLOCATOR
# include <sanitizer/allocator_interface.h>
#elif defined(_WIN32)
# ifndef NOMINMAX
#  define NOMINMAX
# endif
# include <malloc.h>
# include <windows.h>
#else
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
}
#endif

namespace
{
#if ! VARNELLE_SANITIZER_ALLOCATOR && defined(_WIN32)
// MinGW emulates thread_local, and a thread's first use of it allocates: inside malloc that
// would recurse. The counting thread is marked in a native TLS slot instead; one probe at a
// time, so the count itself can be shared.
DWORD countingSlot = TLS_OUT_OF_INDEXES;
int allocations = 0;

void setCounting (bool on)
{
    if (countingSlot == TLS_OUT_OF_INDEXES)
        countingSlot = TlsAlloc();

    TlsSetValue (countingSlot, on ? &countingSlot : nullptr);
}

void noteAllocation()
{
    if (countingSlot != TLS_OUT_OF_INDEXES && TlsGetValue (countingSlot) != nullptr)
        ++allocations;
}
#else
thread_local bool counting = false;
thread_local int allocations = 0;

void setCounting (bool on)
{
    counting = on;
}

void noteAllocation()
{
    if (counting)
        ++allocations;
}
#endif

struct AllocationProbe
{
    AllocationProbe()
    {
        allocations = 0;
        setCounting (true);
    }
    ~AllocationProbe() { setCounting (false); }
    int count() const { return allocations; }
};

#if VARNELLE_SANITIZER_ALLOCATOR
void onSanitizerMalloc (const volatile void*, size_t)
{
    noteAllocation();
}
void onSanitizerFree (const volatile void*) {}

const bool allocationHooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerMalloc, onSanitizerFree) != 0;
#else
const bool allocationHooksInstalled = true;
#endif
}

#if ! VARNELLE_SANITIZER_ALLOCATOR && defined(_WIN32)
namespace
{
// Looked up on first use, before any thread starts. Plain pointers, not function-local statics:
// the guard of a local static may itself allocate.
void* (*runtimeMalloc) (size_t) = nullptr;
void* (*runtimeCalloc) (size_t, size_t) = nullptr;
void* (*runtimeRealloc) (void*, size_t) = nullptr;

void findRuntimeAllocator()
{
# ifdef _UCRT
    const auto runtime = GetModuleHandleA ("ucrtbase.dll");
# else
    const auto runtime = GetModuleHandleA ("msvcrt.dll");
# endif
    runtimeCalloc = reinterpret_cast<void* (*) (size_t, size_t)> (reinterpret_cast<void*> (GetProcAddress (runtime, "calloc")));
    runtimeRealloc = reinterpret_cast<void* (*) (void*, size_t)> (reinterpret_cast<void*> (GetProcAddress (runtime, "realloc")));
    runtimeMalloc = reinterpret_cast<void* (*) (size_t)> (reinterpret_cast<void*> (GetProcAddress (runtime, "malloc")));
}
} // namespace

extern "C"
{
    void* malloc (size_t size)
    {
        if (runtimeMalloc == nullptr)
            findRuntimeAllocator();

        noteAllocation();
        return runtimeMalloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        if (runtimeMalloc == nullptr)
            findRuntimeAllocator();

        noteAllocation();
        return runtimeCalloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        if (runtimeMalloc == nullptr)
            findRuntimeAllocator();

        noteAllocation();
        return runtimeRealloc (pointer, size);
    }
}

// Over-aligned operator new goes to _aligned_malloc, which MinGW's runtime library defines
// itself; its replacement here pairs with the library's aligned delete (_aligned_free).
void* operator new (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();

    if (auto* pointer = _aligned_malloc (size, (std::size_t) alignment))
        return pointer;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}
#elif ! VARNELLE_SANITIZER_ALLOCATOR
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

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
}
#endif

// The counting itself, in either build: a probe that saw nothing would pass every test below.
TEST (AllocationProbe, CountsMallocAndOperatorNewOnThisThreadOnly)
{
    ASSERT_TRUE (allocationHooksInstalled);

    // Called through volatile pointers, so that the compiler cannot drop the pairs.
    void* (*volatile allocate) (size_t) = std::malloc;
    void (*volatile release) (void*) = std::free;
    void* (*volatile allocateNew) (std::size_t) = ::operator new;
    void (*volatile releaseNew) (void*) noexcept = ::operator delete;

    // Another thread allocates while this thread's probe is active; it must not be counted.
    std::atomic<int> stage{ 0 };
    std::thread other ([&]
                       {
                           while (stage.load() != 1)
                               std::this_thread::yield();

                           release (allocate (24));
                           stage = 2; });
    int counted = 0;
    {
        AllocationProbe probe;
        release (allocate (24));
        releaseNew (allocateNew (4096));
        stage = 1;

        while (stage.load() != 2)
            std::this_thread::yield();

        counted = probe.count();
    }
    other.join();

    EXPECT_EQ (counted, 2);
}

using testsupport::setLayout;
using testsupport::setParameter;

namespace
{
struct RealTimeCase
{
    double rate;
    juce::AudioChannelSet layout;
};

void PrintTo (const RealTimeCase& c, std::ostream* out)
{
    *out << c.rate << " Hz, " << c.layout.getDescription();
}

class RealTime : public ::testing::TestWithParam<RealTimeCase>
{
};

/** Feeds noise blocks and counts what each processBlock call allocates on this thread.
        Every call is counted, the first after a preparation included.
    */
struct Driver
{
    DrovenaAudioProcessor& p;
    int numChannels;
    juce::AudioBuffer<float> storage;
    juce::MidiBuffer midi;
    testsupport::Noise noise{ 4 };

    Driver (DrovenaAudioProcessor& processor, int channels, int maxLength)
        : p (processor), numChannels (channels), storage (channels, maxLength)
    {
        midi.ensureSize (64);
    }

    /** Allocations made by one block of the given length. */
    int process (int length)
    {
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, length);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < length; ++i)
                block.setSample (c, i, 0.3f * noise.next());

        AllocationProbe probe;
        p.processBlock (block, midi);
        return probe.count();
    }
};
}

TEST_P (RealTime, NoBlockAllocatesWhateverTheHostDoesBetweenBlocks)
{
    // Not a structured binding: clang 14 cannot capture one in the lambdas below.
    const auto rate = GetParam().rate;
    const auto layout = GetParam().layout;

    DrovenaAudioProcessor p;
    setLayout (p, layout);
    p.prepareToPlay (rate, 512);
    Driver driver (p, layout.size(), 8192);

    // Runs `count` blocks and expects none of them to allocate; `before` runs off the probe.
    auto phase = [&] (const char* name, int count, const std::function<int (int)>& length,
                      const std::function<void (int)>& before = {})
    {
        int total = 0, firstBlock = -1;

        for (int block = 0; block < count; ++block)
        {
            if (before)
                before (block);

            if (const auto n = driver.process (length (block)); n > 0)
            {
                total += n;
                firstBlock = firstBlock < 0 ? block : firstBlock;
            }
        }

        EXPECT_EQ (total, 0) << name << ": first allocating block " << firstBlock;
        std::cout << "[ measured ] " << rate << " Hz, " << layout.getDescription() << ", " << name << ": "
                  << total << " allocations in " << count << " blocks\n";
    };

    const auto blocksOf512 = [] (int)
    { return 512; };

    phase ("steady blocks from the first on", 20, blocksOf512);

    // Moves of either knob and of both; each builds a new kernel and new cell weights.
    const std::pair<float, float> moves[] = { { 0.8f, 0.35f }, { 0.8f, 0.1f }, { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 0.35f, 0.35f } };
    phase ("knob moves", 15, blocksOf512, [&] (int block)
           {
               if (block % 3 == 0)
               {
                   setParameter (p, "Knob1", moves[block / 3].first);
                   setParameter (p, "Knob2", moves[block / 3].second);
               } });

    // A host restores a saved state on the message thread between two blocks; that may
    // allocate, the blocks after it may not.
    phase ("a state restore between blocks", 4, blocksOf512, [&] (int block)
           {
               if (block != 1)
                   return;

               DrovenaAudioProcessor other;
               setParameter (other, "Knob1", 0.6f);
               setParameter (other, "Knob2", 0.3f);
               setParameter (other, "Mix", 40.0f);
               setParameter (other, "Input Gain", 5.0f);
               setParameter (other, "AutoGain", 0.0f);
               juce::MemoryBlock state;
               other.getStateInformation (state);
               p.setStateInformation (state.getData(), (int) state.getSize()); });

    testsupport::Noise lengths (8);
    phase ("varying lengths 0..512", 80, [&] (int)
           { return std::min (512, (int) ((0.5f * lengths.next() + 0.5f) * 513.0f)); });
    phase ("1-sample blocks", 400, [] (int)
           { return 1; });

    p.releaseResources();
    p.prepareToPlay (rate, 8192);
    phase (
        "8192-sample blocks with a knob move", 4, [] (int)
        { return 8192; },
        [&] (int block)
        {
            if (block == 2)
                setParameter (p, "Knob1", 0.15f);
        });
}

INSTANTIATE_TEST_SUITE_P (RatesAndLayouts, RealTime,
                          ::testing::Values (RealTimeCase{ 44100.0, juce::AudioChannelSet::stereo() },
                                             RealTimeCase{ 48000.0, juce::AudioChannelSet::stereo() },
                                             RealTimeCase{ 96000.0, juce::AudioChannelSet::stereo() },
                                             RealTimeCase{ 44100.0, juce::AudioChannelSet::create5point1() },
                                             RealTimeCase{ 48000.0, juce::AudioChannelSet::create5point1() },
                                             RealTimeCase{ 96000.0, juce::AudioChannelSet::create5point1() }),
                          [] (const auto& testInfo)
                          {
                              return std::to_string ((int) testInfo.param.rate) + (testInfo.param.layout.size() == 2 ? "_Stereo" : "_5point1");
                          });
