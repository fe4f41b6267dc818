// The wallpaper behind the desktop icons, run as a program of its own against the shell
// stand-in and the composition stand-in: where its window goes on each shell and Windows
// version, what it asks of the shell, the tray's commands, the pause while the screensaver
// runs, a new desktop picture, a change of composition, and the shell's restart.
#include "BoxWatcher.h"
#include "FrameCounter.h"
#include "RunFolder.h"
#include "UiDriver.h"

#include "DesktopStandIns.h"

#include "Engine/Utils/Registry.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>

namespace {

using CMessages = std::vector<std::pair<unsigned long long, long long>>;

// Milliseconds allowed for the program to start rendering or to exit; the other waits in this file
// allow 30 seconds.
constexpr DWORD kRunTime = 120000;
// The Run key and value the program writes for starting with Windows; the fixture saves them
// before each test and restores them after it.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "QuillbyteAnimatedWallpaper";
constexpr const char* kDesktopKey = "Control Panel\\Desktop";
// The message number posted to the wallpaper window to announce a change of composition; the
// program logs it as WM_DWMCOMPOSITIONCHANGED.
constexpr UINT kDwmCompositionChanged = 0x31E;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Returns the next top-level WorkerW window after the given one, or the first when it is null, so
// a loop can walk all of them until null comes back.
HWND Worker(HWND after) { return FindWindowExA(nullptr, after, "WorkerW", nullptr); }

// The wallpaper's window inside "Progman" or one of the shell's worker windows.
HWND FindWallpaperWindow()
{
    // Progman is searched first, then each worker in turn, and the first child of the renderer's
    // window class is returned; null means no such window exists in any of them.
    if (HWND progman = FindWindowA("Progman", "Program Manager"))
        if (HWND window = FindWindowExA(progman, nullptr, "Direct3D Window", nullptr))
            return window;
    for (HWND worker = Worker(nullptr); worker; worker = Worker(worker))
        if (HWND window = FindWindowExA(worker, nullptr, "Direct3D Window", nullptr))
            return window;
    return nullptr;
}

// present is set only when the value exists and is a REG_SZ. The buffer is zeroed and one byte is
// kept back from size, so the data always ends in a terminator; strnlen then drops a stored
// terminator, as "abc" read with size 4 gives a 3-character string.
std::string RunValue(bool& present)
{
    std::string text;
    HKEY key;
    present = false;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return text;
    char data[2048] = {};
    DWORD size = sizeof(data) - 1, type = 0;
    present = RegQueryValueExA(key, kRunValue, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
              type == REG_SZ;
    RegCloseKey(key);
    return present ? std::string(data, strnlen(data, size)) : text;
}

// A value that is not there makes the delete fail, which is ignored, so tests call this freely to
// start from no value.
void DeleteRunValue()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, kRunValue);
        RegCloseKey(key);
    }
}

// Writes the picture path with its terminator straight into the registry; nothing here tells the
// system about the change.
void SetDesktopPicture(const std::string& path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegSetValueExA(key, "WallPaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), DWORD(path.size() + 1));
        RegCloseKey(key);
    }
}

// The fixture uses this to save the picture so TearDown can write it back.
std::string DesktopPicture()
{
    std::string text;
    RegReadString(HKEY_CURRENT_USER, kDesktopKey, "WallPaper", text, false);
    return text;
}

// One wallpaper run: the shell stand-in of a variant, the test program copied into the run's
// folder with the composition stand-in beside it and the Windows version Wine reports to it.
class CWallpaperRun {
public:
    // The name the copied renderer runs under; the power library is also installed for this same
    // name.
    static constexpr const char* kProgramName = "Lirabelle Wallpaper Test.exe";

    // Tests fill these in order with braces, as {shell, windowsVersion}, and the later fields keep
    // their defaults.
    struct COptions {
        CShellStandIn::EVariant shell = CShellStandIn::kShellWithPair;
        const char* windowsVersion = "win10"; // none: a fresh prefix's 6.1
        bool composition = true;
        std::string arguments = "/w";
        DWORD pairDelay = 1500;
        // The power plan of the tests' stand-in power library beside the program, as its
        // variable gives it ("VideoTimeoutAc=1,..."); none: the system's library.
        std::string powerPlan;
    };

