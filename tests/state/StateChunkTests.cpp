/*
 * Tests StateChunk against chunks built by testsupport::chunk, which writes a 4-byte magic, a
 * 32-bit length field, the text and, by default, a terminating zero. A table of cases drives
 * StateChunk::read. Each accepted chunk must keep its root tag and the Mix parameter, and each
 * rejected one must give nullptr. Further tests check four things: that StateChunk::text is cut to
 * the shorter of the length field and the data, how isValidUtf8 treats the edges of each UTF-8
 * sequence length, that hasUnsafeMarkup counts only open elements against its limit, and that
 * maxNesting leaves room for the processor's own layout.
 */
#include "processor/StateChunk.h"

#include "SavedChunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using testsupport::chunk;
using testsupport::replaced;

// A chunk's text as the processor saves it (two of its eight parameters).
const std::string savedText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <APVT><PARAM id=\"Knob1\" value=\"0.8\"/>"
                              "<PARAM id=\"Mix\" value=\"37.0\"/></APVT>";

// Passes the block's pointer and byte size, cast to the int that read takes.
std::unique_ptr<juce::XmlElement> read (const juce::MemoryBlock& block)
{
    return StateChunk::read (block.getData(), static_cast<int> (block.getSize()));
}

// Builds depth open tags, then depth closing tags, so nested (2) is <e a="x"><e a="x"></e></e>:
// depth levels of nesting and no self-closing element.
std::string nested (int depth)
{
    std::string elements;

    for (int i = 0; i < depth; ++i)
        elements += "<e a=\"x\">";

    for (int i = 0; i < depth; ++i)
        elements += "</e>";

    return elements;
}

TEST (StateChunk, ReadsOnlyWhatIsSafeToParse)
{
    const auto text = savedText;
    // Everything before the last "</APVT>", so the root is opened but never closed.
    const auto cutBeforeClosingTag = text.substr (0, text.rfind ("</APVT>"));
    // The length field that chunk writes by default; several cases below offset it from this
    // value.
    const auto textSize = static_cast<std::int32_t> (text.size());

    // Puts the children just before the root's closing tag, so both PARAM elements stay unchanged
    // and the Mix check still applies.
    const auto withExtraChildren = [&] (const std::string& children)
    {
        return replaced (text, "</APVT>", children + "</APVT>");
    };

    // Wide but flat: 500 self-closing siblings, none deeper than the first level inside the root.
    std::string manySiblings;
    for (int i = 0; i < 500; ++i)
        manySiblings += "<EXTRA n=\"" + std::to_string (i) + "\"/>";

    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> make;
        bool accepted;
    };

    // A length field beyond the data is accepted, while one that is 0, negative or cuts the text
    // is rejected, so read is expected to cut the text to the data rather than trust the field.
    const std::vector<Case> cases{
        { "chunk as saved", [&]
          { return chunk (text); },
          true },
        { "root tag in lower case (the caller checks the tag)", [&]
          { return chunk (replaced (text, "APVT", "apvt")); },
          true },
        { "length field beyond the data", [&]
          { return chunk (text, textSize + 1000); },
          true },
        { "largest length field", [&]
          { return chunk (text, 0x7fffffff); },
          true },
        { "no terminating zero", [&]
          { return chunk (text, std::nullopt, false); },
          true },
        { "extra children nested 20 deep", [&]
          { return chunk (withExtraChildren (nested (20))); },
          true },
        { "500 extra empty children", [&]
          { return chunk (withExtraChildren (manySiblings)); },
          true },
        { "comments and CDATA", [&]
          { return chunk (withExtraChildren ("<!-- <a><a> --><X><![CDATA[<a><a>]]></X>")); },
          true },
        { "elements nested 100000 deep", [&]
          { return chunk (withExtraChildren (nested (100000))); },
          false },
        { "bytes that are not UTF-8", [&]
          { return chunk (withExtraChildren ("<EXTRA v=\"\xc3(\"/>")); },
          false },
        { "overlong UTF-8 in an attribute name", [&]
          { return chunk (withExtraChildren ("<EXTRA v\xc1\x9a=\"1\"/>")); },
          false },
        { "UTF-8 surrogate", [&]
          { return chunk (withExtraChildren ("<EXTRA v=\"\xed\xa0\x80\"/>")); },
          false },
        { "UTF-8 beyond U+10FFFF", [&]
          { return chunk (withExtraChildren ("<EXTRA v=\"\xf4\x90\x80\x80\"/>")); },
          false },
        { "non-ASCII values", [&]
          { return chunk (withExtraChildren ("<EXTRA v=\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8\"/>")); },
          true },
        { "bytes after a zero inside the text", [&]
          { return chunk (text + std::string ("\0\xff\xff", 3)); },
          true },
        { "UTF-8 sequence cut at the end", [&]
          { return chunk (text + "\xe2\x82", std::nullopt, false); },
          false },
        { "comment and processing instruction before the root",
          [&]
          { return chunk (replaced (text, "<APVT>", "<!-- saved --><?app x?> <APVT>")); },
          true },
        { "processing instruction inside the root", [&]
          { return chunk (withExtraChildren ("<?app x?>text")); },
          false },
        { "DOCTYPE with entities",
          [&]
          { return chunk (replaced (text, "?> <APVT>", "?><!DOCTYPE APVT [<!ENTITY a \"&a;&a;\">]> <APVT>")); },
          false },
        { "'>' inside an attribute value", [&]
          { return chunk (withExtraChildren ("<e a=\"/>\"></e>")); },
          false },
        { "'<' inside a start tag, behind a quote without '='", [&]
          { return chunk (withExtraChildren ("<e a\"<?x?>\"/>text")); },
          false },
        { "an attribute given twice", [&]
          { return chunk (replaced (text, "id=\"Mix\"", "id=\"Mix\" value=\"5\"")); },
          false },
        { "an attribute given twice in a nested child",
          [&]
          { return chunk (withExtraChildren ("<X><Y><Z a=\"1\" b=\"2\" a=\"3\"/></Y></X>")); },
          false },
        { "wrong magic", [&]
          { return chunk (text, std::nullopt, true, "VC1!"); },
          false },
        { "length field 0", [&]
          { return chunk (text, 0); },
          false },
        { "negative length field", [&]
          { return chunk (text, -1); },
          false },
        { "text cut before the closing tag", [&]
          { return chunk (cutBeforeClosingTag); },
          false },
        { "data cut before the closing tag", [&]
          { return chunk (cutBeforeClosingTag, textSize, false); },
          false },
        { "length field cutting the text", [&]
          { return chunk (text, textSize / 2); },
          false },
        { "not XML", [&]
          { return chunk ("VC2! is not a document"); },
          false },
        { "exactly 8 bytes", [&]
          { auto block = chunk (text); block.setSize (8); return block; },
          false },
        { "4 bytes", [&]
          { auto block = chunk (text); block.setSize (4); return block; },
          false },
    };

    for (const auto& c : cases)
    {
        // Names the failing case, since every case goes through the same assertions.
        SCOPED_TRACE (c.name);
        const auto xml = read (c.make());

        if (! c.accepted)
        {
            EXPECT_EQ (xml, nullptr);
            continue;
        }

        // ASSERT_NE returns from the whole test, so a null result from an accepted case also skips
        // the cases after it.
        ASSERT_NE (xml, nullptr);
        // Both spellings pass because read leaves the tag check to its caller.
        EXPECT_TRUE (xml->hasTagName ("APVT") || xml->hasTagName ("apvt")) << xml->getTagName();
        // Mix is the last PARAM, so finding it with "37.0" shows the whole text was parsed and not
        // just a prefix.
        const auto* mix = xml->getChildByAttribute ("id", "Mix");
        ASSERT_NE (mix, nullptr);
        EXPECT_EQ (mix->getStringAttribute ("value"), "37.0");
    }
}

