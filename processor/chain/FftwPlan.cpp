#include "processor/chain/FftwPlan.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace
{
// FFTW_ESTIMATE: its plans are the same in every process, so the output is too. FFTW_MEASURE
// made the convolver at most ~5 % faster at partitions of 64 to 256 (~17 % at 512), took
// 0.15 to 0.45 s to plan each size, and may pick other algorithms in another run.
constexpr unsigned planFlags = FFTW_ESTIMATE;

// The plans in use, by size, and how many handles share them. When the count drops to zero the
// plans go and FFTW frees the planner's tables, so that unloading the module leaves nothing of
// FFTW's behind.
struct PlanCache
{
    std::mutex lock;
    std::map<int, std::pair<fftwf_plan, fftwf_plan>> plans;
    long users = 0;

    void destroyAll() noexcept
    {
        for (auto& entry : plans)
        {
            fftwf_destroy_plan (entry.second.first);
            fftwf_destroy_plan (entry.second.second);
        }

        plans.clear();
        fftwf_cleanup();
    }

    ~PlanCache()
    {
        // Only handles that outlive static destruction can still hold plans here.
        const std::lock_guard<std::mutex> guard (lock);

        if (! plans.empty())
            destroyAll();
    }
};

PlanCache& planCache()
{
    static PlanCache cache;
    return cache;
}
}

FftwPlan::FftwPlan (fftwf_plan_s* forwardPlanToUse, fftwf_plan_s* inversePlanToUse, int fftSize) noexcept
    : forwardPlan (forwardPlanToUse), inversePlan (inversePlanToUse), size (fftSize)
{
}

FftwPlan::FftwPlan (const FftwPlan& other)
    : forwardPlan (other.forwardPlan), inversePlan (other.inversePlan), size (other.size)
{
    if (isValid())
    {
        auto& cache = planCache();
        const std::lock_guard<std::mutex> guard (cache.lock);
        ++cache.users;
    }
}

FftwPlan::FftwPlan (FftwPlan&& other) noexcept
    : forwardPlan (std::exchange (other.forwardPlan, nullptr)),
      inversePlan (std::exchange (other.inversePlan, nullptr)),
      size (std::exchange (other.size, 0))
{
}

FftwPlan& FftwPlan::operator= (const FftwPlan& other)
{
    if (this != &other)
    {
        FftwPlan copy (other);
        *this = std::move (copy);
    }

    return *this;
}

FftwPlan& FftwPlan::operator= (FftwPlan&& other) noexcept
{
    if (this != &other)
    {
        release();
        forwardPlan = std::exchange (other.forwardPlan, nullptr);
        inversePlan = std::exchange (other.inversePlan, nullptr);
        size = std::exchange (other.size, 0);
    }

    return *this;
}

FftwPlan::~FftwPlan()
{
    release();
}

void FftwPlan::release() noexcept
{
    if (! isValid())
        return;

    forwardPlan = nullptr;
    inversePlan = nullptr;
    size = 0;

    auto& cache = planCache();
    const std::lock_guard<std::mutex> guard (cache.lock);

    if (--cache.users == 0)
        cache.destroyAll();
}

FftwPlan FftwPlan::forSize (int fftSize)
{
    auto& cache = planCache();
    const std::lock_guard<std::mutex> guard (cache.lock);

    auto found = cache.plans.find (fftSize);

    if (found == cache.plans.end())
    {
        // Planned on arrays of the alignment that later calls will use.
        const auto numBins = fftSize / 2 + 1;
        auto* time = static_cast<float*> (::operator new (sizeof (float) * (size_t) fftSize, std::align_val_t (alignment)));
        auto* spectrum = static_cast<fftwf_complex*> (::operator new (sizeof (fftwf_complex) * (size_t) numBins, std::align_val_t (alignment)));

        auto* forwardPlan = fftwf_plan_dft_r2c_1d (fftSize, time, spectrum, planFlags);
        auto* inversePlan = fftwf_plan_dft_c2r_1d (fftSize, spectrum, time, planFlags);

        ::operator delete (spectrum, std::align_val_t (alignment));
        ::operator delete (time, std::align_val_t (alignment));

        found = cache.plans.emplace (fftSize, std::make_pair (forwardPlan, inversePlan)).first;
    }

    ++cache.users;
    return { found->second.first, found->second.second, fftSize };
}

int FftwPlan::getNumPlannedSizes()
{
    auto& cache = planCache();
    const std::lock_guard<std::mutex> guard (cache.lock);
    return (int) cache.plans.size();
}

void FftwPlan::forward (float* time, float* spectrum) const noexcept
{
    fftwf_execute_dft_r2c (forwardPlan, time, reinterpret_cast<fftwf_complex*> (spectrum));
}

void FftwPlan::inverse (float* spectrum, float* time) const noexcept
{
    fftwf_execute_dft_c2r (inversePlan, reinterpret_cast<fftwf_complex*> (spectrum), time);
}
