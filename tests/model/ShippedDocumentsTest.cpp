/*
 * Checks the weight documents shipped under resources against the tone model. The checks cover
 * their text format and member lengths, the generator reproducing the snapshot arrays stored
 * beside the weights, the kernel's peak sitting at the declared main tap across a 21 x 21 knob
 * grid, a render matching the fixture clip, and the measured wet delay meeting the declared dry
 * delay. Taps is a template parameter, so each test checks the runtime taps field and calls the
 * 1024 or 2048 instantiation of its helper. Each helper builds its own ToneModel from the parsed
 * document, and renderClip also builds its own GruRunner.
 */
#include "ModelTestDocuments.h"
#include "model/GruRunner.h"
#include "model/ToneModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// One parameter row: the file name under resources, the kernel length that also picks the template
// instantiation, and the rate the document's variant block must declare.
struct ShippedDocument
{
    const char* file;
    int taps;
    int internalRate;
};

// Lets gtest print the file name for a failing parameter instead of the struct's raw bytes.
void PrintTo (const ShippedDocument& d, std::ostream* os)
{
    *os << d.file;
}

// The dispatch in every test compares taps with 1024 and sends anything else to the 2048
// instantiation, so a new row needs a matching branch.
const ShippedDocument shippedDocuments[] = { { "params_48x2.json", 1024, 96000 },
                                             { "params_96x2.json", 2048, 192000 } };

/** The kernel tap the document says its main tap is (the plug-in lines the dry path up with it). */
int declaredMainTap (const nlohmann::json& document)
{
    // at throws if variant or main_tap is absent, which turns a malformed document into a test
    // error rather than a silent zero.
    return document.at ("variant").at ("main_tap").get<int>();
}

