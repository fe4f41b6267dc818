// The screensaver application run as a program: the special switches, one instance per mode,
// the crash path into the report mode, the external scene pack, and power management with a
// stand-in for the power-policy library.
#include "RunFolder.h"

#include "BoxWatcher.h"
#include "DesktopStandIns.h"
#include "TextChecks.h"
#include "UiDriver.h"

#include "Engine/Analytics/CrashReport.h"
#include "Engine/Utils/CrashCallback.h"
#include "Engine/Utils/Registry.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <fstream>

namespace {

// Two minutes for each wait on a run.
constexpr DWORD kRunTime = 120000;
// A manual-reset event of the test, so that a signal stays visible until the test reads it.
class CTestEvent {
public:
    // Named events are shared: if the program or an earlier test already made this event, the
    // handle opens it, and the initial state applies only to a new event.
    explicit CTestEvent(const char* name, bool signalled = false)
        : m_Handle(CreateEventA(nullptr, TRUE, signalled, name))
    {
    }
    ~CTestEvent() { CloseHandle(m_Handle); }
    // A zero timeout polls without blocking; WaitSet blocks for up to kRunTime.
    bool IsSet() const { return WaitForSingleObject(m_Handle, 0) == WAIT_OBJECT_0; }
    bool WaitSet() const { return WaitForSingleObject(m_Handle, kRunTime) == WAIT_OBJECT_0; }

private:
    HANDLE m_Handle;
};

// Six digits in the same "ddMMyy" form that the tests compare with "LastErrorReportTime"; a null
// date means the current local date.
std::string Today()
{
    char date[16] = {};
    GetDateFormatA(0, 0, nullptr, "ddMMyy", date, sizeof(date));
    return date;
}

// Processes whose parent is the process with the id.
std::vector<std::string> ChildrenOf(DWORD parentId)
{
    std::vector<std::string> children;
    // A failed snapshot makes Process32First fail, which gives an empty list. dwSize must be set
    // before the first call.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == parentId)
            children.push_back(entry.szExeFile);
    CloseHandle(snapshot);
    return children;
}

// Does nothing when no such event exists. The power tests use it to end their program without
// input, because that input would first switch the monitor on.
void SignalQuitEvent()
{
    if (HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quillbyte Screensaver event")) {
        SetEvent(quit);
        CloseHandle(quit);
    }
}

// Seconds of the day at the start of the log line that holds the text; -1 without one.
double LineTime(const std::string& rawLog, const std::string& text)
{
    // Needs the raw log, whose lines start "h:m:s:ms" (Log() strips them), and uses the first line
    // that holds the text. For example, "10:20:30:500 ..." gives 36000 + 1200 + 30 + 0.5 =
    // 37230.5.
    const size_t at = rawLog.find(text);
    if (at == std::string::npos)
        return -1;
    // The newline before the match ends the previous line; with none, the text is on the first
    // line.
    const size_t start = rawLog.rfind('\n', at) == std::string::npos ? 0 : rawLog.rfind('\n', at) + 1;
    unsigned h, m, s, ms;
    if (std::sscanf(rawLog.c_str() + start, "%u:%u:%u:%u", &h, &m, &s, &ms) != 4)
        return -1;
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

} // namespace

// ---- Special switches ----

TEST(ScreensaverSwitches, MissingResourceBoxInTheUsersLanguage)
{
    struct CCase {
        const char* language;
        const char* caption;
        const char* text;
    };
    const CCase cases[] = {
        {nullptr, "Error!", "Can't find the resource file! Please reinstall screensaver."},
        {"3: de", "Fehler!",
         "Die Ressourcendatei wurde nicht gefunden! Bitte installieren Sie den Bildschirmschoner neu."},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.caption);
        // Null deletes the Language value, so the first case runs with no language set.
        SetProductValue("Language", c.language);
        CRunFolder folder("switch-shownores");
        // Watches before the start so that the box is not missed.
        CBoxWatcher boxes(CBoxWatcher::kEveryProcess);
        // The switch counts anywhere on the command line.
        auto renderer = folder.StartRenderer("/TESTINGMODE=1,0,0 /SHOWNORES");
        ASSERT_TRUE(renderer->Started());
        EXPECT_EQ(renderer->Wait(kRunTime), 0u);
        const auto shown = boxes.Boxes();
        // Exactly one box, and it is the missing-resource box.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, c.caption);
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_FALSE(folder.Exists("Lirabelle01.jpg")) << "nothing else runs";
    }
    // Removes the language again so that later tests run without it.
    SetProductValue("Language", nullptr);

