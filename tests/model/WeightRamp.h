#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <vector>

/** The straight line the cell's weights take after a knob move, listed entry by entry: the
    reference the runner's computed ramp must match bit for bit. numSamples entries, or two when
    numSamples < 2; entry 0 is previous, the last entry target itself, and entry i in between
    previous + i x step with step = (target - previous) / (numSamples - 1), the product rounded
    before the sum.
*/
inline void buildWeightRamp (const Eigen::MatrixXf& previous, const Eigen::MatrixXf& target, int numSamples,
                             std::vector<Eigen::MatrixXf>& list)
{
    const auto numEntries = std::size_t (std::max (numSamples, 2));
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
