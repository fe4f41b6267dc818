// Power management: the monitor and sleep countdowns that follow the user's power plan, the
// monitor's power notifications and the events of the outside Dozewatch program.
#include "Engine/D3DApplication/PowerManagement.h"

#include "Engine/Utils/Log.h"

namespace {

// The setting that PBT_POWERSETTINGCHANGE names when the monitor goes on or off; our own copy,
// so the program needs no GUID library for it.
constexpr GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xe6, 0xe5, 0xa1, 0x7e, 0xbd, 0x1a, 0xea}};

// The outside program's events: the three it waits on, and the one it sets.
constexpr const char* kStopTimerEvent = "Quillbyte Dozewatch event stop timer";
constexpr const char* kStartTimerEvent = "Quillbyte Dozewatch event start timer";
constexpr const char* kRestartTimerEvent = "Quillbyte Dozewatch event restart timer";
constexpr const char* kMonitorPowerOffEvent = "Quillbyte Dozewatch event monitor power off";

// The countdown's value that switches the monitor off at the next step, and the one that keeps
// it on while the outside program decides.
constexpr float kCountdownRunOut = -1.0f;
constexpr float kCountdownHeld = 1.0f;
// The broadcast's value of SC_MONITORPOWER that switches the monitor off.
constexpr LPARAM kMonitorPowerOff = 2;
// A pass of the sleep countdown while the monitor is off keeps the process nearly idle.
constexpr DWORD kMonitorOffWaitMilliseconds = 500;

void SetIfOpen(HANDLE event)
{
    if (event)
        SetEvent(event);
}

void CloseIfOpen(HANDLE& handle)
{
    if (handle)
        CloseHandle(handle);
    handle = nullptr;
}

} // namespace

CPowerFunctions SystemPowerFunctions()
{
    return {GetCurrentPowerPolicies, GetSystemPowerStatus, SetSuspendState, SetSystemPowerState, GetLastInputInfo};
}

float PowerCountdown(DWORD timeoutSeconds, float idleSeconds)
{
    return timeoutSeconds ? float(timeoutSeconds) - idleSeconds : 0.0f;
}

CPowerManagement::CPowerManagement(IPowerHost& host)
    : m_Host(host),
      m_hMonitorPowerTimerStopEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopTimerEvent)),
      m_hMonitorPowerTimerStartEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, kStartTimerEvent)),
      m_hMonitorPowerTimerRestartEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, kRestartTimerEvent)),
      m_hMonitorPowerOffEvent(OpenEventA(SYNCHRONIZE, FALSE, kMonitorPowerOffEvent))
{
}

CPowerManagement::~CPowerManagement()
{
    if (m_hPowerNotify)
        UnregisterPowerSettingNotification(m_hPowerNotify);
    CloseIfOpen(m_hLcd);
    CloseIfOpen(m_hMonitorPowerTimerStopEvent);
    CloseIfOpen(m_hMonitorPowerTimerStartEvent);
    CloseIfOpen(m_hMonitorPowerTimerRestartEvent);
    CloseIfOpen(m_hMonitorPowerOffEvent);
}

void CPowerManagement::MeasureIdleTime()
{
    LASTINPUTINFO lastInput = {sizeof(lastInput), 0};
    if (m_Power.getLastInputInfo(&lastInput))
        m_IdleSecondsAtStart = float((GetTickCount() - lastInput.dwTime) * 0.001);
    else
        LogPrint("PM: GetLastInputInfo call failed! Error code: %u\n", unsigned(GetLastError()));
}

// ---- Set-up ----

void CPowerManagement::SetUp(HWND window, bool wallpaper)
{
    if (wallpaper) {
        WatchMonitorPower(window); // the wallpaper counts nothing: it follows the system's word
        return;
    }
    TakePowerOffTimeout(); // the system's monitor time-out, in case the power plan answers nothing
    LogFoundEvents();      // which of the outside program's events take part
    TakePowerPlan();       // the plan's time-outs for the mains or the battery
    if (m_bDisableMonitorSleep) {
        m_dwMonitorTimeout = 0;
        m_fMonitorCountdown = 0.0f;
        LogPrint("PM: Disabling monitor sleep mode\n");
    }
}