    CRunFolder folder("switch-lower-case");
    CBoxWatcher boxes(CBoxWatcher::kEveryProcess);
    // The lower-case switch is expected to be ignored, so the testing run goes on to its first
    // shot.
    auto renderer = folder.StartRenderer("/shownores /TESTINGMODE=1,0,0");
    EXPECT_EQ(renderer->Wait(kRunTime), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(folder.Exists("Lirabelle01.jpg")) << "a switch in lower case is no switch";
}

TEST(ScreensaverSwitches, StartLogsNamesArchitectureAndBuild)
{
    CRunFolder folder("switch-start-log");
    auto renderer = folder.StartRenderer("/TESTINGMODE=0,0,0");
    ASSERT_EQ(renderer->Wait(kRunTime), 0u);
    const std::string log = folder.Log();
    // rfind at position 0 checks that the log starts with the text.
    EXPECT_EQ(log.rfind("Lirabelle 3D Screensaver 1.2 (", 0), 0u) << log;
    EXPECT_TRUE(Contains(log, "\nArchitecture: x64\nBuild Hash: lirabelle_13\nInstallation directory: \n")) << log;
    EXPECT_EQ(Count(log, "Reading m_Settings\n"), 2u) << "at start and once the adapters are known";
}

// ---- One instance per mode ----

TEST(ScreensaverInstance, RunningScreensaverQuitsForTheNewOne)
{
    // The newer instance gives the running one a second to go. The framework's light product
    // makes that second independent of how long one software-rendered frame of the product's
    // scene takes on a loaded machine.
    CRunFolder first("instance-first"), second("instance-second");
    // The PM line shows that the first instance is fully up before the newer one looks for it.
    auto running = first.StartTestApp("");
    ASSERT_TRUE(WaitFor([&] { return Contains(first.Log(), "PM: current idle timeout"); }, kRunTime)) << first.Log();
    auto newer = second.StartTestApp("/TESTINGMODE=1,0,0");
    // Exit code 0 together with one FinalCleanup marks an orderly end.
    EXPECT_EQ(running->Wait(kRunTime), 0u) << "ended by its quit event, not killed";
    EXPECT_EQ(newer->Wait(kRunTime), 0u);
    EXPECT_EQ(Count(first.Log(), "FinalCleanup\n"), 1u) << first.Log();
    EXPECT_TRUE(second.Exists("Lirabelle01.jpg"));
}

TEST(ScreensaverInstance, DeafInstanceIsEndedAndNoOtherProgram)
{
    CRunFolder first("instance-deaf"), second("instance-taker");
    // A program of another vendor whose name looks alike, and this program in the other mode.
    const std::string renderer = ProgramFolder() + RENDERER_PATH;
    // A copy of the renderer under another name; FALSE lets a leftover copy be overwritten.
    ASSERT_TRUE(CopyFileA(renderer.c_str(), first.Path("Other Screensaver.exe").c_str(), FALSE));
    // Both are started suspended, so they exist as processes without running any code; the test
    // only checks that they are left alone.
    const CChildProcess::COptions suspended = {first.Path(), {}, {}, CREATE_SUSPENDED};
    CChildProcess lookalike(first.Path("Other Screensaver.exe"), "", suspended);
    CChildProcess wallpaper(renderer, "/w", suspended);
    ASSERT_TRUE(lookalike.Started() && wallpaper.Started());

    auto deaf = first.StartRenderer("");
    ASSERT_TRUE(WaitFor([&] { return Contains(first.Log(), "PM: current idle timeout"); }, kRunTime)) << first.Log();
    // Suspending the main thread leaves the instance unable to answer the newer one.
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, deaf->ThreadId());
    ASSERT_NE(thread, nullptr);
    SuspendThread(thread);
    CloseHandle(thread);

