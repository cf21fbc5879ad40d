#pragma once

#include <cstddef>

struct fftwf_plan_s;

/** A forward (real to complex) and an inverse (complex to real) single-precision FFTW plan of one
    size, shared by every user of that size in the process.

    FFTW's planner is not thread-safe, so plans are made under one process-wide lock; executing
    them with new arrays is thread-safe, so any number of handles on any threads can use the same
    plans at once. Every handle counts as a user: when the last one goes, all plans are destroyed
    and FFTW's planner releases its memory, and later handles plan afresh. Arrays handed to
    forward() and inverse() must be aligned to `alignment` bytes, as the planning arrays were:
    FFTW requires the same alignment to run the SIMD code it chose.
*/
class FftwPlan
{
public:
    static constexpr std::size_t alignment = 64;

    /** An empty handle; forward() and inverse() must not be called on it. */
    FftwPlan() = default;

    FftwPlan (const FftwPlan& other);
    FftwPlan (FftwPlan&& other) noexcept;
    FftwPlan& operator= (const FftwPlan& other);
    FftwPlan& operator= (FftwPlan&& other) noexcept;
    ~FftwPlan();

    /** The shared plans for an FFT of fftSize real samples, made on first use. Takes the planner's
        lock, as do copying and destroying a valid handle: call these while preparing, never on
        the audio thread.
    */
    static FftwPlan forSize (int fftSize);

    /** How many FFT sizes have plans in the process right now. */
    static int getNumPlannedSizes();

    /** fftSize real samples to fftSize / 2 + 1 interleaved complex bins (real, imaginary). Keeps
        the input.
    */
    void forward (float* time, float* spectrum) const noexcept;

    /** fftSize / 2 + 1 interleaved complex bins to fftSize real samples, unnormalised (a forward
        and an inverse transform scale by fftSize). Overwrites the spectrum.
    */
    void inverse (float* spectrum, float* time) const noexcept;

    int getSize() const noexcept { return size; }
    bool isValid() const noexcept { return forwardPlan != nullptr; }

private:
    FftwPlan (fftwf_plan_s* forwardPlanToUse, fftwf_plan_s* inversePlanToUse, int fftSize) noexcept;

    void release() noexcept;

    fftwf_plan_s* forwardPlan = nullptr;
    fftwf_plan_s* inversePlan = nullptr;
    int size = 0;
};
