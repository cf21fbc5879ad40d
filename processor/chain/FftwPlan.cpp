#include "processor/chain/FftwPlan.h"

#include <fftw3.h>

#include <map>
#include <new>
#include <mutex>
#include <utility>

namespace
{
// FFTW_ESTIMATE: its plans are the same in every process, so the output is too. FFTW_MEASURE
// made the convolver at most ~5 % faster at partitions of 64 to 256 (~17 % at 512), took
// 0.15 to 0.45 s to plan each size, and may pick other algorithms in another run.
constexpr unsigned planFlags = FFTW_ESTIMATE;

// Every plan the process made, by size; destroyed at exit under the same lock.
struct PlanCache
{
    std::mutex lock;
    std::map<int, std::pair<fftwf_plan, fftwf_plan>> plans;

    ~PlanCache()
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (auto& entry : plans)
        {
            fftwf_destroy_plan (entry.second.first);
            fftwf_destroy_plan (entry.second.second);
        }

        plans.clear();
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

    return { found->second.first, found->second.second, fftSize };
}

void FftwPlan::forward (float* time, float* spectrum) const noexcept
{
    fftwf_execute_dft_r2c (forwardPlan, time, reinterpret_cast<fftwf_complex*> (spectrum));
}

void FftwPlan::inverse (float* spectrum, float* time) const noexcept
{
    fftwf_execute_dft_c2r (inversePlan, reinterpret_cast<fftwf_complex*> (spectrum), time);
}
