#pragma once
// Power management of the framework. A screensaver that runs all night must still let the
// monitor and the computer sleep as the user's power plan says: the part takes the monitor and
// sleep time-outs from the plan, counts them down itself while the program runs, switches the
// monitor off and suspends the computer when they run out, and starts both again on user input.
// The maker's outside Dozewatch program can take the monitor's job over through four named
// events. In wallpaper mode nothing is counted: the part only follows the system's word on the
// monitor (its power notification, else the monitor's device).
//
// Ownership: the framework owns one CPowerManagement for its whole life
// (CD3DApplication::m_PowerManagement, D3DApp.h). The part opens the Dozewatch events that
// exist when it is made (it never creates them) and, in SetUp, the power notification or the
// monitor's device; it closes them all when it is destroyed. It holds nothing of the device, so
// a device reset drops nothing here: what touches the device, the clocks and the window (the
// black frame, pausing and resuming, the close) it asks of its host.

#include <windows.h>

#include <powrprof.h>

// The system's power calls the part makes. It uses the system's own unless a test gives others,
// for answers the test machine cannot give (a battery, a failing call, an idle user).
struct CPowerFunctions {
    BOOLEAN(WINAPI* getCurrentPowerPolicies)(PGLOBAL_POWER_POLICY, PPOWER_POLICY);
    BOOL(WINAPI* getSystemPowerStatus)(LPSYSTEM_POWER_STATUS);
    BOOLEAN(WINAPI* setSuspendState)(BOOLEAN, BOOLEAN, BOOLEAN);
    BOOL(WINAPI* setSystemPowerState)(BOOL, BOOL);
    BOOL(WINAPI* getLastInputInfo)(PLASTINPUTINFO);
};
CPowerFunctions SystemPowerFunctions();

// A countdown that starts idle seconds into a time-out (0: no countdown).
float PowerCountdown(DWORD timeoutSeconds, float idleSeconds);

// What power management asks of the framework that owns it.
class IPowerHost {
public:
    virtual ~IPowerHost() = default;
    // The framework timer's seconds: the monitor countdown stands while rendering is stopped.
    virtual float ApplicationSeconds() = 0;
    // The system's milliseconds: the sleep countdown runs whether the monitor is on or off.
    virtual DWORD Milliseconds() = 0;
    virtual void Wait(DWORD milliseconds) = 0;
    // A black picture on every head, so the last frame does not stay on a monitor that keeps
    // its light.
    virtual void PresentBlackFrame() = 0;
    // The main window hears that the monitor goes off (true) or comes back on: the application
    // mutes or restores its sound.
    virtual void SendMonitorPowerMessage(bool off) = 0;
    // Rendering stops with the framework timer and the frame clock, or starts again with them.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // The application's notice of the monitor's power.
    virtual void OnMonitorPower(bool on) = 0;
    // Rendering stops and the main window is asked to close.
    virtual void Close() = 0;
};

class CPowerManagement {
public:
    // Opens the outside program's events that exist.
    explicit CPowerManagement(IPowerHost& host);
    ~CPowerManagement();
    CPowerManagement(const CPowerManagement&) = delete;
    CPowerManagement& operator=(const CPowerManagement&) = delete;

    // How long the user has been idle when the program starts: the countdowns count from there.
    void MeasureIdleTime();
    // Wallpaper mode: the monitor's power notification for the window (or the monitor's device).
    // Otherwise the monitor and sleep time-outs of the power plan and their countdowns.
    void SetUp(HWND window, bool wallpaper);
    // The window's messages that concern power: the system's monitor switch, user input, the
    // monitor's power notification.
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The monitor's device asked for its state, when no notification comes.
    void PollMonitorPower();
    // The monitor countdown of a rendered pass: the monitor goes off when it runs out or when
    // the outside "monitor power off" event says so. Nothing without a monitor time-out.
    void MonitorCountdownStep();
    // The sleep countdown of every pass: closes the program and suspends the computer. Nothing
    // without a sleep time-out.
    void SleepCountdownStep();
    // User input: both countdowns start again, and a monitor switched off here comes back on.
    void ResetInputCountdowns();

    // Time-outs in whole seconds (0: none) and the seconds left of each countdown.
    DWORD m_dwMonitorTimeout = 0;
    DWORD m_dwSleepTimeout = 0;
    float m_fMonitorCountdown = 0.0f;
    float m_fSleepCountdown = 0.0f;
    // The monitor switched off here, and the system's last word on it.
    bool m_bMonitorOff = false;
    bool m_bMonitorOn = true;
    // The application's setting: the monitor is never switched off, the computer still sleeps.
    bool m_bDisableMonitorSleep = false;
    float m_IdleSecondsAtStart = 0.0f; // measured by MeasureIdleTime
    CPowerFunctions m_Power = SystemPowerFunctions();

private:
    void WatchMonitorPower(HWND window);
    void TakePowerOffTimeout();
    void LogFoundEvents() const;
    void TakePowerPlan();
    void OnMouseMove(LPARAM lParam);
    void OnPowerSetting(const POWERBROADCAST_SETTING* setting);
    void SwitchMonitorOff();
    void MonitorGoesOff();
    void MonitorComesOn();
    void Suspend();

    IPowerHost& m_Host;
    HPOWERNOTIFY m_hPowerNotify = nullptr;
    HANDLE m_hLcd = nullptr;
    // The four events of the outside Dozewatch program, opened when it runs
    HANDLE m_hMonitorPowerTimerStopEvent = nullptr;
    HANDLE m_hMonitorPowerTimerStartEvent = nullptr;
    HANDLE m_hMonitorPowerTimerRestartEvent = nullptr;
    HANDLE m_hMonitorPowerOffEvent = nullptr;
    // The last mouse position seen; the first move only records it.
    bool m_MouseSeen = false;
    int m_LastMouseX = 0, m_LastMouseY = 0;
    // When each countdown last counted: host seconds, and host milliseconds.
    bool m_MonitorCountdownStarted = false;
    float m_LastMonitorCountdownTime = 0.0f;
    bool m_SleepCountdownStarted = false;
    DWORD m_LastSleepCountdownTick = 0;
};
