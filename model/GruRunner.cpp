#include "model/GruRunner.h"

#include "model/WeightArray.h"

GruRunner::GruRunner() = default;

void GruRunner::loadOutputWeights (nlohmann::json& document)
{
    const auto values = readWeightArray (document, "linear_out.weight", hiddenSize);

    for (int k = 0; k < hiddenSize; ++k)
        outputWeights[k] = values[std::size_t (k)];
}

void GruRunner::prepare (int newNumChannels, int newBlockLength)
{
    numChannels = newNumChannels;
    blockLength = newBlockLength;
    hiddenState.setZero (numChannels, hiddenSize);
    inputSamples.setZero (numChannels, 1);
}

void GruRunner::process (const float* const* in,
                         float* const* out,
                         const Eigen::MatrixXf& inputWeights,
                         const Eigen::MatrixXf& hiddenWeights)
{
    for (int i = 0; i < blockLength; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
            inputSamples (c, 0) = in[c][i];

        step (inputSamples, inputWeights, hiddenWeights);

        for (int c = 0; c < numChannels; ++c)
            out[c][i] = outputSamples (c, 0);
    }
}

void GruRunner::processInterpolated (const float* const* in,
                                     float* const* out,
                                     const std::vector<Eigen::MatrixXf>& inputWeightRamp,
                                     const std::vector<Eigen::MatrixXf>& hiddenWeightRamp)
{
    for (int i = 0; i < blockLength; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
            inputSamples (c, 0) = in[c][i];

        step (inputSamples, inputWeightRamp[std::size_t (i)], hiddenWeightRamp[std::size_t (i)]);

        for (int c = 0; c < numChannels; ++c)
            out[c][i] = outputSamples (c, 0);
    }
}

void GruRunner::step (const Eigen::MatrixXf& x,
                      const Eigen::MatrixXf& inputWeights,
                      const Eigen::MatrixXf& hiddenWeights)
{
    inputGates.resize (numChannels, gateColumns);
    hiddenGates.resize (numChannels, gateColumns);

    inputGates.noalias() = x.lazyProduct (inputWeights);
    hiddenGates.noalias() = hiddenState.lazyProduct (hiddenWeights);

    const auto sigmoid = [] (const auto& v) { return ((0.0f - v).exp() + 1.0f).inverse(); };

    resetGate = sigmoid (inputGates.leftCols<hiddenSize>().array() + hiddenGates.leftCols<hiddenSize>().array()).matrix();
    updateGate = sigmoid (inputGates.middleCols<hiddenSize> (hiddenSize).array()
                          + hiddenGates.middleCols<hiddenSize> (hiddenSize).array()).matrix();
    candidate = (resetGate.array() * hiddenGates.rightCols<hiddenSize>().array()
                 + inputGates.rightCols<hiddenSize>().array()).tanh().matrix();

    hiddenState.array() = (1.0f - updateGate.array()) * candidate.array() + updateGate.array() * hiddenState.array();

    outputSamples.noalias() = hiddenState.lazyProduct (Eigen::Map<const Eigen::Matrix<float, hiddenSize, 1>> (outputWeights));
}