    // Members are built in declaration order, so the run folder exists before the shell, the
    // program copy and the composition object are placed in it; the process starts last, only once
    // the composition setting and any power-plan variables are in its environment.
    CWallpaperRun(const std::string& name, const COptions& options)
        : m_Folder(name), m_Shell(m_Folder.Path(), options.shell, options.pairDelay),
          m_Program(m_Folder.Path(), kProgramName, ProgramFolder() + "WallpaperTestApp.exe"),
          m_Dwm(m_Folder.Path())
    {
        // EXPECT rather than ASSERT, because a constructor cannot return early: a failed set-up is
        // reported and the run still goes on.
        EXPECT_TRUE(m_Shell.Ready()) << m_Shell.Problem();
        EXPECT_TRUE(m_Program.Copied() && m_Program.AddDwmStandIn());
        if (options.windowsVersion)
            m_Program.SetWindowsVersion(options.windowsVersion);
        m_Dwm.SetComposition(options.composition);
        CDwmStandIn::CEnvironment environment = m_Dwm.Environment();
        if (!options.powerPlan.empty()) {
            m_Power = std::make_unique<CPowerStandIn>(m_Folder.Path(), kProgramName);
            EXPECT_TRUE(m_Power->Installed());
            // The power library's variables are appended to the composition object's environment,
            // so the program gets both.
            for (const auto& variable : m_Power->Environment(options.powerPlan))
                environment.push_back(variable);
        }
        m_Process = m_Folder.StartRenderer(options.arguments, m_Program.Path(), environment);
        EXPECT_TRUE(m_Process->Started());
    }
    // The event is opened only while some instance still exists; setting it and then waiting up to
    // 30 seconds for the window to go keeps a restarted instance from outliving the test.
    ~CWallpaperRun()
    {
        // A new instance started by the run is asked to quit like a newer instance asks.
        if (HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quillbyte Animated Wallpaper event")) {
            SetEvent(quit);
            CloseHandle(quit);
            WaitFor([] { return FindWallpaperWindow() == nullptr; }, 30000);
        }
    }

    // The window once the program renders into it; none when it ended first.
    HWND WaitUntilRendering()
    {
        // Each poll looks for the window and tries to open the frame counter, which exists only
        // once the program has created its mapping; a counter that failed to open is dropped so
        // the next poll tries again. Rendering means a window and at least one counted frame.
        const bool rendering = WaitFor(
            [this] {
                m_Window = FindWallpaperWindow();
                if (!m_Frames)
                    m_Frames = std::make_unique<CFrameCounter>(m_Process->Id());
                if (!m_Frames->Exists())
                    m_Frames.reset();
                return m_Window && m_Frames && m_Frames->Count() > 0;
            },
            kRunTime, m_Process->Handle());
        return rendering ? m_Window : nullptr;
    }
    // -1 until WaitUntilRendering has opened the counter, the same answer the counter gives for a
    // missing mapping.
    LONG Frames() const { return m_Frames ? m_Frames->Count() : -1; }
    // The count grows by a few frames.
    bool WaitForFrames(LONG more = 5)
    {
        // The target is fixed once from the present count: at 40 frames the default waits for 45.
        const LONG target = Frames() + more;
        return WaitFor([&] { return Frames() >= target; }, 30000, m_Process->Handle());
    }
    // No frame comes for half a second.
    bool WaitUntilNotRendering()
    {
        // The half-second quiet time restarts whenever the count moves, so a program that keeps
        // rendering makes the wait fail after 30 seconds.
        LONG last = Frames();
        DWORD since = GetTickCount();
        return WaitFor(
            [&] {
                if (Frames() != last) {
                    last = Frames();
                    since = GetTickCount();
                }
                return GetTickCount() - since >= 500;
            },
            30000, m_Process->Handle());
    }

