#include "model/WeightRamp.h"

#include <algorithm>

void buildWeightRamp (const Eigen::MatrixXf& previous,
                      const Eigen::MatrixXf& target,
                      int numSamples,
                      std::vector<Eigen::MatrixXf>& list)
{
    const auto numEntries = std::size_t (std::max (numSamples, 2));

    // Entries left from an earlier ramp are overwritten in place: after the first knob move,
    // a ramp of the same length and shape allocates nothing on the audio thread.
    list.resize (numEntries);
    list.front() = previous;

    if (numSamples >= 3)
    {
        const Eigen::ArrayXXf step = (target - previous).array() / static_cast<float> (numSamples - 1);

        // Each entry comes from previous and the step, so rounding does not pile up along the ramp.
        for (std::size_t i = 1; i + 1 < numEntries; ++i)
            list[i] = (static_cast<float> (i) * step + previous.array()).matrix();
    }

    list.back() = target;
}
