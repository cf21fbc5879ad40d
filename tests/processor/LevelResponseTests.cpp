#include "processor/chain/LevelResponse.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

// The level response the weight documents carry, as the automatic gain reads it: the shipped
// documents have one, it interpolates between its grid points and levels and holds at their
// ends, and a malformed table is refused rather than read out of bounds.

namespace
{
nlohmann::json document (const char* data, int size)
{
    return nlohmann::json::parse (std::string (data, (size_t) size));
}

/** Two knob points per axis, two levels: wet/dry 0 and 10 dB at Knob1 0 and 1 (Knob2 adds 2 dB),
    at -40 dB the same less 6 dB; cross/dry 1 everywhere.
*/
nlohmann::json smallTable()
{
    nlohmann::json table;
    table["knob_points"] = 2;
    table["levels_db"] = { -40.0f, 0.0f };
    table["wet_to_dry_db"] = { -6.0f, 0.0f, -4.0f, 2.0f, 4.0f, 10.0f, 6.0f, 12.0f };
    table["cross_to_dry"] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    return { { "level_response", table } };
}

float wetDbAt (const LevelResponse::Curve& curve, float levelDb)
{
    float wet = 0.0f, cross = 0.0f;
    EXPECT_TRUE (curve.at (std::pow (10.0f, 0.1f * levelDb), wet, cross));
    return 10.0f * std::log10 (wet);
}
} // namespace

TEST (LevelResponse, ShippedDocumentsCarryOne)
{
    for (const auto& [data, size] : { std::pair (BinaryData::params_48x2_json, BinaryData::params_48x2_jsonSize),
                                      std::pair (BinaryData::params_96x2_json, BinaryData::params_96x2_jsonSize) })
    {
        LevelResponse response;
        response.load (document (data, size));
        ASSERT_TRUE (response.isKnown());

        // A driven chain: louder input, less added level.
        const auto curve = response.at (0.35f, 0.35f);
        EXPECT_GT (wetDbAt (curve, -40.0f), wetDbAt (curve, -6.0f));
    }
}

TEST (LevelResponse, InterpolatesBetweenKnobsAndLevelsAndHoldsAtTheEnds)
{
    LevelResponse response;
    response.load (smallTable());
    ASSERT_TRUE (response.isKnown());

    EXPECT_NEAR (wetDbAt (response.at (0.0f, 0.0f), 0.0f), 0.0f, 1.0e-4f);
    EXPECT_NEAR (wetDbAt (response.at (1.0f, 1.0f), 0.0f), 12.0f, 1.0e-4f);
    EXPECT_NEAR (wetDbAt (response.at (0.5f, 0.5f), 0.0f), 6.0f, 1.0e-4f);
    EXPECT_NEAR (wetDbAt (response.at (0.5f, 0.5f), -20.0f), 3.0f, 1.0e-4f);
    EXPECT_NEAR (wetDbAt (response.at (0.0f, 0.0f), -80.0f), -6.0f, 1.0e-4f) << "below the table: its lowest level";
    EXPECT_NEAR (wetDbAt (response.at (0.0f, 0.0f), 20.0f), 0.0f, 1.0e-4f) << "above the table: its highest level";
    EXPECT_NEAR (wetDbAt (response.at (3.0f, -1.0f), 0.0f), 10.0f, 1.0e-4f) << "knobs clamped to the square";
}

TEST (LevelResponse, MissingIsUnknownAndMalformedIsRefused)
{
    LevelResponse response;
    response.load (nlohmann::json::object());
    EXPECT_FALSE (response.isKnown());

    float wet = 0.0f, cross = 0.0f;
    EXPECT_FALSE (response.at (0.5f, 0.5f).at (0.01f, wet, cross));

    auto shortTable = smallTable();
    shortTable["level_response"]["cross_to_dry"].erase (0);
    EXPECT_THROW (response.load (shortTable), std::invalid_argument);

    auto unsortedLevels = smallTable();
    unsortedLevels["level_response"]["levels_db"] = { 0.0f, -40.0f };
    EXPECT_THROW (response.load (unsortedLevels), std::invalid_argument);
}
