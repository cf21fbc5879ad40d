/*
 * Reads the key's array as floats and throws std::length_error, naming the key and both sizes,
 * when it holds fewer than count.
 */
#include "model/WeightArray.h"

#include <stdexcept>

std::vector<float> readWeightArray (nlohmann::json& document, const std::string& key, std::size_t count)
{
    auto values = document[key].get<std::vector<float>>();

    if (values.size() < count)
        throw std::length_error ("weight array \"" + key + "\" holds " + std::to_string (values.size())
                                 + " values, expected " + std::to_string (count));

    return values;
}