    // m_Window stays null until WaitUntilRendering has found the window, so commands reach the
    // program only after that call succeeded.
    void Command(WORD id) { PostMessageA(m_Window, WM_COMMAND, id, 0); }
    bool WaitForLog(const std::string& part)
    {
        return WaitFor([&] { return Contains(Log(), part); }, 30000);
    }
    bool WaitForMessages(size_t count)
    {
        return WaitFor([&] { return m_Shell.Messages().size() >= count; }, 30000);
    }
    DWORD Exit()
    {
        // Command 1001 is the one this helper uses to end the program; the exit code is whatever
        // Wait returns within kRunTime.
        Command(1001);
        return m_Process->Wait(kRunTime);
    }

    std::string Log() const { return m_Folder.Log(); }
    // The suspend requests the stand-in power library recorded, a line each.
    std::string SuspendRequests() const { return m_Power ? ReadWholeFile(m_Power->RecordPath()) : std::string(); }
    CShellStandIn& Shell() { return m_Shell; }
    CDwmStandIn& Dwm() { return m_Dwm; }
    CChildProcess& Process() { return *m_Process; }
    std::string ProgramPath() const { return m_Program.Path(); }
    HWND Window() const { return m_Window; }

private:
    CRunFolder m_Folder;
    CShellStandIn m_Shell;
    CRendererCopy m_Program;
    CDwmStandIn m_Dwm;
    std::unique_ptr<CPowerStandIn> m_Power;
    std::unique_ptr<CChildProcess> m_Process;
    std::unique_ptr<CFrameCounter> m_Frames;
    HWND m_Window = nullptr;
};

class CWallpaperFixture : public testing::Test {
protected:
    // The Run value and the desktop picture are saved before each test, because the tests and the
    // program change both.
    void SetUp() override
    {
        m_HadRunValue = false;
        m_RunValue = RunValue(m_HadRunValue);
        m_Picture = DesktopPicture();
    }
    void TearDown() override
    {
        // A value that existed is written back and one that did not is deleted, so a value the
        // program created is not left behind.
        if (m_HadRunValue)
            RegWriteString(HKEY_CURRENT_USER, kRunKey, kRunValue, m_RunValue, true);
        else
            DeleteRunValue();
        SetDesktopPicture(m_Picture);
    }

    bool m_HadRunValue = false;
    std::string m_RunValue;
    std::string m_Picture;
};

// Where the window goes and what chooses it; the tray's commands; the events from outside.
class WallpaperStartUp : public CWallpaperFixture {};
class WallpaperTrayCommands : public CWallpaperFixture {};
class WallpaperOutsideEvents : public CWallpaperFixture {};

} // namespace