void CPowerManagement::WatchMonitorPower(HWND window)
{
    m_hPowerNotify = RegisterPowerSettingNotification(window, &kMonitorPowerOn, DEVICE_NOTIFY_WINDOW_HANDLE);
    LogPrint(m_hPowerNotify ? "Register power setting notifications SUCCESSFUL\n"
                            : "Register power setting notifications FAILED\n");
    if (m_hPowerNotify)
        return;
    m_hLcd = CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_hLcd == INVALID_HANDLE_VALUE)
        m_hLcd = nullptr;
    LogPrint(m_hLcd ? "Get monitor device handle SUCCESSFUL\n" : "Get monitor device handle FAILED\n");
}

void CPowerManagement::TakePowerOffTimeout()
{
    UINT powerOffTimeout = 0;
    if (SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &powerOffTimeout, 0))
        m_dwMonitorTimeout = powerOffTimeout;
    m_fMonitorCountdown = PowerCountdown(m_dwMonitorTimeout, m_IdleSecondsAtStart);
    LogPrint("PM: current idle timeout: %f\n", double(m_IdleSecondsAtStart));
    LogPrint("PM: MonitorPowerOffTimeOut: %i\n", int(m_dwMonitorTimeout));
}

void CPowerManagement::LogFoundEvents() const
{
    if (m_hMonitorPowerTimerStopEvent)
        LogPrint("PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_hMonitorPowerTimerStartEvent)
        LogPrint("PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_hMonitorPowerTimerRestartEvent)
        LogPrint("PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_hMonitorPowerOffEvent)
        LogPrint("PM: Found m_hMonitorPowerOffEvent\n");
}

void CPowerManagement::TakePowerPlan()
{
    GLOBAL_POWER_POLICY global = {};
    POWER_POLICY policy = {};
    if (!m_Power.getCurrentPowerPolicies(&global, &policy)) {
        LogPrint("PM: GetCurrentPowerPolicies call failed! Error code: %u\n", unsigned(GetLastError()));
        return;
    }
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
        if (status.ACLineStatus == 0) { // on battery
            m_dwMonitorTimeout = user.VideoTimeoutDc;
            m_dwSleepTimeout = user.IdleTimeoutDc;
        }
    } else {
        LogPrint("PM: GetSystemPowerStatus call failed! Error code: %u\n", unsigned(GetLastError()));
    }
    m_fMonitorCountdown = PowerCountdown(m_dwMonitorTimeout, m_IdleSecondsAtStart);
    m_fSleepCountdown = PowerCountdown(m_dwSleepTimeout, m_IdleSecondsAtStart);
}

// ---- Messages ----

void CPowerManagement::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MONITORPOWER) {
            LogPrint("SC_MONITORPOWER received.\n");
            m_fMonitorCountdown = kCountdownRunOut;
        }
        break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        ResetInputCountdowns();
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(lParam);
        break;
    case WM_POWERBROADCAST:
        if (wParam == PBT_POWERSETTINGCHANGE)
            OnPowerSetting(reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam));
        break;
    }
}

// Some drivers repeat the position without a move: only a new one is input.
void CPowerManagement::OnMouseMove(LPARAM lParam)
{
    const int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
    const bool moved = m_MouseSeen && (x != m_LastMouseX || y != m_LastMouseY);
    m_MouseSeen = true;
    m_LastMouseX = x;
    m_LastMouseY = y;
    if (moved)
        ResetInputCountdowns();
}

void CPowerManagement::ResetInputCountdowns()
{
    m_fSleepCountdown = float(m_dwSleepTimeout);
    m_fMonitorCountdown = float(m_dwMonitorTimeout);
    if (!m_bMonitorOff) {
        SetIfOpen(m_hMonitorPowerTimerRestartEvent);
        return;
    }
    LogPrint("PM: monitor power on\n");
    m_bMonitorOff = false;
    m_Host.Resume();
    m_Host.SendMonitorPowerMessage(false);
    SetIfOpen(m_hMonitorPowerTimerStartEvent);
}

