#include "processor/StateChunk.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <set>

std::string_view StateChunk::text (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (length <= 0)
        return {};

    return { static_cast<const char*> (data) + 8, static_cast<size_t> (std::min (sizeInBytes - 8, length)) };
}

// A saved state holds an optional XML declaration, then elements with quoted attributes,
// text, comments and CDATA, with every '<' and '>' in a value escaped. Markup beyond that
// trips JUCE's reader: a processing instruction inside an element makes it loop for ever,
// and a DOCTYPE's entities expand without bound. Open elements are counted the way the
// reader nests them; malformed text may over-count.
bool StateChunk::hasUnsafeMarkup (std::string_view text, int nestingLimit)
{
    const auto skipPast = [text] (size_t from, std::string_view terminator)
    {
        const auto at = text.find (terminator, from);
        return at == std::string_view::npos ? text.size() : at + terminator.size();
    };

    int depth = 0;
    bool inDocumentElement = false;

    for (auto i = text.find ('<'); i != std::string_view::npos; i = text.find ('<', i))
    {
        const auto rest = text.substr (i);

        if (rest.starts_with ("<!--"))
        {
            i = skipPast (i + 4, "-->");
        }
        else if (rest.starts_with ("<![CDATA["))
        {
            i = skipPast (i + 9, "]]>");
        }
        else if (rest.starts_with ("<?"))
        {
            if (inDocumentElement)
                return true;

            i = skipPast (i + 2, "?>");
        }
        else if (rest.starts_with ("<!"))
        {
            return true;
        }
        else if (rest.starts_with ("</"))
        {
            depth = std::max (0, depth - 1);
            i = skipPast (i + 2, ">");
        }
        else
        {
            inDocumentElement = true;
            auto end = i + 1;

            for (char quote = 0; end < text.size(); ++end)
            {
                const auto c = text[end];

                if (c == '<' || (c == '>' && quote != 0))
                    return true;

                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }

            if (end == text.size())
                return true;

            const auto selfClosing = text[end - 1] == '/';

            if (! selfClosing && ++depth > nestingLimit)
                return true;

            i = end;
        }
    }

    return false;
}

// Well-formed UTF-8 only: no overlong forms, surrogates or code points above U+10FFFF.
// JUCE's reader can run past the end of malformed sequences, and its writer does not give
// an overlong one back as it was read.
bool StateChunk::isValidUtf8 (std::string_view text)
{
    const auto byte = [text] (size_t i)
    { return static_cast<unsigned char> (text[i]); };
    const auto isContinuation = [&] (size_t i)
    { return i < text.size() && (byte (i) & 0xc0) == 0x80; };

    for (size_t i = 0; i < text.size();)
    {
        const auto lead = byte (i);

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const auto length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
            : lead >= 0xf0 && lead <= 0xf4                                                  ? 4
                                                                                            : 0;

        if (length == 0)
            return false;

        for (size_t k = 1; k < static_cast<size_t> (length); ++k)
            if (! isContinuation (i + k))
                return false;

        const auto second = byte (i + 1);

        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f)
            || (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
            return false;

        i += static_cast<size_t> (length);
    }

    return true;
}

// JUCE's reader takes an attribute twice where XML forbids it; the value tree state would
// read the first and a later save keep the last, so such a document is refused.
bool StateChunk::hasRepeatedAttribute (const juce::XmlElement& element)
{
    std::set<juce::String> names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! names.insert (element.getAttributeName (i)).second)
            return true;

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

std::unique_ptr<juce::XmlElement> StateChunk::read (const void* data, int sizeInBytes)
{
    // JUCE's reader would read through a null pointer whatever size it is given.
    if (data == nullptr || sizeInBytes <= 0)
        return nullptr;

    auto xmlText = text (data, sizeInBytes);
    xmlText = xmlText.substr (0, xmlText.find ('\0'));

    if (! isValidUtf8 (xmlText) || hasUnsafeMarkup (xmlText, maxNesting))
        return nullptr;

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || hasRepeatedAttribute (*xml))
        return nullptr;

    return xml;
}