    auto taker = second.StartRenderer("/TESTINGMODE=1,0,0");
    // Exit code 9, whereas a run that quits by itself ends with 0.
    EXPECT_EQ(deaf->Wait(kRunTime), 9u);
    EXPECT_EQ(taker->Wait(kRunTime), 0u);
    EXPECT_TRUE(second.Exists("Lirabelle01.jpg"));
    // Only the deaf instance was ended; the lookalike name and the other mode were spared.
    EXPECT_TRUE(lookalike.Running());
    EXPECT_TRUE(wallpaper.Running());
}

TEST(ScreensaverInstance, ScreensaverPausesTheRunningWallpaper)
{
    // Created before the run so that the renderer finds it; being manual-reset, the signal stays
    // until the check.
    CTestEvent pause("Quillbyte Animated Wallpaper pause event");
    CRunFolder folder("instance-pause");
    auto renderer = folder.StartRenderer("/TESTINGMODE=1,0,0");
    ASSERT_EQ(renderer->Wait(kRunTime), 0u);
    EXPECT_TRUE(pause.IsSet());
}

// ---- Crash path ----

// The crash runs under a product name of their own: the day of the last sent report is the
// running product's, and another product's (the shipped one's) neither stops its report nor
// is written by it.
TEST(ScreensaverCrash, ReportModeAtMostOnceADayAfterASentReport)
{
    constexpr const char* kCrashProductKey = "Software\\Quillbyte\\CrashTest 3D Screensaver";
    struct CCase {
        std::string stored;  // the running product's "LastErrorReportTime"; empty: none
        std::string shipped; // the shipped product's
        bool reports;
    };
    // Picks one of two fixed days, whichever is not today, so the last case always stores a day
    // that differs from today.
    const std::string otherDay = Today() == "010101" ? "020101" : "010101";
    // Only a stored day equal to today stops the report. The shipped product's day does not count,
    // and a four-character value is not today.
    const CCase cases[] = {{Today(), "", false}, {"", Today(), true}, {"0101", Today(), true}, {otherDay, "", true}};
    // An empty day deletes the value.
    const auto setReportDay = [](const std::string& day, const char* key) {
        SetProductValue("LastErrorReportTime", day.empty() ? nullptr : day.c_str(), key);
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE("stored \"" + c.stored + "\", the shipped product's \"" + c.shipped + "\"");
        setReportDay(c.stored, kCrashProductKey);
        setReportDay(c.shipped, kRendererProductKey);
        CRunFolder folder("crash-report");
        // A folder and file name with blanks, so the expected command line shows that the program
        // path is quoted.
        const std::string program = folder.Path("with blanks\\Crash Test App.exe");
        CreateDirectoryA(folder.Path("with blanks").c_str(), nullptr);
        // Copied again in each case, which needs the previous report run to have ended.
        ASSERT_TRUE(CopyFileA((ProgramFolder() + "FrameworkTestApp.exe").c_str(), program.c_str(), FALSE));
        // The variables send the report to a file and run under their own product name, so the day
        // is kept under kCrashProductKey and the log is "CrashTest.log".
        auto crashing = folder.Start(program, "--crash-in-frame",
                                     {{"LIRABELLE_TEST_REPORT", folder.Path("report.txt")},
                                      {"LIRABELLE_TEST_PRODUCT", "CrashTest"}});
        ASSERT_TRUE(crashing->Started());
        // The crashed run ends with exit code 1 in every case.
        EXPECT_EQ(crashing->Wait(kRunTime), 1u);
        if (c.reports) {
            // The report runs in a child process, so the test waits until its file has the final
            // "command line" line.
            ASSERT_TRUE(WaitFor([&] { return Contains(ReadWholeFile(folder.Path("report.txt")), "command line"); },
                                kRunTime));
            // One report, for the log where the crashed run wrote it and the dump.
            EXPECT_EQ(ReadWholeFile(folder.Path("report.txt")),
                      "file " + folder.Path("CrashTest.log") + "\nfile " + GetCrashDumpPath() + "\ncommand line \"" +
                          program + "\" /SHOWEXCEPTION\n");
            // The next case copies over the program, which the report's run holds until it ends.
            EXPECT_TRUE(WaitFor([&] { return ChildrenOf(crashing->Id()).empty(); }, kRunTime)) << "the report ends";
        } else {
            // No child means no report run was started.
            EXPECT_TRUE(ChildrenOf(crashing->Id()).empty());
            EXPECT_FALSE(folder.Exists("report.txt"));
        }
        // In every case the day ends up as today; in the first case it already was.
        EXPECT_EQ(ProductValue("LastErrorReportTime", kCrashProductKey), Today()) << "the sent report marks the day";
        EXPECT_EQ(ProductValue("LastErrorReportTime"), c.shipped) << "the shipped product's day stays its own";
    }
    // Cleanup of both values and the crash product's key, the key taken from the 64-bit view.
    setReportDay("", kCrashProductKey);
    setReportDay("", kRendererProductKey);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kCrashProductKey, KEY_WOW64_64KEY, 0);
}

