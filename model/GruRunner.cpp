#include "model/GruRunner.h"

#include "model/WeightArray.h"

#include <algorithm>

GruRunner::GruRunner()
    : instructionSet (SimdDispatch::fastestSupported())
{
}

bool GruRunner::setInstructionSet (InstructionSet newInstructionSet)
{
    if (! SimdDispatch::isSupported (newInstructionSet))
        return false;

    instructionSet = newInstructionSet;
    return true;
}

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
    channelStates.assign (std::size_t (numChannels * hiddenSize), 0.0f);
    rampChunk.resize (rampChunkLength);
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
    layOut (inputWeights, hiddenWeights, cellWeights);
    run (in, out, numSamples, {});
}

void GruRunner::processInterpolated (const float* const* in,
                                     float* const* out,
                                     const std::vector<Eigen::MatrixXf>& inputWeightRamp,
                                     const std::vector<Eigen::MatrixXf>& hiddenWeightRamp)
{
    run (in, out, blockLength, { &inputWeightRamp, &hiddenWeightRamp, false });
}

void GruRunner::processRamped (const float* const* in,
                               float* const* out,
                               int numSamples,
                               const Eigen::MatrixXf& previousInputWeights,
                               const Eigen::MatrixXf& targetInputWeights,
                               const Eigen::MatrixXf& previousHiddenWeights,
                               const Eigen::MatrixXf& targetHiddenWeights)
{
    processRampSection (in, out, numSamples, 0, numSamples, previousInputWeights, targetInputWeights,
                        previousHiddenWeights, targetHiddenWeights);
}

void GruRunner::processRampSection (const float* const* in,
                                    float* const* out,
                                    int numSamples,
                                    int rampPosition,
                                    int rampLength,
                                    const Eigen::MatrixXf& previousInputWeights,
                                    const Eigen::MatrixXf& targetInputWeights,
                                    const Eigen::MatrixXf& previousHiddenWeights,
                                    const Eigen::MatrixXf& targetHiddenWeights)
{
    layOut (previousInputWeights, previousHiddenWeights, ramp.start);
    layOut (targetInputWeights, targetHiddenWeights, ramp.end);
    ramp.length = std::max (rampLength, 2);

    // The difference first, then the division, as buildWeightRamp does; only used from 3 samples up.
    const auto divisor = static_cast<float> (ramp.length - 1);

    for (int j = 0; j < GruCellWeights::numValues; ++j)
        ramp.step.data()[j] = (ramp.end.data()[j] - ramp.start.data()[j]) / divisor;

    run (in, out, numSamples, { nullptr, nullptr, true, std::max (0, rampPosition) });
}

void GruRunner::layOut (const Eigen::MatrixXf& inputWeights, const Eigen::MatrixXf& hiddenWeights, GruCellWeights& cell)
{
    using InputRow = Eigen::Matrix<float, 1, gateColumns>;
    using HiddenRows = Eigen::Matrix<float, hiddenSize, gateColumns>;

    Eigen::Map<InputRow> (cell.input) = Eigen::Map<const InputRow> (inputWeights.data());
    Eigen::Map<Eigen::Matrix<float, gateColumns, hiddenSize>> (cell.hidden[0]) = Eigen::Map<const HiddenRows> (hiddenWeights.data()).transpose();
}

void GruRunner::run (const float* const* in, float* const* out, int numSamples, const WeightSource& weights)
{
    if (numSamples <= 0)
        return;

    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < hiddenSize; ++k)
            channelStates[std::size_t (c * hiddenSize + k)] = hiddenState (c, k);

    GruCellKernel::WeightSource source;
    const auto ramped = weights.computedRamp || weights.inputWeightRamp != nullptr;

    if (! ramped)
    {
        source.fixed = &cellWeights;
        runGroups (source, in, out, 0, numSamples);
    }
    else if (weights.computedRamp && numChannels <= GruCellKernel::maxGroupSize)
    {
        // One group: it computes each entry as it goes, with nothing to share.
        source.ramp = &ramp;
        source.rampPosition = weights.rampPosition;
        runGroups (source, in, out, 0, numSamples);
    }
    else
    {
        // Lay out a chunk of ramp entries once for all groups, then run the groups through it.
        source.table = rampChunk.data();

        for (int offset = 0; offset < numSamples; offset += rampChunkLength)
        {
            const auto count = std::min (rampChunkLength, numSamples - offset);

            if (weights.computedRamp)
                GruCellKernel::fillRamp (instructionSet, ramp, weights.rampPosition + offset, count, rampChunk.data());
            else
                for (int e = 0; e < count; ++e)
                    layOut ((*weights.inputWeightRamp)[std::size_t (offset + e)],
                            (*weights.hiddenWeightRamp)[std::size_t (offset + e)],
                            rampChunk[std::size_t (e)]);

            runGroups (source, in, out, offset, count);
        }
    }

    storeHiddenState();
}

void GruRunner::runGroups (const GruCellKernel::WeightSource& weights, const float* const* in, float* const* out,
                           int offset, int numSamples)
{
    constexpr int maxGroupSize = GruCellKernel::maxGroupSize;
    const float* groupIn[maxGroupSize];
    float* groupOut[maxGroupSize];

    for (int first = 0; first < numChannels; first += maxGroupSize)
    {
        const auto count = std::min (maxGroupSize, numChannels - first);

        for (int c = 0; c < count; ++c)
        {
            groupIn[c] = in[first + c] + offset;
            groupOut[c] = out[first + c] + offset;
        }

        GruCellKernel::run (instructionSet, weights, outputWeights, count, groupIn, groupOut, numSamples,
                            channelStates.data() + first * hiddenSize);
    }
}

void GruRunner::storeHiddenState()
{
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < hiddenSize; ++k)
            hiddenState (c, k) = channelStates[std::size_t (c * hiddenSize + k)];
}
