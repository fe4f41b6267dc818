#pragma once
// System libraries loaded from the system folder only. The usual search looks in the
// program's own folder first, for the library and for everything it imports, so a file named
// like a system library beside the program (mpr.dll, which WinINet imports) would run its code
// inside the program.
//
// Link `delayed_network_libraries` (src/Utils/CMakeLists.txt) in place of wininet and urlmon:
// they then load on their first call, and the delay-load hook of this unit takes them, with
// their own imports, from the system folder.

#include <windows.h>

// LoadLibraryExA's shape: a test hands in one that refuses the search flags, as systems
// without them do (Wine never refuses them).
using LibraryLoader = HMODULE(WINAPI*)(LPCSTR fileName, HANDLE reserved, DWORD flags);

// The named library of the system folder, with its imports from there; null when it is not
// there.
HMODULE LoadSystemFolderLibrary(const char* fileName, LibraryLoader load = LoadLibraryExA);
