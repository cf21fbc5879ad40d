#include "model/GruRunner.h"

#include "model/FastExp.h"
#include "model/WeightArray.h"

#include <algorithm>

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

    // Shaped here rather than in the first step, so the audio thread never allocates them.
    outputSamples.setZero (numChannels, 1);
    resetGate.setZero (numChannels, hiddenSize);
    updateGate.setZero (numChannels, hiddenSize);
    candidate.setZero (numChannels, hiddenSize);
    inputGates.setZero (numChannels, gateColumns);
    hiddenGates.setZero (numChannels, gateColumns);
}

void GruRunner::process (const float* const* in,
                         float* const* out,
                         const Eigen::MatrixXf& inputWeights,
                         const Eigen::MatrixXf& hiddenWeights)
{
    process (in, out, blockLength, inputWeights, hiddenWeights);
}

void GruRunner::process (const float* const* in,
                         float* const* out,
                         int numSamples,
                         const Eigen::MatrixXf& inputWeights,
                         const Eigen::MatrixXf& hiddenWeights)
{
    setCellWeights (inputWeights, hiddenWeights);
    run (in, out, numSamples, {});
}

void GruRunner::processInterpolated (const float* const* in,
                                     float* const* out,
                                     const std::vector<Eigen::MatrixXf>& inputWeightRamp,
                                     const std::vector<Eigen::MatrixXf>& hiddenWeightRamp)
{
    run (in, out, blockLength, { &inputWeightRamp, &hiddenWeightRamp, false, 0 });
}

void GruRunner::processRamped (const float* const* in,
                               float* const* out,
                               int numSamples,
                               const Eigen::MatrixXf& previousInputWeights,
                               const Eigen::MatrixXf& targetInputWeights,
                               const Eigen::MatrixXf& previousHiddenWeights,
                               const Eigen::MatrixXf& targetHiddenWeights)
{
    using InputRow = Eigen::Matrix<float, 1, gateColumns>;
    using HiddenRows = Eigen::Matrix<float, hiddenSize, gateColumns>;

    rampInputStart = Eigen::Map<const InputRow> (previousInputWeights.data()).transpose();
    rampInputEnd = Eigen::Map<const InputRow> (targetInputWeights.data()).transpose();
    rampHiddenStart = Eigen::Map<const HiddenRows> (previousHiddenWeights.data()).transpose();
    rampHiddenEnd = Eigen::Map<const HiddenRows> (targetHiddenWeights.data()).transpose();

    // The difference first, then the division, as buildWeightRamp does; only used from 3 samples up.
    const auto divisor = static_cast<float> (std::max (numSamples, 2) - 1);
    rampInputStep = ((rampInputEnd - rampInputStart).array() / divisor).matrix();
    rampHiddenStep = ((rampHiddenEnd - rampHiddenStart).array() / divisor).matrix();

    run (in, out, numSamples, { nullptr, nullptr, true, std::max (numSamples, 2) });
}

void GruRunner::setRampedCellWeights (int sample, int rampLength)
{
    if (sample == 0)
    {
        cellInputWeights = rampInputStart;
        cellHiddenWeights = rampHiddenStart;
    }
    else if (sample >= rampLength - 1)
    {
        cellInputWeights = rampInputEnd;
        cellHiddenWeights = rampHiddenEnd;
    }
    else
    {
        // The product first, then the sum, each entry from the start: no rounding piles up.
        const auto position = static_cast<float> (sample);
        cellInputWeights = (position * rampInputStep.array() + rampInputStart.array()).matrix();
        cellHiddenWeights = (position * rampHiddenStep.array() + rampHiddenStart.array()).matrix();
    }
}

void GruRunner::step (const Eigen::MatrixXf& x,
                      const Eigen::MatrixXf& inputWeights,
                      const Eigen::MatrixXf& hiddenWeights)
{
    const float* in[maxChannelsPerGroup];
    float* out[maxChannelsPerGroup];

    setCellWeights (inputWeights, hiddenWeights);

    // x may be inputSamples itself: a group reads its inputs before it writes that field.
    for (int first = 0; first < numChannels; first += maxChannelsPerGroup)
    {
        const auto count = std::min (maxChannelsPerGroup, numChannels - first);

        for (int c = 0; c < count; ++c)
        {
            in[c] = x.data() + first + c;
            out[c] = outputSamples.data() + first + c;
        }

        runGroup (first, count, in, out, 1, {});
    }
}

