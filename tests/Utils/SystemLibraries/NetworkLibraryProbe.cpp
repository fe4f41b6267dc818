// Calls WinINet and the URL moniker, then writes into the file named by its argument where the
// process took mpr.dll from (WinINet imports it), or "none".
#include <windows.h>
#include <wininet.h>
#include <urlmon.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    if (HINTERNET session = InternetOpenA("probe", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0))
        InternetCloseHandle(session);
    char agent[512];
    DWORD size = sizeof agent;
    ObtainUserAgentString(0, agent, &size);
    char path[MAX_PATH] = "none";
    if (HMODULE mpr = GetModuleHandleA("mpr.dll"))
        GetModuleFileNameA(mpr, path, sizeof path);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 3;
    std::fprintf(out, "%s", path);
    std::fclose(out);
    return 0;
}