// The notification comes from the system; its data is checked before it is read.
void CPowerManagement::OnPowerSetting(const POWERBROADCAST_SETTING* setting)
{
    if (!setting || setting->PowerSetting != kMonitorPowerOn || setting->DataLength < sizeof(DWORD))
        return;
    DWORD state;
    memcpy(&state, setting->Data, sizeof(state));
    if (state == 0 && m_bMonitorOn) {
        LogPrint("PBT_POWERSETTINGCHANGE received: Monitor Off\n");
        MonitorGoesOff();
        m_Host.OnMonitorPower(false);
    } else if (state == 1 && !m_bMonitorOn) {
        LogPrint("PBT_POWERSETTINGCHANGE received: Monitor On\n");
        MonitorComesOn();
        m_Host.OnMonitorPower(true);
    }
}

void CPowerManagement::MonitorGoesOff()
{
    m_bMonitorOn = false;
    m_Host.Pause();
}

void CPowerManagement::MonitorComesOn()
{
    m_bMonitorOn = true;
    m_Host.Resume();
}

void CPowerManagement::PollMonitorPower()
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

// ---- Countdowns ----

void CPowerManagement::MonitorCountdownStep()
{
    if (!m_dwMonitorTimeout)
        return;
    const float now = m_Host.ApplicationSeconds();
    if (!m_MonitorCountdownStarted) {
        m_MonitorCountdownStarted = true;
        m_LastMonitorCountdownTime = now;
    }
    // While the outside program keeps the event, it decides alone when the monitor goes off.
    if (m_hMonitorPowerOffEvent) {
        if (WaitForSingleObject(m_hMonitorPowerOffEvent, 0) == WAIT_OBJECT_0) {
            LogPrint("PM: m_hMonitorPowerOffEvent is signaling\n");
            m_fMonitorCountdown = kCountdownRunOut;
        } else {
            m_fMonitorCountdown = kCountdownHeld;
        }
    } else {
        m_fMonitorCountdown -= now - m_LastMonitorCountdownTime;
    }
    m_LastMonitorCountdownTime = now;
    if (!m_bMonitorOff && m_fMonitorCountdown < 0.0f)
        SwitchMonitorOff();
}

void CPowerManagement::SwitchMonitorOff()
{
    LogPrint("PM: sending SC_MONITORPOWER\n");
    m_bMonitorOff = true;
    m_Host.PresentBlackFrame();
    m_Host.SendMonitorPowerMessage(true);
    m_Host.Pause();
    SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, kMonitorPowerOff);
    SetIfOpen(m_hMonitorPowerTimerStopEvent);
    m_Host.OnMonitorPower(false);
}

void CPowerManagement::SleepCountdownStep()
{
    if (!m_dwSleepTimeout)
        return;
    if (m_bMonitorOff)
        m_Host.Wait(kMonitorOffWaitMilliseconds);
    const DWORD now = m_Host.Milliseconds();
    if (!m_SleepCountdownStarted) {
        m_SleepCountdownStarted = true;
        m_LastSleepCountdownTick = now;
    }
    m_fSleepCountdown -= float(now - m_LastSleepCountdownTick) * 0.001f;
    m_LastSleepCountdownTick = now;
    if (m_fSleepCountdown < 0.0f)
        Suspend();
}

// The program closes first; a refused suspend falls back to the older call, and when that is
// refused as well the countdown stops for good.
void CPowerManagement::Suspend()
{
    m_Host.Close();
    LogPrint("PM: executing SetSuspendState\n");
    if (m_Power.setSuspendState(FALSE, FALSE, FALSE))
        return;
    LogPrint("PM: SetSuspendState call failed! Error code: %u\n", unsigned(GetLastError()));
    if (m_Power.setSystemPowerState(FALSE, FALSE))
        return;
    LogPrint("PM: SetSystemPowerState call failed! Error code: %u\n", unsigned(GetLastError()));
    m_dwSleepTimeout = 0;
}
