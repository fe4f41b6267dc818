#pragma once
// The interface-text catalogue ("Languages.xml"): texts keyed by their English source text,
// grouped in text blocks, with one translation per language. Each program defines one
// catalogue before its entry point (row kGlobalRowStringCatalogue), loaded from its own
// RCDATA resource.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

constexpr int kRendererCatalogueResource = 111;
constexpr int kModuleCatalogueResource = 11;

class StringCatalogue {
public:
    // Loads the file at path when it exists, else the program's RCDATA resource; selects "en".
    StringCatalogue(const std::string& path, int resourceId);
    ~StringCatalogue();
    StringCatalogue(const StringCatalogue&) = delete;
    StringCatalogue& operator=(const StringCatalogue&) = delete;

    // Appends the languages and text blocks of another document; a missing or malformed
    // one adds nothing. The first language and block of the lists become current.
    void Load(const std::string& path, int resourceId);

    // Tags compare byte for byte; false and no change when none matches.
    bool SelectLanguage(const std::string& tag);
    bool SelectTextBlock(const std::string& tag);

    std::string GetLanguageTag() const;
    std::string GetLanguageName() const; // UTF-8
    unsigned GetCodepage() const;

    // Looks the ANSI text up in the current block; out is the translation in the current
    // language's code page, or the text itself when false. A text without an entry is logged.
    bool TryTranslate(const std::string& text, std::string& out) const;
    std::string Translate(const std::string& text) const;

    // The current language's text of the entry with this UTF-8 tag; "translate me!" when none.
    std::wstring TranslateW(const std::string& tag) const;
    // The same in the current language's code page.
    std::string TranslateToCodepage(const std::string& tag) const;

    // Translates the text of the window and of its direct children, set in UTF-16 so every
    // language shows right whatever the system's ANSI code page.
    void TranslateWindow(HWND window) const;

private:
    // The UTF-8 translation of a UTF-8 tag in the current block and language; nullptr when
    // there is none, with entryFound telling whether a Var carries the tag.
    const char* FindTranslation(const std::string& utf8Tag, bool& entryFound) const;
    bool LoadDocument(TiXmlDocument& document, const std::string& path, int resourceId) const;
    void TranslateWindowText(HWND window) const;

    std::vector<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::vector<const TiXmlElement*> m_Languages;
    std::vector<const TiXmlElement*> m_TextBlocks;
    int m_CurrentLanguage = -1;
    int m_CurrentTextBlock = -1;
};

// Conversions between the system's ANSI code page, UTF-8, UTF-16 and a given code page.
// Characters that the target code page lacks become its default character.
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToCodepage(const std::string& text, unsigned codepage);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToCodepage(const std::wstring& text, unsigned codepage);
std::wstring CodepageToWide(const std::string& text, unsigned codepage);