TEST(ScreensaverCrash, RendererReportModeAsksAndEndsWithOne)
{
    CRunFolder folder("crash-report-mode");
    // The switch starts report mode directly, without a crash.
    auto renderer = folder.StartRenderer("/SHOWEXCEPTION");
    const HWND dialog = WaitForProcessDialog(*renderer);
    ASSERT_NE(dialog, nullptr) << "the report dialog";
    EXPECT_NE(GetDlgItem(dialog, kCrashReportSendId), nullptr);
    // Declining to send ends the run with exit code 1.
    PressButton(dialog, kCrashReportDontSendId);
    EXPECT_EQ(renderer->Wait(kRunTime), 1u);
    EXPECT_FALSE(folder.Exists("Lirabelle.log")) << "the report mode writes no log of its own";
}

// ---- External scene pack ----

TEST(ScreensaverScenePack, FoundInTheCurrentFolderOrTheProgramEndsForTheBox)
{
    {
        CRunFolder folder("pack-found");
        // Only the file's presence matters here: the run is expected to log the folder where it
        // found it.
        std::ofstream(folder.Path("lirabelle.qpk")) << "pack";
        auto application = folder.StartTestApp("/TESTINGMODE=0,0,0 --check-scene-pack");
        ASSERT_EQ(application->Wait(kRunTime), 0u);
        EXPECT_TRUE(Contains(folder.Log(), "Scene pack folder: " + folder.Path() + "\n")) << folder.Log();
    }
    CRunFolder folder("pack-missing");
    CBoxWatcher boxes(CBoxWatcher::kEveryProcess);
    auto application = folder.StartTestApp("/TESTINGMODE=0,0,0 --check-scene-pack");
    // Without the pack the run ends with 1, logs the error and shows the English missing-resource
    // box.
    EXPECT_EQ(application->Wait(kRunTime), 1u);
    EXPECT_TRUE(Contains(folder.Log(), "ERROR: Can't find external QPK file\n")) << folder.Log();
    ASSERT_TRUE(WaitFor([&] { return !boxes.Boxes().empty(); }, kRunTime));
    EXPECT_EQ(boxes.Boxes()[0].text, "Can't find the resource file! Please reinstall screensaver.");
}

// ---- Power management with the stand-in power library ----

// The test program under a name of its own, with the stand-in power library beside it.
class ScreensaverPower : public testing::Test {
protected:
    static constexpr const char* kProgramName = "Power Test App.exe";

    // Members are built in declaration order, so m_Folder exists before m_Program and m_Power ask
    // for its path.
    ScreensaverPower() : m_Folder("power"), m_Program(m_Folder.Path(kProgramName)), m_Power(m_Folder.Path(), kProgramName)
    {
        CopyFileA((ProgramFolder() + "FrameworkTestApp.exe").c_str(), m_Program.c_str(), FALSE);
        EXPECT_TRUE(m_Power.Installed());
    }

    // The stand-in's answers: the power plan, and the error of a failing suspend ("": none).
    std::unique_ptr<CChildProcess> Start(const std::string& policy, const std::string& suspendError = "",
                                         const std::string& arguments = "")
    {
        CRunFolder::CEnvironment environment = m_Power.Environment(policy);
        if (!suspendError.empty())
            environment.push_back({"LIRABELLE_SUSPEND_ERROR", suspendError});
        // A key is always pressed at start, which is why the restart event is already set in the
        // monitor test.
        return m_Folder.Start(m_Program, "--key-at-start " + arguments, environment);
    }

    CRunFolder m_Folder;
    std::string m_Program;
    CPowerStandIn m_Power;
};

