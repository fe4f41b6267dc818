/*
 * Exercises the string catalogue against an XML fixture written into a temporary folder. Each test
 * builds a catalogue from the file, selects a language and a text block, and checks the narrow,
 * wide and code-page translations. It also counts the miss lines the catalogue appends to the
 * global log. Since g_Log accumulates across tests, counts are taken as differences before and
 * after a call. Further tests cover appended documents, documents that fail to load, refused
 * nesting depth and translating a live dialog's child windows.
 */
#include "Engine/Utils/Log.h"
#include "Engine/Utils/StringCatalogue.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {

// Begins with a UTF-8 byte order mark and lists ru before en, so the tests can tell which language
// loading picks. The Größe tag and the entity-escaped tags check that tags match after XML
// decoding, and Exit carries two de strings to check which one is taken.
const char kFixture[] = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<Root>\n"
                        " <Languages>\n"
                        "  <Language Tag=\"ru\" Codepage=\"1251\" Name=\"Русский\"/>\n"
                        "  <Language Tag=\"en\" Codepage=\"1252\" Name=\"English\"/>\n"
                        "  <Language Tag=\"de\" Codepage=\"1252\" Name=\"Deutsch\"/>\n"
                        " </Languages>\n"
                        " <TextBlock Tag=\"Screensaver Settings Dialog\">\n"
                        "  <Var Tag=\"OK\"><String Lang=\"ru\" Text=\"Хорошо\"/><String Lang=\"en\" Text=\"OK\"/>"
                        "<String Lang=\"de\" Text=\"Gut\"/></Var>\n"
                        "  <Var Tag=\"Cancel\"><String Lang=\"ru\" Text=\"Отмена\"/>"
                        "<String Lang=\"en\" Text=\"Cancel\"/><String Lang=\"de\" Text=\"Abbrechen\"/></Var>\n"
                        "  <Var Tag=\"Playlist\"><String Lang=\"ru\" Text=\"Плейлист\"/>"
                        "<String Lang=\"en\" Text=\"Playlist\"/><String Lang=\"de\" Text=\"Wiedergabeliste\"/></Var>\n"
                        "  <Var Tag=\"Größe\"><String Lang=\"en\" Text=\"Size\"/>"
                        "<String Lang=\"de\" Text=\"Größe\"/></Var>\n"
                        " </TextBlock>\n"
                        " <TextBlock Tag=\"Screensaver\">\n"
                        "  <Var Tag=\"Exit\"><String Lang=\"ru\" Text=\"Выход\"/><String Lang=\"en\" Text=\"Exit\"/>"
                        "<String Lang=\"de\" Text=\"Beenden\"/><String Lang=\"de\" Text=\"Verlassen\"/></Var>\n"
                        "  <Var Tag=\"Only English\"><String Lang=\"en\" Text=\"Only English\"/></Var>\n"
                        "  <Var Tag=\"Two&#10;lines\"><String Lang=\"de\" Text=\"Zwei&#10;Zeilen\"/></Var>\n"
                        "  <Var Tag=\"Quote &quot;%s&quot; 100%%\"><String Lang=\"de\" Text=\"Zitat „%s“ 100%%\"/></Var>\n"
                        " </TextBlock>\n"
                        "</Root>\n";

// The prefix of the log line written for a failed lookup; CountMisses counts its occurrences.
const char kMissLine[] = "Can't translate string \"";

size_t CountMisses(const std::string& log)
{
    size_t count = 0;
    // Searching again from at + 1 also finds consecutive occurrences; an empty log gives zero.
    for (size_t at = log.find(kMissLine); at != std::string::npos; at = log.find(kMissLine, at + 1))
        ++count;
    return count;
}

// Each test gets a fresh temporary folder with the fixture written as Languages.xml. path must
// stay declared after folder, because in-class initialisers run in declaration order.
struct CatalogueFixture : testing::Test {
    CTempFolder folder{"Catalogue"};
    std::string path = folder.Write("Languages.xml", kFixture);
};

} // namespace

