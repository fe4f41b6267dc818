// The framework's light product run as the wallpaper: the application's own message handler,
// frame and exit, with the wallpaper's part of the device set-up and the mutes after it (the
// light product has no set-up of its own beyond the read-back desktop). Every Shell_NotifyIconA call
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
        m_WallpaperShell.m_ShellNotifyIcon = LoggedShellNotifyIcon;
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
        return result;
    }

private:
    CFrameCounter m_Frames;
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return RunApplication<CWallpaperTestApp>(instance, commandLine);
}
