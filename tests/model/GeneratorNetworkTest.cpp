#include "ModelTestDocuments.h"

#include "model/DenseLayer.h"
#include "model/ToneModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
template <int Taps>
struct LoadedModel
{
    explicit LoadedModel (std::uint32_t seed) : document (modeltest::makeWeightDocument (Taps, seed))
    {
        model.loadWeights (document);
    }

    nlohmann::json document;
    ToneModel<Taps> model;
};

struct KnobPair
{
    float knob1, knob2;
};

// The processor keeps knobs in 0..1; values outside are evaluated as they are.
const KnobPair knobPairs[]{ { 0.5f, 0.5f }, { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 0.35f, 0.35f }, { 0.05f, 0.95f }, { 0.9f, 0.1f }, { -0.7f, 1.6f } };

::testing::AssertionResult closeTo (float actual, double expected)
{
    if (std::abs (double (actual) - expected) <= 1.0e-5 * std::max (1.0, std::abs (expected)))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual << " vs reference " << expected;
}

template <int Taps>
void expectMatchesReference (std::uint32_t seed)
{
    LoadedModel<Taps> loaded (seed);
    auto& model = loaded.model;

    for (const auto& pair : knobPairs)
    {
        SCOPED_TRACE (::testing::Message() << "taps " << Taps << ", knobs " << pair.knob1 << ", " << pair.knob2);

        model.generateWeights (pair.knob1, pair.knob2);
        const auto reference = modeltest::runReferenceGenerator (loaded.document, Taps, pair.knob1, pair.knob2);

        modeltest::forEachLayer (model, [&] (int index, auto& layer)
                                 {
                const auto& expected = reference.layers[std::size_t (index)];
                ASSERT_EQ (layer.output.rows(), 1);
                ASSERT_EQ (layer.output.cols(), Eigen::Index (expected.size()));

                for (std::size_t o = 0; o < expected.size(); ++o)
                    ASSERT_TRUE (closeTo (layer.output (0, Eigen::Index (o)), expected[o])) << "layer " << index << " output " << o; });

        ASSERT_EQ (model.inputWeights.rows(), 1);
        ASSERT_EQ (model.inputWeights.cols(), 24);
        for (int j = 0; j < 24; ++j)
            ASSERT_TRUE (closeTo (model.inputWeights (0, j), reference.layers[4][std::size_t (j)])) << "column " << j;

        ASSERT_EQ (model.hiddenWeights.rows(), 8);
        ASSERT_EQ (model.hiddenWeights.cols(), 24);
        for (int k = 0; k < 8; ++k)
            for (int j = 0; j < 24; ++j)
                ASSERT_TRUE (closeTo (model.hiddenWeights (k, j), reference.layers[7][std::size_t (24 * k + j)]))
                    << "row " << k << " column " << j;

        ASSERT_EQ (model.kernel.rows(), 1);
        ASSERT_EQ (model.kernel.cols(), Taps);
        for (int t = 0; t < Taps; ++t)
            ASSERT_TRUE (closeTo (model.kernel (0, t), reference.layers[10][std::size_t (t)])) << "tap " << t;
    }
}

template <int Taps>
void expectEmptyThenZeros()
{
    ToneModel<Taps> model;

    EXPECT_EQ (model.inputWeights.size(), 0);
    EXPECT_EQ (model.hiddenWeights.size(), 0);
    EXPECT_EQ (model.kernel.size(), 0);

    modeltest::forEachLayer (model, [] (int index, auto& layer)
                             {
            EXPECT_EQ (layer.output.size(), 0) << "layer " << index;
            EXPECT_EQ (layer.weight.rows(), layer.numInputs) << "layer " << index;
            EXPECT_EQ (layer.weight.cols(), layer.numOutputs) << "layer " << index;
            EXPECT_TRUE (layer.weight.isZero (0.0f)) << "layer " << index;
            EXPECT_EQ (layer.bias.size(), layer.numOutputs) << "layer " << index;
            EXPECT_TRUE (layer.bias.isZero (0.0f)) << "layer " << index; });

    model.generateWeights (0.3f, 0.8f);

    EXPECT_EQ (model.inputWeights, Eigen::MatrixXf::Zero (1, 24));
    EXPECT_EQ (model.hiddenWeights, Eigen::MatrixXf::Zero (8, 24));
    EXPECT_EQ (model.kernel, Eigen::MatrixXf::Zero (1, Taps));
}
}

TEST (GeneratorNetwork, UnloadedModelStartsEmptyAndGeneratesZeros)
{
    expectEmptyThenZeros<1024>();
    expectEmptyThenZeros<2048>();
}

TEST (GeneratorNetwork, EveryLayerAndOutputMatchesAnIndependentReference)
{
    expectMatchesReference<1024> (11);
    expectMatchesReference<2048> (12);
}

