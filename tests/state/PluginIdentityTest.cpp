/*
 * Loads the built VST3 module the way a host does and checks what its factory reports: the
 * exported entry points, the maker fields, and the two classes with their IDs, categories, names
 * and versions. It also parses the generated Windows version resource scripts with regular
 * expressions, and on Windows reads the version resource back from the built DLL. One Vst3Module
 * is created in SetUpTestSuite and shared by every fixture test; SetUp stops each test early if
 * loading failed. The expected product name comes from a freshly built DrovenaAudioProcessor, so
 * the factory and the processor must agree on it.
 */
#include "processor/DrovenaAudioProcessor.h"
#include "tests/support/Vst3Module.h"

#include <gtest/gtest.h>

// Header-only parts of the VST3 SDK: interfaces, structs and inline UIDs. FUID itself would need
// the SDK's funknown.cpp, which this program does not compile.
#include <pluginterfaces/base/ipluginbase.h>

#if JUCE_WINDOWS
# ifndef NOMINMAX
#  define NOMINMAX
# endif
# include <windows.h>
#endif

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Packs four characters big-endian: code[0] goes into the top byte, so "Qvex" gives 'Q' << 24 |
// 'v' << 16 | 'e' << 8 | 'x'. Casting through uint8_t keeps characters above 0x7F from
// sign-extending. The fifth array slot is the terminator and is ignored.
constexpr std::uint32_t fourCharacters (const char (&code)[5])
{
    return (std::uint32_t (std::uint8_t (code[0])) << 24) | (std::uint32_t (std::uint8_t (code[1])) << 16)
        | (std::uint32_t (std::uint8_t (code[2])) << 8) | std::uint32_t (std::uint8_t (code[3]));
}

// Copies all sizeof (TUID) bytes, zero bytes included, so string comparison covers the whole ID.
std::string bytesOf (const Steinberg::TUID id)
{
    return std::string (id, sizeof (Steinberg::TUID));
}

// A class ID laid out the way the SDK lays it out on this platform.
std::string tuid (std::uint32_t w1, std::uint32_t w2, std::uint32_t w3, std::uint32_t w4)
{
    const Steinberg::TUID id = INLINE_UID (w1, w2, w3, w4);
    return bytesOf (id);
}

// Builds a whole processor just to read its name.
std::string productName()
{
    return DrovenaAudioProcessor().getName().toStdString();
}

class Vst3FactoryAsHostSeesIt : public testing::Test
{
protected:
    // The raw pointer lives for the whole suite; TearDownTestSuite deletes it and sets it back to
    // null.
    static void SetUpTestSuite() { module = new testsupport::Vst3Module (VARNELLE_VST3_MODULE); }

    static void TearDownTestSuite()
    {
        delete module;
        module = nullptr;
    }

    // Fails each test with the module's own error text, rather than letting it use the factory of
    // a module that did not load.
    void SetUp() override
    {
        ASSERT_TRUE (module->isReady()) << module->getError();
    }

    // Returns nullptr when the factory lacks IPluginFactory2; callers assert against that before
    // use.
    static Steinberg::IPluginFactory2* factory2()
    {
        void* object = nullptr;

        // Both the result code and the returned pointer must be good before the cast.
        if (module->getFactory()->queryInterface (INLINE_UID_OF (Steinberg::IPluginFactory2), &object) != Steinberg::kResultOk
            || object == nullptr)
            return nullptr;

        // The query took a reference; the module's own reference keeps the factory alive.
        auto* factory = static_cast<Steinberg::IPluginFactory2*> (object);
        factory->release();
        return factory;
    }

    static testsupport::Vst3Module* module;
};

// Static member definition; it stays null until SetUpTestSuite runs.
testsupport::Vst3Module* Vst3FactoryAsHostSeesIt::module = nullptr;

TEST_F (Vst3FactoryAsHostSeesIt, ExportsTheModuleEntryPoints)
{
    // The entry and exit symbol names come from Vst3Module; GetPluginFactory is the name every
    // VST3 module exports.
    for (const auto* symbol : { "GetPluginFactory", testsupport::Vst3Module::entryName, testsupport::Vst3Module::exitName })
        EXPECT_TRUE (module->exports (symbol)) << symbol;
}

TEST_F (Vst3FactoryAsHostSeesIt, FactoryNamesTheMaker)
{
    // Value-initialised, so any field the factory leaves unset reads as an empty string or zero.
    Steinberg::PFactoryInfo info{};
    ASSERT_EQ (module->getFactory()->getFactoryInfo (&info), Steinberg::kResultOk);

    EXPECT_STREQ (info.vendor, "Quorvane");
    EXPECT_STREQ (info.url, VARNELLE_MAKER_URL);
    EXPECT_STREQ (info.email, VARNELLE_MAKER_EMAIL);
    // flags must be exactly kUnicode, with no other bit set.
    EXPECT_EQ (info.flags, static_cast<Steinberg::int32> (Steinberg::PFactoryInfo::kUnicode));
}

