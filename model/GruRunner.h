#pragma once

#include "model/GruCellKernel.h"

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <array>
#include <span>
#include <vector>

/** Runs the tone model's recurrent cell (a bias-free GRU, input size 1, hidden size 8, gate
    order r, z, n) and its bias-free 8 -> 1 read-out over a block, one sample at a time.

    Channels run side by side, each with its own hidden state under shared weights. The input
    weights (1 x 24) and hidden weights (8 x 24) are passed in on every call; columns 8g + u
    serve hidden unit u of gate g (r, z, n). A call runs the channels it is handed; the others
    keep their state.

    The work is done by GruCellKernel, in the fastest build that SimdDispatch finds supported;
    setInstructionSet picks one by hand.
*/
class GruRunner
{
public:
    static constexpr int hiddenSize = 8;
    static constexpr int gateColumns = 3 * hiddenSize;

    using InstructionSet = GruCellKernel::InstructionSet;

    GruRunner();

    /** Chooses the kernel build; one the processor lacks leaves the choice as it was.
        Returns whether the requested one is now in use.
    */
    bool setInstructionSet (InstructionSet newInstructionSet);
    InstructionSet getInstructionSet() const { return instructionSet; }

    /** Takes the read-out from the first eight values of "linear_out.weight". */
    void loadOutputWeights (nlohmann::json& document);
    const std::array<float, hiddenSize>& getOutputWeights() const { return outputWeights; }

    /** Makes the hidden state for up to maxChannels channels, zeroed. */
    void prepare (int maxChannels);

    /** Zeroes every channel's hidden state. */
    void reset();
    void resetChannel (int channel);

    /** The hidden state, channel after channel, hiddenSize values each: what the next sample
        starts from.
    */
    std::span<const float> getHiddenState() const { return channelStates; }

    /** Runs numSamples samples of the first numChannels channels with fixed weights. in and
        out may be the same channel pointers: each sample is read before it is written.
    */
    void process (const float* const* in,
                  float* const* out,
                  int numChannels,
                  int numSamples,
                  const Eigen::MatrixXf& inputWeights,
                  const Eigen::MatrixXf& hiddenWeights);

    /** As process, with the weights on a straight line from the previous pair to the target
        pair over rampLength entries (entry i = previous + i x (target - previous) /
        (rampLength - 1), the last entry the target itself): the samples take the entries from
        rampPosition on, so a ramp that spans several calls runs as one, whatever the calls.
    */
    void processRampSection (const float* const* in,
                             float* const* out,
                             int numChannels,
                             int numSamples,
                             int rampPosition,
                             int rampLength,
                             const Eigen::MatrixXf& previousInputWeights,
                             const Eigen::MatrixXf& targetInputWeights,
                             const Eigen::MatrixXf& previousHiddenWeights,
                             const Eigen::MatrixXf& targetHiddenWeights);

private:
    // Ramped weights are laid out a chunk of samples at a time, shared by all channel groups.
    static constexpr int rampChunkLength = 16;

    // A lone channel that the full layout groups with others runs beside a silent partner, this
    // many samples at a time.
    static constexpr int partnerChunkLength = 64;

    static void layOut (const Eigen::MatrixXf& inputWeights, const Eigen::MatrixXf& hiddenWeights, GruCellWeights& cell);
    void run (const float* const* in, float* const* out, int numChannels, int numSamples, bool ramped, int rampPosition);
    void runGroups (const GruCellKernel::WeightSource& weights, const float* const* in, float* const* out, int numChannels,
                    int offset, int numSamples);
    void runWithPartner (const GruCellKernel::WeightSource& weights, const float* in, float* out, int channel, int numSamples);

    InstructionSet instructionSet;
    std::array<float, hiddenSize> outputWeights{};
    GruCellWeights cellWeights;
    GruCellKernel::Ramp ramp;

    // Made in prepare: each channel's hidden values in a row, and a ramp chunk.
    int preparedChannels = 0;
    std::vector<float> channelStates;
    std::vector<GruCellWeights> rampChunk;
    std::array<float, partnerChunkLength> partnerInput{}, partnerOutput{};
};
