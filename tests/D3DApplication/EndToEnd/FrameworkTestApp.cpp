// The renderer's interim product with switches a test can set, started by the end-to-end
// tests as a program of its own:
//   --clear=RRGGBB          clear to this colour instead of the frame clock's
//   --fade=<level>          keep the fade-in level there (a black fade over the frame)
//   --splash                fade from a splash target cleared to red instead of the black quad
//   --fail-frame=<n>        the n-th frame's update fails
//   --second-window         a second window of the framework's class (as a black window)
//   --fail-prepare-display  the display set-up fails
//   --crash-callback=<path> with the failing display set-up: a crash callback that writes the
//                           file and returns, in place of the application's; without it, none
//   --key-at-start          a key before the first frame (Wine reports no input, so the power
//                           countdowns would start expired)
//   --crash-in-frame        an access violation in the first frame
//   --check-scene-pack      looks for the external scene pack and logs its folder
//   --system-power-state-fails=<code>  the suspend fallback fails with that error
//   --scene-clear=RRGGBB    the scene step chooses this clear colour (used from the next frame)
//   --quad=RRGGBB           the scene step fills the viewport it is given with this colour
//   --editor                both switches of the on-screen parameter editor on before the first frame
//   --dump-frames=<n>       the back buffers of frames 1 to n, as the application's frame left
//                           them, saved as "frame<k>.bmp"
// Other switches (/TESTINGMODE=...) go to the framework. Freed memory is overwritten, so the
// tear-down cannot touch what it deleted without crashing.
// LIRABELLE_TEST_PRODUCT, when set, is the product's short name in place of the shipped one
// (its log, its registry key); the programs it starts inherit it.
// Its crash report writes the files it was given and its command line, one line each, to the
// file that LIRABELLE_TEST_REPORT names, marks the day's report as sent as a report the user
// agreed to send does, and ends with exit code 1. Its exception filter only calls the crash
// callback.
#include "FrameClockProduct.h"

#include "Engine/Analytics/CrashFilter.h"
#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/CrashCallback.h"
#include "Engine/Utils/Log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string g_CrashMarker;

void WriteCrashMarker()
{
    if (FILE* file = std::fopen(g_CrashMarker.c_str(), "wb")) {
        std::fputs("crash callback\n", file);
        std::fclose(file);
    }
}

LONG WINAPI CallCrashCallback(EXCEPTION_POINTERS*)
{
    if (g_pfnCrashCallback)
        g_pfnCrashCallback();
    return EXCEPTION_EXECUTE_HANDLER;
}

void WriteReport(const std::vector<std::string>& files)
{
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("LIRABELLE_TEST_REPORT", path, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        if (FILE* file = std::fopen(path, "ab")) {
            for (const std::string& name : files)
                std::fprintf(file, "file %s\n", name.c_str());
            std::fprintf(file, "command line %s\n", GetCommandLineA());
            std::fclose(file);
        }
    if (g_pfnPreSendHook)
        g_pfnPreSendHook();
    ExitProcess(1);
}

DWORD g_SystemPowerStateError = 0;

D3DCOLOR OpaqueColour(const std::string& hex) { return D3DCOLOR(0xFF000000u | std::strtoul(hex.c_str(), nullptr, 16)); }

// The device's back buffer as a BMP file.
void SaveBackBuffer(IDirect3DDevice9* device, const std::string& path)
{
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* copy = nullptr;
    D3DSURFACE_DESC description;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) &&
        SUCCEEDED(backBuffer->GetDesc(&description)) &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(description.Width, description.Height, description.Format,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(backBuffer, copy)))
        D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, copy, nullptr, nullptr);
    if (copy)
        copy->Release();
    if (backBuffer)
        backBuffer->Release();
}

BOOL WINAPI FailSystemPowerState(BOOL, BOOL)
{
    SetLastError(g_SystemPowerStateError);
    return FALSE;
}

// The value of "--name=value" in the command line (quotes removed), or none.
bool Option(const std::string& commandLine, const std::string& name, std::string& value)
{
    const std::string key = "--" + name;
    size_t at = commandLine.find(key);
    if (at == std::string::npos)
        return false;
    at += key.size();
    value.clear();
    if (at < commandLine.size() && commandLine[at] == '=') {
        ++at;
        const bool quoted = at < commandLine.size() && commandLine[at] == '"';
        const size_t end = commandLine.find(quoted ? '"' : ' ', at + quoted);
        value = commandLine.substr(at + quoted, end == std::string::npos ? std::string::npos : end - at - quoted);
    }
    return true;
}

