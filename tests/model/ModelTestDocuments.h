#pragma once

#include "model/ToneModel.h"
#include "tests/support/Noise.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

// Small, fully known weight documents and an independent double-precision generator that reads
// them straight from the JSON, for checking the tone model's loading and wiring.
namespace modeltest
{
struct LayerInfo
{
    const char* stem; // document key stem
    int inputs;
    int outputs; // 0 stands for the tap count
};

// The generator's layers in index order.
inline const std::vector<LayerInfo>& generatorLayers()
{
    static const std::vector<LayerInfo> layers{
        { "subnet.prelayers.0", 2, 16 },
        { "subnet.prelayers.2", 16, 16 },
        { "subnet.midlayers_ih.0", 16, 16 },
        { "subnet.midlayers_ih.2", 16, 16 },
        { "subnet.proj_ih", 16, 24 },
        { "subnet.midlayers_ih.0", 16, 16 },
        { "subnet.midlayers_ih.2", 16, 16 },
        { "subnet.proj_hh", 16, 192 },
        { "subnet.midlayers_conv.0", 16, 16 },
        { "subnet.midlayers_conv.2", 16, 16 },
        { "subnet.proj_conv", 16, 0 },
    };
    return layers;
}

// Deterministic values in [-scale, scale), each exactly a float.
class ValueSource
{
public:
    explicit ValueSource (std::uint32_t seed) : noise (seed * 2654435761u + 1u) {}

    float next (float scale) { return noise.next() * scale; }

    std::vector<float> array (std::size_t count, float scale)
    {
        std::vector<float> values (count);
        for (auto& v : values)
            v = next (scale);
        return values;
    }

private:
    testsupport::Noise noise;
};

// Every member a shipped document carries, filled with known values. The unread members
// ("subnet.midlayers_hh.*" among them) get values of their own, so reading them by mistake
// changes the results.
inline nlohmann::json makeWeightDocument (int taps, std::uint32_t seed)
{
    ValueSource source (seed);
    nlohmann::json document = nlohmann::json::object();

    const auto addLayer = [&] (const std::string& stem, int inputs, int outputs)
    {
        const auto scale = inputs == 2 ? 0.9f : 0.45f;
        document[stem + ".weight"] = source.array (std::size_t (inputs * outputs), scale);
        document[stem + ".bias"] = source.array (std::size_t (outputs), 0.2f);
    };

    addLayer ("subnet.prelayers.0", 2, 16);
    addLayer ("subnet.prelayers.2", 16, 16);
    addLayer ("subnet.midlayers_ih.0", 16, 16);
    addLayer ("subnet.midlayers_ih.2", 16, 16);
    addLayer ("subnet.proj_ih", 16, 24);
    addLayer ("subnet.midlayers_hh.0", 16, 16);
    addLayer ("subnet.midlayers_hh.2", 16, 16);
    addLayer ("subnet.proj_hh", 16, 192);
    addLayer ("subnet.midlayers_conv.0", 16, 16);
    addLayer ("subnet.midlayers_conv.2", 16, 16);
    addLayer ("subnet.proj_conv", 16, taps);

    document["linear_out.weight"] = source.array (8, 0.5f);
    document["hidden"] = source.array (8, 1.0f);
    document["ih"] = source.array (24, 1.0f);
    document["wih"] = document["ih"];
    document["hh"] = source.array (192, 1.0f);
    document["conv"] = source.array (std::size_t (taps), 1.0f);
    document["emb"] = source.array (16, 1.0f);
    document["emb_ih"] = source.array (16, 1.0f);
    return document;
}

// Plain-loop dense layer on the document's own layout: value o x I + i is the weight from
// input i to output o.
inline std::vector<double> referenceLayer (const nlohmann::json& document, const std::string& stem,
                                           const std::vector<double>& input, int outputs, bool activated)
{
    const auto& weight = document.at (stem + ".weight");
    const auto& bias = document.at (stem + ".bias");
    const auto inputs = input.size();
    std::vector<double> output (static_cast<std::size_t> (outputs));

    for (std::size_t o = 0; o < output.size(); ++o)
    {
        double sum = bias.at (o).get<double>();
        for (std::size_t i = 0; i < inputs; ++i)
            sum += input[i] * weight.at (o * inputs + i).get<double>();
        output[o] = (activated && sum < 0.0) ? 0.2 * sum : sum;
    }
    return output;
}

struct ReferenceOutputs
{
    std::vector<std::vector<double>> layers; // activated output of every generator layer
};

// The generator's wiring, written independently of the model: a trunk of two layers, then
// three branches on the trunk's output, both recurrent branches using the "midlayers_ih" pair.
inline ReferenceOutputs runReferenceGenerator (const nlohmann::json& document, int taps, double knob1, double knob2)
{
    ReferenceOutputs r;
    r.layers.resize (11);
    r.layers[0] = referenceLayer (document, "subnet.prelayers.0", { knob1, knob2 }, 16, true);
    r.layers[1] = referenceLayer (document, "subnet.prelayers.2", r.layers[0], 16, true);
    r.layers[2] = referenceLayer (document, "subnet.midlayers_ih.0", r.layers[1], 16, true);
    r.layers[3] = referenceLayer (document, "subnet.midlayers_ih.2", r.layers[2], 16, true);
    r.layers[4] = referenceLayer (document, "subnet.proj_ih", r.layers[3], 24, false);
    r.layers[5] = referenceLayer (document, "subnet.midlayers_ih.0", r.layers[1], 16, true);
    r.layers[6] = referenceLayer (document, "subnet.midlayers_ih.2", r.layers[5], 16, true);
    r.layers[7] = referenceLayer (document, "subnet.proj_hh", r.layers[6], 192, false);
    r.layers[8] = referenceLayer (document, "subnet.midlayers_conv.0", r.layers[1], 16, true);
    r.layers[9] = referenceLayer (document, "subnet.midlayers_conv.2", r.layers[8], 16, true);
    r.layers[10] = referenceLayer (document, "subnet.proj_conv", r.layers[9], taps, false);
    return r;
}

// Calls f (index, layer) for the eleven layers of a model, in index order.
template <int Taps, typename Function>
void forEachLayer (const ToneModel<Taps>& model, Function&& f)
{
    [&]<std::size_t... index> (std::index_sequence<index...>)
    {
        (f (int (index), std::get<index> (model.getLayers())), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<typename ToneModel<Taps>::Layers>>());
}
}
