/*
 * Checks that ToneModel::loadWeights and GruRunner::loadOutputWeights read a JSON weight document
 * built by makeWeightDocument. Each layer must hold its arrays transposed, and the two recurrent
 * branches must share the input branch's middle layers. Unread keys and longer arrays are
 * tolerated. The failing cases check which exception and message each kind of damaged document
 * raises, and how much of the model a failed load has already filled. Documents are passed by
 * non-const reference because a failed lookup inserts a null member.
 */
#include "ModelTestDocuments.h"

#include "model/GruRunner.h"
#include "model/ToneModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using modeltest::makeWeightDocument;

namespace
{
// Compares every layer with the document's "<stem>.weight" and "<stem>.bias" arrays, using the
// layer table from modeltest::generatorLayers. Document entry o * inputs + i must equal weight(i,
// o). An ASSERT failure inside the lambda returns only from the lambda, so it ends the checks for
// that layer alone.
template <int Taps>
void expectLayersHoldDocument (ToneModel<Taps>& model, const nlohmann::json& document)
{
    modeltest::forEachLayer (model, [&] (int index, auto& layer)
                             {
            const auto& info = modeltest::generatorLayers()[std::size_t (index)];
            // An outputs entry of 0 stands for the tap count, so with Taps 1024 such a layer has
            // 1024 columns and 1024 biases.
            const auto outputs = info.outputs == 0 ? Taps : info.outputs;
            // at() throws on a missing key rather than inserting it, so a lookup here never
            // changes the document under test.
            const auto& weight = document.at (std::string (info.stem) + ".weight");
            const auto& bias = document.at (std::string (info.stem) + ".bias");

            ASSERT_EQ (layer.weight.rows(), info.inputs) << "layer " << index;
            ASSERT_EQ (layer.weight.cols(), outputs) << "layer " << index;
            ASSERT_EQ (layer.bias.size(), outputs) << "layer " << index;

            for (int o = 0; o < outputs; ++o)
            {
                for (int i = 0; i < info.inputs; ++i)
                    ASSERT_EQ (layer.weight (i, o), weight.at (std::size_t (o * info.inputs + i)).template get<float>())
                        << "layer " << index << " input " << i << " output " << o;

                ASSERT_EQ (layer.bias (o), bias.at (std::size_t (o)).template get<float>()) << "layer " << index;
            } });
}

// Loads into a heap-allocated model; the model is constructed inside this helper and returned by
// pointer.
template <int Taps>
std::unique_ptr<ToneModel<Taps>> loadedModel (nlohmann::json& document)
{
    auto model = std::make_unique<ToneModel<Taps>>();
    model->loadWeights (document);
    return model;
}
}

// Covers both tap counts, each with its own document, so layer shapes that depend on Taps are
// checked at two sizes.
TEST (WeightLoading, EveryLayerHoldsItsDocumentArraysTransposed)
{
    auto document1024 = makeWeightDocument (1024, 1);
    expectLayersHoldDocument (*loadedModel<1024> (document1024), document1024);

    auto document2048 = makeWeightDocument (2048, 2);
    expectLayersHoldDocument (*loadedModel<2048> (document2048), document2048);
}

TEST (WeightLoading, FirstLayerValuesPairUpPerOutput)
{
    auto document = makeWeightDocument (1024, 3);
    std::vector<float> ramp (32);
    for (std::size_t v = 0; v < ramp.size(); ++v)
        ramp[v] = float (v);
    // Replaces the first layer's weights with 0 to 31 so that each value's position in the matrix
    // can be read back from the value itself.
    document["subnet.prelayers.0.weight"] = ramp;

    const auto model = loadedModel<1024> (document);
    const auto& weight = std::get<0> (model->getLayers()).weight;

    // Values 0 and 1 feed output 0 from Knob1 and Knob2, values 2 and 3 feed output 1.
    EXPECT_EQ (weight (0, 0), 0.0f);
    EXPECT_EQ (weight (1, 0), 1.0f);
    EXPECT_EQ (weight (0, 1), 2.0f);
    EXPECT_EQ (weight (1, 1), 3.0f);
    // Output 15, input 1 maps to index 15 x 2 + 1 = 31, so all 32 values fill two inputs by
    // sixteen outputs.
    EXPECT_EQ (weight (1, 15), 31.0f);
}

