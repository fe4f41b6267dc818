/*
 * Holds the module's catalogue as an ordered global, plus the English texts indexed by
 * EModuleText, which are both the fallback and the catalogue's keys. A lookup translates the
 * English key, then widens the result with the catalogue's code page when a translation was found,
 * or with the ANSI page when none was. Formatting re-encodes the translation as UTF-8 so printf
 * can fill it in, then widens the result.
 */
#include "ModuleTexts.h"

#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/StringCatalogue.h"

#include <cstdarg>
#include <cstdio>

namespace {

LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) StringCatalogue g_ModuleCatalogue("", kModuleCatalogueResource);

constexpr const char* kEnglishTexts[] = {
    "Error!",
    "Can't find the main file! Please reinstall screensaver.",
    "Can't start the screensaver! Error code: %u. Please try to restart your computer.",
    "Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights to run "
    "this program successfully.",
    "%s %s Configuration",
    "Gamma control: %.2f",
    "Music volume: %.01i%%",
    "Sounds volume: %.01i%%",
    "Multi-monitor: %s master",
    "5:4 (most LCDs 17-19\")",
    "4:3 (CRT, most LCDs 15, 20-21\")",
    "16:9 (widescreen LCDs)",
    "16:10 (most widescreen LCDs)",
    "21:9 (ultra widescreen LCDs)",
    "Autodetect",
    "All supported files",
    "Playlist Files",
};
// Keeps the table and the enum the same length, so every value below kCount indexes a text.
static_assert(sizeof(kEnglishTexts) / sizeof(kEnglishTexts[0]) == static_cast<size_t>(EModuleText::kCount),
              "one English text per entry");

constexpr size_t kFormattedLimit = 2048;

} // namespace

StringCatalogue& ModuleCatalogue()
{
    return g_ModuleCatalogue;
}

const char* EnglishText(EModuleText text)
{
    const size_t index = static_cast<size_t>(text);
    // kCount, or any cast value past the table, gives the empty text instead of reading beyond the
    // array.
    return index < static_cast<size_t>(EModuleText::kCount) ? kEnglishTexts[index] : "";
}

std::wstring TranslateWide(EModuleText text)
{
    std::string translation;
    const bool translated = g_ModuleCatalogue.TryTranslate(EnglishText(text), translation);
    return CodepageToWide(translation, translated ? g_ModuleCatalogue.GetCodepage() : CP_ACP);
}

std::wstring FormatTranslated(EModuleText format, ...)
{
    // Going through UTF-8 lets UTF-8 %s arguments mix with translated text in any language.
    const std::string utf8Format = WideToCodepage(TranslateWide(format), CP_UTF8);
    char formatted[kFormattedLimit];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts the output to 2047 bytes plus the terminator and still returns the truncated
    // text. Only a negative result, an error, gives the empty string.
    const int length = vsnprintf(formatted, sizeof formatted, utf8Format.c_str(), arguments);
    va_end(arguments);
    return length < 0 ? std::wstring() : Utf8ToWide(formatted);
}

void ShowErrorBox(HWND owner, const std::wstring& text)
{
    MessageBoxW(owner, text.c_str(), TranslateWide(EModuleText::kError).c_str(), MB_OK | MB_ICONHAND);
}