std::string readText (const std::string& relativePath)
{
    // Paths are relative to the source tree named by VARNELLE_SOURCE_DIR. Binary mode keeps the
    // bytes unchanged, which the newline and ASCII checks rely on.
    std::ifstream file (std::string (VARNELLE_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
    // EXPECT rather than ASSERT: the missing file is reported and an empty string comes back, so
    // the caller's parse fails next.
    EXPECT_TRUE (file.good()) << relativePath;
    return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
}

nlohmann::json readDocument (const ShippedDocument& d)
{
    return nlohmann::json::parse (readText (std::string ("resources/") + d.file));
}

/** Every member of a document, in document order, with its number of values. */
std::vector<std::pair<std::string, std::size_t>> expectedMembers (int taps)
{
    // Weight lengths are inputs x outputs. For example, proj_hh is 16 x 192 = 3072, and proj_conv
    // is 16 x taps, which is 16384 for the 1024-tap document.
    const auto t = std::size_t (taps);
    return { { "hidden", 8 },
             { "ih", 24 },
             { "hh", 192 },
             { "conv", t },
             { "emb", 16 },
             { "emb_ih", 16 },
             { "wih", 24 },
             { "subnet.prelayers.0.weight", 32 },
             { "subnet.prelayers.0.bias", 16 },
             { "subnet.prelayers.2.weight", 256 },
             { "subnet.prelayers.2.bias", 16 },
             { "subnet.midlayers_ih.0.weight", 256 },
             { "subnet.midlayers_ih.0.bias", 16 },
             { "subnet.midlayers_ih.2.weight", 256 },
             { "subnet.midlayers_ih.2.bias", 16 },
             { "subnet.proj_ih.weight", 384 },
             { "subnet.proj_ih.bias", 24 },
             { "subnet.midlayers_hh.0.weight", 256 },
             { "subnet.midlayers_hh.0.bias", 16 },
             { "subnet.midlayers_hh.2.weight", 256 },
             { "subnet.midlayers_hh.2.bias", 16 },
             { "subnet.proj_hh.weight", 3072 },
             { "subnet.proj_hh.bias", 192 },
             { "subnet.midlayers_conv.0.weight", 256 },
             { "subnet.midlayers_conv.0.bias", 16 },
             { "subnet.midlayers_conv.2.weight", 256 },
             { "subnet.midlayers_conv.2.bias", 16 },
             { "subnet.proj_conv.weight", 16 * t },
             { "subnet.proj_conv.bias", t },
             { "linear_out.weight", 8 } };
}

/** Compares generated values with a stored array, allowing for single-precision rounding of
        sums of up to a few dozen terms.
    */
void expectMatches (const std::vector<float>& expected, const std::vector<float>& actual, const std::string& what)
{
    ASSERT_EQ (expected.size(), actual.size()) << what;
    // Starting at 1 makes the tolerance absolute (1e-5) for small arrays and relative for larger
    // ones. For example, a largest magnitude of 40 allows 4e-4.
    float scale = 1.0f;
    for (auto v : expected)
        scale = std::max (scale, std::abs (v));

    float worst = 0.0f;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max (worst, std::abs (expected[i] - actual[i]));

    EXPECT_LE (worst, 1.0e-5f * scale) << what;
}

template <typename Matrix>
std::vector<float> rowMajor (const Matrix& m)
{
    std::vector<float> values;
    // Flattens row by row so model matrices compare element for element with the flat stored
    // arrays.
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            values.push_back (m (r, c));
    return values;
}

template <int Taps>
void checkReferenceSnapshot (nlohmann::json& document)
{
    ToneModel<Taps> model;
    model.loadWeights (document);
    // The stored snapshot arrays are checked at the knob position (0.5, 0.5) only.
    model.generateWeights (0.5f, 0.5f);

    // Layer 1 is the trunk's second layer and layer 3 the second "midlayers_ih" layer, whose
    // activated outputs the document stores as emb and emb_ih.
    expectMatches (document["emb"].get<std::vector<float>>(), rowMajor (std::get<1> (model.getLayers()).output), "emb");
    expectMatches (document["emb_ih"].get<std::vector<float>>(), rowMajor (std::get<3> (model.getLayers()).output), "emb_ih");
    expectMatches (document["ih"].get<std::vector<float>>(), rowMajor (model.getInputWeights()), "ih");
    // ih and wih are both compared with the same input weights, so the two stored copies must
    // agree with each other as well.
    expectMatches (document["wih"].get<std::vector<float>>(), rowMajor (model.getInputWeights()), "wih");
    expectMatches (document["hh"].get<std::vector<float>>(), rowMajor (model.getHiddenWeights()), "hh");
    expectMatches (document["conv"].get<std::vector<float>>(), rowMajor (model.getKernel()), "conv");
}

template <int Taps>
std::vector<int> mainTapsOverTheKnobGrid (nlohmann::json& document)
{
    ToneModel<Taps> model;
    // Loaded once; each grid point only reruns generateWeights, so the result also shows that
    // regeneration leaves no state from the previous knobs.
    model.loadWeights (document);

    std::vector<int> mainTaps;
    // Knob values 0, 0.05, ..., 1.0 on both axes, pushed with knob1 outer. Entry p therefore
    // belongs to (0.05 x p / 21, 0.05 x p % 21), which is how the failure message decodes it.
    for (int i = 0; i <= 20; ++i)
    {
        for (int j = 0; j <= 20; ++j)
        {
            model.generateWeights (float (i) * 0.05f, float (j) * 0.05f);
            Eigen::Index index = 0;
            // The peak is taken by magnitude, so a negative main tap still counts.
            model.getKernel().row (0).cwiseAbs().maxCoeff (&index);
            mainTaps.push_back (int (index));
        }
    }
    return mainTaps;
}

/** The plug-in's wet path for one channel: y[n] = sum_j kernel[j] x[n - (taps - 1) + j] with
        silence before the clip, then the recurrent cell from a zero state.
    */
template <int Taps>
std::vector<float> renderClip (nlohmann::json& document, float knob1, float knob2, const std::vector<float>& input)
{
    ToneModel<Taps> model;
    model.loadWeights (document);
    model.generateWeights (knob1, knob2);

    const auto length = int (input.size());
    std::vector<float> convolved (input.size());
    for (int n = 0; n < length; ++n)
    {
        double sum = 0.0;
        // Starting j at Taps - 1 - n skips taps that would reach before the clip's first sample.
        // At n = 0, only the last tap sees input[0], so the last tap carries no delay and a peak
        // at tap Taps - 1 - d delays the wet path by d samples.
        for (int j = std::max (0, Taps - 1 - n); j < Taps; ++j)
            sum += double (model.getKernel() (0, j)) * double (input[std::size_t (n - (Taps - 1) + j)]);
        // Accumulated in double and rounded once, keeping the convolution's own error small next
        // to the 1e-4 render tolerance.
        convolved[std::size_t (n)] = float (sum);
    }

    GruRunner runner;
    runner.loadOutputWeights (document);
    // One channel, matching the single pointer in in and out.
    runner.prepare (1);

    std::vector<float> output (input.size());
    const float* in[] = { convolved.data() };
    float* out[] = { output.data() };
    runner.process (in, out, 1, length, model.getInputWeights(), model.getHiddenWeights());
    return output;
}

class ShippedDocumentsTest : public testing::TestWithParam<ShippedDocument>
{
};
}

TEST_P (ShippedDocumentsTest, IsOneAsciiLineHoldingEveryMemberWithItsLength)
{
    const auto& shipped = GetParam();
    const auto text = readText (std::string ("resources/") + shipped.file);
    ASSERT_FALSE (text.empty());
    // No newline anywhere means the whole document is a single line.
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_TRUE (std::all_of (text.begin(), text.end(), [] (char c)
                              { return (unsigned char) c < 128; }));

    const auto document = nlohmann::json::parse (text);
    ASSERT_TRUE (document.is_object());

    const auto members = expectedMembers (shipped.taps);
    // The two extra top-level members are "variant" and "level_response", which the weight list
    // does not include.
    EXPECT_EQ (document.size(), members.size() + 2) << "the weights, the variant's constants and the level response";

    const auto& variant = document.at ("variant");
    EXPECT_EQ (variant.at ("taps").get<int>(), shipped.taps);
    EXPECT_EQ (variant.at ("internal_rate").get<int>(), shipped.internalRate);
    // A main tap further from the end would delay the whole wet path, and the dry with it.
    EXPECT_GE (variant.at ("main_tap").get<int>(), shipped.taps - 4);

    for (const auto* key : { "levels_db", "wet_to_dry_db", "cross_to_dry" })
    {
        SCOPED_TRACE (key);

        for (const auto& v : document.at ("level_response").at (key))
        {
            ASSERT_TRUE (v.is_number());
            // Level-response numbers must also survive a round trip through float unchanged.
            ASSERT_EQ (double (float (v.get<double>())), v.get<double>());
        }
    }

    // Presence, array type, exact length, finiteness and float exactness are each checked per
    // member, and SCOPED_TRACE names the failing key.
    for (const auto& [key, length] : members)
    {
        SCOPED_TRACE (key);
        ASSERT_TRUE (document.contains (key));
        const auto& values = document.at (key);
        ASSERT_TRUE (values.is_array());
        EXPECT_EQ (values.size(), length);

        for (const auto& v : values)
        {
            ASSERT_TRUE (v.is_number());
            const auto d = v.get<double>();
            ASSERT_TRUE (std::isfinite (d));
            // Loading converts to float: the text must already hold a float value exactly.
            ASSERT_EQ (double (float (d)), d);
        }
    }
}

TEST_P (ShippedDocumentsTest, GeneratorReproducesTheReferenceSnapshot)
{
    auto document = readDocument (GetParam());

    if (GetParam().taps == 1024)
        checkReferenceSnapshot<1024> (document);
    else
        checkReferenceSnapshot<2048> (document);
}

TEST_P (ShippedDocumentsTest, KernelPeaksAtItsDeclaredMainTapForEveryKnobPosition)
{
    // The wet path must line up with the mixer's delayed dry path, wherever the knobs are.
    const auto& shipped = GetParam();
    auto document = readDocument (shipped);
    const auto mainTaps = shipped.taps == 1024 ? mainTapsOverTheKnobGrid<1024> (document)
                                               : mainTapsOverTheKnobGrid<2048> (document);

    const int expectedTap = declaredMainTap (document);
    // Collects every off-target grid point into one message instead of failing on the first.
    std::string misplaced;
    for (std::size_t p = 0; p < mainTaps.size(); ++p)
        if (mainTaps[p] != expectedTap)
            misplaced += " (" + std::to_string (0.05 * double (p / 21)) + ", " + std::to_string (0.05 * double (p % 21))
                + ") -> " + std::to_string (mainTaps[p]);

    EXPECT_TRUE (misplaced.empty()) << "main tap not at " << expectedTap << ":" << misplaced;
}

TEST_P (ShippedDocumentsTest, ModelRendersTheTrainingToolsClip)
{
    const auto& shipped = GetParam();
    auto document = readDocument (shipped);
    const auto fixture = nlohmann::json::parse (readText ("tests/fixtures/shipped_documents_clip.json"));

    // If the fixture lists the same file twice, the loop keeps the last match.
    const nlohmann::json* entry = nullptr;
    for (const auto& d : fixture.at ("documents"))
        if (d.at ("file").get<std::string>() == shipped.file)
            entry = &d;
    ASSERT_NE (entry, nullptr);
    ASSERT_EQ (entry->at ("taps").get<int>(), shipped.taps);

    const auto input = entry->at ("input").get<std::vector<float>>();
    // An empty renders list would make the loop below check nothing.
    ASSERT_FALSE (entry->at ("renders").empty());

    for (const auto& r : entry->at ("renders"))
    {
        const auto knob1 = r.at ("knob1").get<float>();
        const auto knob2 = r.at ("knob2").get<float>();
        SCOPED_TRACE (testing::Message() << "knobs " << knob1 << ", " << knob2);

        const auto expected = r.at ("output").get<std::vector<float>>();
        ASSERT_EQ (expected.size(), input.size());

        // A near-silent reference would let any model pass.
        float peak = 0.0f;
        for (auto v : expected)
            peak = std::max (peak, std::abs (v));
        ASSERT_GT (peak, 0.05f);

        const auto actual = shipped.taps == 1024 ? renderClip<1024> (document, knob1, knob2, input)
                                                 : renderClip<2048> (document, knob1, knob2, input);
        float worst = 0.0f;
        std::size_t worstAt = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            const auto e = std::abs (actual[i] - expected[i]);
            if (e > worst)
            {
                worst = e;
                worstAt = i;
            }
        }
        // Only the largest absolute difference is judged, and its sample index is reported to
        // locate the mismatch.
        EXPECT_LE (worst, 1.0e-4f) << "at sample " << worstAt;
    }
}

