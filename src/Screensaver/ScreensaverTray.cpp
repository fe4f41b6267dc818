// The wallpaper's icon in the notification area as the application uses it: the callback, the
// context menu on a short-lived thread of its own (answered with a posted WM_COMMAND), the
// commands, and the start of the settings module.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Utils/Log.h"


// ---- The icon ----

void CScreensaverApp::AddTrayIcon() { m_WallpaperShell.AddTrayIcon(m_hWnd, m_strWallpaperName); }

void CScreensaverApp::RemoveTrayIcon() { m_WallpaperShell.RemoveTrayIcon(); }

void CScreensaverApp::ShowTrayBalloon(float seconds, const std::string& text)
{
    m_WallpaperShell.ShowTrayBalloon(seconds, m_strWallpaperName, GetText(text));
}

// ---- The callback ----

LRESULT CScreensaverApp::HandleTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER) {
        CheckDesktopWallpaperChange();
        return 0;
    }
    if (message == kTrayIconMessage) {
        if (lParam == WM_RBUTTONUP) {
            m_hTrayWindow = window;
            if (HANDLE thread = CreateThread(nullptr, 0, TrayMenuThread, this, 0, nullptr))
                CloseHandle(thread);
        }
        return 0;
    }
    if (m_WallpaperShell.IsTaskbarCreated(message))
        m_WallpaperShell.ReAddTrayIcon();
    return -1;
}

// ---- The menu ----

HMENU CScreensaverApp::BuildTrayMenu()
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    const auto item = [&](UINT flags, ETrayCommand id, const char* text) {
        AppendMenuA(menu, MF_STRING | flags, UINT_PTR(id), GetText(text).c_str());
    };
    const auto separator = [&] { AppendMenuA(menu, MF_SEPARATOR, 0, nullptr); };
    const bool running = m_bActive;
    item(running ? MF_GRAYED : MF_ENABLED, kTrayStart, "Start");
    item(running ? MF_ENABLED : MF_GRAYED, kTrayStop, "Stop");
    separator();
    item(MF_ENABLED, kTrayRestart, "Restart");
    separator();
    if (m_bShowSoundsItem)
        item(IsSoundsInWallpaper() ? MF_CHECKED : MF_UNCHECKED, kTrayEnableSounds, "Enable sounds");
    if (m_bShowMusicItem)
        item(IsMusicInWallpaper() ? MF_CHECKED : MF_UNCHECKED, kTrayEnableMusic, "Enable music");
    separator();
    item(MF_ENABLED, kTraySettings, "Settings...");
    separator();
    item(GetRunAtStartup() ? MF_CHECKED : MF_UNCHECKED, kTrayRunAtStartup, "Run at Windows startup");
    separator();
    item(MF_ENABLED, kTrayExit, "Exit");
    return menu;
}

// Reads the application's state without locks and changes nothing: the chosen command is
// posted to the main thread.
DWORD WINAPI CScreensaverApp::TrayMenuThread(LPVOID parameter)
{
    auto* application = static_cast<CScreensaverApp*>(parameter);
    HWND owner = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, g_hInstance, nullptr);
    HMENU menu = application->BuildTrayMenu();
    if (!menu) {
        DestroyWindow(owner);
        return 0;
    }
    POINT cursor;
    if (GetCursorPos(&cursor) == 1 && SetForegroundWindow(owner)) {
        const UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN, cursor.x,
                                                cursor.y, 0, owner, nullptr));
        // Lets the menu close properly when the user clicks elsewhere next time.
        PostMessageA(owner, WM_NULL, 0, 0);
        PostMessageA(application->m_hTrayWindow, WM_COMMAND, chosen, 0);
    }
    DestroyMenu(menu);
    DestroyWindow(owner);
    return 0;
}

// ---- The commands ----

void CScreensaverApp::RunTrayCommand(WORD id)
{
    switch (id) {
    case kTrayExit:
        CloseProgram();
        break;
    case kTrayStart:
        StartWallpaper();
        break;
    case kTrayStop:
        StopWallpaper();
        break;
    case kTraySettings:
        OpenSettings();
        break;
    case kTrayRunAtStartup:
        ToggleRunAtStartup();
        break;
    case kTrayRestart:
        RestartProgram();
        break;
    case kTrayEnableSounds:
        ToggleSoundsInWallpaper();
        break;
    case kTrayEnableMusic:
        ToggleMusicInWallpaper();
        break;
    default:
        break; // a dismissed menu sends 0
    }
}

void CScreensaverApp::OpenSettings()
{
    const std::string program = SettingsModulePath();
    const std::string commandLine = "\"" + program + "\" /c";
    LogPrint("%s ", commandLine.c_str());
    if (StartShownProgram(program, commandLine))
        LogPrint("succeeded\n");
    else
        LogPrint("failed (%u)\n", unsigned(GetLastError()));
}
