// The renderer's interim product run as the wallpaper the way the finished program runs it:
// the wallpaper's set-up after the device, its messages before the framework's, the desktop
// picture checked after every frame, and its exit after the loop. Every Shell_NotifyIconA call
// is written to the log with the record's fields (Wine shows no icon a test could read), and
// the frames rendered are counted in a mapping the test reads (see FrameCounter.h).
#include "FrameClockProduct.h"
#include "FrameCounter.h"

#include "Engine/Utils/Log.h"

#include <memory>

namespace {

const char* TrayOperationName(DWORD operation)
{
    switch (operation) {
    case NIM_ADD:
        return "NIM_ADD";
    case NIM_MODIFY:
        return "NIM_MODIFY";
    case NIM_DELETE:
        return "NIM_DELETE";
    default:
        return "other";
    }
}

BOOL LoggedShellNotifyIcon(DWORD operation, NOTIFYICONDATAA* data)
{
    const BOOL result = Shell_NotifyIconA(operation, data);
    LogPrint("Tray %s size %u id %u flags 0x%x callback %u icon %d timeout %u info flags 0x%x tip \"%s\" "
             "title \"%s\" info \"%s\" -> %d\n",
             TrayOperationName(operation), unsigned(data->cbSize), data->uID, data->uFlags, data->uCallbackMessage,
             data->hIcon ? 1 : 0, data->uTimeout, unsigned(data->dwInfoFlags), data->szTip, data->szInfoTitle,
             data->szInfo, result ? 1 : 0);
    return result;
}

class CWallpaperTestApp : public CFrameClockProduct {
public:
    explicit CWallpaperTestApp(const std::string& commandLine) : CFrameClockProduct(commandLine)
    {
        m_ShellNotifyIcon = LoggedShellNotifyIcon;
    }

    HRESULT InitDeviceObjects() override
    {
        SetUpWallpaperMode();
        MuteSoundsForWallpaper();
        return S_OK;
    }

    HRESULT RenderScene() override
    {
        const HRESULT result = CFrameClockProduct::RenderScene();
        m_Frames.Add();
        if (m_bWallpaper && m_bWallpaperOutputReady)
            CheckDesktopWallpaperChange();
        return result;
    }

    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        LRESULT result = 0;
        if (m_pd3dDevice && HandleWallpaperMessage(window, message, wParam, lParam, result))
            return result;
        return CD3DApplication::HandleMessage(window, message, wParam, lParam);
    }

    int Run() override
    {
        const int exitCode = CD3DApplication::Run();
        EndWallpaperMode();
        return exitCode;
    }

private:
    CFrameCounter m_Frames;
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return RunApplication<CWallpaperTestApp>(instance, commandLine);
}
