#pragma once
// The application's way into the crash path: the unhandled-exception filter and the start-up
// failures call this function last; in the renderer it ends the process with exit code 1.
// Both live below every subsystem that reports a crash, so each of them can reach it.

#include <string>

using CrashCallbackFunction = void (*)();

// None at program start; the application's start-up sets it.
extern CrashCallbackFunction g_pfnCrashCallback;

// Where the crash dump goes: "minidump.dmp" in the temporary folder, in the current folder
// (".\") when the system names none.
std::string GetCrashDumpPath();