TEST (WeightLoading, BothRecurrentBranchesReadTheInputBranchMiddleLayers)
{
    auto document = makeWeightDocument (1024, 4);
    const auto model = loadedModel<1024> (document);

    EXPECT_EQ (std::get<5> (model->getLayers()).weight, std::get<2> (model->getLayers()).weight);
    EXPECT_EQ (std::get<5> (model->getLayers()).bias, std::get<2> (model->getLayers()).bias);
    EXPECT_EQ (std::get<6> (model->getLayers()).weight, std::get<3> (model->getLayers()).weight);
    EXPECT_EQ (std::get<6> (model->getLayers()).bias, std::get<3> (model->getLayers()).bias);
    // The first bias of the shared layer must match midlayers_ih and differ from midlayers_hh,
    // which shows where the copied values come from. The EXPECT_NE relies on this generated
    // document holding different values under those two keys.
    EXPECT_EQ (std::get<5> (model->getLayers()).bias (0), document["subnet.midlayers_ih.0.bias"][0].get<float>());
    EXPECT_NE (std::get<5> (model->getLayers()).bias (0), document["subnet.midlayers_hh.0.bias"][0].get<float>());
}

TEST (WeightLoading, UnreadMembersMayBeMissingOrExtraAndLongArraysUseTheirFront)
{
    const auto full = makeWeightDocument (1024, 5);

    // The erased keys are never read, so loading still succeeds without them; an unknown key is
    // also added and ignored.
    auto trimmed = full;
    for (const auto* key : { "hidden", "ih", "hh", "conv", "emb", "emb_ih", "wih",
                             "subnet.midlayers_hh.0.weight", "subnet.midlayers_hh.0.bias",
                             "subnet.midlayers_hh.2.weight", "subnet.midlayers_hh.2.bias" })
        trimmed.erase (key);
    trimmed["something.else"] = { 1.0, 2.0 };

    // rfind with position 0 tests for the "subnet." prefix. Every such array gets five extra
    // values, and the loader must take only the count it expects from the front of each.
    for (auto& member : trimmed.items())
        if (member.key().rfind ("subnet.", 0) == 0)
            for (int extra = 0; extra < 5; ++extra)
                member.value().push_back (1000.0f + float (extra));

    // Loading the trimmed, lengthened document gives the layers of the full one.
    expectLayersHoldDocument (*loadedModel<1024> (trimmed), full);
}

TEST (WeightLoading, OutputWeightsAreTheFirstEightValuesInOrder)
{
    nlohmann::json document;
    // Ten values are given, so the two trailing ones (99 and 100) must be ignored.
    document["linear_out.weight"] = { 0.5f, -0.25f, 1.0f, 2.0f, -3.0f, 0.125f, 7.0f, -8.0f, 99.0f, 100.0f };

    GruRunner runner;
    runner.loadOutputWeights (document);

    const float expected[]{ 0.5f, -0.25f, 1.0f, 2.0f, -3.0f, 0.125f, 7.0f, -8.0f };
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (runner.getOutputWeights()[std::size_t (k)], expected[k]) << "weight " << k;
}

// Each way a document can fail to hold what the loaders expect, with the error it must raise.
struct LoadFailureCase
{
    // Used as the parameter's printed name and as the generated test suffix.
    const char* name;
    // Turns a valid document into the broken one for this case.
    void (*damage) (nlohmann::json&);
    int jsonErrorId; // 0: not a JSON library error
    // A substring that must appear in what() of the caught exception.
    const char* messagePart;
};

// Lets gtest print the case by its name instead of dumping the struct's bytes.
void PrintTo (const LoadFailureCase& failure, std::ostream* os)
{
    *os << failure.name;
}

class WeightLoadingFailure : public ::testing::TestWithParam<LoadFailureCase>
{
};

TEST_P (WeightLoadingFailure, RaisesTheExpectedError)
{
    const auto& failure = GetParam();
    auto document = makeWeightDocument (1024, 6);
    failure.damage (document);

    ToneModel<1024> model;

    // A JSON error must carry the listed id, and a std::length_error is accepted only when the id
    // is 0. Any other exception type escapes both handlers and gtest reports it as a failure.
    try
    {
        model.loadWeights (document);
        FAIL() << "loading succeeded";
    }
    catch (const nlohmann::json::exception& e)
    {
        EXPECT_EQ (e.id, failure.jsonErrorId) << e.what();
        EXPECT_NE (std::string (e.what()).find (failure.messagePart), std::string::npos) << e.what();
    }
    catch (const std::length_error& e)
    {
        EXPECT_EQ (failure.jsonErrorId, 0) << e.what();
        EXPECT_NE (std::string (e.what()).find (failure.messagePart), std::string::npos) << e.what();
    }
}

