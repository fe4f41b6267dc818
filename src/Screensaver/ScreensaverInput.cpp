// Window messages and input of the screensaver application: what ends a screensaver (a key,
// a button, real mouse movement, the lost foreground), the hot keys, the monitor's power
// messages, the reload message of the settings program, and the offered camera and
// parameter-editor keys.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Graphics/Screenshot.h"
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SceneObjectRange.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/Log.h"

#include <exception>

namespace {

constexpr int kForegroundTitleLength = 2047;

bool IsControlDown()
{
    // GetKeyState's high bits say "down"; the low bit only toggles.
    return (GetKeyState(VK_LCONTROL) & 0xF000) != 0 || (GetKeyState(VK_RCONTROL) & 0xF000) != 0;
}

// The title of the window that took the foreground; empty without one.
std::string ForegroundTitle()
{
    HWND foreground = GetForegroundWindow();
    char title[kForegroundTitleLength + 1] = {};
    if (!foreground || GetWindowTextA(foreground, title, kForegroundTitleLength) <= 0)
        return std::string();
    return title;
}

} // namespace

LRESULT CScreensaverApp::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_pd3dDevice)
        return DefWindowProcA(window, message, wParam, lParam);
    LRESULT wallpaperResult = 0;
    if (HandleWallpaperMessage(window, message, wParam, lParam, wallpaperResult))
        return wallpaperResult; // the tray's commands and messages, before everything else
    const bool wallpaperRunning = m_bWallpaper && m_bWallpaperOutputReady;
    if (!m_bWorkerWMode || message == WM_DESTROY) {
        switch (message) {
        case WM_DESTROY:
            RequestClose(window);
            break;
        case WM_ACTIVATEAPP:
            if (wParam == 0 && !wallpaperRunning) {
                const std::string title = ForegroundTitle();
                if (!title.empty())
                    LogPrint("WM_ACTIVATE received. New foreground window: %s\n", title.c_str());
                RequestClose(window);
            }
            break;
        case WM_SETCURSOR:
            if (!m_bWallpaper && !m_bWindowed)
                SetCursor(nullptr);
            return TRUE;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (!m_bWallpaper)
                OnKeyOrButton(window, message, wParam, lParam);
            break;
        case WM_MOUSEMOVE:
            if (!m_bWallpaper)
                OnMouseMove(window, message, wParam, lParam);
            break;
        case WM_SYSCOMMAND:
            if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE)
                return 0;
            break;
        case WM_USER:
            OnMonitorPowerMessage(window, message, wParam, lParam);
            break;
        }
    }
    // The settings program saved new settings.
    if (m_nReloadMessage != 0 && message == m_nReloadMessage) {
        ReadSettings();
        if (wallpaperRunning)
            ReadAutorunValue(); // the dialog may have changed the start with Windows
    }
    return CD3DApplication::HandleMessage(window, message, wParam, lParam);
}

void CScreensaverApp::RequestClose(HWND window)
{
    m_bActive = false;
    PostMessageA(window, WM_CLOSE, 0, 0);
}

bool CScreensaverApp::OnKeyOrButton(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Control with a hot-key letter is a plain key: it closes.
    if (!IsControlDown() && RunHelpLine(message, wParam))
        return true;
    if (IsControlledCameraKey(wParam))
        return true;
    if (!m_bInputArmed)
        return true; // keys during loading are not the user's wish to leave
    if (wParam == VK_SNAPSHOT)
        return false;
    if (!(m_bWallpaper && m_bWallpaperOutputReady))
        RequestClose(window);
    return false;
}

bool CScreensaverApp::RunHelpLine(UINT message, WPARAM key)
{
    for (const HelpLine& line : m_HelpLines)
        if (WPARAM(line.keyCode) == key && UINT(line.message) == message && line.action &&
            line.action(line.argument))
            return true;
    return false;
}

bool CScreensaverApp::IsControlledCameraKey(WPARAM key) const
{
    Camera* current = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (!current || current->GetName() != "ControlledCamera")
        return false;
    // A scene may name a camera of its own so; only the free-fly camera has control keys.
    const auto* controlled = dynamic_cast<const CControlledCamera*>(current);
    return controlled && controlled->IsKeyHandled(int(key));
}

