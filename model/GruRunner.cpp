/*
 * Keeps an 8-float hidden state for each prepared channel, lays the weight matrices out as
 * GruCellWeights, and passes channels to GruCellKernel in groups of up to maxGroupSize, using the
 * chosen instruction set. prepare must run first: run only processes the channels it sized state
 * for. Plain calls use one fixed layout. Ramped calls build start, end and step. They then let a
 * single group compute entries as it goes, or fill a shared chunk table for several groups. A lone
 * trailing channel is run beside a silent partner, so its sums round the same way they would in a
 * full group.
 */
#include "model/GruRunner.h"

#include "model/WeightArray.h"

#include <algorithm>

GruRunner::GruRunner()
    : instructionSet (SimdDispatch::fastestSupported())
{
}

bool GruRunner::setInstructionSet (InstructionSet newInstructionSet)
{
    // An unsupported set is refused, and the current one stays in use.
    if (! SimdDispatch::isSupported (newInstructionSet))
        return false;

    instructionSet = newInstructionSet;
    return true;
}

void GruRunner::loadOutputWeights (nlohmann::json& document)
{
    const auto values = readWeightArray (document, "linear_out.weight", hiddenSize);

    for (int k = 0; k < hiddenSize; ++k)
        outputWeights[std::size_t (k)] = values[std::size_t (k)];
}

void GruRunner::prepare (int maxChannels)
{
    // A negative count becomes zero channels. The states start at silence, so each channel begins
    // from a zero hidden state.
    preparedChannels = std::max (0, maxChannels);
    channelStates.assign (std::size_t (preparedChannels * hiddenSize), 0.0f);
    rampChunk.resize (rampChunkLength);
}

void GruRunner::reset()
{
    std::fill (channelStates.begin(), channelStates.end(), 0.0f);
}

void GruRunner::resetChannel (int channel)
{
    // Out-of-range channels are ignored rather than rejected.
    if (channel >= 0 && channel < preparedChannels)
        std::fill_n (channelStates.begin() + channel * hiddenSize, hiddenSize, 0.0f);
}

void GruRunner::process (const float* const* in,
                         float* const* out,
                         int numChannels,
                         int numSamples,
                         const Eigen::MatrixXf& inputWeights,
                         const Eigen::MatrixXf& hiddenWeights)
{
    layOut (inputWeights, hiddenWeights, cellWeights);
    run (in, out, numChannels, numSamples, false, 0);
}

void GruRunner::processRampSection (const float* const* in,
                                    float* const* out,
                                    int numChannels,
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
    // A length of at least 2 keeps the divisor at 1 or more. For example, rampLength 1 becomes
    // length 2, so step is end minus start and position 1 already reads ramp.end.
    ramp.length = std::max (rampLength, 2);

    // The difference first, then the division: the entries the ramp's formula names, exactly.
    const auto divisor = static_cast<float> (ramp.length - 1);

    for (int j = 0; j < GruCellWeights::numValues; ++j)
        ramp.step.data()[j] = (ramp.end.data()[j] - ramp.start.data()[j]) / divisor;

    // A negative position is treated as the ramp's start.
    run (in, out, numChannels, numSamples, true, std::max (0, rampPosition));
}

void GruRunner::layOut (const Eigen::MatrixXf& inputWeights, const Eigen::MatrixXf& hiddenWeights, GruCellWeights& cell)
{
    using InputRow = Eigen::Matrix<float, 1, gateColumns>;
    using HiddenRows = Eigen::Matrix<float, hiddenSize, gateColumns>;

    // cell.input takes the first gateColumns floats of inputWeights' storage. cell.hidden[k][j]
    // takes element (k, j) of hiddenWeights' storage, read column-major as hiddenSize by
    // gateColumns.
    Eigen::Map<InputRow> (cell.input) = Eigen::Map<const InputRow> (inputWeights.data());
    Eigen::Map<Eigen::Matrix<float, gateColumns, hiddenSize>> (cell.hidden[0]) = Eigen::Map<const HiddenRows> (hiddenWeights.data()).transpose();
}