// Id 302 comes with type errors and 305 with operator[] on a non-object. The null document still
// gives 302: operator[] turns null into an object, inserts a null member, and reading that member
// as an array fails. Short or empty arrays raise length_error naming the key, the count found and
// the count expected.
INSTANTIATE_TEST_SUITE_P (
    Documents, WeightLoadingFailure,
    ::testing::Values (
        LoadFailureCase{ "MissingKey", [] (nlohmann::json& d)
                         { d.erase ("subnet.proj_hh.bias"); },
                         302, "type must be array, but is null" },
        LoadFailureCase{ "MemberIsString", [] (nlohmann::json& d)
                         { d["subnet.prelayers.2.weight"] = "weights"; },
                         302, "type must be array, but is string" },
        LoadFailureCase{ "MemberIsObject", [] (nlohmann::json& d)
                         { d["subnet.proj_conv.bias"] = nlohmann::json::object(); },
                         302, "type must be array, but is object" },
        LoadFailureCase{ "ElementIsString", [] (nlohmann::json& d)
                         { d["subnet.proj_ih.weight"][7] = "x"; },
                         302, "type must be number, but is string" },
        LoadFailureCase{ "ElementIsArray", [] (nlohmann::json& d)
                         { d["subnet.prelayers.0.bias"][0] = nlohmann::json::array ({ 1.0 }); },
                         302, "type must be number, but is array" },
        LoadFailureCase{ "DocumentIsArray", [] (nlohmann::json& d)
                         { d = nlohmann::json::array ({ 1, 2 }); },
                         305, "cannot use operator[] with a string argument with array" },
        LoadFailureCase{ "DocumentIsNumber", [] (nlohmann::json& d)
                         { d = 3.5; },
                         305, "cannot use operator[] with a string argument with number" },
        LoadFailureCase{ "DocumentIsNull", [] (nlohmann::json& d)
                         { d = nullptr; },
                         302, "type must be array, but is null" },
        LoadFailureCase{ "WeightArrayShort", [] (nlohmann::json& d)
                         { d["subnet.proj_ih.weight"].erase (383); },
                         0, "\"subnet.proj_ih.weight\" holds 383 values, expected 384" },
        LoadFailureCase{ "BiasArrayEmpty", [] (nlohmann::json& d)
                         { d["subnet.midlayers_conv.2.bias"] = nlohmann::json::array(); },
                         0, "\"subnet.midlayers_conv.2.bias\" holds 0 values, expected 16" },
        LoadFailureCase{ "KernelArrayShort", [] (nlohmann::json& d)
                         { d["subnet.proj_conv.weight"].erase (100); },
                         0, "\"subnet.proj_conv.weight\" holds 16383 values, expected 16384" }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

// Shows that the loader looks keys up with non-const operator[] and fills layers in order,
// stopping at the first failure.
TEST (WeightLoading, MissingKeyIsInsertedAsNullAndEarlierLayersKeepTheirValues)
{
    auto document = makeWeightDocument (1024, 7);
    document.erase ("subnet.proj_hh.bias");

    ToneModel<1024> model;
    // Only the type_error type is checked here; its id and message are covered by the MissingKey
    // case above.
    EXPECT_THROW (model.loadWeights (document), nlohmann::json::type_error);

    ASSERT_TRUE (document.contains ("subnet.proj_hh.bias"));
    EXPECT_TRUE (document["subnet.proj_hh.bias"].is_null());

    // Layer 7's weight was read before its bias failed; layers after it stay as constructed.
    EXPECT_EQ (std::get<6> (model.getLayers()).bias (3), document["subnet.midlayers_ih.2.bias"][3].get<float>());
    // Layer 7 has 16 inputs, so weight(2, 5) is document index 5 x 16 + 2 = 82.
    EXPECT_EQ (std::get<7> (model.getLayers()).weight (2, 5), document["subnet.proj_hh.weight"][5 * 16 + 2].get<float>());
    // isZero with precision 0 requires exact zeros, the values a constructed model holds.
    EXPECT_TRUE (std::get<7> (model.getLayers()).bias.isZero (0.0f));
    EXPECT_TRUE (std::get<8> (model.getLayers()).weight.isZero (0.0f));
    EXPECT_TRUE (std::get<10> (model.getLayers()).bias.isZero (0.0f));
}

TEST (WeightLoading, OutputWeightFailures)
{
    // The same runner goes through both failed loads, so the final check covers what each of them
    // left behind.
    GruRunner runner;

    nlohmann::json missing = nlohmann::json::object();
    try
    {
        runner.loadOutputWeights (missing);
        FAIL() << "loading succeeded";
    }
    catch (const nlohmann::json::type_error& e)
    {
        EXPECT_EQ (e.id, 302);
        EXPECT_NE (std::string (e.what()).find ("type must be array, but is null"), std::string::npos) << e.what();
    }

    nlohmann::json shortArray;
    shortArray["linear_out.weight"] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
    try
    {
        runner.loadOutputWeights (shortArray);
        FAIL() << "loading succeeded";
    }
    catch (const std::length_error& e)
    {
        EXPECT_NE (std::string (e.what()).find ("\"linear_out.weight\" holds 7 values, expected 8"), std::string::npos)
            << e.what();
    }

    // After a null member and then a 7-value array, all eight output weights are still 0, so
    // neither failure wrote a partial result.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (runner.getOutputWeights()[std::size_t (k)], 0.0f) << "a failed load must leave the weights alone";
}
