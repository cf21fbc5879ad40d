/*
 * Fills the generator network's eleven dense layers from a weight document and runs them on a knob
 * pair. A two-layer trunk feeds three branches of three layers each. Every hidden layer passes
 * through applyLeakyRelu, while each branch's last layer stays linear. The branch outputs become
 * the recurrent cell's input weights, its hidden weights regrouped to 8 x 24, and the convolution
 * kernel, all overwritten on every call.
 */
#include "model/ToneModel.h"

#include "model/WeightArray.h"

#include <string>

namespace
{
// The document stores a layer's weight outputs-major (value o x I + i); the layer holds it
// inputs x outputs, so the copy transposes.
template <int Inputs, int Outputs>
void loadLayer (nlohmann::json& document, const std::string& stem, DenseLayer<Inputs, Outputs>& layer)
{
    {
        // The scope ends the weight array before the bias array is read under the same name.
        const auto values = readWeightArray (document, stem + ".weight", std::size_t (Inputs) * Outputs);

        // Example for a 2 -> 16 layer: stored value 5 is o = 2, i = 1, so it lands at weight (1,
        // 2).
        for (int o = 0; o < Outputs; ++o)
            for (int i = 0; i < Inputs; ++i)
                layer.weight (i, o) = values[std::size_t (o) * Inputs + i];
    }

    const auto values = readWeightArray (document, stem + ".bias", std::size_t (Outputs));

    for (int o = 0; o < Outputs; ++o)
        layer.bias (o) = values[std::size_t (o)];
}

template <int Inputs, int Outputs, typename Input>
void runLayer (DenseLayer<Inputs, Outputs>& layer, const Eigen::MatrixBase<Input>& input, bool activate)
{
    layer.forward (input);

    if (activate)
        applyLeakyRelu (layer);
}
}

template <int Taps>
void ToneModel<Taps>::loadWeights (nlohmann::json& document)
{
    // Both recurrent branches read the input-weight branch's middle layers.
    loadLayer (document, "subnet.prelayers.0", std::get<0> (layers));
    loadLayer (document, "subnet.prelayers.2", std::get<1> (layers));
    loadLayer (document, "subnet.midlayers_ih.0", std::get<2> (layers));
    loadLayer (document, "subnet.midlayers_ih.2", std::get<3> (layers));
    loadLayer (document, "subnet.proj_ih", std::get<4> (layers));
    loadLayer (document, "subnet.midlayers_ih.0", std::get<5> (layers));
    loadLayer (document, "subnet.midlayers_ih.2", std::get<6> (layers));
    loadLayer (document, "subnet.proj_hh", std::get<7> (layers));
    loadLayer (document, "subnet.midlayers_conv.0", std::get<8> (layers));
    loadLayer (document, "subnet.midlayers_conv.2", std::get<9> (layers));
    loadLayer (document, "subnet.proj_conv", std::get<10> (layers));
}

template <int Taps>
void ToneModel<Taps>::generateWeights (float knob1, float knob2)
{
    const Eigen::Matrix<float, 1, 2> knobs (knob1, knob2);

    // Layer 1's output, the trunk, is the input of the first layer in every branch, so the
    // branches may run in any order after it.
    auto& trunk = std::get<1> (layers);
    runLayer (std::get<0> (layers), knobs, true);
    runLayer (trunk, std::get<0> (layers).output, true);

    runLayer (std::get<2> (layers), trunk.output, true);
    runLayer (std::get<3> (layers), std::get<2> (layers).output, true);
    runLayer (std::get<4> (layers), std::get<3> (layers).output, false);

    runLayer (std::get<5> (layers), trunk.output, true);
    runLayer (std::get<6> (layers), std::get<5> (layers).output, true);
    runLayer (std::get<7> (layers), std::get<6> (layers).output, false);

    runLayer (std::get<8> (layers), trunk.output, true);
    runLayer (std::get<9> (layers), std::get<8> (layers).output, true);
    runLayer (std::get<10> (layers), std::get<9> (layers).output, false);

    inputWeights = std::get<4> (layers).output;

    // The 192 projections are eight rows of 24, row after row.
    const auto& hidden = std::get<7> (layers).output;
    // Output column 24 k + j goes to entry (k, j): column 30 becomes row 1, column 6.
    hiddenWeights.resize (8, 24);
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 24; ++j)
            hiddenWeights (k, j) = hidden (0, 24 * k + j);

    kernel = std::get<10> (layers).output;
}

// Only these two tap counts are compiled here, matching the header's extern declarations.
template class ToneModel<1024>;
template class ToneModel<2048>;