void GruRunner::setCellWeights (const Eigen::MatrixXf& inputWeights, const Eigen::MatrixXf& hiddenWeights)
{
    cellInputWeights = Eigen::Map<const Eigen::Matrix<float, 1, gateColumns>> (inputWeights.data()).transpose();
    cellHiddenWeights = Eigen::Map<const Eigen::Matrix<float, hiddenSize, gateColumns>> (hiddenWeights.data()).transpose();
}

void GruRunner::run (const float* const* in, float* const* out, int numSamples, const WeightSource& weights)
{
    if (numSamples <= 0)
        return;

    for (int first = 0; first < numChannels; first += maxChannelsPerGroup)
        runGroup (first, std::min (maxChannelsPerGroup, numChannels - first), in + first, out + first,
                  numSamples, weights);
}

void GruRunner::runGroup (int firstChannel, int groupSize, const float* const* in, float* const* out, int numSamples,
                          const WeightSource& weights)
{
    static_assert (maxChannelsPerGroup == 4, "one kernel per group size");

    switch (groupSize)
    {
        case 1:  runGroup<1> (firstChannel, in, out, numSamples, weights); break;
        case 2:  runGroup<2> (firstChannel, in, out, numSamples, weights); break;
        case 3:  runGroup<3> (firstChannel, in, out, numSamples, weights); break;
        default: runGroup<4> (firstChannel, in, out, numSamples, weights); break;
    }
}

template <int GroupSize>
void GruRunner::runGroup (int firstChannel, const float* const* in, float* const* out, int numSamples,
                          const WeightSource& weights)
{
    // Inside the group everything is transposed: column c is the group's channel c, so each
    // channel's 24 gate values or 8 hidden values are contiguous and the products vectorise.
    using Gates = Eigen::Matrix<float, gateColumns, GroupSize>;
    using HiddenValues = Eigen::Matrix<float, hiddenSize, GroupSize>;
    using Samples = Eigen::Matrix<float, 1, GroupSize>;

    HiddenValues h = hiddenState.middleRows<GroupSize> (firstChannel).transpose();
    const Eigen::Map<const Eigen::Matrix<float, 1, hiddenSize>> readOut (outputWeights);

    Samples x = Samples::Zero();
    Samples y = Samples::Zero();
    Gates xW, hW;
    Eigen::Array<float, 2 * hiddenSize, GroupSize> resetAndUpdate;
    Eigen::Array<float, hiddenSize, GroupSize> n;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < GroupSize; ++c)
            x (c) = in[c][i];

        if (weights.computedRamp)
            setRampedCellWeights (i, weights.rampLength);
        else if (weights.inputWeightRamp != nullptr)
            setCellWeights ((*weights.inputWeightRamp)[std::size_t (i)], (*weights.hiddenWeightRamp)[std::size_t (i)]);

        xW.noalias() = cellInputWeights * x;
        hW.noalias() = cellHiddenWeights.lazyProduct (h);

        // r and z: sigmoid (v) = 1 / (exp (0 - v) + 1).
        resetAndUpdate = 0.0f - (xW.template topRows<2 * hiddenSize>().array() + hW.template topRows<2 * hiddenSize>().array());
        fastExpInPlace<2 * hiddenSize * GroupSize> (resetAndUpdate.data());
        resetAndUpdate = (resetAndUpdate + 1.0f).inverse();

        const auto r = resetAndUpdate.template topRows<hiddenSize>();
        const auto z = resetAndUpdate.template bottomRows<hiddenSize>();

        // The reset gate scales only the hidden part of the candidate.
        n = (r * hW.template bottomRows<hiddenSize>().array() + xW.template bottomRows<hiddenSize>().array()).tanh();
        h.array() = (1.0f - z) * n + z * h.array();

        y.noalias() = readOut.lazyProduct (h);

        for (int c = 0; c < GroupSize; ++c)
            out[c][i] = y (c);
    }

    // Leave the group's part of the state and of the last step's work values in the fields.
    hiddenState.middleRows<GroupSize> (firstChannel) = h.transpose();
    inputSamples.middleRows<GroupSize> (firstChannel) = x.transpose();
    outputSamples.middleRows<GroupSize> (firstChannel) = y.transpose();
    resetGate.middleRows<GroupSize> (firstChannel) = resetAndUpdate.template topRows<hiddenSize>().transpose().matrix();
    updateGate.middleRows<GroupSize> (firstChannel) = resetAndUpdate.template bottomRows<hiddenSize>().transpose().matrix();
    candidate.middleRows<GroupSize> (firstChannel) = n.transpose().matrix();
    inputGates.middleRows<GroupSize> (firstChannel) = xW.transpose();
    hiddenGates.middleRows<GroupSize> (firstChannel) = hW.transpose();
}
