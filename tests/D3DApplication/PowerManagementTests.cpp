// The framework's window messages and power management in this process: the power plan's
// time-outs and countdowns (with power calls of the test's where Wine answers none), the
// monitor switched off and on, the outside Dozewatch events, the power notifications, and the
// screensaver-running flag; and the power management part alone, for a host that records what
// it is asked and clocks the test moves.
#include "ApplicationFixture.h"
#include "TextChecks.h"

#include "Engine/Graphics/DXUtil.h"
#include "Engine/Utils/Timer.h"

#include <mmsystem.h>

#include <utility>

namespace {

// The power calls' answers for one test.
struct CPowerAnswers {
    // False makes AnswerPolicies fail with ERROR_NOT_SUPPORTED, which the part logs as error code
    // 50.
    bool policies = true;
    ULONG videoAc = 0, idleAc = 0, videoDc = 0, idleDc = 0;
    int lineStatus = 1; // -1: the status call fails
    DWORD suspendError = 0, systemPowerError = 0; // 0: the call succeeds
    // Counted on each call, refused or not, so a test sees how often the part asked for a suspend
    // and then for the older system-power call.
    int suspendCalls = 0, systemPowerCalls = 0;
    DWORD idleMilliseconds = 0; // since the last input
    // Makes AnswerLastInput fail with ERROR_ACCESS_DENIED, logged as error code 5.
    bool lastInputFails = false;
};
// One global, because the answering functions are plain WINAPI pointers with no context; each
// fixture resets it in its constructor, and cases overwrite it.
CPowerAnswers g_Answers;

BOOLEAN WINAPI AnswerPolicies(PGLOBAL_POWER_POLICY, PPOWER_POLICY policy)
{
    if (!g_Answers.policies) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    *policy = {};
    policy->user.VideoTimeoutAc = g_Answers.videoAc;
    policy->user.IdleTimeoutAc = g_Answers.idleAc;
    policy->user.VideoTimeoutDc = g_Answers.videoDc;
    policy->user.IdleTimeoutDc = g_Answers.idleDc;
    // Fixed values that the "mains" case expects in the log: IdleAc.Action 2, IdleAc.Flags 3,
    // IdleAc.EventCode 4.
    policy->user.IdleAc = {PowerActionSleep, 3, 4};
    return TRUE;
}

BOOL WINAPI AnswerStatus(LPSYSTEM_POWER_STATUS status)
{
    // A negative status fails with ERROR_GEN_FAILURE, logged as error code 31; the "no power
    // status" cases then expect the mains time-outs.
    if (g_Answers.lineStatus < 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    *status = {};
    // 1 picks the Ac time-outs and 0 the Dc ones, as the "mains" and "battery" cases show.
    status->ACLineStatus = BYTE(g_Answers.lineStatus);
    return TRUE;
}

BOOLEAN WINAPI AnswerSuspend(BOOLEAN, BOOLEAN, BOOLEAN)
{
    ++g_Answers.suspendCalls;
    // The last error is set on success too (to 0), and on failure it is the code that the part
    // logs.
    SetLastError(g_Answers.suspendError);
    return g_Answers.suspendError == 0;
}

BOOL WINAPI AnswerSystemPower(BOOL, BOOL)
{
    ++g_Answers.systemPowerCalls;
    SetLastError(g_Answers.systemPowerError);
    return g_Answers.systemPowerError == 0;
}

// As the system's, it refuses a structure whose size it does not know.
BOOL WINAPI AnswerLastInput(PLASTINPUTINFO lastInput)
{
    // The part must fill cbSize before asking; a wrong size fails like the system's call does.
    if (lastInput->cbSize != sizeof(LASTINPUTINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (g_Answers.lastInputFails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Last input lies idleMilliseconds before now on the tick clock; 120000 gives an idle time of
    // at least 120 seconds.
    lastInput->dwTime = GetTickCount() - g_Answers.idleMilliseconds;
    return TRUE;
}

// Whether a named event exists: some handle holds it.
bool EventExists(const char* name)
{
    // SYNCHRONIZE is enough to open it; the handle is closed at once so that the probe leaves
    // nothing holding the event.
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (event)
        CloseHandle(event);
    return event != nullptr;
}

// The order follows CPowerFunctions: policies, status, suspend, system power, last input.
constexpr CPowerFunctions kAnsweringPowerFunctions = {AnswerPolicies, AnswerStatus, AnswerSuspend, AnswerSystemPower,
                                                      AnswerLastInput};

// A manual-reset event named like one of the outside program's, so a signal stays readable.
class CNamedEvent {
public:
    // If the name already exists, CreateEventA opens that event, so the test and the part share
    // one kernel object; being manual-reset, a set by the part stays set until the test reads it.
    explicit CNamedEvent(const char* name) : m_Handle(CreateEventA(nullptr, TRUE, FALSE, name)) {}
    ~CNamedEvent() { CloseHandle(m_Handle); }
    void Set() { SetEvent(m_Handle); }
    // A zero-time wait never blocks and leaves a manual-reset event set.
    bool IsSet() const { return WaitForSingleObject(m_Handle, 0) == WAIT_OBJECT_0; }

private:
    HANDLE m_Handle;
};

class CPowerApplication : public CTestApplication {
public:
    explicit CPowerApplication(CForwardingDirect3D* direct3D, const std::string& commandLine = "")
        : CTestApplication(direct3D, commandLine)
    {
        // Replaced before any SetUp, so every power call the part makes reaches the g_Answers
        // functions.
        m_PowerManagement.m_Power = kAnsweringPowerFunctions;
    }
    // A window the test lent stays the test's.
    ~CPowerApplication() override
    {
        // Only m_hWnd is cleared; the fixture's destructor destroys m_Window itself.
        if (m_BorrowsWindow)
            m_hWnd = nullptr;
    }
    // Each change is recorded in order, false for off and true for on, so a test compares the
    // whole sequence.
    void OnMonitorPower(bool on) override { m_MonitorPowerCalls.push_back(on); }
    void OnResume() override { ++m_Resumes; }

    std::vector<bool> m_MonitorPowerCalls;
    int m_Resumes = 0;
    bool m_BorrowsWindow = false;
};

class PowerManagement : public ApplicationFixture {
protected:
    // A hidden 8-by-8 popup gives HandleMessage a real handle and a target for the WM_CLOSE that
    // the sleep countdown posts.
    PowerManagement()
        : m_Window(CreateWindowExA(0, "STATIC", "power test", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr))
    {
        // Each test starts with the plan answered, all time-outs 0, mains power, and no calls
        // counted.
        g_Answers = {};
    }
    ~PowerManagement() override
    {
        DestroyWindow(m_Window);
        MSG message;
        // Drains the thread's queue so that a message this test left, such as a posted WM_CLOSE,
        // does not reach the next test.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    std::unique_ptr<CPowerApplication> MakePowerApplication(const std::string& commandLine = "")
    {
        auto application = std::make_unique<CPowerApplication>(m_Direct3D.Get(), commandLine);
        // The application runs on the fixture's window, and m_BorrowsWindow keeps its destructor
        // away from it.
        application->m_hWnd = m_Window;
        application->m_BorrowsWindow = true;
        return application;
    }
    LRESULT Send(CD3DApplication& application, UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        // Calls the handler directly, so the answer is the application's own, returned at once.
        return application.HandleMessage(m_Window, message, wParam, lParam);
    }

    HWND m_Window;
};

// What the part asked of its framework, in order, on clocks the test moves.
class CRecordingHost : public IPowerHost {
public:
    // Both clocks are fields that the test sets; only Wait moves one of them.
    float ApplicationSeconds() override { return m_Seconds; }
    DWORD Milliseconds() override { return m_Milliseconds; }
    void Wait(DWORD milliseconds) override
    {
        Record("wait " + std::to_string(milliseconds));
        // A wait moves the millisecond clock, so the half-second wait of a sleep step counts
        // toward its countdown.
        m_Milliseconds += milliseconds;
    }
    void PresentBlackFrame() override { Record("black frame"); }
    void SendMonitorPowerMessage(bool off) override { Record(off ? "off message" : "on message"); }
    void Pause() override { Record("pause"); }
    void Resume() override { Record("resume"); }
    void OnMonitorPower(bool on) override { Record(on ? "monitor on" : "monitor off"); }
    void Close() override { Record("close"); }

    // The calls since the last look, separated by ", ".
    std::string TakeCalls() { return std::exchange(m_Calls, std::string()); }

    float m_Seconds = 0.0f;
    DWORD m_Milliseconds = 0;

private:
    // Joins the calls with ", " and puts no separator before the first.
    void Record(const std::string& call) { m_Calls += (m_Calls.empty() ? "" : ", ") + call; }
    std::string m_Calls;
};

// The part on a recording host, with the test's power calls.
class PowerManagementPart : public testing::Test {
protected:
    PowerManagementPart() { g_Answers = {}; }
    // Marks the log's length so that LogSince shows only this test's lines.
    void SetUp() override { m_LogMark = g_Log.GetText().size(); }
    std::string LogSince() const { return WithoutLogPrefixes(g_Log.GetText().substr(m_LogMark)); }

    std::unique_ptr<CPowerManagement> MakePart()
    {
        auto part = std::make_unique<CPowerManagement>(m_Host);
        // Replaced before any use, as in CPowerApplication.
        part->m_Power = kAnsweringPowerFunctions;
        return part;
    }
    // Moves the host's clocks to the time and takes one step of each countdown; true when the
    // monitor was switched off or the program was closed by that step.
    bool MonitorStepAt(CPowerManagement& part, float seconds)
    {
        m_Host.m_Seconds = seconds;
        part.MonitorCountdownStep();
        // "black frame" is the first call of a switch-off (see the order expected further on), so
        // it marks the monitor going off.
        return Contains(m_Host.TakeCalls(), "black frame");
    }
    bool SleepStepAt(CPowerManagement& part, double seconds)
    {
        // Truncated to whole milliseconds: 61.0 seconds gives 61000.
        m_Host.m_Milliseconds = DWORD(seconds * 1000.0);
        part.SleepCountdownStep();
        return Contains(m_Host.TakeCalls(), "close");
    }

    CRecordingHost m_Host;
    size_t m_LogMark = 0;
};

} // namespace

TEST_F(PowerManagement, PowerPlanGivesTheTimeoutsAndTheCountdownsStartAtTheIdleTime)
{
    struct CCase {
        const char* name;
        CPowerAnswers answers;
        bool disableMonitorSleep;
        DWORD monitorTimeout, sleepTimeout;
        float monitorCountdown, sleepCountdown;
        const char* lines;
    };
    // Each countdown is its time-out less the 120 idle seconds: mains 600-120=480 and
    // 1200-120=1080; battery 300-120=180 and 900-120=780. A zero time-out gives 0, not -120.
    // Without a status the mains values hold; with monitor sleep disabled the monitor time-out is
    // 0.
    const CCase cases[] = {
        {"mains", {true, 600, 1200, 60, 120, 1}, false, 600, 1200, 480, 1080,
         "PM: current idle timeout: 120.000000\nPM: MonitorPowerOffTimeOut: 0\nPM: IdleAc.Action: 2\n"
         "PM: IdleDc.Action: 0\nPM: IdleAc.Flags: 3\nPM: IdleDc.Flags: 0\nPM: IdleAc.EventCode: 4\n"
         "PM: IdleDc.EventCode: 0\nPM: IdleTimeoutAc: 1200\nPM: IdleTimeoutDc: 120\nPM: VideoTimeoutAc: 600\n"
         "PM: VideoTimeoutDc: 60\nPM: ACLineStatus: 1\n"},
        {"battery", {true, 600, 1200, 300, 900, 0}, false, 300, 900, 180, 780, "PM: ACLineStatus: 0\n"},
        {"no power status", {true, 600, 1200, 300, 900, -1}, false, 600, 1200, 480, 1080,
         "PM: GetSystemPowerStatus call failed! Error code: 31\n"},
        {"a time-out of 0", {true, 0, 1200, 0, 0, 1}, false, 0, 1200, 0, 1080, "PM: VideoTimeoutAc: 0\n"},
        {"no power plan", {false}, false, 0, 0, 0, 0, "PM: GetCurrentPowerPolicies call failed! Error code: 50\n"},
        {"monitor sleep disabled", {true, 600, 1200, 60, 120, 1}, true, 0, 1200, 0, 1080,
         "PM: ACLineStatus: 1\nPM: Disabling monitor sleep mode\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-marked per case so that each case's lines are checked alone.
        m_LogMark = g_Log.GetText().size();
        g_Answers = c.answers;
        auto application = MakePowerApplication();
        // A fixed idle time rather than a measured one, so the countdowns are exact.
        application->m_PowerManagement.m_IdleSecondsAtStart = 120.0f;
        application->m_PowerManagement.m_bDisableMonitorSleep = c.disableMonitorSleep;
        application->m_PowerManagement.SetUp(m_Window, false);
        EXPECT_EQ(application->m_PowerManagement.m_dwMonitorTimeout, c.monitorTimeout);
        EXPECT_EQ(application->m_PowerManagement.m_dwSleepTimeout, c.sleepTimeout);
        EXPECT_FLOAT_EQ(application->m_PowerManagement.m_fMonitorCountdown, c.monitorCountdown);
        EXPECT_FLOAT_EQ(application->m_PowerManagement.m_fSleepCountdown, c.sleepCountdown);
        EXPECT_TRUE(Contains(LogSince(), c.lines)) << LogSince();
    }
}

TEST_F(PowerManagement, MonitorCountdownSwitchesOffAndInputSwitchesOn)
{
    CNamedEvent stop("Quillbyte Dozewatch event stop timer"), start("Quillbyte Dozewatch event start timer"),
        restart("Quillbyte Dozewatch event restart timer");
    auto application = MakePowerApplication();
    // Starts the framework's timer, whose application seconds the monitor countdown counts.
    DXUtil::Timer(DXUtil::kTimerStart);
    application->m_bActive = application->m_bReady = true;
    application->m_PowerManagement.m_dwMonitorTimeout = 30;
    application->m_PowerManagement.m_dwSleepTimeout = 60;
    // A 50 ms countdown, so that the wait below runs it out.
    application->m_PowerManagement.m_fMonitorCountdown = 0.05f;

    // The first step only takes the time; later steps count the framework's seconds.
    application->m_PowerManagement.MonitorCountdownStep();
    EXPECT_FLOAT_EQ(application->m_PowerManagement.m_fMonitorCountdown, 0.05f);
    const float begin = DXUtil::Timer(DXUtil::kTimerGetAppTime);
    // Waits until more than 0.1 s of application time has passed, twice the countdown, so the next
    // step must end it.
    ASSERT_TRUE(WaitFor([&] { return DXUtil::Timer(DXUtil::kTimerGetAppTime) - begin > 0.1f; }));
    application->m_PowerManagement.MonitorCountdownStep();
    EXPECT_TRUE(application->m_PowerManagement.m_bMonitorOff);
    EXPECT_FALSE(application->m_bActive);
    // The outside program is told to stop counting while this program keeps the monitor off.
    EXPECT_TRUE(stop.IsSet());
    EXPECT_EQ(application->m_MonitorPowerCalls, std::vector<bool>{false});
    EXPECT_TRUE(Contains(LogSince(), "PM: sending SC_MONITORPOWER\n")) << LogSince();
    // The framework's clock and the scene's frame clock stand while the monitor is off.
    CTimer& sceneClock = *application->m_pGlobalTimer;
    sceneClock.Update();
    const float frozen = DXUtil::Timer(DXUtil::kTimerGetAppTime);
    const double sceneFrozen = sceneClock.GetTime();
    // After 20 ms both clocks must read exactly as before.
    Sleep(20);
    sceneClock.Update();
    EXPECT_EQ(DXUtil::Timer(DXUtil::kTimerGetAppTime), frozen) << "the framework's clock stops with the monitor";
    EXPECT_EQ(sceneClock.GetTime(), sceneFrozen) << "the scene's time stops with it";

    EXPECT_FALSE(restart.IsSet());
    // A key brings the monitor back: both countdowns restart at their full time-outs (30 and 60),
    // and the start event is set, not restart.
    Send(*application, WM_KEYDOWN, 'K');
    EXPECT_FALSE(application->m_PowerManagement.m_bMonitorOff);
    EXPECT_TRUE(application->m_bActive);
    EXPECT_TRUE(start.IsSet());
    EXPECT_FALSE(restart.IsSet());
    EXPECT_FLOAT_EQ(application->m_PowerManagement.m_fMonitorCountdown, 30.0f);
    EXPECT_FLOAT_EQ(application->m_PowerManagement.m_fSleepCountdown, 60.0f);
    EXPECT_TRUE(Contains(LogSince(), "PM: monitor power on\n"));
    EXPECT_TRUE(WaitFor([&] {
        sceneClock.Update();
        return DXUtil::Timer(DXUtil::kTimerGetAppTime) > frozen && sceneClock.GetTime() > sceneFrozen;
    })) << "both clocks run again once the monitor is back";

    // Input while the monitor is on only tells the outside program to count again.
    application->m_PowerManagement.m_fMonitorCountdown = 1.0f;
    Send(*application, WM_RBUTTONDOWN, 0);
    EXPECT_TRUE(restart.IsSet());
    EXPECT_FLOAT_EQ(application->m_PowerManagement.m_fMonitorCountdown, 30.0f);
}

TEST_F(PowerManagement, OutsideMonitorOffEventDecidesAlone)
{
    CNamedEvent off("Quillbyte Dozewatch event monitor power off");
    auto application = MakePowerApplication();
    DXUtil::Timer(DXUtil::kTimerStart);
    application->m_bActive = application->m_bReady = true;
    application->m_PowerManagement.m_dwMonitorTimeout = 1;
    // Already run out: without the event it would switch the monitor off.
    application->m_PowerManagement.m_fMonitorCountdown = -5.0f;
    application->m_PowerManagement.MonitorCountdownStep();
    EXPECT_FALSE(application->m_PowerManagement.m_bMonitorOff)
        << "a countdown that ran out does not count while the event is there";
    // While the event exists, a run-out countdown is held at one second instead of switching off.
    EXPECT_FLOAT_EQ(application->m_PowerManagement.m_fMonitorCountdown, 1.0f);
    off.Set();
    application->m_PowerManagement.MonitorCountdownStep();
    EXPECT_TRUE(application->m_PowerManagement.m_bMonitorOff);
    EXPECT_TRUE(Contains(LogSince(), "PM: m_hMonitorPowerOffEvent is signaling\nPM: sending SC_MONITORPOWER\n"))
        << LogSince();
}

TEST_F(PowerManagement, SleepCountdownClosesAndAsksForSuspend)
{
    struct CCase {
        DWORD suspendError, systemPowerError;
        const char* lines;
        DWORD sleepTimeoutAfter;
    };
    // An accepted suspend needs no fallback; a refused one tries the system-power call once; when
    // both are refused, the sleep time-out becomes 0 and the countdown stops.
    const CCase cases[] = {
        {0, 0, "PM: executing SetSuspendState\n", 60},
        {5, 0, "PM: executing SetSuspendState\nPM: SetSuspendState call failed! Error code: 5\n", 60},
        {5, 50,
         "PM: executing SetSuspendState\nPM: SetSuspendState call failed! Error code: 5\n"
         "PM: SetSystemPowerState call failed! Error code: 50\n",
         0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.lines);
        m_LogMark = g_Log.GetText().size();
        g_Answers = {};
        g_Answers.suspendError = c.suspendError;
        g_Answers.systemPowerError = c.systemPowerError;
        auto application = MakePowerApplication();
        application->m_bActive = true;
        application->m_PowerManagement.m_dwSleepTimeout = 60;
        application->m_PowerManagement.m_fSleepCountdown = 0.01f;
        // The first step only takes the time, so no suspend is asked yet.
        application->m_PowerManagement.SleepCountdownStep();
        EXPECT_EQ(g_Answers.suspendCalls, 0);
        const DWORD begin = timeGetTime();
        // Waits past the 10 ms countdown so that the next step runs it out.
        ASSERT_TRUE(WaitFor([&] { return timeGetTime() - begin > 30; }));
        application->m_PowerManagement.SleepCountdownStep();
        EXPECT_FALSE(application->m_bActive);
        EXPECT_EQ(g_Answers.suspendCalls, 1);
        EXPECT_EQ(g_Answers.systemPowerCalls, c.suspendError ? 1 : 0);
        EXPECT_EQ(application->m_PowerManagement.m_dwSleepTimeout, c.sleepTimeoutAfter);
        EXPECT_EQ(LogSince(), c.lines);
        MSG close;
        // The run-out posts WM_CLOSE to the lent window; PM_REMOVE takes it so it cannot reach a
        // later case.
        EXPECT_TRUE(PeekMessageA(&close, m_Window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    }
}

TEST_F(PowerManagement, FullScreenKeepsSystemCommandsAndTheCursorAway)
{
    auto application = MakePowerApplication();
    application->m_bActive = application->m_bReady = true;
    application->m_bWindowed = false;
    for (WPARAM command : {WPARAM(SC_KEYMENU), WPARAM(SC_MOVE), WPARAM(SC_SIZE)})
        EXPECT_EQ(Send(*application, WM_SYSCOMMAND, command), 1) << std::hex << command;
    // HTCLIENT everywhere, so no part of the window acts as a border or caption.
    EXPECT_EQ(Send(*application, WM_NCHITTEST, 0), HTCLIENT);

    const HCURSOR arrow = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512) /* IDC_ARROW */);
    struct CCase {
        bool windowed, wallpaper;
        bool hidden;
    };
    for (const CCase& c : {CCase{false, false, true}, CCase{false, true, false}, CCase{true, false, false}}) {
        SCOPED_TRACE(std::string(c.windowed ? "windowed" : "full screen") + (c.wallpaper ? ", wallpaper" : ""));
        application->m_bWindowed = c.windowed;
        application->m_bWallpaper = c.wallpaper;
        // The arrow is set first, so a null cursor afterwards shows that the message hid it.
        SetCursor(arrow);
        const LRESULT result = Send(*application, WM_SETCURSOR, WPARAM(m_Window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        // The answer is checked only in full screen; windowed, only the cursor is compared.
        if (!c.windowed) {
            EXPECT_EQ(result, TRUE);
        }
        EXPECT_EQ(GetCursor() == nullptr, c.hidden);
    }
}

TEST_F(PowerManagement, OnlyARealMouseMoveIsInput)
{
    CNamedEvent restart("Quillbyte Dozewatch event restart timer");
    auto application = MakePowerApplication();
    application->m_PowerManagement.m_dwMonitorTimeout = 30;
    // Lowers the countdown to 1 before each move and reports whether the move put it back to 30,
    // that is, whether it counted as input.
    const auto moveTo = [&](int x, int y) {
        application->m_PowerManagement.m_fMonitorCountdown = 1.0f;
        Send(*application, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        return application->m_PowerManagement.m_fMonitorCountdown == 30.0f;
    };
    EXPECT_FALSE(moveTo(-5, 10)) << "the first move only gives the position";
    EXPECT_FALSE(moveTo(-5, 10)) << "a move to the same place is no move";
    EXPECT_FALSE(restart.IsSet());
    // One pixel from the last position counts and sets restart.
    EXPECT_TRUE(moveTo(-4, 10));
    EXPECT_TRUE(restart.IsSet());
}

TEST_F(PowerManagement, MonitorPowerNotificationsAndSuspend)
{
    auto application = MakePowerApplication();
    application->m_bActive = application->m_bReady = true;
    application->m_bWallpaper = true;
    const auto notify = [&](GUID setting, DWORD length, DWORD state) {
        // Room for the header plus a DWORD, so that copying four bytes into Data stays inside the
        // buffer.
        std::vector<BYTE> bytes(sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD));
        auto* data = reinterpret_cast<POWERBROADCAST_SETTING*>(bytes.data());
        data->PowerSetting = setting;
        data->DataLength = length;
        memcpy(data->Data, &state, sizeof(state));
        Send(*application, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, LPARAM(data));
    };
    const GUID monitorPower = {0x02731015, 0x4510, 0x4526, {0x99, 0xe6, 0xe5, 0xa1, 0x7e, 0xbd, 0x1a, 0xea}};
    // Another setting, then the monitor setting with no data: neither changes anything.
    notify(GUID{}, 4, 0);
    notify(monitorPower, 0, 0);
    EXPECT_TRUE(application->m_PowerManagement.m_bMonitorOn) << "another setting, or no data, says nothing";
    notify(monitorPower, 4, 0);
    EXPECT_FALSE(application->m_PowerManagement.m_bMonitorOn);
    EXPECT_FALSE(application->m_bActive);
    EXPECT_FALSE(application->CanRender());
    // A repeated off brings no second call or log line; the expected sequence holds only one off
    // and one on.
    notify(monitorPower, 4, 0);
    notify(monitorPower, 4, 1);
    EXPECT_TRUE(application->m_PowerManagement.m_bMonitorOn);
    EXPECT_TRUE(application->m_bActive);
    EXPECT_EQ(application->m_MonitorPowerCalls, (std::vector<bool>{false, true}));
    EXPECT_EQ(LogSince(), "PBT_POWERSETTINGCHANGE received: Monitor Off\nPBT_POWERSETTINGCHANGE received: Monitor On\n");

    // A query to suspend is answered TRUE; the resume calls OnResume once.
    EXPECT_EQ(Send(*application, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND), TRUE);
    EXPECT_EQ(Send(*application, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND), TRUE);
    EXPECT_EQ(application->m_Resumes, 1);
}

TEST_F(PowerManagement, TestingRunLeavesNoScreensaverRunning)
{
    // Cleared before the start, so a set flag after Create shows that this run set it.
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0)) << "the start must set it";
    auto application = std::make_unique<CPowerApplication>(m_Direct3D.Get(), "/TESTINGMODE=0,0,0");
    ASSERT_EQ(application->Create(GetModuleHandleA(nullptr)), S_OK) << LogSince();
    BOOL running = FALSE;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0));
    EXPECT_TRUE(running);
    // A testing run ends with 0 and clears the flag again.
    EXPECT_EQ(application->Run(), 0);
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0));
    EXPECT_FALSE(running);
}

// A screensaver that crashed leaves the session's flag set; the wallpaper must not stop for it.
TEST_F(PowerManagement, TheRunningFlagStopsTheWallpaperOnlyWhileAScreensaverRuns)
{
    auto application = MakePowerApplication();
    application->m_bWallpaper = true;
    EXPECT_TRUE(application->CanRender()) << "no flag";
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0));
    EXPECT_TRUE(application->CanRender()) << "the flag alone, left by a screensaver that ended";
    {
        // Owning the mutex stands for this program's screensaver running, flag or no flag.
        HANDLE instance = CreateMutexA(nullptr, TRUE, kScreensaverMutex);
        EXPECT_FALSE(application->CanRender()) << "this program's screensaver runs";
        CloseHandle(instance);
    }
    // Any screensaver Windows starts is a ".scr" program, whatever the letter case of its name;
    // this test program stands in.
    for (const char* name : {"Other Vendor Saver.scr", "LOUD SAVER.SCR"}) {
        SCOPED_TRACE(name);
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        const std::string saver = ProgramFolder() + name;
        // A copy of this test program under a ".scr" name gives a process with such a name.
        ASSERT_TRUE(CopyFileA(self, saver.c_str(), FALSE));
        {
            // Started suspended, so the copy runs none of its own code; the check after the block
            // expects it gone.
            CChildProcess other(saver, "", CChildProcess::COptions{{}, {}, {}, CREATE_SUSPENDED});
            ASSERT_TRUE(other.Started());
            EXPECT_FALSE(application->CanRender()) << "another vendor's screensaver runs";
        }
        DeleteFileA(saver.c_str());
        EXPECT_TRUE(application->CanRender()) << "both ended";
    }
}

