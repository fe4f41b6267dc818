// A library named mpr.dll planted beside the module under test: when its password change is
// called, it leaves "planted-mpr-called" beside itself. (Loading it proves nothing: system
// libraries the module imports, such as WinINet, import mpr.dll by name themselves.)
#include <windows.h>

#include <string>

namespace {

HINSTANCE g_Instance = nullptr;

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_Instance = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) DWORD WINAPI PwdChangePasswordA(LPCSTR, HWND, DWORD, LPVOID)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(g_Instance, path, sizeof path);
    std::string marker(path, length);
    marker = marker.substr(0, marker.rfind('\\') + 1) + "planted-mpr-called";
    HANDLE file = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return 0;
}