void GruRunner::run (const float* const* in, float* const* out, int numChannels, int numSamples, bool ramped,
                     int rampPosition)
{
    // Channels beyond those prepared are skipped, and their outputs are left untouched.
    numChannels = std::min (numChannels, preparedChannels);

    if (numSamples <= 0 || numChannels <= 0)
        return;

    GruCellKernel::WeightSource source;

    if (! ramped)
    {
        source.fixed = &cellWeights;
        runGroups (source, in, out, numChannels, 0, numSamples);
    }
    else if (numChannels <= GruCellKernel::maxGroupSize)
    {
        // One group: it computes each entry as it goes, with nothing to share.
        source.ramp = &ramp;
        source.rampPosition = rampPosition;
        runGroups (source, in, out, numChannels, 0, numSamples);
    }
    else
    {
        // Lay out a chunk of ramp entries once for all groups, then run the groups through it.
        source.table = rampChunk.data();

        // Entry e of the chunk serves sample offset + e. runGroups shifts the buffers by the same
        // offset, so the kernel's sample 0 meets table[0].
        for (int offset = 0; offset < numSamples; offset += rampChunkLength)
        {
            const auto count = std::min (rampChunkLength, numSamples - offset);
            GruCellKernel::fillRamp (instructionSet, ramp, rampPosition + offset, count, rampChunk.data());
            runGroups (source, in, out, numChannels, offset, count);
        }
    }
}

void GruRunner::runGroups (const GruCellKernel::WeightSource& weights, const float* const* in, float* const* out,
                           int numChannels, int offset, int numSamples)
{
    constexpr int maxGroupSize = GruCellKernel::maxGroupSize;
    const float* groupIn[maxGroupSize];
    float* groupOut[maxGroupSize];

    for (int first = 0; first < numChannels; first += maxGroupSize)
    {
        // Only the last group can be short. For example, 6 channels run as a group of 4 and then a
        // group of 2.
        const auto count = std::min (maxGroupSize, numChannels - first);

        for (int c = 0; c < count; ++c)
        {
            // The offset moves each buffer so that the kernel's sample 0 is sample offset of the
            // call.
            groupIn[c] = in[first + c] + offset;
            groupOut[c] = out[first + c] + offset;
        }

        // A lone channel sums in another order than a group does: where the full layout groups
        // it with others, it runs in a group too, so that its output does not depend on how
        // many channels a call hands over.
        if (count == 1 && preparedChannels - first > 1)
            runWithPartner (weights, groupIn[0], groupOut[0], first, numSamples);
        else
            GruCellKernel::run (instructionSet, weights, outputWeights.data(), count, groupIn, groupOut, numSamples,
                                channelStates.data() + first * hiddenSize);
    }
}

void GruRunner::runWithPartner (const GruCellKernel::WeightSource& weights, const float* in, float* out, int channel,
                                int numSamples)
{
    // The partner hears silence from a silent state, and what it says is dropped.
    float states[2 * hiddenSize]{};
    auto* channelState = channelStates.data() + channel * hiddenSize;
    std::copy_n (channelState, hiddenSize, states);

    for (int done = 0; done < numSamples; done += partnerChunkLength)
    {
        const auto count = std::min (partnerChunkLength, numSamples - done);
        const float* groupIn[] = { in + done, partnerInput.data() };
        float* groupOut[] = { out + done, partnerOutput.data() };
        auto source = weights;
        // Both kinds of ramp source are advanced by done, so the kernel's sample 0 in this chunk
        // reads the weights of sample done. A fixed source ignores the position.
        source.rampPosition += done;

        if (source.table != nullptr)
            source.table += done;

        GruCellKernel::run (instructionSet, source, outputWeights.data(), 2, groupIn, groupOut, count, states);
    }

    // Only the real channel's half of states is written back.
    std::copy_n (states, hiddenSize, channelState);
}
