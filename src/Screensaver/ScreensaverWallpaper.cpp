// Wallpaper mode's life while the program runs: its set-up after the device, start, stop,
// pause while the screensaver runs, restart, the reactions to a new desktop picture and to a
// change of composition, its exit and the start-with-Windows value.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/WaitableEvents.h"
#include "Engine/Wallpaper/DesktopComposition.h"

#include <mmsystem.h>

namespace {

// Milliseconds between the pause checks in CheckEvents, measured with timeGetTime.
constexpr DWORD kPauseCheckInterval = 1000;
// The number of characters GetModuleFileNameA may write in ModulePath; the buffer holds one more
// for the terminator.
constexpr DWORD kModulePathLength = 1023;

} // namespace

// ---- Set-up and exit ----

void CScreensaverApp::SetUpWallpaperMode()
{
    // Runs only in wallpaper mode once the read-back output is ready. EndWallpaperMode has the
    // same guard, so it undoes only what this set up.
    if (!m_bWallpaper || !m_bWallpaperOutputReady)
        return;
    m_ReadBackOutput.ApplyDesktop();
    ReadAutorunValue();
    AddTrayIcon();
    m_WallpaperShell.WatchDesktopWallpaper();
}

void CScreensaverApp::MuteSoundsForWallpaper()
{
    if (!m_bWallpaper)
        return;
    // Mutes what the user switched off for the wallpaper. These toggles are not recorded in the
    // muted-by-stop flags, and UnmuteAfterStop acts only on switches that are on, so it does not
    // reverse them.
    if (m_bSoundReady && !IsSoundsInWallpaper())
        SoundObject::ToggleMuteAll();
    if (m_bMusicReady && m_pMusicPlayer && !IsMusicInWallpaper())
        m_pMusicPlayer->ToggleMute();
}

void CScreensaverApp::EndWallpaperMode()
{
    if (!m_bWallpaper || !m_bWallpaperOutputReady)
        return;
    WriteAutorunValue();
    RemoveTrayIcon();
    m_ReadBackOutput.End();
}

// ---- The desktop picture ----

void CScreensaverApp::CheckDesktopWallpaperChange()
{
    // Only a running wallpaper is stopped when the desktop picture changes; a stopped one ignores
    // the change.
    if (m_bActive && m_WallpaperShell.HasDesktopWallpaperChanged()) {
        StopWallpaper();
        ShowTrayBalloon(kStoppedBalloonSeconds, kStoppedBalloonText);
    }
}

// ---- Start, stop, restart, close ----

void CScreensaverApp::StopWallpaper()
{
    // m_bActive drops before anything else, so rendering stops first.
    m_bActive = false;
    if (!m_ReadBackOutput.Stop() && m_bWorkerWMode) {
        ShowWindow(m_hWnd, SW_HIDE);
        RequestDesktopWorker();
    }
    MuteForStop();
}

void CScreensaverApp::StartWallpaper()
{
    const BOOL composition = QueryDesktopComposition();
    LogPrint("Start wallpaper: composition %s\n", composition > 0 ? "Enabled" : "Disabled");
    // A changed display mode, or worker mode without composition, cannot be resumed in place: a
    // new instance is started and this one closes.
    if (IsDisplayModeChanged(int(m_dwCurMonitor)) || (m_bWorkerWMode && composition <= 0)) {
        RestartProgram();
        return;
    }
    m_pGlobalTimer->SetTime(float(m_pGlobalTimer->GetTime()));
    m_bActive = true;
    if (!m_ReadBackOutput.Start() && m_bWorkerWMode) {
        ShowWindow(m_hWnd, SW_SHOWNA);
        RequestDesktopWorker();
    }
    UnmuteAfterStop();
}

void CScreensaverApp::RestartProgram()
{
    const std::string commandLine = GetAutorunCommandLine();
    LogPrint("Restarting %s ... ", commandLine.c_str());
    // The new process starts while this one still holds the mutex; its TakeInstanceMutex signals
    // the quit event and waits for the mutex to be let go.
    if (StartShownProgram("", commandLine)) {
        LogPrint("succeeded\n");
    } else {
        LogPrint("failed (%u)\n", unsigned(GetLastError()));
        // The shell takes a file and its parameters apart, not a whole command line.
        ShellExecuteA(GetDesktopWindow(), "open", ModulePath().c_str(), kWallpaperSwitch, nullptr, SW_SHOWNORMAL);
    }
    g_Log.Close();
    CloseProgram();
}

