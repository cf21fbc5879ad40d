#pragma once

#include "model/GruRunner.h"
#include "model/ToneModel.h"
#include "processor/chain/ChainFormat.h"
#include "processor/chain/LevelResponse.h"

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <span>
#include <variant>
#include <vector>

/** One variant of the tone model as the chain runs it: the generator network, the recurrent
    cell's runner, the weights the cell ramps from after a knob move and the convolution kernel
    in the order the convolver takes it.

    Each variant belongs to an internal rate: 1024 taps at 96 kHz, 2048 taps at 192 kHz.
    Nothing is generated before the first preparation; a preparation touches only this engine.
*/
class ToneEngine
{
public:
    /** Each weight document is named after the host rate it was trained for and the factor to
        its internal rate: params_48x2.json (48 kHz x 2) holds the 96 kHz variant,
        params_96x2.json (96 kHz x 2) the 192 kHz one.
    */
    enum class Variant
    {
        taps1024At96k,
        taps2048At192k
    };

    explicit ToneEngine (Variant variantToRun);

    /** Fills the generator and the cell's read-out from the variant's weight document, and takes
        the internal rate, the wet path's delay and the level response (if it has one) from it.
        Throws std::invalid_argument if the document is for another variant, its main tap or delay
        lie outside the kernel or its level response is malformed.
    */
    void loadWeights (nlohmann::json& document);

    double getSampleRate() const;
    int getKernelLength() const;

    /** The wet path's own delay in internal-rate samples, as its document measured it (the
        kernel's main tap plus the tone's own lag, to the nearest sample); the dry signal is
        delayed to match.
    */
    int getKernelAlignment() const;

    /** How long, in internal-rate samples, the kernel rings on behind its main tap: the taps
        that reach further into the past than the dry path's delay.
    */
    int getKernelTail() const { return getKernelLength() - 1 - kernelAlignment; }

    /** How many samples of the cell a knob move takes, from the next prepare() on. */
    void setMoveLength (int moveSamples);

    /** Makes the cell's storage for the format's channels (the format's rate is the engine's own)
        and generates the tone for the knobs last set, then reset().
    */
    void prepare (const ChainFormat& format);

    /** Clears the cell's state and settles at the current tone, with no ramp or kernel change
        pending.
    */
    void reset();

    /** Before the first prepare(), only notes the knobs. After it, regenerates the tone if the
        knobs moved: from the next sample of the cell on, its weights ramp to the new ones over
        the move's length, from where they stand (a move that arrives during a ramp continues
        from the ramp's present point); takeKernelChange reports the new kernel once. Returns how
        far the knobs moved (0 if they did not).
    */
    float setKnobs (float knob1, float knob2);

    /** The chain's level response at the current knobs, as the weight document states it. */
    const LevelResponse::Curve& getLevelResponse() const { return levelCurve; }

    /** Samples a knob move takes. */
    int getMoveLength() const { return moveLength; }

    /** Whether the kernel changed since the last call. */
    bool takeKernelChange();

    /** The kernel as an impulse response (the generator gives the taps newest-last). */
    const float* getReversedKernel() const { return reversedKernel.data(); }

    /** Runs the cell over numSamples samples of the first numChannels channels, carrying any
        weight ramp on; in and out may be the same. Channels left out keep their state.
    */
    void process (const float* const* in, float* const* out, int numChannels, int numSamples);

    /** The cell's hidden state, channel after channel: what its next sample starts from. */
    std::span<const float> getCellState() const { return runner.getHiddenState(); }

    /** Starts one channel's cell afresh. */
    void resetChannel (int channel);

private:
    using Model = std::variant<ToneModel<1024>, ToneModel<2048>>;

    const Eigen::MatrixXf& inputWeights() const;
    const Eigen::MatrixXf& hiddenWeights() const;
    const Eigen::MatrixXf& kernel() const;

    Variant variant;
    double internalRate = 96000.0;
    int kernelAlignment = 0;
    Model model;
    GruRunner runner;

    float lastKnob1 = 0.0f;
    float lastKnob2 = 0.0f;
    // The ramp's start; the model's weights are its end.
    Eigen::MatrixXf previousInputWeights;
    Eigen::MatrixXf previousHiddenWeights;
    int moveLength = 2;
    int nextMoveLength = 2;
    bool prepared = false;
    int rampPosition = 0;
    bool ramping = false;
    bool kernelChangePending = false;
    std::vector<float> reversedKernel;

    LevelResponse levelResponse;
    LevelResponse::Curve levelCurve;
};
