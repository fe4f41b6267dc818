// Loads WinINet from the system folder as on a system that refuses the search flags (Wine
// never does: the loader handed in refuses them), then writes into the file named by its
// argument where the process took mpr.dll from.
#include "MprOrigin.h"

#include "Engine/Utils/SystemLibraries.h"

namespace {

bool g_SearchFlagsRefused = false;

HMODULE WINAPI LoadWithoutSearchFlags(LPCSTR fileName, HANDLE reserved, DWORD flags)
{
    if (flags & LOAD_LIBRARY_SEARCH_SYSTEM32) {
        g_SearchFlagsRefused = true;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExA(fileName, reserved, flags);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    if (!LoadSystemFolderLibrary("wininet.dll", LoadWithoutSearchFlags))
        return 4;
    if (!g_SearchFlagsRefused)
        return 5;
    return WriteMprOrigin(argv[1]);
}
