#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <vector>

/** The chain's level response as the weight document states it (made offline by the training
    tool): over a grid of knob pairs and a range of input levels, the wet path's power and the
    wet-dry cross power relative to the dry power, each summed over varied material. The
    automatic gain starts from it, so a fresh instance already has about the gain it settles on.
*/
class LevelResponse
{
public:
    static constexpr int maxLevels = 16;

    /** The response at one knob pair, over the table's levels. */
    struct Curve
    {
        int numLevels = 0; // 0: nothing known
        std::array<float, maxLevels> levelsDb{}; // dry mean square, dB
        std::array<float, maxLevels> wetToDryDb{};
        std::array<float, maxLevels> crossToDry{};

        /** Wet and cross power per unit of dry power at a dry mean square, interpolated in dB
            and held at the table's ends. False when nothing is known.
        */
        bool at (float meanSquare, float& wetToDry, float& crossToDry) const;
    };

    /** Reads the document's "level_response" table; a document without one leaves the response
        unknown. Throws std::invalid_argument if the table is malformed.
    */
    void load (const nlohmann::json& document);

    bool isKnown() const { return knobPoints > 0; }

    /** The curve at a knob pair (clamped to the unit square), bilinear between grid points. */
    Curve at (float knob1, float knob2) const;

private:
    int knobPoints = 0;
    std::vector<float> levelsDb, wetToDryDb, crossToDry;
};
