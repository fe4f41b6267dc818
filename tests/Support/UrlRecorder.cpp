// Stands in for the web browser during a test run: the session registers it as the opener of
// http and https addresses, so no address reaches the host's browser. It appends the address
// it was given, one line in UTF-8, to the file LIRABELLE_OPENED_URLS names (when set).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LIRABELLE_OPENED_URLS", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring address;
    for (int i = 1; arguments && i < count; ++i)
        address += (i > 1 ? L" " : L"") + std::wstring(arguments[i]);
    LocalFree(arguments);
    std::string line(WideCharToMultiByte(CP_UTF8, 0, address.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, address.c_str(), -1, &line[0], static_cast<int>(line.size()), nullptr, nullptr);
    line.back() = '\n';
    if (FILE* file = _wfopen(path, L"ab")) {
        fwrite(line.data(), 1, line.size(), file);
        fclose(file);
    }
    return 0;
}
