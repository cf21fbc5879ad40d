#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

/** Reads the flat number array stored under key in a weight document.

    The lookup and the conversion are nlohmann-json's own, and so are their exceptions (a missing
    key is inserted as null and then fails the array conversion). An array holding fewer than
    count values throws std::length_error naming the key and both counts; longer arrays are
    returned whole and the caller uses the first count values.
*/
std::vector<float> readWeightArray (nlohmann::json& document, const std::string& key, std::size_t count);
