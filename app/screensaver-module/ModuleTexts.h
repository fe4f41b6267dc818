#pragma once
// The module's interface texts: its string catalogue, read from its own resource 11 before
// the entry point runs, with English current; every text the module hands the catalogue; and
// the error box every mode shows. Texts reach windows as UTF-16 only, so every language shows
// right whatever the system's ANSI code page.

#include <windows.h>

#include <string>

class StringCatalogue;

// The module's catalogue; it lives until the process ends.
StringCatalogue& ModuleCatalogue();

// The catalogue's text block of the module's dialogs.
constexpr const char* kDialogTextBlock = "Screensaver Settings Dialog";

// Every text the module looks up in its catalogue (besides the dialog templates' own texts,
// which the dialogs translate window by window).
enum class EModuleText {
    kError,
    kRendererNotFound,
    kRendererStartFailed,
    kRegistryWriteFailed,
    kTitleFormat,
    kGammaFormat,
    kMusicVolumeFormat,
    kSoundsVolumeFormat,
    kMultiMonitorMasterFormat,
    kAspectRatio5To4,
    kAspectRatio4To3,
    kAspectRatio16To9,
    kAspectRatio16To10,
    kAspectRatio21To9,
    kAspectRatioAutodetect,
    kAllSupportedFiles,
    kPlaylistFiles,
    kCount
};

// The English source text, which is also the catalogue's key.
const char* EnglishText(EModuleText text);
// The current language's text; the English one where the current block has none.
std::wstring TranslateWide(EModuleText text);
// The translation as a printf format, with texts (UTF-8) and numbers filled in.
std::wstring FormatTranslated(EModuleText format, ...);

// A modal "Error!" box (translated) with the stop icon and one OK button.
void ShowErrorBox(HWND owner, const std::wstring& text);