TEST (GeneratorNetwork, GeneratedMatricesAreTheProjectionsInPlace)
{
    LoadedModel<1024> loaded (13);
    auto& model = loaded.model;
    model.generateWeights (0.2f, 0.7f);

    const auto& inputProjection = std::get<4> (model.layers).output;
    const auto& hiddenProjection = std::get<7> (model.layers).output;
    const auto& kernelProjection = std::get<10> (model.layers).output;

    EXPECT_EQ (model.inputWeights, inputProjection);

    // Row k holds outputs 24k to 24k + 23.
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 24; ++j)
            ASSERT_EQ (model.hiddenWeights (k, j), hiddenProjection (0, 24 * k + j)) << "row " << k << " column " << j;

    // Not reversed: tap 0 is projection output 0.
    EXPECT_EQ (model.kernel (0, 0), kernelProjection (0, 0));
    EXPECT_EQ (model.kernel, kernelProjection);
}

TEST (GeneratorNetwork, RecurrentBranchesComputeTheSameFeaturesForAnyKnobPair)
{
    LoadedModel<2048> loaded (14);
    auto& model = loaded.model;

    for (const auto& pair : knobPairs)
    {
        model.generateWeights (pair.knob1, pair.knob2);
        EXPECT_EQ (std::get<5> (model.layers).output, std::get<2> (model.layers).output) << pair.knob1 << ", " << pair.knob2;
        EXPECT_EQ (std::get<6> (model.layers).output, std::get<3> (model.layers).output) << pair.knob1 << ", " << pair.knob2;
    }
}

TEST (GeneratorNetwork, ResultsDependOnlyOnTheCurrentKnobPair)
{
    LoadedModel<1024> first (15);
    LoadedModel<1024> second (15);

    first.model.generateWeights (0.1f, 0.9f);
    const Eigen::MatrixXf inputWeights = first.model.inputWeights;
    const Eigen::MatrixXf hiddenWeights = first.model.hiddenWeights;
    const Eigen::MatrixXf kernel = first.model.kernel;

    first.model.generateWeights (0.8f, 0.25f);
    EXPECT_NE (first.model.inputWeights, inputWeights);

    second.model.generateWeights (0.8f, 0.25f);
    EXPECT_EQ (first.model.inputWeights, second.model.inputWeights);
    EXPECT_EQ (first.model.hiddenWeights, second.model.hiddenWeights);
    EXPECT_EQ (first.model.kernel, second.model.kernel);

    first.model.generateWeights (0.1f, 0.9f);
    EXPECT_EQ (first.model.inputWeights, inputWeights);
    EXPECT_EQ (first.model.hiddenWeights, hiddenWeights);
    EXPECT_EQ (first.model.kernel, kernel);
}

TEST (DenseLayer, ForwardAddsTheBiasToEveryRow)
{
    DenseLayer<2, 16> layer;
    for (int o = 0; o < 16; ++o)
    {
        layer.weight (0, o) = float (o);
        layer.weight (1, o) = -0.5f;
        layer.bias (o) = 100.0f * float (o);
    }

    Eigen::MatrixXf input (3, 2);
    input << 1.0f, 2.0f,
        0.0f, 0.0f,
        -2.0f, 4.0f;
    layer.forward (input);

    ASSERT_EQ (layer.output.rows(), 3);
    ASSERT_EQ (layer.output.cols(), 16);
    for (int o = 0; o < 16; ++o)
    {
        EXPECT_EQ (layer.output (0, o), float (o) - 1.0f + 100.0f * float (o));
        EXPECT_EQ (layer.output (1, o), 100.0f * float (o));
        EXPECT_EQ (layer.output (2, o), -2.0f * float (o) - 2.0f + 100.0f * float (o));
    }
}

TEST (DenseLayer, LeakyReluScalesOnlyNegativeValues)
{
    struct Case
    {
        float in, out;
    };

    const Case cases[]{ { 3.0f, 3.0f },
                        { 1.0e-30f, 1.0e-30f },
                        { 0.0f, 0.0f },
                        { -1.0f, -0.2f },
                        { -2.5f, -0.5f },
                        { -1.0e6f, -2.0e5f },
                        { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() },
                        { -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() } };

    DenseLayer<16, 16> layer;
    layer.output.resize (1, std::size (cases));
    for (std::size_t n = 0; n < std::size (cases); ++n)
        layer.output (0, Eigen::Index (n)) = cases[n].in;

    applyLeakyRelu (layer);

    for (std::size_t n = 0; n < std::size (cases); ++n)
        EXPECT_FLOAT_EQ (layer.output (0, Eigen::Index (n)), cases[n].out) << "input " << cases[n].in;
}
