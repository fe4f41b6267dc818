// A dump library of our own: a program that finds it beside itself writes this text instead
// of a dump, so a test can tell which library the crash filter used.
#include <windows.h>

extern "C" BOOL WINAPI MiniDumpWriteDump(HANDLE, DWORD, HANDLE file, int, void*, void*, void*)
{
    static const char kText[] = "stand-in dump";
    DWORD written = 0;
    return WriteFile(file, kText, sizeof(kText) - 1, &written, nullptr);
}
