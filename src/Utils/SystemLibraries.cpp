#include "Engine/Utils/SystemLibraries.h"

#include <delayimp.h>

#include <string>

HMODULE LoadSystemFolderLibrary(const char* fileName, LibraryLoader load)
{
    if (HMODULE library = load(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        return library;
    // Systems without the search flags refuse it: the full path, whose folder then takes the
    // program's folder's place in the search for the library's imports.
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder)
        return nullptr;
    const std::string path = std::string(folder, length) + "\\" + fileName;
    return load(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

namespace {

FARPROC WINAPI LoadDelayedLibrary(unsigned notification, PDelayLoadInfo info)
{
    if (notification != dliNotePreLoadLibrary)
        return nullptr;
    return reinterpret_cast<FARPROC>(LoadSystemFolderLibrary(info->szDll));
}

} // namespace

// The delay-load helper asks this hook before it loads a library itself.
PfnDliHook __pfnDliNotifyHook2 = LoadDelayedLibrary;
