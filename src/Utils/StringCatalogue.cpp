/*
 * Loads a catalogue of translated strings from an XML file, or from an RCDATA resource when the
 * file can't be used, and refuses any document nested deeper than a fixed limit. It keeps pointers
 * to the Language elements and the TextBlock elements, plus one current index into each, where -1
 * means none. A lookup finds the first Var in the current text block whose Tag matches, then that
 * Var's String for the current language tag. The UTF-8 Text is then converted to the language's
 * codepage or to wide text. The constructor loads the catalogue and then tries to select "en";
 * window translation uses the window text itself as the lookup tag.
 */
#include "Engine/Utils/StringCatalogue.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/XmlNesting.h"

#include <tinyxml.h>

#include <cstring>
#include <fstream>
#include <iterator>

std::wstring CodepageToWide(const std::string& text, unsigned codepage)
{
    if (text.empty())
        return std::wstring();
    // The first call, with a null buffer, only returns the number of wide characters needed; the
    // second call fills a string of exactly that size.
    int length = MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string WideToCodepage(const std::wstring& text, unsigned codepage)
{
    if (text.empty())
        return std::string();
    // The same two-call pattern as CodepageToWide, measuring in bytes of the target codepage.
    int length = WideCharToMultiByte(codepage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string bytes(length, '\0');
    WideCharToMultiByte(codepage, 0, text.data(), static_cast<int>(text.size()), &bytes[0], length, nullptr,
                        nullptr);
    return bytes;
}

std::wstring Utf8ToWide(const std::string& text)
{
    return CodepageToWide(text, CP_UTF8);
}

std::string AnsiToUtf8(const std::string& text)
{
    // ANSI text goes through wide characters on its way to UTF-8, since the Windows conversions
    // only go to and from UTF-16.
    return WideToCodepage(CodepageToWide(text, CP_ACP), CP_UTF8);
}

std::string Utf8ToCodepage(const std::string& text, unsigned codepage)
{
    return WideToCodepage(Utf8ToWide(text), codepage);
}

namespace {

// Gives an empty string both when the element is null and when it lacks the attribute, so callers
// can't tell the two apart.
std::string AttributeOf(const TiXmlElement* element, const char* name)
{
    const char* value = element ? element->Attribute(name) : nullptr;
    return value ? value : "";
}

// Makes the first element whose "Tag" equals the tag current; false and no change when none.
bool SelectByTag(const std::vector<const TiXmlElement*>& elements, const std::string& tag, int& current)
{
    for (size_t i = 0; i < elements.size(); ++i) {
        if (const char* value = elements[i]->Attribute("Tag"); value && tag == value) {
            current = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// The XML parser goes down one call per nested element: a document nested deeper than this
// is refused before it is parsed. The catalogue itself is four levels deep.
constexpr size_t kMaxElementDepth = 64;

bool ReadWholeFile(const std::string& path, std::string& text)
{
    // Only a bad stream counts as failure; the fail and eof flags set by reading to the end do
    // not.
    std::ifstream file(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Refuses a document nested too deep, with a log line naming where it came from.
bool CheckNesting(const std::string& text, const std::string& source)
{
    // A depth above the limit means refused; the text is measured before any parsing happens.
    if (XmlElementDepth(text, kMaxElementDepth) <= kMaxElementDepth)
        return true;
    LogPrint("String catalogue %s is nested deeper than %u levels and is not read\n", source.c_str(),
             static_cast<unsigned>(kMaxElementDepth));
    return false;
}

} // namespace

StringCatalogue::StringCatalogue(const std::string& path, int resourceId)
{
    // A failed "en" selection leaves the current language as Load set it: index 0, or -1 when
    // nothing loaded.
    Load(path, resourceId);
    SelectLanguage("en");
}

StringCatalogue::~StringCatalogue() = default;

bool StringCatalogue::LoadDocument(TiXmlDocument& document, const std::string& path, int resourceId) const
{
    std::string fileText;
    // The file text is read once for the nesting check and then loaded again from disk by the
    // parser. Any failure on the file side, including a missing path, falls back to the resource.
    if (!path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReadWholeFile(path, fileText) && CheckNesting(fileText, path) && document.LoadFile(path))
        return true;
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(resourceId), RT_RCDATA);
    // A missing resource, a zero size or a failed load or lock all end in false through the null
    // checks that follow.
    DWORD size = resource ? SizeofResource(nullptr, resource) : 0;
    HGLOBAL loaded = size ? LoadResource(nullptr, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return false;
    // The bytes are copied into a std::string so that Parse gets a zero-terminated buffer.
    std::string text(static_cast<const char*>(bytes), size);
    if (!CheckNesting(text, "resource " + std::to_string(resourceId)))
        return false;
    try {
        document.Parse(text.c_str());
    } catch (...) {
        return false;
    }
    return !document.Error();
}

void StringCatalogue::Load(const std::string& path, int resourceId)
{
    auto document = std::make_unique<TiXmlDocument>("Languages.xml");
    // The indices are reset first so that a failed load leaves no language or text block current.
    m_CurrentLanguage = -1;
    m_CurrentTextBlock = -1;
    if (!LoadDocument(*document, path, resourceId))
        return;
    // The layout expected is Root, then Languages, then Language elements; TextBlock elements sit
    // directly under Root.
    const TiXmlElement* root = document->FirstChildElement("Root");
    const TiXmlElement* languages = root ? root->FirstChildElement("Languages") : nullptr;
    const TiXmlElement* language = languages ? languages->FirstChildElement("Language") : nullptr;
    if (!language)
        return;
    for (; language; language = language->NextSiblingElement("Language"))
        m_Languages.push_back(language);
    m_CurrentLanguage = 0;
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
         block = block->NextSiblingElement("TextBlock"))
        m_TextBlocks.push_back(block);
    if (!m_TextBlocks.empty())
        m_CurrentTextBlock = 0;
    // The document is kept only after a successful read; every stored element pointer points into
    // it, so it must live as long as the catalogue.
    m_Documents.push_back(std::move(document));
}

bool StringCatalogue::SelectLanguage(const std::string& tag)
{
    return SelectByTag(m_Languages, tag, m_CurrentLanguage);
}

bool StringCatalogue::SelectTextBlock(const std::string& tag)
{
    return SelectByTag(m_TextBlocks, tag, m_CurrentTextBlock);
}

std::string StringCatalogue::GetLanguageTag() const
{
    return m_CurrentLanguage < 0 ? "" : AttributeOf(m_Languages[m_CurrentLanguage], "Tag");
}

std::string StringCatalogue::GetLanguageName() const
{
    return m_CurrentLanguage < 0 ? "" : AttributeOf(m_Languages[m_CurrentLanguage], "Name");
}

unsigned StringCatalogue::GetCodepage() const
{
    unsigned codepage = 0;
    // A missing language, a missing attribute or a value that isn't an unsigned number all give 0,
    // which is CP_ACP when passed to the conversions.
    if (sscanf(AttributeOf(m_CurrentLanguage < 0 ? nullptr : m_Languages[m_CurrentLanguage], "Codepage").c_str(),
               "%u", &codepage) != 1)
        return 0;
    return codepage;
}

const char* StringCatalogue::FindTranslation(const std::string& utf8Tag, bool& entryFound) const
{
    entryFound = false;
    if (m_CurrentLanguage < 0 || m_CurrentTextBlock < 0)
        return nullptr;
    const std::string language = GetLanguageTag();
    // Only the first Var with a matching Tag is examined; later Vars with the same Tag are never
    // reached.
    for (const TiXmlElement* var = m_TextBlocks[m_CurrentTextBlock]->FirstChildElement("Var"); var;
         var = var->NextSiblingElement("Var")) {
        const char* tag = var->Attribute("Tag");
        if (!tag || utf8Tag != tag)
            continue;
        // An entry counts as found even when it has no String for this language, so callers can
        // skip the "can't translate" log for it.
        entryFound = true;
        const TiXmlElement* translation = nullptr;
        for (const TiXmlElement* string = var->FirstChildElement("String"); string;
             string = string->NextSiblingElement("String"))
            if (AttributeOf(string, "Lang") == language)
                translation = string;
        return translation ? translation->Attribute("Text") : nullptr;
    }
    return nullptr;
}

bool StringCatalogue::TryTranslate(const std::string& text, std::string& out) const
{
    // The input is copied to out first, so every failure path hands back the untranslated text.
    out = text;
    if (m_CurrentLanguage < 0 || m_CurrentTextBlock < 0)
        return false;
    bool entryFound;
    // The text is taken as ANSI and turned into UTF-8 to match the tags. A hit is converted back
    // to the language's codepage.
    const char* translation = FindTranslation(AnsiToUtf8(text), entryFound);
    if (!translation) {
        if (!entryFound)
            LogPrint("Can't translate string \"%s\"\n", text.c_str());
        return false;
    }
    out = Utf8ToCodepage(translation, GetCodepage());
    return true;
}

std::string StringCatalogue::Translate(const std::string& text) const
{
    std::string out;
    TryTranslate(text, out);
    return out;
}

std::wstring StringCatalogue::TranslateW(const std::string& tag) const
{
    bool entryFound;
    const char* translation = FindTranslation(tag, entryFound);
    // The tag must already be UTF-8. When nothing is found, a fixed placeholder is returned
    // instead of the tag.
    return translation ? Utf8ToWide(translation) : L"translate me!";
}

std::string StringCatalogue::TranslateToCodepage(const std::string& tag) const
{
    return WideToCodepage(TranslateW(tag), GetCodepage());
}

void StringCatalogue::TranslateWindowText(HWND window) const
{
    if (m_CurrentLanguage < 0 || m_CurrentTextBlock < 0)
        return;
    // The extra element leaves room for the terminator; the string is then trimmed to the count
    // actually copied.
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, &text[0], static_cast<int>(text.size())));
    bool entryFound;
    // The window text, as UTF-8, is the lookup tag. The log line shows it in ANSI.
    const char* translation = FindTranslation(WideToCodepage(text, CP_UTF8), entryFound);
    if (translation)
        SetWindowTextW(window, Utf8ToWide(translation).c_str());
    else if (!entryFound)
        LogPrint("Can't translate string \"%s\"\n", WideToCodepage(text, CP_ACP).c_str());
}

void StringCatalogue::TranslateWindow(HWND window) const
{
    TranslateWindowText(window);
    // Only the direct children are visited, first to last in Z order; grandchildren are not
    // translated.
    for (HWND child = GetTopWindow(window); child; child = GetWindow(child, GW_HWNDNEXT))
        TranslateWindowText(child);
}