TEST_F(CatalogueFixture, LookupTable)
{
    const char* dialog = "Screensaver Settings Dialog";
    const char* renderer = "Screensaver";
    // found is what TryTranslate returns, and out is what both TryTranslate and Translate yield.
    // logged says whether each of the two calls writes one miss line, hence the expected
    // difference of 2.
    struct CCase {
        const char* language;
        const char* block;
        std::string text;
        bool found;
        std::string out;
        bool logged;
    } cases[] = {
        {"de", renderer, "Exit", true, "Verlassen", false}, // the last String of the language wins
        {"ru", renderer, "Exit", true, "\xC2\xFB\xF5\xEE\xE4", false}, // code page 1251
        {"en", renderer, "Exit", true, "Exit", false},
        {"en", renderer, "exit", false, "exit", true},
        {"en", renderer, "Exit ", false, "Exit ", true},
        {"de", dialog, "Exit", false, "Exit", true},
        {"de", renderer, "Only English", false, "Only English", false},
        {"de", renderer, "Two\nlines", true, "Zwei\nZeilen", false},
        {"de", renderer, "Quote \"%s\" 100%%", true, "Zitat \x84%s\x93 100%%", false},
        {"de", dialog, "Gr\xF6\xDF" "e", true, "Gr\xF6\xDF" "e", false}, // ANSI text, UTF-8 tag
        {"en", dialog, "Gr\xF6\xDF" "e", true, "Size", false},
        {"ru", dialog, "", false, "", true},
    };
    StringCatalogue catalogue(path, 0);
    for (const CCase& c : cases) {
        // Language and block are reselected per case because the cases mix both, and both
        // selections must succeed for the lookup to mean anything.
        ASSERT_TRUE(catalogue.SelectLanguage(c.language));
        ASSERT_TRUE(catalogue.SelectTextBlock(c.block));
        size_t missesBefore = CountMisses(g_Log.GetText());
        // out starts as "stale" so the test sees that TryTranslate overwrites it even on a miss,
        // handing back the source text.
        std::string out = "stale";
        EXPECT_EQ(catalogue.TryTranslate(c.text, out), c.found) << c.language << " " << c.text;
        EXPECT_EQ(out, c.out) << c.language << " " << c.text;
        EXPECT_EQ(catalogue.Translate(c.text), c.out) << c.language << " " << c.text;
        // The "Only English" case expects no log line although de has no string for it, while
        // "exit", "Exit " and the empty text do. A tag present in the block is therefore not
        // logged; only tags absent from the block are.
        EXPECT_EQ(CountMisses(g_Log.GetText()) - missesBefore, c.logged ? 2u : 0u) << c.language << " " << c.text;
    }
    // Checks the exact miss line: the prefix, the text, a closing quote and a line feed.
    EXPECT_NE(g_Log.GetText().find("Can't translate string \"exit\"\n"), std::string::npos);
}

// Loading picks en even though ru is listed first, and selects the document's first block, the
// dialog's.
TEST_F(CatalogueFixture, LoadingSelectsEnglishAndTheFirstBlock)
{
    StringCatalogue catalogue(path, 0);
    EXPECT_EQ(catalogue.GetLanguageTag(), "en");
    EXPECT_EQ(catalogue.GetCodepage(), 1252u);
    EXPECT_EQ(catalogue.Translate("Exit"), "Exit");
    EXPECT_TRUE(catalogue.SelectLanguage("de"));
    EXPECT_EQ(catalogue.Translate("Exit"), "Exit") << "renderer texts need their block selected";
    EXPECT_EQ(catalogue.Translate("OK"), "Gut");
    ASSERT_TRUE(catalogue.SelectTextBlock("Screensaver"));
    EXPECT_EQ(catalogue.Translate("Exit"), "Verlassen");

    // Tags match case-sensitively, and a failed selection leaves both the language and the block
    // as they were.
    EXPECT_FALSE(catalogue.SelectLanguage("EN"));
    EXPECT_FALSE(catalogue.SelectTextBlock("screensaver"));
    EXPECT_EQ(catalogue.GetLanguageTag(), "de");
    EXPECT_EQ(catalogue.Translate("Exit"), "Verlassen");

    ASSERT_TRUE(catalogue.SelectLanguage("ru"));
    EXPECT_EQ(catalogue.GetLanguageName(), "Русский");
    EXPECT_EQ(catalogue.GetCodepage(), 1251u);
}

// TranslateW yields UTF-16 text and TranslateToCodepage the bytes in the language's code page. A
// tag without a string for the language, or no tag at all, gives the placeholder instead of the
// source text.
TEST_F(CatalogueFixture, WideAndCodepageForms)
{
    StringCatalogue catalogue(path, 0);
    ASSERT_TRUE(catalogue.SelectLanguage("ru"));
    ASSERT_TRUE(catalogue.SelectTextBlock("Screensaver"));
    EXPECT_EQ(catalogue.TranslateW("Exit"), L"Выход");
    EXPECT_EQ(catalogue.TranslateToCodepage("Exit"), "\xC2\xFB\xF5\xEE\xE4");
    EXPECT_EQ(catalogue.TranslateW("Only English"), L"translate me!");
    EXPECT_EQ(catalogue.TranslateW("Missing"), L"translate me!");
    ASSERT_TRUE(catalogue.SelectLanguage("de"));
    // The wide form keeps the characters exactly as the XML gives them, with %s and %% untouched.
    EXPECT_EQ(catalogue.TranslateW("Quote \"%s\" 100%%"), L"Zitat „%s“ 100%%");
}