TEST_F (Vst3FactoryAsHostSeesIt, ListsTheEffectAndItsController)
{
    struct ExpectedClass
    {
        const char* category;
        std::string cid;
    };

    // Order matters: factory class i is compared to entry i, so the audio module must be listed
    // first. The two IDs differ only in their second word.
    const std::vector<ExpectedClass> expected{
        { "Audio Module Class", tuid (0xABCDEF01, 0x9182FAEB, fourCharacters ("Qvex"), fourCharacters ("Zrlk")) },
        { "Component Controller Class", tuid (0xABCDEF01, 0x1234ABCD, fourCharacters ("Qvex"), fourCharacters ("Zrlk")) },
    };

    auto* factory = factory2();
    ASSERT_NE (factory, nullptr) << "no IPluginFactory2";
    // Asserting the count first keeps expected[i] in range inside the loop.
    ASSERT_EQ (factory->countClasses(), static_cast<std::int32_t> (expected.size()));

    const auto name = productName();

    for (std::int32_t i = 0; i < factory->countClasses(); ++i)
    {
        // Labels every failure inside this iteration with the class category.
        SCOPED_TRACE (expected[size_t (i)].category);
        Steinberg::PClassInfo2 info{};
        ASSERT_EQ (factory->getClassInfo2 (i, &info), Steinberg::kResultOk);

        EXPECT_STREQ (info.category, expected[size_t (i)].category);
        EXPECT_EQ (bytesOf (info.cid), expected[size_t (i)].cid);
        // Checked against both the processor's name and the literal, so the name the processor
        // reports and the factory's name must both be "Varnelle".
        EXPECT_EQ (info.name, name);
        EXPECT_STREQ (info.name, "Varnelle");
        EXPECT_EQ (info.cardinality, static_cast<Steinberg::int32> (Steinberg::PClassInfo::kManyInstances));
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_STREQ (info.subCategories, "Fx|Distortion");
        EXPECT_STREQ (info.vendor, "Quorvane");
        EXPECT_STREQ (info.version, "1.0.0");
        // What the VST3 SDK bundled with JUCE 7.0.5 reports for itself.
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.2");

        // The older PClassInfo query must agree with PClassInfo2 on ID and name for the same
        // index.
        Steinberg::PClassInfo plain{};
        ASSERT_EQ (factory->getClassInfo (i, &plain), Steinberg::kResultOk);
        EXPECT_EQ (bytesOf (plain.cid), bytesOf (info.cid));
        EXPECT_STREQ (plain.name, info.name);
    }
}

TEST_F (Vst3FactoryAsHostSeesIt, ComponentIdEndsWithManufacturerThenPlugInCode)
{
    auto* factory = factory2();
    ASSERT_NE (factory, nullptr);

    Steinberg::PClassInfo2 info{};
    ASSERT_EQ (factory->getClassInfo2 (0, &info), Steinberg::kResultOk);
    // Bytes 8 to 15 must spell the two four-character codes in order, so the last two words of the
    // ID must read as text on every platform.
    EXPECT_EQ (bytesOf (info.cid).substr (8), "QvexZrlk");
}

