/*
 * Reads and switches desktop composition through dwmapi.dll, which is loaded on first use and
 * kept. The query is found by name and the switch by ordinal. Without the library or the export,
 * the query reports off and the switch returns false.
 */
#include "Engine/Wallpaper/DesktopComposition.h"

namespace {

constexpr WORD kCompositionSwitchOrdinal = 102;

HMODULE DwmLibrary()
{
    static HMODULE library = LoadLibraryA("dwmapi.dll");
    return library;
}

template <class Function>
Function DwmFunction(const char* name)
{
    HMODULE library = DwmLibrary();
    return library ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
}

} // namespace

BOOL QueryDesktopComposition()
{
    using QueryFunction = HRESULT(WINAPI*)(BOOL*);
    const auto query = DwmFunction<QueryFunction>("DwmIsCompositionEnabled");
    BOOL enabled = FALSE;
    if (!query || FAILED(query(&enabled)))
        return FALSE;
    return enabled;
}

bool SwitchDesktopComposition(bool on)
{
    using SwitchFunction = HRESULT(WINAPI*)(UINT);
    const auto switchComposition = DwmFunction<SwitchFunction>(MAKEINTRESOURCEA(kCompositionSwitchOrdinal));
    if (!switchComposition)
        return false;
    switchComposition(on ? 1 : 0);
    return true;
}

bool SetDesktopComposition(bool on)
{
    // Returns true whenever the state differed, even if the switch export was missing.
    if (QueryDesktopComposition() == BOOL(on))
        return false;
    SwitchDesktopComposition(on);
    return true;
}