// Load appends a second document. The first language across all documents becomes current, and
// block selection takes the first block with a matching tag.
TEST_F(CatalogueFixture, FurtherDocumentsAppend)
{
    StringCatalogue catalogue(path, 0);
    std::string french = folder.Write("French.xml",
                                      "<Root><Languages><Language Tag=\"fr\" Codepage=\"1252\" Name=\"Français\"/>"
                                      "</Languages><TextBlock Tag=\"Screensaver\"><Var Tag=\"Exit\">"
                                      "<String Lang=\"fr\" Text=\"Quitter\"/></Var></TextBlock></Root>");
    catalogue.Load(french, 0);
    EXPECT_EQ(catalogue.GetLanguageTag(), "ru") << "the first language of all documents";
    ASSERT_TRUE(catalogue.SelectLanguage("fr"));
    // The first block named Screensaver is the fixture's, which has no French.
    ASSERT_TRUE(catalogue.SelectTextBlock("Screensaver"));
    EXPECT_EQ(catalogue.Translate("Exit"), "Exit");

    // A document that fails to load keeps what is loaded but leaves nothing current.
    catalogue.Load(folder.Path("Missing.xml"), 0);
    // With no current language the catalogue reports an empty tag.
    EXPECT_EQ(catalogue.GetLanguageTag(), "");
    size_t logBefore = g_Log.GetText().size();
    EXPECT_EQ(catalogue.Translate("Exit"), "Exit");
    EXPECT_EQ(g_Log.GetText().size(), logBefore) << "no lookup, so no miss is logged";
    ASSERT_TRUE(catalogue.SelectLanguage("de"));
    EXPECT_EQ(catalogue.Translate("Exit"), "Exit") << "still no block";
    ASSERT_TRUE(catalogue.SelectTextBlock("Screensaver"));
    // Selecting again restores full lookups, so the data of the earlier documents survived the
    // failed load.
    EXPECT_EQ(catalogue.Translate("Exit"), "Verlassen");
}

// Covers four sources: a missing file, truncated XML, a document without Languages and an empty
// path. Each leaves no language: selections fail, the code page reads 0, TryTranslate hands back
// the source and TranslateW the placeholder, all without a log line.
TEST(CatalogueWithoutDocument, TranslatesNothingAndLogsNothing)
{
    CTempFolder folder("BrokenCatalogue");
    std::string broken = folder.Write("Broken.xml", "<Root><Languages><Language Tag=\"en\"");
    std::string noLanguages = folder.Write("Empty.xml", "<Root><TextBlock Tag=\"Screensaver\"/></Root>");
    for (const std::string& path : {folder.Path("Missing.xml"), broken, noLanguages, std::string()}) {
        StringCatalogue catalogue(path, 4711); // no such resource either
        size_t logBefore = g_Log.GetText().size();
        EXPECT_FALSE(catalogue.SelectLanguage("en")) << path;
        EXPECT_EQ(catalogue.GetLanguageTag(), "") << path;
        EXPECT_EQ(catalogue.GetCodepage(), 0u) << path;
        std::string out;
        EXPECT_FALSE(catalogue.TryTranslate("Exit", out)) << path;
        EXPECT_EQ(out, "Exit") << path;
        EXPECT_EQ(catalogue.TranslateW("Exit"), L"translate me!") << path;
        EXPECT_EQ(g_Log.GetText().size(), logBefore) << path;
    }
}

namespace {

// The fixture with a chain of nested elements inside a Var of the first text block, and a
// comment full of start tags before the first block.
std::string FixtureWithNesting(size_t chain)
{
    std::string nested;
    for (size_t i = 0; i < chain; ++i)
        nested += "<e>";
    for (size_t i = 0; i < chain; ++i)
        nested += "</e>";
    std::string text = kFixture;
    // The comment holds 500 '<' and three start tags before the first block. For the 61-element
    // chain to load, the depth check must not count them.
    text.insert(text.find(" <TextBlock"), "<!-- " + std::string(500, '<') + "<a><b><c> -->\n");
    // The chain goes before the first </Var>, inside the OK Var of the first block.
    text.insert(text.find("</Var>"), nested);
    return text;
}

} // namespace