// A file that cannot be opened gives empty text, which the caller's ASSERT_FALSE catches.
std::string readFile (const char* path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of a field in the script: a quoted string value, or a fixed-part statement's numbers.
std::string stringValue (const std::string& script, const std::string& key)
{
    std::smatch match;
    // The key is put into the pattern unescaped, so it must be a plain word. The capture is the
    // quoted text after VALUE "key", and "<missing>" makes an absent field show plainly in the
    // failure.
    const std::regex pattern ("VALUE\\s+\"" + key + "\"\\s*,\\s*\"([^\"]*)\"");
    return std::regex_search (script, match, pattern) ? match[1].str() : std::string ("<missing>");
}

std::string statement (const std::string& script, const std::string& keyword)
{
    std::smatch match;
    // Matches the keyword at a line start, lazily captures digits, hex letters, L, commas and
    // spaces, then allows an optional // comment before the newline. "FILEVERSION 1,0,0,0\n" gives
    // "1,0,0,0". A statement on the last line with no newline after it is not found.
    const std::regex pattern ("(^|\\n)\\s*" + keyword + "\\s+([0-9xXa-fA-FL, ]+?)\\s*(//[^\\n]*)?\\n");
    return std::regex_search (script, match, pattern) ? match[2].str() : std::string ("<missing>");
}

TEST (WindowsVersionResource, BothDeliverablesCarryTheReleaseValues)
{
    const auto name = productName();

    // Both generated scripts, one per deliverable, must carry identical release values.
    for (const auto* path : { VARNELLE_VERSION_INFO_VST3, VARNELLE_VERSION_INFO_AAX })
    {
        SCOPED_TRACE (path);
        const auto script = readFile (path);
        ASSERT_FALSE (script.empty());

        EXPECT_EQ (script.find ('@'), std::string::npos) << "an unconfigured placeholder is left";
        EXPECT_EQ (statement (script, "FILEVERSION"), "1,0,0,0");
        EXPECT_EQ (statement (script, "PRODUCTVERSION"), "0,0,0,0");
        EXPECT_EQ (statement (script, "FILEFLAGS"), "0x0L");
        EXPECT_EQ (statement (script, "FILEOS"), "0x0L");
        EXPECT_EQ (statement (script, "FILETYPE"), "0x0L");

        EXPECT_NE (script.find ("BLOCK \"040904E4\""), std::string::npos) << "string table for 0x0409 / 1252";
        EXPECT_TRUE (std::regex_search (script, std::regex ("VALUE\\s+\"Translation\"\\s*,\\s*0x409\\s*,\\s*1252")));

        EXPECT_EQ (stringValue (script, "CompanyName"), "Quorvane");
        EXPECT_EQ (stringValue (script, "FileDescription"), name);
        EXPECT_EQ (stringValue (script, "FileVersion"), "1.0.0");
        EXPECT_EQ (stringValue (script, "ProductName"), name);
        EXPECT_EQ (stringValue (script, "ProductVersion"), "1.0.0");
    }
}

#if JUCE_WINDOWS
// The version resource as Windows reads it back from the built DLL, the way Explorer's
// properties page and hosts' plug-in lists do.
class VersionResourceOfTheDll : public testing::Test
{
protected:
    // Reads the whole version block into data; a size of zero means the DLL has no version
    // resource.
    void SetUp() override
    {
        const auto path = juce::File (VARNELLE_VST3_MODULE).getFullPathName();
        DWORD ignored = 0;
        const auto size = GetFileVersionInfoSizeW (path.toWideCharPointer(), &ignored);
        ASSERT_GT (size, 0u) << "no version resource in " << path;
        data.resize (size);
        ASSERT_TRUE (GetFileVersionInfoW (path.toWideCharPointer(), 0, size, data.data()));
    }

    // VerQueryValueW's length counts characters including the terminator, so "1.0.0" arrives with
    // length 6 and is returned as 5 characters. "<missing>" stands for any failed query.
    std::wstring text (const wchar_t* key)
    {
        void* value = nullptr;
        UINT length = 0;

        if (! VerQueryValueW (data.data(), key, &value, &length) || value == nullptr || length == 0)
            return L"<missing>";

        return std::wstring (static_cast<const wchar_t*> (value), length - 1);
    }

    // VerQueryValueW returns pointers into this buffer, so it must outlive every value read from
    // it.
    std::vector<char> data;
};

TEST_F (VersionResourceOfTheDll, FixedPartHoldsTheFileVersionAndZeroes)
{
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path "\\" yields the fixed-size VS_FIXEDFILEINFO part of the resource.
    ASSERT_TRUE (VerQueryValueW (data.data(), L"\\", reinterpret_cast<void**> (&fixed), &length));
    ASSERT_EQ (length, sizeof (VS_FIXEDFILEINFO));

    // 0xFEEF04BD is the signature Windows defines for this structure.
    EXPECT_EQ (fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ (fixed->dwFileVersionMS, 0x00010000u); // 1.0
    EXPECT_EQ (fixed->dwFileVersionLS, 0x00000000u); // .0.0
    EXPECT_EQ (fixed->dwProductVersionMS, 0u);
    EXPECT_EQ (fixed->dwProductVersionLS, 0u);
    EXPECT_EQ (fixed->dwFileFlags, 0u);
    EXPECT_EQ (fixed->dwFileOS, 0u);
    EXPECT_EQ (fixed->dwFileType, 0u);
}

TEST_F (VersionResourceOfTheDll, OneUsEnglishStringTableWithTheReleaseValues)
{
    struct Translation
    {
        WORD language, codePage;
    };

    Translation* translations = nullptr;
    UINT length = 0;
    ASSERT_TRUE (VerQueryValueW (data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translations), &length));
    // A length of exactly one Translation means the resource declares just one language and code
    // page pair.
    ASSERT_EQ (length, sizeof (Translation));
    EXPECT_EQ (translations[0].language, 0x0409);
    EXPECT_EQ (translations[0].codePage, 1252);

    const std::wstring name = juce::String (productName()).toWideCharPointer();
    const std::pair<const wchar_t*, std::wstring> expected[] = {
        { L"CompanyName", L"Quorvane" },
        { L"FileDescription", name },
        { L"FileVersion", L"1.0.0" },
        { L"ProductName", name },
        { L"ProductVersion", L"1.0.0" },
    };

    // Each key is joined to the US English, code page 1252 table path, as in
    // \StringFileInfo\040904E4\CompanyName.
    for (const auto& [key, value] : expected)
        EXPECT_EQ (text ((std::wstring (L"\\StringFileInfo\\040904E4\\") + key).c_str()), value)
            << juce::String (key);
}
#endif

} // namespace