TEST_F(WallpaperStartUp, WindowGoesBehindTheIconsOfEachShellAndVersion)
{
    enum EParent { kEmptyWorker, kProgman };
    struct CCase {
        const char* name;
        CShellStandIn::EVariant shell;
        const char* windowsVersion;
        EParent parent;
        bool layered;
        bool emptyWorkerHidden; // it would cover "Progman"
        CMessages startMessages;
    };
    // The shell records the messages it receives as pairs; a start sends this pair once, and the
    // run without the worker pair sends it twice.
    const CMessages once = {{13, 0}, {13, 1}};
    const CMessages twice = {{13, 0}, {13, 1}, {13, 0}, {13, 1}};
    const CCase cases[] = {
        {"Windows 10, the pair at once", CShellStandIn::kShellWithPair, "win10", kEmptyWorker, false, false, once},
        {"Windows 10, the pair late", CShellStandIn::kShellWithLatePair, "win10", kEmptyWorker, false, false, once},
        {"Windows 6.1: the empty worker hidden", CShellStandIn::kShellWithPair, "win7", kProgman, false, true, once},
        {"no pair: forced into Progman", CShellStandIn::kShellWithoutPair, "win10", kProgman, true, false, twice},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CWallpaperRun run("wallpaper-behind-icons", {c.shell, c.windowsVersion});
        HWND window = run.WaitUntilRendering();
        ASSERT_NE(window, nullptr) << run.Log();

        HWND progman = run.Shell().Progman();
        HWND iconWorker = nullptr, emptyWorker = nullptr;
        // A worker holding SHELLDLL_DefView counts as the icon worker and any other as the empty
        // worker; with more than one of a kind, the last found is kept.
        for (HWND worker = Worker(nullptr); worker; worker = Worker(worker))
            (FindWindowExA(worker, nullptr, "SHELLDLL_DefView", nullptr) ? iconWorker : emptyWorker) = worker;
        HWND expected = c.parent == kProgman ? progman : emptyWorker;
        EXPECT_EQ(GetParent(window), expected) << run.Log();
        // The mask takes three style bits and demands child and visible without popup.
        EXPECT_EQ(DWORD(GetWindowLongA(window, GWL_STYLE)) & (WS_CHILD | WS_VISIBLE | WS_POPUP), DWORD(WS_CHILD | WS_VISIBLE));
        EXPECT_EQ((GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0, c.layered);
        // Visibility is checked only when the shell made an empty worker; the icon worker must
        // stay visible in every case.
        if (emptyWorker) {
            EXPECT_EQ(IsWindowVisible(emptyWorker) == FALSE, c.emptyWorkerHidden);
            EXPECT_TRUE(IsWindowVisible(iconWorker));
        }
        EXPECT_EQ(run.Shell().Messages(), c.startMessages) << run.Log();

        EXPECT_EQ(run.Exit(), 0u) << run.Log();
        // Exiting adds one more message, the same pair that ends each start.
        CMessages atExit = c.startMessages;
        atExit.emplace_back(13, 1);
        EXPECT_EQ(run.Shell().Messages(), atExit);
    }
}

// The wallpaper only follows the system's word on the monitor: under a power plan of one-second
// time-outs it renders on well past both, switching no monitor off and asking for no suspend.
TEST_F(WallpaperStartUp, PowerPlanCountsNothing)
{
    CWallpaperRun::COptions options;
    // Both time-outs are one second, so the three seconds of rendering checked below outlast them.
    options.powerPlan = "VideoTimeoutAc=1,IdleTimeoutAc=1";
    CWallpaperRun run("wallpaper-power-plan", options);
    ASSERT_NE(run.WaitUntilRendering(), nullptr) << run.Log();
    const DWORD start = GetTickCount();
    // WaitForFrames is repeated until three seconds have passed, so a stop at any point fails the
    // test through its own 30-second wait.
    while (GetTickCount() - start < 3000)
        ASSERT_TRUE(run.WaitForFrames()) << "the wallpaper stopped rendering\n" << run.Log();
    // No log line with the "PM: " prefix and no recorded suspend request mean the program acted on
    // neither time-out.
    EXPECT_FALSE(Contains(run.Log(), "PM: ")) << run.Log();
    EXPECT_EQ(run.SuspendRequests(), "");
    EXPECT_EQ(run.Exit(), 0u) << run.Log();
}

TEST_F(WallpaperStartUp, WithoutProgmanTheStartFailsWithItsBox)
{
    CWallpaperRun run("wallpaper-no-progman", {CShellStandIn::kShellWithoutProgman});
    // Boxes are answered until the process ends; without Progman exactly one, carrying the support
    // text, is expected.
    const std::vector<CMessageBoxContent> boxes = AnswerMessageBoxesUntilExit(run.Process());
    EXPECT_EQ(run.Process().Wait(kRunTime), 0u);
    ASSERT_EQ(boxes.size(), 1u) << run.Log();
    EXPECT_EQ(boxes[0].text, L"Could not initialize wallpaper mode. Please write us at support@quillbyte.com\n\n"
                             L"This screensaver will now exit.");
}

TEST_F(WallpaperStartUp, CompositionOffChoosesTheReadBackOutput)
{
    // Wine offers no overlay, so the read-back set-up ends with its box; the shell is never asked.
    CWallpaperRun::COptions options;
    // Only composition is switched off; the shell and the version keep their defaults.
    options.composition = false;
    CWallpaperRun run("wallpaper-composition-off", options);
    const std::vector<CMessageBoxContent> boxes = AnswerMessageBoxesUntilExit(run.Process());
    EXPECT_EQ(run.Process().Wait(kRunTime), 0u);
    ASSERT_EQ(boxes.size(), 1u) << run.Log();
    EXPECT_EQ(boxes[0].text, L"Failed to setup wallpaper");
    EXPECT_TRUE(run.Shell().Messages().empty());
}

TEST_F(WallpaperTrayCommands, StopAndStartHideAndShowAndAskTheShell)
{
    CWallpaperRun run("wallpaper-stop-start", {});
    HWND window = run.WaitUntilRendering();
    ASSERT_NE(window, nullptr) << run.Log();
    const std::string log = run.Log();
    // The logged size must equal NOTIFYICONDATAA's size as compiled into this test, so the program
    // must hand the shell that same structure size.
    EXPECT_TRUE(Contains(log, "Tray NIM_ADD size " + std::to_string(sizeof(NOTIFYICONDATAA)) +
                                  " id 15 flags 0x7 callback 2024 icon 1 timeout 3 info flags 0x0 "
                                  "tip \"Lirabelle 3D Animated Wallpaper\" title \"\" info \"\" -> 1\n"))
        << log;

    // Command 1003 stops the wallpaper: the window hides, the shell gets a third message and the
    // frames stop.
    run.Command(1003);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(window); }));
    EXPECT_TRUE(run.WaitForMessages(3));
    EXPECT_TRUE(run.WaitUntilNotRendering());

    run.Command(1002);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window) != FALSE; }));
    EXPECT_TRUE(run.WaitForFrames());
    // After the stop and command 1002's start, the record holds the start pair followed by two
    // more copies of its second message.
    EXPECT_EQ(run.Shell().Messages(), (CMessages{{13, 0}, {13, 1}, {13, 1}, {13, 1}}));
    EXPECT_TRUE(Contains(run.Log(), "Start wallpaper: composition Enabled\n")) << run.Log();

    EXPECT_EQ(run.Exit(), 0u);
    EXPECT_TRUE(Contains(run.Log(), "Tray NIM_DELETE size ")) << run.Log();
}

