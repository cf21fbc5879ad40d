#pragma once

#include <Eigen/Dense>

/** One fully connected layer of the generator network, in the row-vector convention:
    output = input x weight + bias, with the weight held as inputs x outputs.
*/
template <int Inputs, int Outputs>
class DenseLayer
{
public:
    static constexpr int numInputs = Inputs;
    static constexpr int numOutputs = Outputs;

    DenseLayer()
        : weight (Eigen::MatrixXf::Zero (Inputs, Outputs)),
          bias (Eigen::RowVectorXf::Zero (Outputs))
    {
    }

    /** Runs the layer on every row of the input (which must have Inputs columns). Any dense
        Eigen matrix type is taken as it is, so a fixed-size input needs no heap copy.
    */
    template <typename Input>
    void forward (const Eigen::MatrixBase<Input>& input)
    {
        output.resize (input.rows(), Outputs);
        output.noalias() = input * weight;
        output.rowwise() += bias;
    }

    Eigen::MatrixXf output;
    Eigen::MatrixXf weight;
    Eigen::RowVectorXf bias;
};

/** Leaky ReLU with slope 0.2, in place on the layer's last output. */
template <int Inputs, int Outputs>
void applyLeakyRelu (DenseLayer<Inputs, Outputs>& layer)
{
    layer.output = layer.output.cwiseMax (0.2f * layer.output);
}