// The XML parser goes down one call per nested element: documents nested deeper than the
// bound are refused with a log line before they are parsed, where the deepest catalogue
// element (Root, TextBlock, Var, and then the chain) may stand 64 levels deep.
TEST(CatalogueNesting, DocumentsNestedTooDeepAreRefused)
{
    CTempFolder folder("NestedCatalogue");
    // Root, TextBlock and Var plus 61 chain elements make 64 levels, the most accepted; 62 makes
    // 65 and is refused.
    const std::string deepest = folder.Write("Deepest.xml", FixtureWithNesting(61));
    const std::string tooDeep = folder.Write("TooDeep.xml", FixtureWithNesting(62));
    const std::string tenThousand = folder.Write("TenThousand.xml", FixtureWithNesting(10000));
    struct CCase {
        std::string path;
        bool loads;
    };
    for (const CCase& c : {CCase{deepest, true}, CCase{tooDeep, false}, CCase{tenThousand, false}}) {
        const size_t logStart = g_Log.GetText().size();
        StringCatalogue catalogue(c.path, 4711);
        // A refused document leaves no language, so an empty tag shows the refusal, while a loaded
        // one selects en.
        EXPECT_EQ(catalogue.GetLanguageTag(), c.loads ? "en" : "") << c.path;
        // The log line names the path, and only text logged since logStart is searched, so each
        // case finds its own refusal.
        const bool logged = g_Log.GetText().find("String catalogue " + c.path +
                                                     " is nested deeper than 64 levels and is not read\n",
                                                 logStart) != std::string::npos;
        EXPECT_EQ(logged, !c.loads) << c.path;
    }
}

namespace {

// An in-memory dialog template: caption and controls of the given window classes (0x0080
// button, 0x0082 static).
std::vector<WORD> DialogTemplate(const wchar_t* caption, std::initializer_list<std::pair<WORD, const wchar_t*>> items)
{
    // Lays out the words as a DLGTEMPLATE: header, menu, class and caption, then for each item a
    // DLGITEMTEMPLATE, its class as 0xFFFF plus ordinal, its title and its creation-data size.
    std::vector<WORD> words;
    auto append = [&words](const void* data, size_t bytes) {
        const WORD* begin = static_cast<const WORD*>(data);
        words.insert(words.end(), begin, begin + bytes / sizeof(WORD));
    };
    auto appendText = [&words](const wchar_t* text) {
        for (; *text; ++text)
            words.push_back(static_cast<WORD>(*text));
        words.push_back(0);
    };
    // The third field is the item count; the dialog is 200 by 100 dialog units at 0, 0.
    DLGTEMPLATE dialog = {WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, static_cast<WORD>(items.size()), 0, 0, 200, 100};
    append(&dialog, sizeof dialog);
    words.push_back(0); // no menu
    words.push_back(0); // standard class
    appendText(caption);
    WORD id = 1;
    for (const auto& [windowClass, text] : items) {
        // Sizes are in words, so an odd count means the next item would miss its 4-byte boundary.
        if (words.size() % 2)
            words.push_back(0); // items are DWORD aligned
        // Control ids start at 1 in item order, so GetDlgItem(dialog, 1) is the first item; each
        // item sits 15 units below the previous.
        DLGITEMTEMPLATE item = {WS_CHILD | WS_VISIBLE, 0, 10, static_cast<short>(10 + 15 * id), 80, 12, id};
        append(&item, sizeof item);
        words.push_back(0xFFFF);
        words.push_back(windowClass);
        appendText(text);
        words.push_back(0); // no creation data
        ++id;
    }
    return words;
}

// Returning FALSE leaves every message to the default dialog handling.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

std::wstring TextOf(HWND window)
{
    // GetWindowTextW cuts texts longer than 255 characters; a failed call leaves the empty string.
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

} // namespace

// Translates the caption and direct children from the dialog block in ru.
TEST_F(CatalogueFixture, TranslateWindowSetsUnicodeTextsOfDirectChildren)
{
    StringCatalogue catalogue(path, 0);
    ASSERT_TRUE(catalogue.SelectLanguage("ru"));
    ASSERT_TRUE(catalogue.SelectTextBlock("Screensaver Settings Dialog"));

    std::vector<WORD> dialogTemplate = DialogTemplate(
        L"Playlist", {{0x0080, L"OK"}, {0x0080, L"Cancel"}, {0x0082, L"Not in the catalogue"}, {0x0082, L""}});
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                             reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), nullptr,
                                             PlainDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    // The grandchild's text OK has a translation, so it would change if it were visited.
    HWND grandchild = CreateWindowExW(0, L"STATIC", L"OK", WS_CHILD, 0, 0, 20, 10, GetDlgItem(dialog, 3), nullptr,
                                      nullptr, nullptr);
    ASSERT_NE(grandchild, nullptr);

    size_t missesBefore = CountMisses(g_Log.GetText());
    catalogue.TranslateWindow(dialog);

    EXPECT_EQ(TextOf(dialog), L"Плейлист");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 1)), L"Хорошо");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 2)), L"Отмена");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 3)), L"Not in the catalogue");
    EXPECT_EQ(TextOf(grandchild), L"OK") << "grandchildren are not visited";
    EXPECT_EQ(CountMisses(g_Log.GetText()) - missesBefore, 2u) << "the unknown and the empty text";
    DestroyWindow(dialog);
}
