// Stands in for the renderer program when the module's tests start it: writes down how it
// was started (command line, its own path, its working folder) to the file that
// LIRABELLE_STANDIN_RECORD names, then runs until the event LIRABELLE_STANDIN_EVENT names is set.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char record[MAX_PATH], eventName[MAX_PATH], path[MAX_PATH], folder[MAX_PATH];
    if (!GetEnvironmentVariableA("LIRABELLE_STANDIN_RECORD", record, sizeof record) ||
        !GetEnvironmentVariableA("LIRABELLE_STANDIN_EVENT", eventName, sizeof eventName))
        return 2;
    GetModuleFileNameA(nullptr, path, sizeof path);
    GetCurrentDirectoryA(sizeof folder, folder);

    // Written aside and renamed, so the test never reads half a record.
    const std::string partial = std::string(record) + ".partial";
    if (FILE* file = fopen(partial.c_str(), "wb")) {
        fprintf(file, "%s\n%s\n%s\n", GetCommandLineA(), path, folder);
        fclose(file);
    }
    MoveFileExA(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING);

    HANDLE end = OpenEventA(SYNCHRONIZE, FALSE, eventName);
    if (!end)
        return 3;
    WaitForSingleObject(end, INFINITE);
    CloseHandle(end);
    return 0;
}
