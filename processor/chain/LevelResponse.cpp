/*
 * Loads the knob-pair and level table from a JSON document and turns it into curves. load() checks
 * and stores the flattened arrays, at() bilinearly blends the four grid points around a knob pair
 * into one Curve per level, and Curve::at() interpolates that curve along level in dB.
 */
#include "processor/chain/LevelResponse.h"

#include "processor/chain/PortableMath.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

void LevelResponse::load (const nlohmann::json& document)
{
    // Cleared first so a missing or malformed table leaves the response unknown.
    knobPoints = 0;
    const auto found = document.find ("level_response");

    if (found == document.end())
        return;

    const auto& table = *found;
    const auto points = table.at ("knob_points").get<int>();
    auto levels = table.at ("levels_db").get<std::vector<float>>();
    auto wet = table.at ("wet_to_dry_db").get<std::vector<float>>();
    auto cross = table.at ("cross_to_dry").get<std::vector<float>>();
    // Flat layout: index ((knob1 point × points + knob2 point) × levels + level).
    const auto size = static_cast<std::size_t> (std::max (0, points) * std::max (0, points)) * levels.size();

    if (points < 2 || levels.size() < 2 || levels.size() > static_cast<std::size_t> (maxLevels) || wet.size() != size
        || cross.size() != size || ! std::is_sorted (levels.begin(), levels.end()))
        throw std::invalid_argument ("malformed level response table");

    // Nothing is replaced until every check has passed.
    knobPoints = points;
    levelsDb = std::move (levels);
    wetToDryDb = std::move (wet);
    crossToDry = std::move (cross);
}

LevelResponse::Curve LevelResponse::at (float knob1, float knob2) const
{
    Curve curve;

    if (! isKnown())
        return curve;

    const auto numLevels = static_cast<int> (levelsDb.size());
    const auto last = static_cast<float> (knobPoints - 1);
    const auto x = std::clamp (knob1, 0.0f, 1.0f) * last;
    const auto y = std::clamp (knob2, 0.0f, 1.0f) * last;
    // Example with 5 points: knob 0.6 gives x 2.4, cell 2, fraction 0.4; knob 1 gives x 4, cell
    // capped at 3, fraction 1, so the last grid point is used fully.
    const auto i = std::min (static_cast<int> (x), knobPoints - 2);
    const auto j = std::min (static_cast<int> (y), knobPoints - 2);
    const auto fx = x - static_cast<float> (i), fy = y - static_cast<float> (j);

    auto value = [&] (const std::vector<float>& values, int level)
    {
        auto v = [&] (int a, int b)
        { return values[static_cast<std::size_t> ((a * knobPoints + b) * numLevels + level)]; };
        return (1.0f - fx) * ((1.0f - fy) * v (i, j) + fy * v (i, j + 1)) + fx * ((1.0f - fy) * v (i + 1, j) + fy * v (i + 1, j + 1));
    };

    curve.numLevels = numLevels;

    for (int l = 0; l < numLevels; ++l)
    {
        const auto index = static_cast<std::size_t> (l);
        curve.levelsDb[index] = levelsDb[index];
        curve.wetToDryDb[index] = value (wetToDryDb, l);
        curve.crossToDry[index] = value (crossToDry, l);
    }

    return curve;
}

bool LevelResponse::Curve::at (float meanSquare, float& wetToDry, float& crossPerDry) const
{
    // The negated comparison also rejects NaN.
    if (numLevels == 0 || ! (meanSquare > 0.0f))
        return false;

    const auto db = static_cast<float> (10.0 * portableMath::log10 (meanSquare));
    int l = 0;

    // Finds the segment below db, stopping at the last one. Example: levels -40, -20, 0 and db 10
    // end at segment 1, giving f 1.5, clamped to 1, so the top value is held.
    while (l + 2 < numLevels && db > levelsDb[static_cast<std::size_t> (l + 1)])
        ++l;

    const auto a = static_cast<std::size_t> (l), b = a + 1;
    const auto f = std::clamp ((db - levelsDb[a]) / (levelsDb[b] - levelsDb[a]), 0.0f, 1.0f);
    // The wet ratio is blended in dB and then turned into a power ratio; the cross term is blended
    // linearly.
    wetToDry = static_cast<float> (portableMath::pow10 (0.1f * ((1.0f - f) * wetToDryDb[a] + f * wetToDryDb[b])));
    crossPerDry = (1.0f - f) * crossToDry[a] + f * crossToDry[b];
    return true;
}