class CFrameworkTestApp : public CFrameClockProduct {
public:
    explicit CFrameworkTestApp(const std::string& commandLine) : CFrameClockProduct(commandLine)
    {
        char product[64];
        const DWORD productLength = GetEnvironmentVariableA("LIRABELLE_TEST_PRODUCT", product, sizeof(product));
        if (productLength > 0 && productLength < sizeof(product))
            NameProduct(product);
        std::string value;
        if (Option(commandLine, "clear", value)) {
            m_FixedClear = true;
            m_ClearColour = OpaqueColour(value);
        }
        if (Option(commandLine, "scene-clear", value)) {
            m_SceneClear = true;
            m_SceneClearColour = OpaqueColour(value);
        }
        if (Option(commandLine, "quad", value)) {
            m_Quad = true;
            m_QuadColour = OpaqueColour(value);
        }
        m_Editor = Option(commandLine, "editor", value);
        if (Option(commandLine, "dump-frames", value))
            m_DumpedFrames = std::atoi(value.c_str());
        if (Option(commandLine, "fade", value))
            m_Fade = float(std::atof(value.c_str()));
        m_Splash = Option(commandLine, "splash", value);
        if (Option(commandLine, "fail-frame", value))
            m_FailingFrame = DWORD(std::atoi(value.c_str()));
        m_SecondWindow = Option(commandLine, "second-window", value);
        m_FailPrepareDisplay = Option(commandLine, "fail-prepare-display", value);
        m_CrashMarker = Option(commandLine, "crash-callback", g_CrashMarker);
        m_KeyAtStart = Option(commandLine, "key-at-start", value);
        m_CrashInFrame = Option(commandLine, "crash-in-frame", value);
        m_CheckScenePack = Option(commandLine, "check-scene-pack", value);
        if (Option(commandLine, "system-power-state-fails", value)) {
            g_SystemPowerStateError = DWORD(std::strtoul(value.c_str(), nullptr, 10));
            m_PowerManagement.m_Power.setSystemPowerState = FailSystemPowerState;
        }
        g_CrashReportHooks.exceptionFilter = CallCrashCallback;
        g_CrashReportHooks.showCrashReport = WriteReport;
    }

    HRESULT PrepareDisplay() override
    {
        if (!m_FailPrepareDisplay)
            return S_OK;
        g_pfnCrashCallback = m_CrashMarker ? WriteCrashMarker : nullptr;
        return E_FAIL;
    }

    HRESULT InitDeviceObjects() override
    {
        if (m_SecondWindow)
            CreateWindowExA(0, "Direct3D Window", "second", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                            g_hInstance, nullptr);
        if (m_KeyAtStart)
            PostMessageA(m_hWnd, WM_KEYDOWN, 'K', 0);
        if (m_Editor) {
            *m_Tuning.GetFloat("Tuning.EnableDraw") = 1.0f;
            *m_Tuning.GetFloat("EnableControl") = 1.0f;
        }
        if (m_CheckScenePack)
            LogPrint("Scene pack folder: %s\n", CheckExternalScenePack().c_str());
        if (m_Splash) {
            m_pSplash = std::make_unique<CRenderToTexture>();
            if (SUCCEEDED(m_pSplash->Init(m_pd3dDevice.Get())) && SUCCEEDED(m_pSplash->BeginRender())) {
                m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
                m_pSplash->EndRender();
            }
        }
        return S_OK;
    }

    HRESULT UpdateFrame() override
    {
        if (m_dwFrameCount + 1 == m_FailingFrame)
            return E_FAIL;
        if (m_CrashInFrame)
            RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
        m_FadeInLevel = m_Fade;
        return m_FixedClear || m_SceneClear ? S_OK : CFrameClockProduct::UpdateFrame();
    }

    void AnimateScene() override
    {
        if (m_SceneClear)
            m_ClearColour = m_SceneClearColour;
        if (m_Quad) {
            D3DVIEWPORT9 viewport;
            m_pd3dDevice->GetViewport(&viewport);
            const D3DXCOLOR colour(m_QuadColour);
            Font::DrawRect(m_pd3dDevice.Get(), int(viewport.X), int(viewport.Y), int(viewport.X + viewport.Width),
                           int(viewport.Y + viewport.Height), colour.r, colour.g, colour.b, 1.0f);
        }
    }

    HRESULT RenderScene() override
    {
        const HRESULT result = CFrameClockProduct::RenderScene();
        if (m_nFrameCount <= m_DumpedFrames)
            SaveBackBuffer(m_pd3dDevice.Get(), FormatString("frame%i.bmp", m_nFrameCount));
        return result;
    }

private:
    void NameProduct(const std::string& shortName)
    {
        m_strShortName = shortName;
        m_strScreensaverName = shortName + " 3D Screensaver";
        m_strWallpaperName = shortName + " 3D Animated Wallpaper";
        m_strLowerCaseName = shortName;
        for (char& c : m_strLowerCaseName)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    }

    bool m_FixedClear = false;
    float m_Fade = 1.0f;
    bool m_Splash = false;
    DWORD m_FailingFrame = 0;
    bool m_SecondWindow = false;
    bool m_FailPrepareDisplay = false;
    bool m_CrashMarker = false;
    bool m_KeyAtStart = false;
    bool m_CrashInFrame = false;
    bool m_CheckScenePack = false;
    bool m_SceneClear = false;
    D3DCOLOR m_SceneClearColour = 0;
    bool m_Quad = false;
    D3DCOLOR m_QuadColour = 0;
    bool m_Editor = false;
    int m_DumpedFrames = 0;
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return RunApplication<CFrameworkTestApp>(instance, commandLine);
}
