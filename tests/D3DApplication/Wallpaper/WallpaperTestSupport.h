#pragma once
// What the in-process wallpaper-control tests share: the product under names of its own with
// its tray calls recorded, a plain window to own, and the wait over the idle passes' checks.
#include "ChildProcess.h"
#include "FrameClockProduct.h"

#include <cstring>
#include <string>
#include <vector>

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct CTrayCall {
    DWORD operation;
    NOTIFYICONDATAA data;
};

// The product under names of its own, its Shell_NotifyIconA calls recorded, answering as told.
class CWallpaperTestApp : public CFrameClockProduct {
public:
    explicit CWallpaperTestApp(const std::string& commandLine = "/w") : CFrameClockProduct(commandLine)
    {
        m_strShortName = "WallpaperTest";
        m_strScreensaverName = "WallpaperTest 3D Screensaver";
        m_strWallpaperName = "WallpaperTest 3D Animated Wallpaper";
        m_WallpaperShell.m_ShellNotifyIcon = [this](DWORD operation, NOTIFYICONDATAA* data) {
            m_TrayCalls.push_back({operation, *data});
            return operation == NIM_MODIFY ? m_ModifySucceeds : TRUE;
        };
    }

    std::vector<CTrayCall> m_TrayCalls;
    BOOL m_ModifySucceeds = TRUE;
};

// A plain window of this thread for the application to own.
class CTestWindow {
public:
    CTestWindow() : m_Window(CreateWindowExA(0, "Static", "wallpaper test", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                             nullptr, nullptr)) {}
    ~CTestWindow()
    {
        if (IsWindow(m_Window))
            DestroyWindow(m_Window);
    }
    HWND Get() const { return m_Window; }

private:
    HWND m_Window;
};

// Every check of the main loop's idle passes over a second and a half: at least one of them
// reads the events.
inline void CheckForOneAndAHalfSeconds(CScreensaverApp& application)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 1500) {
        application.CheckEvents();
        Sleep(10);
    }
}

inline bool operator==(const NOTIFYICONDATAA& a, const NOTIFYICONDATAA& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }
