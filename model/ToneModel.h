#pragma once

#include "model/DenseLayer.h"

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <tuple>

/** The generator network: turns the two knob values into the recurrent cell's weights and a
    convolution kernel of Taps taps (1024 or 2048).

    Layer index -> role: 0, 1 trunk; 2, 3, 4 input-weight branch; 5, 6, 7 hidden-weight branch;
    8, 9, 10 kernel branch. Reach a layer with std::get<index> (model.getLayers()).
*/
template <int Taps>
class ToneModel
{
public:
    static constexpr int numTaps = Taps;
    static constexpr int numLayers = 11;

    using Layers = std::tuple<DenseLayer<2, 16>, // 0
                              DenseLayer<16, 16>, // 1
                              DenseLayer<16, 16>, // 2
                              DenseLayer<16, 16>, // 3
                              DenseLayer<16, 24>, // 4
                              DenseLayer<16, 16>, // 5
                              DenseLayer<16, 16>, // 6
                              DenseLayer<16, 192>, // 7
                              DenseLayer<16, 16>, // 8
                              DenseLayer<16, 16>, // 9
                              DenseLayer<16, Taps>>; // 10

    /** Fills every layer from a parsed weight document. nlohmann-json's exceptions pass out
        unchanged; an array shorter than its layer needs throws std::length_error. Layers loaded
        before a failure keep their new values.
    */
    void loadWeights (nlohmann::json& document);

    /** Runs the network for a knob pair (used as given, no clamping) and overwrites
        inputWeights (1 x 24), hiddenWeights (8 x 24) and kernel (1 x Taps).
    */
    void generateWeights (float knob1, float knob2);

    /** What the last generateWeights made (empty before the first). */
    const Eigen::MatrixXf& getInputWeights() const { return inputWeights; }
    const Eigen::MatrixXf& getHiddenWeights() const { return hiddenWeights; }
    const Eigen::MatrixXf& getKernel() const { return kernel; }

    /** The layers as loaded, each with its output from the last generateWeights. */
    const Layers& getLayers() const { return layers; }

private:
    Layers layers;
    Eigen::MatrixXf inputWeights;
    Eigen::MatrixXf hiddenWeights;
    Eigen::MatrixXf kernel;
};

extern template class ToneModel<1024>;
extern template class ToneModel<2048>;
