#pragma once

#include <Eigen/Dense>

#include <cmath>

/** One step of the recurrent cell written out plainly in double precision: gates r, z, n from the
    input weights (1 x 24) and hidden weights (8 x 24), the state h updated in place. Returns the
    output, the state read through outputWeights. The yardstick for GruRunner's fast paths.
*/
inline double referenceGruStep (double x, const Eigen::MatrixXf& inputWeights, const Eigen::MatrixXf& hiddenWeights,
                                const float* outputWeights, double (&h)[8])
{
    double gi[24], gh[24];

    for (int j = 0; j < 24; ++j)
    {
        gi[j] = x * double (inputWeights (0, j));
        gh[j] = 0.0;
        for (int k = 0; k < 8; ++k)
            gh[j] += h[k] * double (hiddenWeights (k, j));
    }

    double y = 0.0;
    for (int u = 0; u < 8; ++u)
    {
        const auto r = 1.0 / (std::exp (-(gi[u] + gh[u])) + 1.0);
        const auto z = 1.0 / (std::exp (-(gi[8 + u] + gh[8 + u])) + 1.0);
        const auto n = std::tanh (r * gh[16 + u] + gi[16 + u]);
        h[u] = (1.0 - z) * n + z * h[u];
        y += h[u] * double (outputWeights[u]);
    }

    return y;
}
