#pragma once
// The module's interface texts: its string catalogue, read from its own resource 11 before
// the entry point runs, with English current, and the error box every mode shows.

#include <windows.h>

#include <string>

class StringCatalogue;

// The module's catalogue; it lives until the process ends.
StringCatalogue& ModuleCatalogue();

// The current language's translation of an English text, in the language's code page (the
// English text itself when there is none), for formatting.
std::string TranslateText(const char* english);
// A text in the current language's code page, as UTF-16 for the window functions.
std::wstring CatalogueTextToWide(const std::string& text);

// A modal "Error!" box (translated) with the stop icon and one OK button.
void ShowErrorBox(HWND owner, const std::wstring& text);