TEST (StateChunk, NoDataOrNoSizeReadsAsNothing)
{
    const auto block = chunk (savedText);

    // Null data, or a size of zero or less, reads as nothing even when the pointer is valid;
    // INT_MIN is the most negative size an int can carry.
    EXPECT_EQ (StateChunk::read (nullptr, 0), nullptr);
    EXPECT_EQ (StateChunk::read (nullptr, 100), nullptr);
    EXPECT_EQ (StateChunk::read (block.getData(), 0), nullptr);
    EXPECT_EQ (StateChunk::read (block.getData(), -1), nullptr);
    EXPECT_EQ (StateChunk::read (block.getData(), std::numeric_limits<int>::min()), nullptr);
}

TEST (StateChunk, TextIsCutToTheLengthFieldAndTheData)
{
    const auto size = static_cast<std::int32_t> (savedText.size());

    // Copies the returned view into a std::string so EXPECT_EQ compares contents.
    const auto textOf = [] (const juce::MemoryBlock& block, int sizeInBytes)
    {
        return std::string (StateChunk::text (block.getData(), sizeInBytes));
    };

    const auto whole = chunk (savedText);
    // The block is the 8-byte header, the text and a zero, and the length field equals the text's
    // size, so the zero is left out.
    EXPECT_EQ (textOf (whole, static_cast<int> (whole.getSize())), savedText) << "cut to the length field";
    // Only 10 bytes follow the header, fewer than the length field claims, so the data limit wins
    // and gives the first 10 characters.
    EXPECT_EQ (textOf (whole, 8 + 10), savedText.substr (0, 10)) << "cut to the data";

    const auto shortLength = chunk (savedText, size / 2);
    EXPECT_EQ (textOf (shortLength, static_cast<int> (shortLength.getSize())), savedText.substr (0, (size_t) size / 2));

    const auto longLength = chunk (savedText, size + 1000);
    // With the field 1000 bytes too long, everything after the header is taken, including the
    // terminating zero that chunk appended.
    EXPECT_EQ (textOf (longLength, static_cast<int> (longLength.getSize())), savedText + '\0') << "cut to the data";

    // A zero or negative length field gives empty text even though 100 bytes are offered.
    EXPECT_EQ (textOf (chunk (savedText, 0), 100), "");
    EXPECT_EQ (textOf (chunk (savedText, -5), 100), "");
    // Eight bytes hold only the magic and the length field, leaving no text.
    EXPECT_EQ (textOf (whole, 8), "");
    EXPECT_EQ (StateChunk::text (nullptr, 100), std::string_view());
}