// ---- The part alone ----

// The countdowns count from the user's idle time when the program started, on the plan's time-outs
// for the mains or the battery; the monitor goes off and the program closes when each runs out.
TEST_F(PowerManagementPart, CountdownsRunFromTheIdleTimeOnThePlanOfTheMainsOrTheBattery)
{
    struct CCase {
        const char* name;
        int lineStatus;
        DWORD monitorTimeout, sleepTimeout;
    };
    const CCase cases[] = {
        {"mains", 1, 600, 1200},
        {"battery", 0, 300, 900},
        {"no power status: the mains", -1, 600, 1200},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fields in order: policies answered; videoAc 600, idleAc 1200, videoDc 300, idleDc 900;
        // then the line status.
        g_Answers = {true, 600, 1200, 300, 900, c.lineStatus};
        g_Answers.idleMilliseconds = 120000;
        auto part = MakePart();
        const DWORD before = GetTickCount();
        part->MeasureIdleTime();
        const float idle = part->m_IdleSecondsAtStart;
        EXPECT_GE(idle, 120.0f);
        // The idle time is read between the two tick counts, so it lies between 120 and 120 plus
        // the time elapsed.
        EXPECT_LE(idle, 120.0f + float(GetTickCount() - before) * 0.001f);
        part->SetUp(nullptr, false);
        EXPECT_EQ(part->m_dwMonitorTimeout, c.monitorTimeout);
        EXPECT_EQ(part->m_dwSleepTimeout, c.sleepTimeout);

        // The first step of each only takes its clock's time.
        const float monitorLeft = float(c.monitorTimeout) - idle, sleepLeft = float(c.sleepTimeout) - idle;
        EXPECT_FALSE(SleepStepAt(*part, 0.0));
        EXPECT_FALSE(MonitorStepAt(*part, 0.0f));
        // Half a second either side of the monitor's remaining time: e.g. with idle 120 on mains,
        // 479.5 keeps it on and 480.5 switches it off.
        EXPECT_FALSE(MonitorStepAt(*part, monitorLeft - 0.5f));
        EXPECT_TRUE(MonitorStepAt(*part, monitorLeft + 0.5f));
        EXPECT_TRUE(part->m_bMonitorOff);
        // With the monitor off each sleep step first waits half a second, and the wait counts.
        EXPECT_FALSE(SleepStepAt(*part, sleepLeft - 0.7));
        EXPECT_EQ(g_Answers.suspendCalls, 0);
        EXPECT_TRUE(SleepStepAt(*part, sleepLeft - 0.3));
        EXPECT_EQ(g_Answers.suspendCalls, 1);
    }
}