TEST_F(WallpaperTrayCommands, RunAtStartupWritesTheCommandLineThenAnEmptyValue)
{
    // Starting without the value lets the test see when the program writes it; TearDown restores
    // whatever was there before.
    DeleteRunValue();
    CWallpaperRun run("wallpaper-run-value", {});
    ASSERT_NE(run.WaitUntilRendering(), nullptr) << run.Log();
    const std::string commandLine = "\"" + run.ProgramPath() + "\" /w";
    bool present = false;
    EXPECT_EQ(RunValue(present), "");
    EXPECT_FALSE(present) << "nothing written before the option is switched";

    // Command 1006 toggles the option, and its first use writes the quoted program path followed
    // by /w.
    run.Command(1006);
    EXPECT_TRUE(WaitFor([&] { return RunValue(present) == commandLine; }));
    run.Command(1006);
    EXPECT_TRUE(WaitFor([&] { return RunValue(present).empty(); }));
    EXPECT_TRUE(present) << "switched off leaves an empty value";
    EXPECT_EQ(run.Exit(), 0u);
    EXPECT_EQ(RunValue(present), "");
    EXPECT_TRUE(present);
}

TEST_F(WallpaperTrayCommands, TheStartWithWindowsSwitchWritesTheValueOnce)
{
    DeleteRunValue();
    CWallpaperRun::COptions options;
    // With /a the program writes the Run value at start, and the command line it writes keeps only
    // /w.
    options.arguments = "/w /a";
    CWallpaperRun run("wallpaper-autorun-switch", options);
    ASSERT_NE(run.WaitUntilRendering(), nullptr) << run.Log();
    bool present = false;
    const std::string commandLine = "\"" + run.ProgramPath() + "\" /w";
    EXPECT_EQ(RunValue(present), commandLine);
    // Removed while the program runs: the exit writes nothing, nothing being changed since.
    DeleteRunValue();
    EXPECT_EQ(run.Exit(), 0u);
    RunValue(present);
    EXPECT_FALSE(present);
}

