#pragma once

#include "model/GruCellKernel.h"

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <vector>

/** Runs the tone model's recurrent cell (a bias-free GRU, input size 1, hidden size 8, gate
    order r, z, n) and its bias-free 8 -> 1 read-out over a block, one sample at a time.

    All channels run together: row c of every matrix is channel c, each channel with its own
    hidden state under shared weights. The input weights (1 x 24) and hidden weights (8 x 24)
    are passed in on every call; columns 8g + u serve hidden unit u of gate g (r, z, n).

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

    /** Copies the first eight values of "linear_out.weight" into outputWeights. */
    void loadOutputWeights (nlohmann::json& document);

    /** Sets the channel count and block length and zeroes the hidden state and input. */
    void prepare (int newNumChannels, int newBlockLength);

    /** Runs blockLength samples of every channel with fixed weights. in and out may be the
        same channel pointers: each sample is read before it is written.
    */
    void process (const float* const* in,
                  float* const* out,
                  const Eigen::MatrixXf& inputWeights,
                  const Eigen::MatrixXf& hiddenWeights);

    /** As process, but sample i uses entry i of each ramp; both ramps need blockLength entries. */
    void processInterpolated (const float* const* in,
                              float* const* out,
                              const std::vector<Eigen::MatrixXf>& inputWeightRamp,
                              const std::vector<Eigen::MatrixXf>& hiddenWeightRamp);

    /** As process, for numSamples samples (any count, whatever blockLength says). */
    void process (const float* const* in,
                  float* const* out,
                  int numSamples,
                  const Eigen::MatrixXf& inputWeights,
                  const Eigen::MatrixXf& hiddenWeights);

    /** Runs numSamples samples with the weights moving from the previous pair to the target
        pair across them: sample i uses exactly entry i of the ramps that buildWeightRamp makes
        for numSamples samples, computed as it goes, so no ramp needs to be stored.
    */
    void processRamped (const float* const* in,
                        float* const* out,
                        int numSamples,
                        const Eigen::MatrixXf& previousInputWeights,
                        const Eigen::MatrixXf& targetInputWeights,
                        const Eigen::MatrixXf& previousHiddenWeights,
                        const Eigen::MatrixXf& targetHiddenWeights);

    /** As processRamped, for numSamples samples from entry rampPosition on of a ramp of
        rampLength entries: a ramp that spans several calls runs as one, whatever the calls.
    */
    void processRampSection (const float* const* in,
                             float* const* out,
                             int numSamples,
                             int rampPosition,
                             int rampLength,
                             const Eigen::MatrixXf& previousInputWeights,
                             const Eigen::MatrixXf& targetInputWeights,
                             const Eigen::MatrixXf& previousHiddenWeights,
                             const Eigen::MatrixXf& targetHiddenWeights);

    float outputWeights[hiddenSize]{};
    Eigen::MatrixXf hiddenState;
    int numChannels = 1;
    int blockLength = 0;

private:
    // Ramped weights are laid out a chunk of samples at a time, shared by all channel groups.
    static constexpr int rampChunkLength = 16;

    // Where a run's weights come from: fixed, a stored ramp, or a ramp computed as it goes.
    struct WeightSource
    {
        const std::vector<Eigen::MatrixXf>* inputWeightRamp = nullptr;
        const std::vector<Eigen::MatrixXf>* hiddenWeightRamp = nullptr;
        bool computedRamp = false;
        int rampPosition = 0; // entry of the run's first sample
    };

    static void layOut (const Eigen::MatrixXf& inputWeights, const Eigen::MatrixXf& hiddenWeights, GruCellWeights& cell);
    void run (const float* const* in, float* const* out, int numSamples, const WeightSource& weights);
    void runGroups (const GruCellKernel::WeightSource& weights, const float* const* in, float* const* out,
                    int offset, int numSamples);
    void storeHiddenState();

    InstructionSet instructionSet;
    GruCellWeights cellWeights;
    GruCellKernel::Ramp ramp;

    // Made in prepare: each channel's hidden values in a row, and a ramp chunk.
    std::vector<float> channelStates;
    std::vector<GruCellWeights> rampChunk;
};