TEST_F(PowerManagementPart, NoIdleTimeWithoutTheLastInput)
{
    g_Answers = {true, 600, 1200, 300, 900, 1};
    g_Answers.lastInputFails = true;
    auto part = MakePart();
    part->MeasureIdleTime();
    part->SetUp(nullptr, false);
    EXPECT_EQ(part->m_IdleSecondsAtStart, 0.0f);
    // Without an idle time the countdowns are the full mains time-outs, 600 and 1200.
    EXPECT_FLOAT_EQ(part->m_fMonitorCountdown, 600.0f);
    EXPECT_FLOAT_EQ(part->m_fSleepCountdown, 1200.0f);
    EXPECT_TRUE(Contains(LogSince(), "PM: GetLastInputInfo call failed! Error code: 5\n")) << LogSince();
}

// The outside program's "monitor power off" event alone switches the monitor off; the part
// tells it when the monitor went off, came back on input, and of every other input.
TEST_F(PowerManagementPart, TheOutsideProgramsEventsDecideAlone)
{
    CNamedEvent stop("Quillbyte Dozewatch event stop timer"), start("Quillbyte Dozewatch event start timer"),
        restart("Quillbyte Dozewatch event restart timer"), off("Quillbyte Dozewatch event monitor power off");
    // Monitor time-out 60 and sleep time-out 0 on both mains and battery, so only the monitor
    // countdown is in play.
    g_Answers = {true, 60, 0, 60, 0, 1};
    auto part = MakePart();
    part->SetUp(nullptr, false);
    // All four events were created before SetUp, so the part finds each of them.
    EXPECT_TRUE(Contains(LogSince(), "PM: Found m_hMonitorPowerTimerStopEvent\nPM: Found "
                                     "m_hMonitorPowerTimerStartEvent\nPM: Found m_hMonitorPowerTimerRestartEvent\n"
                                     "PM: Found m_hMonitorPowerOffEvent\n"))
        << LogSince();

    EXPECT_FALSE(MonitorStepAt(*part, 0.0f));
    // An hour past the plan's minute, yet nothing happens while the off event is unset.
    EXPECT_FALSE(MonitorStepAt(*part, 3600.0f)) << "an hour past the plan's minute";
    EXPECT_FLOAT_EQ(part->m_fMonitorCountdown, 1.0f);
    off.Set();
    m_Host.m_Seconds = 3601.0f;
    part->MonitorCountdownStep();
    // The switch-off order: black frame, the off message, pause, then the monitor-off notice.
    EXPECT_EQ(m_Host.TakeCalls(), "black frame, off message, pause, monitor off");
    EXPECT_TRUE(stop.IsSet());
    EXPECT_FALSE(start.IsSet());
    EXPECT_FALSE(restart.IsSet());
    EXPECT_TRUE(Contains(LogSince(), "PM: m_hMonitorPowerOffEvent is signaling\nPM: sending SC_MONITORPOWER\n"));

    part->OnMessage(WM_KEYDOWN, 'K', 0);
    // Coming back on, the part resumes before sending the on message; only start is set.
    EXPECT_EQ(m_Host.TakeCalls(), "resume, on message");
    EXPECT_FALSE(part->m_bMonitorOff);
    EXPECT_TRUE(start.IsSet());
    EXPECT_FALSE(restart.IsSet());
    // Input with the monitor on makes no host calls and only sets restart.
    part->OnMessage(WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(m_Host.TakeCalls(), "");
    EXPECT_TRUE(restart.IsSet());
}

// Whatever the part opened goes with it: once the outside program has closed its four events,
// only the part holds them, and they are gone with the part. (Wine counts no handles of a
// process, so the events' own lifetime tells.)
TEST_F(PowerManagementPart, ClosesTheEventsItOpened)
{
    const char* const names[] = {"Quillbyte Dozewatch event stop timer", "Quillbyte Dozewatch event start timer",
                                 "Quillbyte Dozewatch event restart timer",
                                 "Quillbyte Dozewatch event monitor power off"};
    std::vector<HANDLE> outside;
    // Created first, as the outside program would, so that the part opens them when it is made.
    for (const char* name : names)
        outside.push_back(CreateEventA(nullptr, TRUE, FALSE, name));
    auto part = MakePart();
    // After this the part's handles are the only ones holding the events.
    for (HANDLE event : outside)
        CloseHandle(event);
    for (const char* name : names)
        EXPECT_TRUE(EventExists(name)) << "the part holds " << name;
    // Destroying the part closes its handles, and the unnamed-holder events vanish.
    part.reset();
    for (const char* name : names)
        EXPECT_FALSE(EventExists(name)) << "nothing holds " << name;
}

// The program closes before the suspend is asked for; a refused suspend falls back to the
// older call, and when that is refused too the sleep countdown stops for good.
TEST_F(PowerManagementPart, ARefusedSuspendFallsBack)
{
    struct CCase {
        DWORD suspendError, systemPowerError;
        int systemPowerCalls;
        DWORD sleepTimeoutAfter;
    };
    const CCase cases[] = {{0, 0, 0, 60}, {5, 0, 1, 60}, {5, 50, 1, 0}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.suspendError << " " << c.systemPowerError);
        // Monitor time-out 0, so the monitor never goes off and no half-second waits enter the
        // sleep clock; sleep time-out 60 on both sources.
        g_Answers = {true, 0, 60, 0, 60, 1};
        g_Answers.suspendError = c.suspendError;
        g_Answers.systemPowerError = c.systemPowerError;
        auto part = MakePart();
        part->SetUp(nullptr, false);
        EXPECT_FALSE(SleepStepAt(*part, 0.0));
        // 61 seconds is past the 60-second countdown counted from the first step at 0.
        EXPECT_TRUE(SleepStepAt(*part, 61.0));
        EXPECT_EQ(g_Answers.suspendCalls, 1);
        EXPECT_EQ(g_Answers.systemPowerCalls, c.systemPowerCalls);
        EXPECT_EQ(part->m_dwSleepTimeout, c.sleepTimeoutAfter);
        // A stopped countdown asks nothing more; a running one asks again.
        EXPECT_EQ(SleepStepAt(*part, 62.0), c.sleepTimeoutAfter != 0);
    }
}
