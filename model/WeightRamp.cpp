#include "model/WeightRamp.h"

void buildWeightRamp (const Eigen::MatrixXf& previous,
                      const Eigen::MatrixXf& target,
                      int numSamples,
                      std::vector<Eigen::MatrixXf>& list)
{
    list.clear();

    list.push_back (previous);

    if (numSamples >= 3)
    {
        const Eigen::ArrayXXf step = (target - previous).array() / static_cast<float> (numSamples - 1);

        // Each entry comes from previous and the step, so rounding does not pile up along the ramp.
        for (int i = 1; i < numSamples - 1; ++i)
            list.emplace_back ((static_cast<float> (i) * step + previous.array()).matrix());
    }

    list.push_back (target);
}
