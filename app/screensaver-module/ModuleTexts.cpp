#include "ModuleTexts.h"

#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/StringCatalogue.h"

namespace {

LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) StringCatalogue g_ModuleCatalogue("", kModuleCatalogueResource);

} // namespace

StringCatalogue& ModuleCatalogue()
{
    return g_ModuleCatalogue;
}

std::string TranslateText(const char* english)
{
    return g_ModuleCatalogue.Translate(english);
}

std::wstring CatalogueTextToWide(const std::string& text)
{
    return CodepageToWide(text, g_ModuleCatalogue.GetCodepage());
}

void ShowErrorBox(HWND owner, const std::wstring& text)
{
    MessageBoxW(owner, text.c_str(), CatalogueTextToWide(TranslateText("Error!")).c_str(), MB_OK | MB_ICONHAND);
}
