#pragma once

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <vector>

/** Runs the tone model's recurrent cell (a bias-free GRU, input size 1, hidden size 8, gate
    order r, z, n) and its bias-free 8 -> 1 read-out over a block, one sample at a time.

    All channels run together: row c of every matrix is channel c, each channel with its own
    hidden state under shared weights. The input weights (1 x 24) and hidden weights (8 x 24)
    are passed in on every call; columns 8g + u serve hidden unit u of gate g (r, z, n).
*/
class GruRunner
{
public:
    static constexpr int hiddenSize = 8;
    static constexpr int gateColumns = 3 * hiddenSize;

    GruRunner();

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

    /** One time step for all channels: reads x (numChannels x 1) and hiddenState, updates
        hiddenState and writes outputSamples.
    */
    void step (const Eigen::MatrixXf& x,
               const Eigen::MatrixXf& inputWeights,
               const Eigen::MatrixXf& hiddenWeights);

    float outputWeights[hiddenSize] {};
    Eigen::MatrixXf hiddenState;
    Eigen::MatrixXf outputSamples;
    Eigen::MatrixXf inputSamples;
    int numChannels = 1;
    int blockLength = 0;
    Eigen::MatrixXf resetGate;
    Eigen::MatrixXf updateGate;
    Eigen::MatrixXf candidate;
    Eigen::MatrixXf inputGates;
    Eigen::MatrixXf hiddenGates;

private:
    // Channels run in groups of at most this many through a kernel sized at compile time;
    // channels never interact, so the grouping does not change any result.
    static constexpr int maxChannelsPerGroup = 4;

    // Where a step's weights come from: fixed, a stored ramp, or a ramp computed as it goes.
    struct WeightSource
    {
        const std::vector<Eigen::MatrixXf>* inputWeightRamp = nullptr;
        const std::vector<Eigen::MatrixXf>* hiddenWeightRamp = nullptr;
        bool computedRamp = false;
        int rampLength = 0;
    };

    void setCellWeights (const Eigen::MatrixXf& inputWeights, const Eigen::MatrixXf& hiddenWeights);
    void setRampedCellWeights (int sample, int rampLength);
    void run (const float* const* in, float* const* out, int numSamples, const WeightSource& weights);

    void runGroup (int firstChannel, int groupSize, const float* const* in, float* const* out, int numSamples,
                   const WeightSource& weights);

    template <int GroupSize>
    void runGroup (int firstChannel, const float* const* in, float* const* out, int numSamples,
                   const WeightSource& weights);

    // The weights laid out for the vectorised step: gate columns run down, so each input or
    // hidden value scales one contiguous column of 24.
    Eigen::Matrix<float, gateColumns, 1> cellInputWeights;
    Eigen::Matrix<float, gateColumns, hiddenSize> cellHiddenWeights;

    // A computed ramp, in the same transposed layout: its two ends and the per-sample step.
    Eigen::Matrix<float, gateColumns, 1> rampInputStart, rampInputEnd, rampInputStep;
    Eigen::Matrix<float, gateColumns, hiddenSize> rampHiddenStart, rampHiddenEnd, rampHiddenStep;
};