void CScreensaverApp::CloseProgram()
{
    m_bActive = false;
    // Only posts WM_CLOSE; the window closes when its procedure handles the message.
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

// ---- Sounds of a stopped or paused wallpaper ----

void CScreensaverApp::MuteForStop()
{
    // Mutes only what is switched on for the wallpaper and records it, so UnmuteAfterStop reverses
    // exactly these toggles.
    if (m_bSoundReady && IsSoundsInWallpaper()) {
        SoundObject::ToggleMuteAll();
        m_bSoundsMutedByStop = true;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper()) {
        m_pMusicPlayer->ToggleMute();
        m_bMusicMutedByStop = true;
    }
}

void CScreensaverApp::UnmuteAfterStop()
{
    if (m_bSoundReady && IsSoundsInWallpaper() && m_bSoundsMutedByStop) {
        SoundObject::ToggleMuteAll();
        m_bSoundsMutedByStop = false;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper() && m_bMusicMutedByStop) {
        m_pMusicPlayer->ToggleMute();
        m_bMusicMutedByStop = false;
    }
}

// ---- Events of other instances ----

void CScreensaverApp::CheckEvents()
{
    // A quit signal from a new instance of the same mode closes this one, in either mode.
    if (IsSignalled(m_hQuitEvent)) {
        m_bActive = false;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    if (!m_bWallpaper)
        return;
    // Unsigned subtraction keeps the interval right across the wrap-around of timeGetTime.
    const DWORD now = timeGetTime();
    // The first call only records the time, so the first check comes more than a second later.
    if (!m_PauseCheckStarted) {
        m_PauseCheckStarted = true;
        m_LastPauseCheck = now;
        return;
    }
    if (now - m_LastPauseCheck <= kPauseCheckInterval)
        return;
    // A wallpaper paused by the screensaver checks whether that pause has ended before the pause
    // event is read again.
    if (m_bPausedByScreensaver && !m_bActive)
        ResumeWhenScreensaverEnded();
    // The wait consumes the signal: a pause while stopped is dropped.
    if (IsSignalled(m_hPauseEvent) && m_bActive) {
        m_bActive = false;
        MuteForStop();
        m_bPausedByScreensaver = true;
    }
    m_LastPauseCheck = now;
}

void CScreensaverApp::ResumeWhenScreensaverEnded()
{
    // As long as the screensaver's mutex exists, the screensaver is running and the wallpaper
    // stays paused; the probe handle is closed at once.
    if (HANDLE screensaver = OpenMutexA(SYNCHRONIZE, FALSE, kScreensaverMutex)) {
        CloseHandle(screensaver);
        return;
    }
    m_pGlobalTimer->SetTime(float(m_pGlobalTimer->GetTime()));
    m_bActive = true;
    UnmuteAfterStop();
    m_bPausedByScreensaver = false;
}

// ---- Messages of wallpaper mode ----

bool CScreensaverApp::HandleWallpaperMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                             LRESULT& result)
{
    if (!m_bWallpaper || !m_bWallpaperOutputReady)
        return false;
    if (message == WM_DWMCOMPOSITIONCHANGED)
        OnCompositionChanged();
    // A zero high word marks a menu command, which is how the tray thread posts its choice.
    if (message == WM_COMMAND && HIWORD(wParam) == 0) {
        RunTrayCommand(LOWORD(wParam));
        result = 0;
        return true;
    }
    // HandleTrayMessage returns 0 only for messages it consumed. The taskbar re-creation case
    // returns -1, so it is reported as not handled here.
    if (HandleTrayMessage(window, message, wParam, lParam) == 0) {
        result = 0;
        return true;
    }
    return false;
}

// Sounds and desktop stay as they are; Start restarts the program when composition is off.
void CScreensaverApp::OnCompositionChanged()
{
    LogPrint("WM_DWMCOMPOSITIONCHANGED\n");
    ShowTrayBalloon(kStoppedBalloonSeconds, kStoppedBalloonText);
    m_bActive = false;
    ShowWindow(m_hWnd, SW_HIDE);
    RequestDesktopWorker();
}

// ---- Start with Windows ----

std::string CScreensaverApp::ModulePath() const
{
    char path[kModulePathLength + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, kModulePathLength);
    // On truncation GetModuleFileNameA returns the buffer size, so the length is capped at 1023
    // characters.
    return std::string(path, length < kModulePathLength ? length : kModulePathLength);
}

std::string CScreensaverApp::GetAutorunCommandLine() { return "\"" + ModulePath() + "\" " + kWallpaperSwitch; }

void CScreensaverApp::ReadAutorunValue() { m_WallpaperShell.ReadAutorunValue(GetAutorunCommandLine()); }

void CScreensaverApp::WriteAutorunValue() { m_WallpaperShell.WriteAutorunValue(GetAutorunCommandLine()); }

void CScreensaverApp::ToggleRunAtStartup()
{
    MarkRunAtStartupChanged();
    SetRunAtStartup(!GetRunAtStartup());
    WriteAutorunValue();
}

void CScreensaverApp::WriteAutorunSwitch()
{
    // Acts only in wallpaper mode when m_AutorunSwitch is set. The value is written with start-up
    // forced on, then the switch goes back to false and the changed mark is cleared.
    if (!m_bWallpaper || !m_AutorunSwitch)
        return;
    SetRunAtStartup(true);
    MarkRunAtStartupChanged();
    WriteAutorunValue();
    SetRunAtStartup(false);
    m_WallpaperShell.m_bRunAtStartupChanged = false;
}
