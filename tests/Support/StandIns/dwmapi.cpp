// A test stand-in for the Desktop Window Manager library, loaded instead of Wine's with
// WINEDLLOVERRIDES="dwmapi=n" from the folder of the program under test. Wine's own always
// reports composition off; this one answers from a file the test may change at any time:
//   LIRABELLE_DWM_STATE   a file whose first character '1' means composition on (no file: off)
//   LIRABELLE_DWM_RECORD  a file that gets one line "102 <argument>" per composition switch
// The composition switch (ordinal 102) also writes the new state, as the real one takes
// effect for every later query.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Environment(const char* name)
{
    char value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length && length < sizeof value ? std::string(value, length) : std::string();
}

bool ReadState()
{
    const std::string path = Environment("LIRABELLE_DWM_STATE");
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    const int first = std::fgetc(file);
    std::fclose(file);
    return first == '1';
}

void WriteFile(const std::string& path, const char* mode, const std::string& text)
{
    if (path.empty())
        return;
    if (FILE* file = std::fopen(path.c_str(), mode)) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
}

} // namespace

extern "C" {

__declspec(dllexport) HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled)
{
    if (!enabled)
        return E_INVALIDARG;
    *enabled = ReadState() ? TRUE : FALSE;
    return S_OK;
}

// Exported by ordinal 102 only (see dwmapi.def): 1 switches composition on, 0 off.
HRESULT WINAPI SwitchComposition(UINT action)
{
    WriteFile(Environment("LIRABELLE_DWM_RECORD"), "ab", "102 " + std::to_string(action) + "\n");
    WriteFile(Environment("LIRABELLE_DWM_STATE"), "wb", action ? "1" : "0");
    return S_OK;
}

} // extern "C"