bool CScreensaverApp::OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_bInputArmed)
        return true;
    const bool mouseIgnored = ReadIntSetting(m_Settings, ScreensaverSetting::kDisableOnMouseActivate) != 0;
    if (mouseIgnored || (m_bWallpaper && m_bWallpaperOutputReady))
        return false;
    // Positions left of or above the primary monitor are negative.
    const int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
    if (!m_MousePositionTaken) {
        m_MousePositionTaken = true;
        m_nMouseX = x;
        m_nMouseY = y;
    }
    if (x != m_nMouseX || y != m_nMouseY)
        RequestClose(window);
    return false;
}

bool CScreensaverApp::OnMonitorPowerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool monitorOff = wParam != 0;
    const int percent = monitorOff ? 0 : 100;
    SetSoundsVolume(percent, false);
    SetMusicVolume(percent);
    return false;
}

bool CScreensaverApp::OnCameraKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_KEYDOWN || (wParam != VK_F1 && wParam != VK_F2))
        return false;
    if (!m_pMainScene)
        return true;
    if (wParam == VK_F1)
        m_pMainScene->SetCurrentCamera(m_pMainScene->FindCamera("Camera01"));
    else
        m_pMainScene->SetCurrentCamera(CControlledCamera::Create(m_pMainScene->GetCurrentCamera()));
    return true;
}

bool CScreensaverApp::OnTuningKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!(*m_Tuning.GetFloat("EnableControl") > 0.0f))
        return false;
    if (message != WM_KEYDOWN)
        return true;
    if (wParam == VK_ESCAPE) {
        if (m_Tuning.GetRoot().IsModified())
            m_Tuning.Save("values.txt");
        RequestClose(window);
    }
    m_Tuning.OnKey(int(wParam));
    return true;
}

// ---- Hot keys ----

bool CScreensaverApp::OnCommandKey(int keyCode)
{
    switch (keyCode) {
    case 'F':
        if (m_bFPSKeyLocked)
            return false;
        m_bShowFPSChanged = true;
        m_bShowFPS = m_bShowFPS ? 0 : 1;
        return true;
    case 'M':
        if (m_bMuteKeyLocked)
            return false;
        SoundObject::ToggleMuteAll();
        if (m_pMusicPlayer)
            m_pMusicPlayer->ToggleMute();
        return true;
    case 'P':
        TakeScreenshot();
        return true;
    case 'S':
        // The key still ends the screensaver; the settings program starts after the loop.
        m_bResetOnCleanup = true;
        m_bOpenSettingsOnExit = true;
        return false;
    case 'W':
        return SwitchWidescreen();
    case VK_F1:
        ShowHelp();
        return true;
    case VK_F9:
        return true;
    default:
        return false;
    }
}

// The viewport follows in the next frame. Switched off, the aspect is the monitor's own again,
// not whatever it was before.
bool CScreensaverApp::SwitchWidescreen()
{
    if (m_bWidescreenKeyLocked || *m_Tuning.GetFloat("Tuning.EnableDraw") >= 0.5f || m_bLetterboxForced)
        return false;
    m_bWidescreen = !m_bWidescreen;
    m_fAspectRatio = m_bWidescreen ? m_fWideAspectRatio : GetMonitorAspectRatio();
    if (m_pMainScene)
        for (Object* object : FindSceneObjects(*m_pMainScene, ".*").OfKind(kObjectTypeCamera))
            SetCameraAspectCallback(object, &m_fAspectRatio);
    m_bWidescreenChanged = true;
    return true;
}

// The scene's time stands still while the file is written; a shot that fails (a full disk, a
// missing folder) is logged and the screensaver goes on.
void CScreensaverApp::TakeScreenshot()
{
    m_pGlobalTimer->Pause();
    try {
        Screenshot(m_dwCurMonitor, m_bMultiHead, m_pd3dDevice.Get(), m_strShortName.c_str(), nullptr);
    } catch (const std::exception& error) {
        LogPrint("Screenshot failed: %s\n", error.what());
    }
    m_pGlobalTimer->Resume();
}
