// Wallpaper mode's icon in the notification area, the watch on the desktop picture and the
// start-with-Windows value.
#include "Engine/Wallpaper/WallpaperShell.h"

#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/ScreensaverSettings.h"
#include "Engine/Utils/WaitableEvents.h"

#include <algorithm>
#include <cstring>

namespace {

// Identifies the icon, together with the window, in every Shell_NotifyIcon call made with
// m_TrayIconData.
constexpr UINT kTrayIconId = 15;
constexpr WORD kIconResource = 100;
constexpr UINT kTrayIconVersion = 3;
constexpr const char* kDesktopKey = "Control Panel\\Desktop";
constexpr const char* kDesktopPictureValue = "WallPaper";

// Copies at most the field's room less its terminator.
template <size_t Size>
void CopyLimited(char (&field)[Size], const std::string& text)
{
    // A 128-byte field and a 200-character text copy 127 bytes and put the terminator at index
    // 127. An empty text leaves only the terminator.
    const size_t length = std::min(text.size(), Size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = 0;
}

} // namespace

// ReadAutorunValue and WriteAutorunValue both use this value name under kAutorunKey.
LIRABELLE_GLOBAL(kGlobalRowAutoStartValueName) std::string g_strAutorunValueName = kAutorunValueName;

// ---- The icon ----

void CWallpaperShell::FillTrayIconData(HWND window, const std::string& tip)
{
    // Resetting the whole structure leaves no field from an earlier call behind.
    m_TrayIconData = NOTIFYICONDATAA{};
    m_TrayIconData.cbSize = sizeof(NOTIFYICONDATAA);
    m_TrayIconData.hWnd = window;
    m_TrayIconData.uID = kTrayIconId;
    m_TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_TrayIconData.uCallbackMessage = kTrayIconMessage;
    m_TrayIconData.hIcon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kIconResource), IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), 0));
    CopyLimited(m_TrayIconData.szTip, tip);
    // uTimeout shares its storage with uVersion in NOTIFYICONDATAA, so this sets the icon's
    // version.
    m_TrayIconData.uTimeout = kTrayIconVersion;
}

void CWallpaperShell::AddTrayIcon(HWND window, const std::string& tip)
{
    FillTrayIconData(window, tip);
    m_ShellNotifyIcon(NIM_ADD, &m_TrayIconData);
    // Registered so IsTaskbarCreated can spot a shell restart, after which ReAddTrayIcon puts the
    // icon back from the stored data.
    m_nTaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
}

void CWallpaperShell::ReAddTrayIcon()
{
    // A restarted shell no longer knows the icon, so a failed modify falls back to adding it.
    if (!m_ShellNotifyIcon(NIM_MODIFY, &m_TrayIconData))
        m_ShellNotifyIcon(NIM_ADD, &m_TrayIconData);
}

void CWallpaperShell::RemoveTrayIcon() { m_ShellNotifyIcon(NIM_DELETE, &m_TrayIconData); }

void CWallpaperShell::ShowTrayBalloon(float seconds, const std::string& title, const std::string& text)
{
    // Works on a copy, so the stored data keeps its message, icon and tip flags for later re-adds.
    // With only NIF_INFO set, the icon and tip stay as they are; 2.5 seconds gives 2500.
    NOTIFYICONDATAA balloon = m_TrayIconData;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    balloon.uTimeout = UINT(seconds * 1000.0f);
    CopyLimited(balloon.szInfoTitle, title);
    CopyLimited(balloon.szInfo, text);
    m_ShellNotifyIcon(NIM_MODIFY, &balloon);
}

bool CWallpaperShell::IsTaskbarCreated(UINT message) const
{
    // Before AddTrayIcon the message is 0, which matches nothing.
    return m_nTaskbarCreatedMessage && message == m_nTaskbarCreatedMessage;
}

// ---- The desktop picture ----

void CWallpaperShell::WatchDesktopWallpaper()
{
    RegReadString(HKEY_CURRENT_USER, kDesktopKey, kDesktopPictureValue, m_strDesktopWallpaper, false);
    // The value read above is the baseline later reads compare against.
    m_hDesktopChangeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_NOTIFY, &m_hDesktopKey) != ERROR_SUCCESS)
        m_hDesktopKey = nullptr;
    ArmDesktopWatch();
}

void CWallpaperShell::ArmDesktopWatch()
{
    if (m_hDesktopKey && m_hDesktopChangeEvent)
        RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hDesktopChangeEvent, TRUE);
}

bool CWallpaperShell::HasDesktopWallpaperChanged()
{
    if (!IsSignalled(m_hDesktopChangeEvent))
        return false;
    // Re-armed before the read, so a change made meanwhile still signals. Any value written in the
    // key signals, but only a different WallPaper text counts.
    ArmDesktopWatch();
    std::string picture;
    RegReadString(HKEY_CURRENT_USER, kDesktopKey, kDesktopPictureValue, picture, false);
    const bool changed = picture != m_strDesktopWallpaper;
    m_strDesktopWallpaper = picture;
    return changed;
}

void CWallpaperShell::CloseDesktopWatch()
{
    if (m_hDesktopChangeEvent)
        CloseHandle(m_hDesktopChangeEvent);
    // Handles are nulled, so a second call closes nothing.
    m_hDesktopChangeEvent = nullptr;
    if (m_hDesktopKey)
        RegCloseKey(m_hDesktopKey);
    m_hDesktopKey = nullptr;
}

// ---- Start with Windows ----

void CWallpaperShell::ReadAutorunValue(const std::string& commandLine)
{
    std::string value;
    if (FAILED(RegReadString(HKEY_CURRENT_USER, kAutorunKey, g_strAutorunValueName.c_str(), value, true)))
        return;
    // After a failed read the flag keeps its value. Only a non-empty value equal to the command
    // line, ignoring case, means on, so the empty value left by turning the option off reads as
    // off.
    m_bRunAtStartup = !value.empty() && _stricmp(value.c_str(), commandLine.c_str()) == 0;
}

void CWallpaperShell::WriteAutorunValue(const std::string& commandLine)
{
    // Writes only when the option was changed.
    if (!m_bRunAtStartupChanged)
        return;
    const std::string data = m_bRunAtStartup ? commandLine : std::string();
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kAutorunKey, 0, nullptr, 0, KEY_SET_VALUE | RegistryViewFlag(true), nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    // Turning the option off leaves an empty value behind, not a missing one.
    RegSetValueExA(key, g_strAutorunValueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                   DWORD(data.size()));
    RegFlushKey(key);
    RegCloseKey(key);
}