TEST_P (ShippedDocumentsTest, DeclaredDryDelayMeetsTheWetPathAtTheDefaultTone)
{
    // The plug-in delays its dry path by this many samples; if the wet path lands elsewhere, a
    // half mix combs at the top of the band.
    const auto& shipped = GetParam();
    auto document = readDocument (shipped);
    // at throws if dry_delay is missing from the variant block.
    const auto dryDelay = document.at ("variant").at ("dry_delay").get<int>();

    // Quiet noise (-40 dBFS), where the cell is all but linear, at the plug-in's default tone;
    // low-passed, as music's energy falls with frequency (above the audible band the tone was
    // never trained, and its phase there means nothing).
    modeltest::ValueSource source (77);
    // A quarter of a second at the internal rate, e.g. 96000 / 4 = 24000 samples.
    std::vector<float> input (std::size_t (shipped.internalRate / 4));
    float s1 = 0.0f, s2 = 0.0f;
    for (auto& x : input)
    {
        // Two cascaded one-pole low-passes, each y = 0.6 y + 0.4 x, with unity gain at DC, shape
        // the seeded noise. The fixed seed makes every run see the same input.
        s1 = 0.6f * s1 + 0.4f * source.next (0.03f);
        s2 = 0.6f * s2 + 0.4f * s1;
        x = s2;
    }

    const auto output = shipped.taps == 1024 ? renderClip<1024> (document, 0.33f, 0.33f, input)
                                             : renderClip<2048> (document, 0.33f, 0.33f, input);

    // Cross-correlation of output against input for lags 0 to taps - 1, which covers any delay a
    // kernel of this length can produce.
    std::vector<double> correlation (std::size_t (shipped.taps), 0.0);
    for (std::size_t lag = 0; lag < correlation.size(); ++lag)
        for (std::size_t n = lag; n < input.size(); ++n)
            correlation[lag] += double (output[n]) * double (input[n - lag]);

    // The search skips the first and last lag so the peak always has both neighbours for the
    // interpolation below.
    const auto peak = std::size_t (std::max_element (correlation.begin() + 1, correlation.end() - 1) - correlation.begin());
    const auto a = correlation[peak - 1], b = correlation[peak], c = correlation[peak + 1];
    // Vertex of the parabola through the three points around the peak. For example, a = 1, b = 3,
    // c = 2 gives 0.5 x (1 - 2) / (1 - 6 + 2) = 0.167, so the delay is peak + 0.17.
    const auto wetDelay = double (peak) + 0.5 * (a - c) / (a - 2.0 * b + c);

    // The lag shifts by a sample or so with the spectrum (the processor's latency tests hold the
    // chain to a quarter of a host sample); a document declaring another delay fails here.
    EXPECT_NEAR (wetDelay, dryDelay, 1.25);
}

INSTANTIATE_TEST_SUITE_P (Shipped,
                          ShippedDocumentsTest,
                          testing::ValuesIn (shippedDocuments),
                          [] (const testing::TestParamInfo<ShippedDocument>& param)
                          {
                              // Readable test names per parameter; a third document would need its
                              // own name here.
                              return std::string (param.param.taps == 1024 ? "Taps1024" : "Taps2048");
                          });
