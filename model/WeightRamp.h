#pragma once

#include <Eigen/Dense>

#include <vector>

/** Fills list with a per-sample linear path from previous (entry 0) to target (the last entry,
    copied exactly): numSamples entries, or two when numSamples < 2. Entry i is
    previous + i x step with step = (target - previous) / (numSamples - 1). Nothing of an earlier
    ramp remains; the list's capacity and its entries' storage are reused.
*/
void buildWeightRamp (const Eigen::MatrixXf& previous,
                      const Eigen::MatrixXf& target,
                      int numSamples,
                      std::vector<Eigen::MatrixXf>& list);
