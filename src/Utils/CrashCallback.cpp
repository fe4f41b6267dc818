/*
 * Holds the crash callback, which stays null until set, and puts the minidump in the temp folder,
 * or in the current folder when that folder cannot be read.
 */
#include "Engine/Utils/CrashCallback.h"

#include <windows.h>

CrashCallbackFunction g_pfnCrashCallback = nullptr;

std::string GetCrashDumpPath()
{
    char folder[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    // GetTempPathA returns 0 on failure, and a length of MAX_PATH or more when the buffer is too
    // small.
    const std::string base = length == 0 || length >= MAX_PATH ? std::string(".\\") : std::string(folder, length);
    return base + "minidump.dmp";
}
