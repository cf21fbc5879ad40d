/*
 * Tests `ToneModel`'s generator network and the `DenseLayer` pieces it is built from. The network
 * turns two knob values into the GRU's input weights (1 x 24), hidden weights (8 x 24) and a
 * kernel of `Taps` values. Each model loads a seeded document from
 * `modeltest::makeWeightDocument`. The same document feeds `modeltest::runReferenceGenerator`, and
 * every layer's output and each generated matrix must match that reference to about 1e-5. Further
 * tests pin where the matrices come from: layer 4 for the input weights, layer 7 read row by row
 * for the hidden weights, and layer 10 for the kernel. They also check that the results depend
 * only on the current knob pair.
 */
#include "ModelTestDocuments.h"

#include "model/DenseLayer.h"
#include "model/ToneModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Keeps the weight document beside the model, because the reference generator later reads the same
// document. `document` is declared first, so it is built before the constructor body loads it into
// `model`.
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
    // Absolute tolerance of 1e-5 while |expected| ≤ 1, relative above that. For example, an
    // expected value of 250 allows a difference of 2.5e-3.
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

        // The model and the reference run on the same knob pair, and every comparison below is
        // against that one reference.
        model.generateWeights (pair.knob1, pair.knob2);
        const auto reference = modeltest::runReferenceGenerator (loaded.document, Taps, pair.knob1, pair.knob2);

        // `forEachLayer` hands each layer together with its index, and `reference.layers` uses the
        // same indices. The generator runs on a single input row, so each output must be 1 x the
        // reference's width.
        modeltest::forEachLayer (model, [&] (int index, auto& layer)
                                 {
                const auto& expected = reference.layers[std::size_t (index)];
                ASSERT_EQ (layer.output.rows(), 1);
                ASSERT_EQ (layer.output.cols(), Eigen::Index (expected.size()));

                for (std::size_t o = 0; o < expected.size(); ++o)
                    ASSERT_TRUE (closeTo (layer.output (0, Eigen::Index (o)), expected[o])) << "layer " << index << " output " << o; });

        // The input weights must be exactly layer 4's 24 outputs, kept as one row.
        ASSERT_EQ (model.getInputWeights().rows(), 1);
        ASSERT_EQ (model.getInputWeights().cols(), 24);
        for (int j = 0; j < 24; ++j)
            ASSERT_TRUE (closeTo (model.getInputWeights() (0, j), reference.layers[4][std::size_t (j)])) << "column " << j;

        // Layer 7 has 192 outputs. Hidden weight (k, j) must equal output 24k + j; for example,
        // (2, 5) is output 53.
        ASSERT_EQ (model.getHiddenWeights().rows(), 8);
        ASSERT_EQ (model.getHiddenWeights().cols(), 24);
        for (int k = 0; k < 8; ++k)
            for (int j = 0; j < 24; ++j)
                ASSERT_TRUE (closeTo (model.getHiddenWeights() (k, j), reference.layers[7][std::size_t (24 * k + j)]))
                    << "row " << k << " column " << j;

        // Tap t of the kernel must equal layer 10's output t, in the same order.
        ASSERT_EQ (model.getKernel().rows(), 1);
        ASSERT_EQ (model.getKernel().cols(), Taps);
        for (int t = 0; t < Taps; ++t)
            ASSERT_TRUE (closeTo (model.getKernel() (0, t), reference.layers[10][std::size_t (t)])) << "tap " << t;
    }
}

// Before any weights are loaded, the three generated matrices are empty. Every layer has an empty
// output and all-zero weights and biases of its declared shape. Generating then yields all-zero
// matrices of the full shapes.
template <int Taps>
void expectEmptyThenZeros()
{
    ToneModel<Taps> model;

    EXPECT_EQ (model.getInputWeights().size(), 0);
    EXPECT_EQ (model.getHiddenWeights().size(), 0);
    EXPECT_EQ (model.getKernel().size(), 0);

    modeltest::forEachLayer (model, [] (int index, auto& layer)
                             {
            EXPECT_EQ (layer.output.size(), 0) << "layer " << index;
            // Weights are numInputs x numOutputs, so a forward pass multiplies an input row by the
            // weight matrix.
            EXPECT_EQ (layer.weight.rows(), layer.numInputs) << "layer " << index;
            EXPECT_EQ (layer.weight.cols(), layer.numOutputs) << "layer " << index;
            EXPECT_TRUE (layer.weight.isZero (0.0f)) << "layer " << index;
            EXPECT_EQ (layer.bias.size(), layer.numOutputs) << "layer " << index;
            EXPECT_TRUE (layer.bias.isZero (0.0f)) << "layer " << index; });

    model.generateWeights (0.3f, 0.8f);

    EXPECT_EQ (model.getInputWeights(), Eigen::MatrixXf::Zero (1, 24));
    EXPECT_EQ (model.getHiddenWeights(), Eigen::MatrixXf::Zero (8, 24));
    EXPECT_EQ (model.getKernel(), Eigen::MatrixXf::Zero (1, Taps));
}
}

TEST (GeneratorNetwork, UnloadedModelStartsEmptyAndGeneratesZeros)
{
    // Both kernel lengths are covered, since `Taps` sets the width of the last projection.
    expectEmptyThenZeros<1024>();
    expectEmptyThenZeros<2048>();
}

