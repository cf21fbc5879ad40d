#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

namespace testsupport
{
/** A chunk in the saved layout around the given text, with the length field and the end adjustable. */
inline juce::MemoryBlock chunk (const std::string& text,
                                std::optional<std::int32_t> lengthField = std::nullopt,
                                bool terminatingZero = true,
                                const char* magic = "VC2!")
{
    juce::MemoryOutputStream out;
    out.write (magic, 4);
    out.writeInt (lengthField.value_or (static_cast<std::int32_t> (text.size())));
    out.write (text.data(), text.size());

    if (terminatingZero)
        out.writeByte (0);

    return out.getMemoryBlock();
}

inline std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
        text.replace (at, from.size(), to);

    return text;
}
} // namespace testsupport
