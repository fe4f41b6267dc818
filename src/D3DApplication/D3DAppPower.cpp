// Window messages of the framework and power management: the monitor and sleep countdowns
// that follow the user's power plan, the monitor's power notifications and the events of the
// outside Dozewatch program.
#include "Engine/D3DApplication/D3DApp.h"

#include "Engine/Graphics/DXUtil.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"

#include <mmsystem.h>

namespace {

// The setting that PBT_POWERSETTINGCHANGE names when the monitor goes on or off; our own copy,
// so the program needs no GUID library for it.
constexpr GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xe6, 0xe5, 0xa1, 0x7e, 0xbd, 0x1a, 0xea}};

void SetIfOpen(HANDLE event)
{
    if (event)
        SetEvent(event);
}

} // namespace

CPowerFunctions SystemPowerFunctions()
{
    return {GetCurrentPowerPolicies, GetSystemPowerStatus, SetSuspendState, SetSystemPowerState};
}

float PowerCountdown(DWORD timeoutSeconds, float idleSeconds)
{
    return timeoutSeconds ? float(timeoutSeconds) - idleSeconds : 0.0f;
}

// ---- Messages ----

LRESULT CD3DApplication::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_bWorkerWMode)
        return HandleWorkerWMessage(window, message, wParam, lParam);
    switch (message) {
    case WM_SETCURSOR:
        if (m_bActive && m_bReady && !m_bWindowed) {
            if (!m_bWallpaper)
                SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_NCHITTEST:
        if (!m_bWindowed)
            return HTCLIENT;
        break;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_SIZE:
        case SC_MOVE:
        case SC_KEYMENU:
            if (!m_bWindowed)
                return 1;
            break;
        case SC_MONITORPOWER:
            LogPrint("SC_MONITORPOWER received.\n");
            m_fMonitorCountdown = -1.0f;
            break;
        }
        break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        ResetInputCountdowns();
        break;
    case WM_MOUSEMOVE: {
        // Some drivers repeat the position without a move: only a new one is input.
        const int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
        const bool moved = m_MouseSeen && (x != m_LastMouseX || y != m_LastMouseY);
        m_MouseSeen = true;
        m_LastMouseX = x;
        m_LastMouseY = y;
        if (moved)
            ResetInputCountdowns();
        break;
    }
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND)
            return TRUE;
        if (wParam == PBT_APMRESUMESUSPEND) {
            OnResume();
            return TRUE;
        }
        if (wParam == PBT_POWERSETTINGCHANGE)
            OnMonitorPowerSetting(reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam));
        break;
    case WM_CLOSE:
        CloseWindowSequence(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void CD3DApplication::ResetInputCountdowns()
{
    m_fSleepCountdown = float(m_dwSleepTimeout);
    m_fMonitorCountdown = float(m_dwMonitorTimeout);
    if (!m_bMonitorOff) {
        SetIfOpen(m_hMonitorPowerTimerRestartEvent);
        return;
    }
    LogPrint("PM: monitor power on\n");
    m_bActive = true;
    m_bMonitorOff = false;
    SendMessageA(m_hWnd, WM_USER, FALSE, 0);
    DXUtil::Timer(DXUtil::kTimerStart);
    m_pGlobalTimer->Resume();
    SetIfOpen(m_hMonitorPowerTimerStartEvent);
}

// The notification comes from the system; its data is checked before it is read.
void CD3DApplication::OnMonitorPowerSetting(const POWERBROADCAST_SETTING* setting)
{
    if (!setting || setting->PowerSetting != kMonitorPowerOn || setting->DataLength < sizeof(DWORD))
        return;
    DWORD state;
    memcpy(&state, setting->Data, sizeof(state));
    if (state == 0 && m_bMonitorOn) {
        LogPrint("PBT_POWERSETTINGCHANGE received: Monitor Off\n");
        MonitorGoesOff();
        OnMonitorPower(false);
    } else if (state == 1 && !m_bMonitorOn) {
        LogPrint("PBT_POWERSETTINGCHANGE received: Monitor On\n");
        MonitorComesOn();
        OnMonitorPower(true);
    }
}

void CD3DApplication::MonitorGoesOff()
{
    m_bMonitorOn = false;
    DXUtil::Timer(DXUtil::kTimerStop);
    m_pGlobalTimer->Pause();
    m_bActive = false;
}

void CD3DApplication::MonitorComesOn()
{
    m_bMonitorOn = true;
    DXUtil::Timer(DXUtil::kTimerStart);
    m_pGlobalTimer->Resume();
    m_bActive = true;
}

void CD3DApplication::PollMonitorPower()
{
    if (m_hPowerNotify || !m_hLcd)
        return;
    BOOL on = FALSE;
    if (!GetDevicePowerState(m_hLcd, &on))
        return;
    if (on && !m_bMonitorOn) {
        MonitorComesOn();
        LogPrint("GetDevicePowerState: Monitor On\n");
    } else if (!on && m_bMonitorOn) {
        MonitorGoesOff();
        LogPrint("GetDevicePowerState: Monitor Off\n");
    }
}

// ---- Power set-up ----

void CD3DApplication::SetUpPowerManagement()
{
    if (m_bWallpaper) {
        m_hPowerNotify = RegisterPowerSettingNotification(m_hWnd, &kMonitorPowerOn, DEVICE_NOTIFY_WINDOW_HANDLE);
        LogPrint(m_hPowerNotify ? "Register power setting notifications SUCCESSFUL\n"
                                : "Register power setting notifications FAILED\n");
        if (!m_hPowerNotify) {
            m_hLcd = CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (m_hLcd == INVALID_HANDLE_VALUE)
                m_hLcd = nullptr;
            LogPrint(m_hLcd ? "Get monitor device handle SUCCESSFUL\n" : "Get monitor device handle FAILED\n");
        }
        return;
    }

    const float idle = m_IdleSecondsAtStart;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    UINT powerOffTimeout = 0;
    if (SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &powerOffTimeout, 0))
        m_dwMonitorTimeout = powerOffTimeout;
    m_fMonitorCountdown = PowerCountdown(m_dwMonitorTimeout, idle);
    LogPrint("PM: current idle timeout: %f\n", double(idle));
    LogPrint("PM: MonitorPowerOffTimeOut: %i\n", int(m_dwMonitorTimeout));
    if (m_hMonitorPowerTimerStopEvent)
        LogPrint("PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_hMonitorPowerTimerStartEvent)
        LogPrint("PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_hMonitorPowerTimerRestartEvent)
        LogPrint("PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_hMonitorPowerOffEvent)
        LogPrint("PM: Found m_hMonitorPowerOffEvent\n");

    GLOBAL_POWER_POLICY global = {};
    POWER_POLICY policy = {};
    if (m_Power.getCurrentPowerPolicies(&global, &policy)) {
        const USER_POWER_POLICY& user = policy.user;
        LogPrint("PM: IdleAc.Action: %u\n", unsigned(user.IdleAc.Action));
        LogPrint("PM: IdleDc.Action: %u\n", unsigned(user.IdleDc.Action));
        LogPrint("PM: IdleAc.Flags: %u\n", unsigned(user.IdleAc.Flags));
        LogPrint("PM: IdleDc.Flags: %u\n", unsigned(user.IdleDc.Flags));
        LogPrint("PM: IdleAc.EventCode: %u\n", unsigned(user.IdleAc.EventCode));
        LogPrint("PM: IdleDc.EventCode: %u\n", unsigned(user.IdleDc.EventCode));
        LogPrint("PM: IdleTimeoutAc: %u\n", unsigned(user.IdleTimeoutAc));
        LogPrint("PM: IdleTimeoutDc: %u\n", unsigned(user.IdleTimeoutDc));
        LogPrint("PM: VideoTimeoutAc: %u\n", unsigned(user.VideoTimeoutAc));
        LogPrint("PM: VideoTimeoutDc: %u\n", unsigned(user.VideoTimeoutDc));
        m_dwMonitorTimeout = user.VideoTimeoutAc;
        m_dwSleepTimeout = user.IdleTimeoutAc;
        SYSTEM_POWER_STATUS status;
        if (m_Power.getSystemPowerStatus(&status)) {
            LogPrint("PM: ACLineStatus: %u\n", unsigned(status.ACLineStatus));
            if (status.ACLineStatus == 0) {
                m_dwMonitorTimeout = user.VideoTimeoutDc;
                m_dwSleepTimeout = user.IdleTimeoutDc;
            }
        } else {
            LogPrint("PM: GetSystemPowerStatus call failed! Error code: %u\n", unsigned(GetLastError()));
        }
        m_fMonitorCountdown = PowerCountdown(m_dwMonitorTimeout, idle);
        m_fSleepCountdown = PowerCountdown(m_dwSleepTimeout, idle);
    } else {
        LogPrint("PM: GetCurrentPowerPolicies call failed! Error code: %u\n", unsigned(GetLastError()));
    }

    if (m_bDisableMonitorSleep) {
        m_dwMonitorTimeout = 0;
        m_fMonitorCountdown = 0.0f;
        LogPrint("PM: Disabling monitor sleep mode\n");
    }
}

// ---- Countdowns ----

void CD3DApplication::MonitorCountdownStep()
{
    const float now = DXUtil::Timer(DXUtil::kTimerGetAppTime);
    if (!m_MonitorCountdownStarted) {
        m_MonitorCountdownStarted = true;
        m_LastMonitorCountdownTime = now;
    }
    // While the outside program keeps the event, it decides alone when the monitor goes off.
    if (m_hMonitorPowerOffEvent) {
        if (WaitForSingleObject(m_hMonitorPowerOffEvent, 0) == WAIT_OBJECT_0) {
            LogPrint("PM: m_hMonitorPowerOffEvent is signaling\n");
            m_fMonitorCountdown = -1.0f;
        } else {
            m_fMonitorCountdown = 1.0f;
        }
    } else {
        m_fMonitorCountdown -= now - m_LastMonitorCountdownTime;
    }
    m_LastMonitorCountdownTime = now;
    if (!m_bMonitorOff && m_fMonitorCountdown < 0.0f)
        SwitchMonitorOff();
}

void CD3DApplication::SwitchMonitorOff()
{
    LogPrint("PM: sending SC_MONITORPOWER\n");
    m_bMonitorOff = true;
    // The last picture stays on a screen that may not go dark: make it black.
    if (m_pd3dDevice) {
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        if (m_bMultiHead)
            PresentOtherHeads();
        CComHolder<IDirect3DSwapChain9> chain;
        if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, chain.Receive())))
            while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
                SleepPrecise(1);
    }
    SendMessageA(m_hWnd, WM_USER, TRUE, 0);
    DXUtil::Timer(DXUtil::kTimerStop);
    m_pGlobalTimer->Pause();
    SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    m_bActive = false;
    SetIfOpen(m_hMonitorPowerTimerStopEvent);
    OnMonitorPower(false);
}

void CD3DApplication::SleepCountdownStep()
{
    if (m_bMonitorOff)
        SleepPrecise(500);
    const DWORD now = timeGetTime();
    if (!m_SleepCountdownStarted) {
        m_SleepCountdownStarted = true;
        m_LastSleepCountdownTick = now;
    }
    m_fSleepCountdown -= float(now - m_LastSleepCountdownTick) * 0.001f;
    m_LastSleepCountdownTick = now;
    if (m_fSleepCountdown >= 0.0f)
        return;
    m_bActive = false;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    LogPrint("PM: executing SetSuspendState\n");
    if (m_Power.setSuspendState(FALSE, FALSE, FALSE))
        return;
    LogPrint("PM: SetSuspendState call failed! Error code: %u\n", unsigned(GetLastError()));
    if (m_Power.setSystemPowerState(FALSE, FALSE))
        return;
    LogPrint("PM: SetSystemPowerState call failed! Error code: %u\n", unsigned(GetLastError()));
    m_dwSleepTimeout = 0;
}