namespace {

// A key press and its release, sent together in one input batch.
void SendKey(WORD key)
{
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = key;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

void ClickAt(int x, int y)
{
    // The cursor is moved first because the mouse inputs carry no coordinates and act where the
    // cursor is.
    SetCursorPos(x, y);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// The tray's right click: the menu opens at the cursor on a thread of its own.
HWND OpenTrayMenu(HWND window)
{
    // Message 2024 with wParam 15 and WM_RBUTTONUP repeats the tray's notice, matching the
    // callback 2024 and id 15 in the NIM_ADD log line; the cursor is placed first so the menu
    // opens at a known point.
    SetCursorPos(600, 500);
    PostMessageA(window, 2024, 15, WM_RBUTTONUP);
    HWND menu = nullptr;
    WaitFor([&] {
        // #32768 is the system's class for popup menus; the wait ends once one is visible.
        menu = FindWindowA("#32768", nullptr);
        return menu && IsWindowVisible(menu);
    });
    return menu;
}

} // namespace

TEST_F(WallpaperTrayCommands, TheMenuDismissedChangesNothingAndItsExitEnds)
{
    CWallpaperRun run("wallpaper-tray-menu", {});
    HWND window = run.WaitUntilRendering();
    ASSERT_NE(window, nullptr) << run.Log();

    HWND menu = OpenTrayMenu(window);
    ASSERT_NE(menu, nullptr);
    SendKey(VK_ESCAPE);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(menu) || !IsWindowVisible(menu); }));
    EXPECT_TRUE(run.WaitForFrames()) << "a dismissed menu posts command 0, which does nothing";
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(run.Process().Running());

    menu = OpenTrayMenu(window);
    ASSERT_NE(menu, nullptr);
    RECT rows;
    GetWindowRect(menu, &rows);
    // Eight pixels above the menu's bottom edge falls inside its last row.
    ClickAt((rows.left + rows.right) / 2, rows.bottom - 8); // the last row: "Exit"
    EXPECT_EQ(run.Process().Wait(kRunTime), 0u) << run.Log();
    EXPECT_TRUE(Contains(run.Log(), "Tray NIM_DELETE size ")) << run.Log();
}

TEST_F(WallpaperTrayCommands, RestartStartsANewInstanceAndEndsThisOne)
{
    CWallpaperRun run("wallpaper-restart", {});
    ASSERT_NE(run.WaitUntilRendering(), nullptr) << run.Log();
    // Command 1007 restarts, and the old process must exit with code 0.
    run.Command(1007);
    EXPECT_EQ(run.Process().Wait(kRunTime), 0u);
    // The new instance asks the shell for the worker as every start does.
    const auto starts = [&] {
        const CMessages messages = run.Shell().Messages();
        return std::count(messages.begin(), messages.end(), std::pair<unsigned long long, long long>{13, 0});
    };
    EXPECT_TRUE(WaitFor([&] { return starts() == 2; }, kRunTime)) << run.Log();
    EXPECT_TRUE(WaitFor([] { return FindWallpaperWindow() != nullptr; }, kRunTime));
}

TEST_F(WallpaperOutsideEvents, PausedWhileTheScreensaverRunsAndResumedAfter)
{
    CWallpaperRun run("wallpaper-pause", {});
    HWND window = run.WaitUntilRendering();
    ASSERT_NE(window, nullptr) << run.Log();

    // The mutex is held for as long as the pause should last; the pause event can be opened only
    // if the program created it, so a null handle fails the test.
    HANDLE screensaver = CreateMutexA(nullptr, TRUE, "Quillbyte Screensaver mutex");
    HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quillbyte Animated Wallpaper pause event");
    ASSERT_NE(pause, nullptr);
    SetEvent(pause);
    CloseHandle(pause);
    EXPECT_TRUE(run.WaitUntilNotRendering());
    EXPECT_TRUE(IsWindowVisible(window)) << "a pause leaves the window as it is";
    // Still only the two start messages: a pause asks nothing of the shell.
    EXPECT_EQ(run.Shell().Messages().size(), 2u);

    ReleaseMutex(screensaver);
    CloseHandle(screensaver);
    EXPECT_TRUE(run.WaitForFrames());
    EXPECT_EQ(run.Exit(), 0u);
}

