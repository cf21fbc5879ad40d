#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

/** Screening of a saved-state chunk (the layout AudioProcessor::copyXmlToBinary writes: a magic
    number, a length field and the XML text) before JUCE's XML reader sees it.

    A host hands back whatever bytes it kept, and a crafted or damaged chunk must neither crash
    nor hang the reader, nor load differently from how it would save again. Only the markup a
    saved state uses gets through.
*/
class StateChunk
{
public:
    /** A saved state nests two deep. JUCE's XML reader recurses once per level, so a chunk of
        deeply nested elements would exhaust the host thread's stack.
    */
    static constexpr int maxNesting = 64;

    /** The chunk's XML element, or nullptr where the chunk is refused: unsafe to parse, not
        XML, or with an attribute given twice. The root's tag is left for the caller to check.
    */
    static std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes);

    /** The XML text that getXmlFromBinary would parse: the length field cut to the data. */
    static std::string_view text (const void* data, int sizeInBytes);

    /** Whether the text holds markup beyond a saved state's, or nests deeper than nestingLimit. */
    static bool hasUnsafeMarkup (std::string_view text, int nestingLimit);

    /** Well-formed UTF-8 only: no overlong forms, surrogates or code points above U+10FFFF. */
    static bool isValidUtf8 (std::string_view text);

    /** Whether any element in the tree names an attribute twice. */
    static bool hasRepeatedAttribute (const juce::XmlElement& element);
};