TEST_F(ScreensaverPower, MonitorGoesOffAfterTheVideoTimeoutAndComesBackOnInput)
{
    CTestEvent stop("Quillbyte Dozewatch event stop timer");
    CTestEvent start("Quillbyte Dozewatch event start timer");
    CTestEvent restart("Quillbyte Dozewatch event restart timer");
    // A video timeout of 3 s on AC power, with the idle timeout off.
    auto application = Start("VideoTimeoutAc=3,IdleTimeoutAc=0");
    ASSERT_TRUE(stop.WaitSet()) << m_Folder.Log();
    EXPECT_TRUE(restart.IsSet()) << "the key at start";
    EXPECT_FALSE(start.IsSet());
    const std::string raw = ReadWholeFile(m_Folder.Path("Lirabelle.log"));
    EXPECT_TRUE(Contains(m_Folder.Log(), "PM: Found m_hMonitorPowerTimerStopEvent\nPM: Found "
                                         "m_hMonitorPowerTimerStartEvent\nPM: Found m_hMonitorPowerTimerRestartEvent\n"));
    EXPECT_TRUE(Contains(m_Folder.Log(), "PM: VideoTimeoutAc: 3\n"));
    // The monitor goes off no earlier than 3 s after the timeout was logged, with 0.1 s allowed
    // for the log's rounding. For example, a timeout line at 100.000 needs the send line at
    // 102.900 or later.
    EXPECT_GE(LineTime(raw, "PM: sending SC_MONITORPOWER"), LineTime(raw, "PM: VideoTimeoutAc: 3") + 2.9) << raw;
    EXPECT_TRUE(Contains(m_Folder.Log(), "PM: sending SC_MONITORPOWER\nSC_MONITORPOWER received.\n"));

    const auto windows = application->Windows("Direct3D Window");
    ASSERT_FALSE(windows.empty());
    // A key while the monitor is off switches it on again and sets the start event.
    PostMessageA(windows[0], WM_KEYDOWN, 'K', 0);
    ASSERT_TRUE(start.WaitSet()) << m_Folder.Log();
    EXPECT_TRUE(Contains(m_Folder.Log(), "PM: monitor power on\n"));

    SignalQuitEvent();
    EXPECT_EQ(application->Wait(kRunTime), 0u);
}

TEST_F(ScreensaverPower, OutsideMonitorOffEventSwitchesAtOnce)
{
    // Set before the program starts, so it finds the event already signalled. The long video
    // timeout means the timer cannot be the cause.
    CTestEvent off("Quillbyte Dozewatch event monitor power off", true);
    CTestEvent stop("Quillbyte Dozewatch event stop timer");
    auto application = Start("VideoTimeoutAc=100000");
    ASSERT_TRUE(stop.WaitSet()) << m_Folder.Log();
    EXPECT_TRUE(Contains(m_Folder.Log(), "PM: m_hMonitorPowerOffEvent is signaling\nPM: sending SC_MONITORPOWER\n"));
    SignalQuitEvent();
    EXPECT_EQ(application->Wait(kRunTime), 0u);
}

TEST_F(ScreensaverPower, SleepTimeoutClosesAndSuspends)
{
    struct CCase {
        const char* switches;
        const char* lastLine;
    };
    const CCase cases[] = {
        {"", "PM: SetSuspendState call failed! Error code: 5\n"},
        {"--system-power-state-fails=50",
         "PM: SetSuspendState call failed! Error code: 5\nPM: SetSystemPowerState call failed! Error code: 50\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.switches);
        // Cleared in each case so that the record holds only this run's calls.
        DeleteFileA(m_Power.RecordPath().c_str());
        auto application = Start("VideoTimeoutAc=0,IdleTimeoutAc=2", "5", c.switches);
        EXPECT_EQ(application->Wait(kRunTime), 0u);
        const std::string log = m_Folder.Log();
        EXPECT_TRUE(Contains(log, std::string("PM: executing SetSuspendState\n") + c.lastLine)) << log;
        // Exactly one suspend call, with all three arguments zero, in both cases.
        EXPECT_EQ(ReadWholeFile(m_Power.RecordPath()), "SetSuspendState 0 0 0\n");
        EXPECT_EQ(Count(log, "FinalCleanup\n"), 1u);
    }
}