TEST_F(WallpaperOutsideEvents, ANewDesktopPictureStopsTheWallpaperAndTheSameOneDoesNot)
{
    // The picture is set before the run so the program starts with it; writing the same path again
    // below must not stop rendering.
    SetDesktopPicture("C:\\users\\Public\\Pictures\\before.bmp");
    CWallpaperRun run("wallpaper-new-picture", {});
    HWND window = run.WaitUntilRendering();
    ASSERT_NE(window, nullptr) << run.Log();

    SetDesktopPicture("C:\\users\\Public\\Pictures\\before.bmp");
    EXPECT_TRUE(run.WaitForFrames(10));
    EXPECT_TRUE(IsWindowVisible(window)) << "the same picture written again";

    SetDesktopPicture("C:\\users\\Public\\Pictures\\after.bmp");
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(window); }));
    // The program reports the stop with a tray balloon; the line is matched up to the arrow, so
    // the call's result is not checked.
    EXPECT_TRUE(run.WaitForLog("Tray NIM_MODIFY size " + std::to_string(sizeof(NOTIFYICONDATAA)) +
                               " id 15 flags 0x10 callback 2024 icon 1 timeout 3000 info flags 0x1 "
                               "tip \"Lirabelle 3D Animated Wallpaper\" title \"Lirabelle 3D Animated Wallpaper\" "
                               "info \"Wallpaper has been stopped.\" -> "))
        << run.Log();
    EXPECT_EQ(run.Exit(), 0u);
}

TEST_F(WallpaperOutsideEvents, CompositionChangeStopsAndAStartWithoutItRestarts)
{
    CWallpaperRun run("wallpaper-composition-change", {});
    HWND window = run.WaitUntilRendering();
    ASSERT_NE(window, nullptr) << run.Log();

    // The composition setting is changed before the message is posted, so the program finds it off
    // when it reacts.
    run.Dwm().SetComposition(false);
    PostMessageA(window, kDwmCompositionChanged, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(window); }));
    EXPECT_TRUE(run.WaitForMessages(3));
    EXPECT_TRUE(run.WaitForLog("WM_DWMCOMPOSITIONCHANGED\n")) << run.Log();
    EXPECT_TRUE(run.WaitForLog("info \"Wallpaper has been stopped.\"")) << run.Log();

    // Without composition the new instance reads its frames back, which Wine cannot show.
    CBoxWatcher boxes(CBoxWatcher::kEveryProcess);
    run.Command(1002);
    EXPECT_EQ(run.Process().Wait(kRunTime), 0u);
    EXPECT_TRUE(Contains(run.Log(), "Start wallpaper: composition Disabled\n")) << run.Log();
    EXPECT_TRUE(WaitFor([&] { return !boxes.Boxes().empty(); }, kRunTime));
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes()[0].text, "Failed to setup wallpaper");
}

TEST_F(WallpaperOutsideEvents, TheShellDestroyingItsWindowsEndsTheProgram)
{
    CWallpaperRun run("wallpaper-shell-restart", {});
    ASSERT_NE(run.WaitUntilRendering(), nullptr) << run.Log();
    // Destroying the shell's windows must end the program on its own; the log has to show the
    // destruction, the cleanup and the tray icon's removal.
    EXPECT_TRUE(run.Shell().DestroyWindows());
    EXPECT_EQ(run.Process().Wait(kRunTime), 0u) << run.Log();
    const std::string log = run.Log();
    EXPECT_TRUE(Contains(log, "The desktop window was destroyed.\n")) << log;
    EXPECT_TRUE(Contains(log, "FinalCleanup\n")) << log;
    EXPECT_TRUE(Contains(log, "Tray NIM_DELETE size ")) << log;
}
