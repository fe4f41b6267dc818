#pragma once
// Wallpaper mode's presence in the shell: its icon in the notification area (the record, the
// balloon, the icon given again to a restarted shell), the watch on the user's desktop picture,
// and the start-with-Windows value.
//
// Ownership: the screensaver application owns one CWallpaperShell for the run; wallpaper mode
// with its output ready uses it, on the main thread (the tray menu's thread only reads the
// start-with-Windows flag). The shell holds the icon record with its icon handle, and the
// watch's event and registry key, closed by CloseDesktopWatch or with the shell. Nothing here
// belongs to the device: a reset drops nothing.

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <string>

// The tray icon's callback message.
constexpr UINT kTrayIconMessage = 2024;
// The HKCU Run value of the wallpaper's start with Windows.
extern std::string g_strAutorunValueName;

class CWallpaperShell {
public:
    CWallpaperShell() = default;
    ~CWallpaperShell() { CloseDesktopWatch(); }
    CWallpaperShell(const CWallpaperShell&) = delete;
    CWallpaperShell& operator=(const CWallpaperShell&) = delete;

    // ---- The icon ----

    // The record: the window that takes the icon's messages, the program's own small icon, the
    // tip.
    void FillTrayIconData(HWND window, const std::string& tip);
    // The record filled and added; the shell's "TaskbarCreated" message registered.
    void AddTrayIcon(HWND window, const std::string& tip);
    // A restarted shell lost the icon; a shell that kept it takes the modification.
    void ReAddTrayIcon();
    void RemoveTrayIcon();
    // A balloon over the icon; the stored record is unchanged.
    void ShowTrayBalloon(float seconds, const std::string& title, const std::string& text);
    // The shell announced a restart (its taskbar was created again).
    bool IsTaskbarCreated(UINT message) const;

    // ---- The desktop picture ----

    // The picture now, and a change notification on its registry key.
    void WatchDesktopWallpaper();
    // The picture's value changed since the last look (the notification fired and the text
    // differs); the watch is armed again.
    bool HasDesktopWallpaperChanged();
    void CloseDesktopWatch();

    // ---- Start with Windows: the HKCU Run value g_strAutorunValueName ----

    // On when the value names exactly this command line (letter case aside).
    void ReadAutorunValue(const std::string& commandLine);
    // Writes only after a change was marked: the command line, or an empty text when off.
    void WriteAutorunValue(const std::string& commandLine);

    NOTIFYICONDATAA m_TrayIconData = {};
    unsigned m_nTaskbarCreatedMessage = 0;
    // Every Shell_NotifyIconA call goes through it.
    std::function<BOOL(DWORD, NOTIFYICONDATAA*)> m_ShellNotifyIcon = Shell_NotifyIconA;
    std::string m_strDesktopWallpaper;
    HANDLE m_hDesktopChangeEvent = nullptr;
    HKEY m_hDesktopKey = nullptr;
    bool m_bRunAtStartup = false;
    bool m_bRunAtStartupChanged = false;

private:
    void ArmDesktopWatch();
};