TEST (StateChunk, Utf8EdgesOfEachSequenceLength)
{
    struct Case
    {
        const char* bytes;
        bool valid;
    };

    // Each pair of cases sits on either side of one edge: the smallest and the overlong form of
    // each length, the surrogate range, the top of the code space, and sequences cut short.
    const Case cases[] = {
        { "plain ASCII", true },
        { "\xc2\x80", true }, // U+0080, the smallest two-byte form
        { "\xc1\xbf", false }, // overlong U+007F
        { "\xdf\xbf", true }, // U+07FF
        { "\xe0\xa0\x80", true }, // U+0800, the smallest three-byte form
        { "\xe0\x9f\xbf", false }, // overlong U+07FF
        { "\xed\x9f\xbf", true }, // U+D7FF, just below the surrogates
        { "\xed\xa0\x80", false }, // U+D800, a surrogate
        { "\xed\xbf\xbf", false }, // U+DFFF, a surrogate
        { "\xee\x80\x80", true }, // U+E000, just above them
        { "\xf0\x90\x80\x80", true }, // U+10000, the smallest four-byte form
        { "\xf0\x8f\xbf\xbf", false }, // overlong U+FFFF
        { "\xf4\x8f\xbf\xbf", true }, // U+10FFFF
        { "\xf4\x90\x80\x80", false }, // U+110000
        { "\xf5\x80\x80\x80", false }, // no such lead byte
        { "\x80", false }, // a continuation byte alone
        { "a\xe2\x82", false }, // cut short at the end
        { "\xe2\x82"
          "a",
          false }, // cut short by a plain byte
    };

    for (const auto& c : cases)
        EXPECT_EQ (StateChunk::isValidUtf8 (c.bytes), c.valid) << juce::String::toHexString (c.bytes, (int) std::strlen (c.bytes));
}

TEST (StateChunk, NestingCountsOpenElementsOnly)
{
    constexpr int limit = 5;

    // Exactly limit open elements pass and one more fails, so the limit is the deepest nesting
    // allowed.
    EXPECT_FALSE (StateChunk::hasUnsafeMarkup (nested (limit), limit));
    EXPECT_TRUE (StateChunk::hasUnsafeMarkup (nested (limit + 1), limit));

    // Closed and self-closing elements leave the depth where it was.
    std::string siblings;
    // Thirty elements in a row, each closed or self-closing before the next, so the depth inside
    // the root never goes above one.
    for (int i = 0; i < 3 * limit; ++i)
        siblings += "<a></a><b/>";

    EXPECT_FALSE (StateChunk::hasUnsafeMarkup ("<root>" + siblings + "</root>", limit));
    // The root plus limit - 1 nested elements reach the limit; the self-closing x and y inside
    // them do not push it past.
    EXPECT_FALSE (StateChunk::hasUnsafeMarkup ("<r>" + nested (limit - 1) + "<x/><y/></r>", limit));

    // Markup inside comments and CDATA is text.
    EXPECT_FALSE (StateChunk::hasUnsafeMarkup ("<r><!--" + nested (limit + 1) + "--><![CDATA[" + nested (limit + 1) + "]]></r>", limit));
}

TEST (StateChunk, SavedChunkNestsWellWithinTheLimit)
{
    // The root and its self-closing PARAM children count as one level; a PARAM written with a
    // closing tag as two.
    const auto withClosingTags = replaced (savedText, "/>", "></PARAM>");

    // The root with self-closing PARAM children reaches depth 1, so limit 1 passes and 0 fails;
    // the XML declaration does not count.
    EXPECT_FALSE (StateChunk::hasUnsafeMarkup (savedText, 1));
    EXPECT_TRUE (StateChunk::hasUnsafeMarkup (savedText, 0));
    EXPECT_FALSE (StateChunk::hasUnsafeMarkup (withClosingTags, 2));
    EXPECT_TRUE (StateChunk::hasUnsafeMarkup (withClosingTags, 1));
    // The saved layout needs at most 2, even with closing tags, so a smaller maxNesting would
    // reject the processor's own chunks.
    EXPECT_GE (StateChunk::maxNesting, 2);
}
} // namespace
