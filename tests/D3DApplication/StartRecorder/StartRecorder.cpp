// Stands in for a program that another one starts: it appends its own path and the command
// line it was given, one line each, to the file LIRABELLE_START_RECORD names (when set), and
// ends at once.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char record[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("LIRABELLE_START_RECORD", record, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (FILE* file = std::fopen(record, "ab")) {
        std::fprintf(file, "program %s\ncommand line %s\n", program, GetCommandLineA());
        std::fclose(file);
    }
    return 0;
}
