// Checks the catalogue shipped in a program's resources (CATALOGUE_RESOURCE names its id):
// the programs format several translations printf-style, so every translation must carry
// exactly the placeholders of its English text, and every language must be complete.

#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/StringCatalogue.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <map>
#include <set>

// Built before the entry point, as the programs build theirs.
LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) StringCatalogue g_ShippedCatalogue("", CATALOGUE_RESOURCE);

namespace {

// The codepage of each language; every translation must be representable in it, and the
// catalogue's list of languages must equal this map.
const std::map<std::string, unsigned> kLanguages = {{"ru", 1251}, {"en", 1252}, {"de", 1252}, {"fr", 1252}};

// The printf conversions of a text in order, "%%" included.
std::vector<std::string> Placeholders(const std::string& text)
{
    std::vector<std::string> found;
    // Each token runs from a '%' past any flags, width, precision and length characters to the
    // first other character, which is the conversion letter. For "%.1i%%" this gives "%.1i"; the
    // next search starts after the 'i', and the '%' that follows ends the second token at once,
    // giving "%%".
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
        size_t end = text.find_first_not_of("-+ #0123456789.*hlLzjtI", at + 1);
        found.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1));
        // A '%' with no conversion letter takes the rest of the text and ends the loop.
        at = end == std::string::npos ? end : end + 1;
    }
    return found;
}

// The resource bytes, read the way the catalogue reads them.
std::string ShippedBytes()
{
    // A null module makes the lookup use the resources of the running program itself.
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(CATALOGUE_RESOURCE), RT_RCDATA);
    if (!resource)
        return std::string();
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, resource)));
    // The resource need not end in a zero byte, so its length comes from SizeofResource.
    return std::string(bytes, SizeofResource(nullptr, resource));
}

bool FitsCodepage(const std::string& utf8, unsigned codepage)
{
    std::wstring wide = Utf8ToWide(utf8);
    BOOL usedDefault = FALSE;
    // With no output buffer, the call only measures the text; usedDefault is set if any character
    // has no mapping in the codepage.
    WideCharToMultiByte(codepage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                        &usedDefault);
    return !usedDefault;
}

} // namespace

TEST(ShippedCatalogue, PlaceholderTokens)
{
    using Tokens = std::vector<std::string>;
    EXPECT_EQ(Placeholders("Loading... %.1i%%"), (Tokens{"%.1i", "%%"}));
    EXPECT_EQ(Placeholders("Gamma control: %.2f"), (Tokens{"%.2f"}));
    EXPECT_EQ(Placeholders("%s %s Configuration"), (Tokens{"%s", "%s"}));
    EXPECT_EQ(Placeholders("Error code: %u."), (Tokens{"%u"}));
    EXPECT_EQ(Placeholders("no placeholder"), Tokens{});
}

TEST(ShippedCatalogue, EveryEntryIsCompleteAndFormatSafe)
{
    std::string bytes = ShippedBytes();
    ASSERT_FALSE(bytes.empty()) << "resource " << CATALOGUE_RESOURCE << " is missing";
    ASSERT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0) << "UTF-8 with a byte-order mark";
    TiXmlDocument document;
    // Parse reads the bytes as a C string, so it stops at the first zero byte.
    document.Parse(bytes.c_str());
    ASSERT_FALSE(document.Error()) << document.ErrorDesc() << " at line " << document.ErrorRow();
    const TiXmlElement* root = document.FirstChildElement("Root");
    ASSERT_NE(root, nullptr);

    std::map<std::string, unsigned> languages;
    for (const TiXmlElement* language = root->FirstChildElement("Languages")->FirstChildElement("Language");
         language; language = language->NextSiblingElement("Language")) {
        languages[language->Attribute("Tag")] = std::stoul(language->Attribute("Codepage"));
        EXPECT_STRNE(language->Attribute("Name"), "") << language->Attribute("Tag");
    }
    EXPECT_EQ(languages, kLanguages);

    std::set<std::string> blocks;
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
         block = block->NextSiblingElement("TextBlock")) {
        blocks.insert(block->Attribute("Tag"));
        std::set<std::string> tags;
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var")) {
            const std::string tag = var->Attribute("Tag");
            SCOPED_TRACE(std::string(block->Attribute("Tag")) + ": " + tag);
            // A failed insert means the same tag appears twice in one block.
            EXPECT_TRUE(tags.insert(tag).second) << "entered twice";
            std::map<std::string, int> perLanguage;
            for (const TiXmlElement* string = var->FirstChildElement("String"); string;
                 string = string->NextSiblingElement("String")) {
                const std::string language = string->Attribute("Lang");
                const char* text = string->Attribute("Text");
                ++perLanguage[language];
                ASSERT_NE(text, nullptr) << language;
                EXPECT_STRNE(text, "") << language;
                // The tag is the English text itself, and placeholders are compared in order, so a
                // translation cannot drop, add, reorder or change a conversion that the
                // printf-style formatting will fill.
                EXPECT_EQ(Placeholders(text), Placeholders(tag)) << language << ": " << text;
                if (kLanguages.count(language)) {
                    EXPECT_TRUE(FitsCodepage(text, kLanguages.at(language))) << language << ": " << text;
                }
                if (language == "en") {
                    EXPECT_EQ(text, tag);
                }
            }
            // Each entry needs exactly one text per language; a missing or repeated language makes
            // this map differ.
            EXPECT_EQ(perLanguage, (std::map<std::string, int>{{"ru", 1}, {"en", 1}, {"de", 1}, {"fr", 1}}));
        }
    }
    EXPECT_EQ(blocks, (std::set<std::string>{"Screensaver Settings Dialog", "Screensaver"}));
}

TEST(ShippedCatalogue, LoadedBeforeTheEntryPointAndTranslates)
{
    StringCatalogue& catalogue = g_ShippedCatalogue;
    EXPECT_EQ(catalogue.GetLanguageTag(), "en");
    // The first block is the dialog block: renderer texts are found once theirs is selected.
    std::string out;
    EXPECT_FALSE(catalogue.TryTranslate("- Help", out));
    ASSERT_TRUE(catalogue.SelectTextBlock("Screensaver"));
    struct CCase {
        const char* language;
        const char* exit;
        const char* loading;
    } cases[] = {
        {"en", "Exit", "Loading... 42%"},
        {"de", "Beenden", "Wird geladen... 42%"},
        {"fr", "Quitter", "Chargement... 42%"},
        {"ru", "\xC2\xFB\xF5\xEE\xE4", "\xC7\xE0\xE3\xF0\xF3\xE7\xEA\xE0... 42%"},
    };
    for (const CCase& c : cases) {
        ASSERT_TRUE(catalogue.SelectLanguage(c.language));
        EXPECT_EQ(catalogue.Translate("Exit"), c.exit) << c.language;
        char formatted[64];
        // The translated text is used as the format: "%.1i" prints 42 and "%%" prints one '%'.
        snprintf(formatted, sizeof formatted, catalogue.Translate("Loading... %.1i%%").c_str(), 42);
        EXPECT_STREQ(formatted, c.loading) << c.language;
    }
    ASSERT_TRUE(catalogue.SelectLanguage("de"));
    ASSERT_TRUE(catalogue.SelectTextBlock("Screensaver Settings Dialog"));
    EXPECT_EQ(catalogue.Translate("5:4 (most LCDs 17-19\")"), "5:4 (die meisten LCDs mit 17-19\")");
    // The catalogue is global and shared with other tests, so it is returned to English; the
    // dialog block was selected again just above, so both language and block are back where they
    // started.
    catalogue.SelectLanguage("en");
}