TEST (GeneratorNetwork, EveryLayerAndOutputMatchesAnIndependentReference)
{
    // Each size uses its own seed, so the two runs use different weights.
    expectMatchesReference<1024> (11);
    expectMatchesReference<2048> (12);
}

// Uses exact equality: the generated matrices must carry the projection layers' outputs unchanged,
// not a recomputation of them.
TEST (GeneratorNetwork, GeneratedMatricesAreTheProjectionsInPlace)
{
    LoadedModel<1024> loaded (13);
    auto& model = loaded.model;
    model.generateWeights (0.2f, 0.7f);

    const auto& inputProjection = std::get<4> (model.getLayers()).output;
    const auto& hiddenProjection = std::get<7> (model.getLayers()).output;
    const auto& kernelProjection = std::get<10> (model.getLayers()).output;

    EXPECT_EQ (model.getInputWeights(), inputProjection);

    // Row k holds outputs 24k to 24k + 23.
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 24; ++j)
            ASSERT_EQ (model.getHiddenWeights() (k, j), hiddenProjection (0, 24 * k + j)) << "row " << k << " column " << j;

    // Not reversed: tap 0 is projection output 0.
    EXPECT_EQ (model.getKernel() (0, 0), kernelProjection (0, 0));
    EXPECT_EQ (model.getKernel(), kernelProjection);
}

// For every knob pair, including the out-of-range one, layers 5 and 6 must give exactly the
// outputs of layers 2 and 3.
TEST (GeneratorNetwork, RecurrentBranchesComputeTheSameFeaturesForAnyKnobPair)
{
    LoadedModel<2048> loaded (14);
    auto& model = loaded.model;

    for (const auto& pair : knobPairs)
    {
        model.generateWeights (pair.knob1, pair.knob2);
        EXPECT_EQ (std::get<5> (model.getLayers()).output, std::get<2> (model.getLayers()).output) << pair.knob1 << ", " << pair.knob2;
        EXPECT_EQ (std::get<6> (model.getLayers()).output, std::get<3> (model.getLayers()).output) << pair.knob1 << ", " << pair.knob2;
    }
}

// Two models loaded from the same seed. One goes through a sequence of knob pairs and the other
// sees only the last pair; no earlier pair may leave a trace.
TEST (GeneratorNetwork, ResultsDependOnlyOnTheCurrentKnobPair)
{
    LoadedModel<1024> first (15);
    LoadedModel<1024> second (15);

    first.model.generateWeights (0.1f, 0.9f);
    // Held as copies, so the later `generateWeights` calls cannot change the snapshot.
    const Eigen::MatrixXf inputWeights = first.model.getInputWeights();
    const Eigen::MatrixXf hiddenWeights = first.model.getHiddenWeights();
    const Eigen::MatrixXf kernel = first.model.getKernel();

    first.model.generateWeights (0.8f, 0.25f);
    // Checks that the knobs change the result at all; without this the equalities below would
    // prove nothing.
    EXPECT_NE (first.model.getInputWeights(), inputWeights);

    second.model.generateWeights (0.8f, 0.25f);
    EXPECT_EQ (first.model.getInputWeights(), second.model.getInputWeights());
    EXPECT_EQ (first.model.getHiddenWeights(), second.model.getHiddenWeights());
    EXPECT_EQ (first.model.getKernel(), second.model.getKernel());

    // Returning to the first pair must reproduce its three matrices exactly.
    first.model.generateWeights (0.1f, 0.9f);
    EXPECT_EQ (first.model.getInputWeights(), inputWeights);
    EXPECT_EQ (first.model.getHiddenWeights(), hiddenWeights);
    EXPECT_EQ (first.model.getKernel(), kernel);
}

// Checks that forward computes input x weight plus the bias added to each row.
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
    // Worked example for row 0, input (1, 2): output o = 1·o + 2·(-0.5) + 100o = o - 1 + 100o. Row
    // 1 is all zeros and gives just the bias. Row 2, input (-2, 4), gives -2o - 2 + 100o.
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

    // Positive values, zero and infinity pass through unchanged. Negative values are multiplied by
    // 0.2: -2.5 becomes -0.5, and -infinity stays -infinity.
    const Case cases[]{ { 3.0f, 3.0f },
                        { 1.0e-30f, 1.0e-30f },
                        { 0.0f, 0.0f },
                        { -1.0f, -0.2f },
                        { -2.5f, -0.5f },
                        { -1.0e6f, -2.0e5f },
                        { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() },
                        { -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() } };

    // The layer serves only as a holder for `output`: its eight values are written directly, and
    // `applyLeakyRelu` works on them in place.
    DenseLayer<16, 16> layer;
    layer.output.resize (1, std::size (cases));
    for (std::size_t n = 0; n < std::size (cases); ++n)
        layer.output (0, Eigen::Index (n)) = cases[n].in;

    applyLeakyRelu (layer);

    for (std::size_t n = 0; n < std::size (cases); ++n)
        EXPECT_FLOAT_EQ (layer.output (0, Eigen::Index (n)), cases[n].out) << "input " << cases[n].in;
}
