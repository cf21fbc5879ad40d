/*
 * Checks that ToneEngine::loadWeights takes its internal rate, kernel length and kernel alignment
 * from the shipped JSON documents, and that it refuses a document whose variant constants belong
 * to the other variant or fall outside the kernel. readShippedDocument loads a whole file from the
 * resources folder under VARNELLE_SOURCE_DIR, and variantCases pairs each Variant with its
 * document and the rate and tap count it should report.
 */
#include "processor/chain/ToneEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace
{
nlohmann::json readShippedDocument (const std::string& file)
{
    // If the file cannot be opened the stream yields nothing, and parsing an empty string makes
    // nlohmann::json::parse throw, so a missing resource fails the test.
    std::ifstream in (std::string (VARNELLE_SOURCE_DIR) + "/resources/" + file, std::ios::binary);
    return nlohmann::json::parse (std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()));
}

struct VariantCase
{
    ToneEngine::Variant variant;
    const char* file;
    double internalRate;
    int taps;
};

// Each engine variant with the document made for it and the rate and taps it must report, e.g.
// taps1024At96k with params_48x2.json at 96 kHz and 1024 taps.
const VariantCase variantCases[] = { { ToneEngine::Variant::taps1024At96k, "params_48x2.json", 96000.0, 1024 },
                                     { ToneEngine::Variant::taps2048At192k, "params_96x2.json", 192000.0, 2048 } };
}

TEST (ToneEngine, TakesRateAndWetDelayFromItsDocument)
{
    for (const auto& c : variantCases)
    {
        SCOPED_TRACE (c.file);
        auto document = readShippedDocument (c.file);
        // The expected alignment is read from the document's own dry_delay rather than fixed here,
        // so the test follows whatever the document ships.
        const auto dryDelay = document.at ("variant").at ("dry_delay").get<int>();

        ToneEngine engine (c.variant);
        engine.loadWeights (document);

        EXPECT_EQ (engine.getSampleRate(), c.internalRate);
        EXPECT_EQ (engine.getKernelLength(), c.taps);
        EXPECT_EQ (engine.getKernelAlignment(), dryDelay);
    }
}

TEST (ToneEngine, RefusesADocumentMadeForAnotherVariantOrWithoutItsConstants)
{
    const auto original = readShippedDocument ("params_48x2.json");

    struct Damage
    {
        const char* what;
        void (*apply) (nlohmann::json&);
    };

    // Each damage changes one constant of the 1024-tap document: the other variant's taps (2048)
    // or rate (192000), a main tap of 1024 (one past the last index of 1024 taps) or -1, or a dry
    // delay of 5000.
    const Damage damages[] = {
        { "taps of the other variant", [] (nlohmann::json& d)
          { d["variant"]["taps"] = 2048; } },
        { "rate of the other variant", [] (nlohmann::json& d)
          { d["variant"]["internal_rate"] = 192000; } },
        { "main tap past the kernel", [] (nlohmann::json& d)
          { d["variant"]["main_tap"] = 1024; } },
        { "negative main tap", [] (nlohmann::json& d)
          { d["variant"]["main_tap"] = -1; } },
        { "dry delay past the kernel", [] (nlohmann::json& d)
          { d["variant"]["dry_delay"] = 5000; } },
    };

    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.what);
        // A fresh copy per damage, so each case breaks exactly one constant.
        auto document = original;
        damage.apply (document);
        ToneEngine engine (ToneEngine::Variant::taps1024At96k);
        EXPECT_THROW (engine.loadWeights (document), std::invalid_argument);
    }

    auto withoutConstants = original;
    withoutConstants.erase ("variant");
    ToneEngine engine (ToneEngine::Variant::taps1024At96k);
    // Without the variant object the expected failure is json's out_of_range, not
    // invalid_argument.
    EXPECT_THROW (engine.loadWeights (withoutConstants), nlohmann::json::out_of_range);

    auto forTheOtherEngine = original;
    ToneEngine bigEngine (ToneEngine::Variant::taps2048At192k);
    // An intact 1024-tap document must still be refused by the 2048-tap engine.
    EXPECT_THROW (bigEngine.loadWeights (forTheOtherEngine), std::invalid_argument);
}
