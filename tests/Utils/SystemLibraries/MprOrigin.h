#pragma once
// The probes' answer: where the process took mpr.dll from (WinINet imports it), or "none",
// written into the named file.
#include <windows.h>

#include <cstdio>

inline int WriteMprOrigin(const char* answerFile)
{
    char path[MAX_PATH] = "none";
    if (HMODULE mpr = GetModuleHandleA("mpr.dll"))
        GetModuleFileNameA(mpr, path, sizeof path);
    std::FILE* out = std::fopen(answerFile, "wb");
    if (!out)
        return 3;
    std::fprintf(out, "%s", path);
    std::fclose(out);
    return 0;
}
