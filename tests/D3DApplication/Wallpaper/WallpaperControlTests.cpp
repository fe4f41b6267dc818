// Wallpaper mode's control in this process, where the tests reach what another process cannot:
// the tray record and balloon through the Shell_NotifyIconA seam, the menu the menu thread
// shows, the tray's messages and commands, the Run value read and written, the pause and resume checks,
// the clock over a stop, the messages of the window behind the icons, the close sequence, a
// window destroyed from outside, the settings module's start, and the device restore.
#include "ChildProcess.h"
#include "FrameClockProduct.h"
#include "TestDevice.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Sound/SoundDevice.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Timer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Substring test used to find expected lines inside the captured log text.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One recorded Shell_NotifyIconA call. The record is copied at call time, so later edits to the
// application's own record leave it as it was sent.
struct CTrayCall {
    DWORD operation;
    NOTIFYICONDATAA data;
};

// The product under names of its own, its Shell_NotifyIconA calls recorded, answering as told.
class CWallpaperTestApp : public CFrameClockProduct {
public:
    explicit CWallpaperTestApp(const std::string& commandLine = "/w") : CFrameClockProduct(commandLine)
    {
        m_strShortName = "WallpaperTest";
        m_strScreensaverName = "WallpaperTest 3D Screensaver";
        m_strWallpaperName = "WallpaperTest 3D Animated Wallpaper";
        // Replaces the shell call with a recorder. Every add and delete reports success. A modify
        // reports m_ModifySucceeds, so a test can act as a shell that no longer knows the icon.
        m_ShellNotifyIcon = [this](DWORD operation, NOTIFYICONDATAA* data) {
            m_TrayCalls.push_back({operation, *data});
            return operation == NIM_MODIFY ? m_ModifySucceeds : TRUE;
        };
    }

    std::vector<CTrayCall> m_TrayCalls;
    // The answer given to NIM_MODIFY calls. Set to FALSE to make a modify fail.
    BOOL m_ModifySucceeds = TRUE;
};

// A plain window of this thread for the application to own.
class CTestWindow {
public:
    // The window is created on the test thread, so the application's handlers and DestroyWindow
    // act on it at once, without a message loop.
    CTestWindow() : m_Window(CreateWindowExA(0, "Static", "wallpaper test", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                             nullptr, nullptr)) {}
    // Some tests have the application destroy the window through WM_CLOSE. The IsWindow check
    // keeps the destructor from destroying it a second time.
    ~CTestWindow()
    {
        if (IsWindow(m_Window))
            DestroyWindow(m_Window);
    }
    HWND Get() const { return m_Window; }

private:
    HWND m_Window;
};

// Every check of the main loop's idle passes over a second and a half: at least one of them
// reads the events.
void CheckForOneAndAHalfSeconds(CScreensaverApp& application)
{
    // The unsigned subtraction stays correct across a GetTickCount wraparound.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 1500) {
        application.CheckEvents();
        Sleep(10);
    }
}

// Compares every byte, string tails included. The text fields must therefore match past their
// terminators, which is why expected records start zero-filled.
bool operator==(const NOTIFYICONDATAA& a, const NOTIFYICONDATAA& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

} // namespace

// ---- The tray icon ----

TEST(WallpaperTray, TheRecordIsAddedWhole)
{
    // AddTrayIcon takes its icon from g_hInstance, so it is pointed at this executable.
    g_hInstance = GetModuleHandleA(nullptr);
    CTestWindow window;
    CWallpaperTestApp application;
    application.m_hWnd = window.Get();
    application.AddTrayIcon();

    ASSERT_EQ(application.m_TrayCalls.size(), 1u);
    EXPECT_EQ(application.m_TrayCalls[0].operation, DWORD(NIM_ADD));
    // Built from zero, so the byte-wise comparison also checks that nothing beyond these fields
    // was written.
    NOTIFYICONDATAA expected = {};
    expected.cbSize = sizeof(NOTIFYICONDATAA);
    expected.hWnd = window.Get();
    expected.uID = 15;
    expected.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    expected.uCallbackMessage = 2024;
    expected.hIcon = application.m_TrayIconData.hIcon;
    std::strcpy(expected.szTip, "WallpaperTest 3D Animated Wallpaper");
    expected.uTimeout = 3;
    EXPECT_TRUE(application.m_TrayCalls[0].data == expected);
    EXPECT_NE(expected.hIcon, nullptr) << "icon 100 at the small-icon size";
    // RegisterWindowMessageA returns the same id for the same name within a session. A match
    // proves the application registered "TaskbarCreated" while adding the icon.
    EXPECT_EQ(application.m_nTaskbarCreatedMessage, RegisterWindowMessageA("TaskbarCreated"));

    // The delete must send the same record, byte for byte, that the add sent.
    application.RemoveTrayIcon();
    ASSERT_EQ(application.m_TrayCalls.size(), 2u);
    EXPECT_EQ(application.m_TrayCalls[1].operation, DWORD(NIM_DELETE));
    EXPECT_TRUE(application.m_TrayCalls[1].data == expected);
}

TEST(WallpaperTray, TipAndBalloonTextsAreCutToTheirFields)
{
    CTestWindow window;
    CWallpaperTestApp application;
    application.m_hWnd = window.Get();
    // szTip holds 128 chars, so a 140-char name is cut to 127 plus the terminator.
    application.m_strWallpaperName = std::string(140, 'n');
    application.AddTrayIcon();
    const NOTIFYICONDATAA stored = application.m_TrayIconData;
    EXPECT_EQ(std::string(stored.szTip), std::string(127, 'n'));

    struct CCase {
        float seconds;
        size_t textLength;
        UINT timeout;
    };
    // Seconds become milliseconds: 3.0 gives 3000 and 2.5 gives 2500. szInfo holds 256 chars, so
    // 10 and 255 chars pass whole and 300 is cut to 255. The 140-char name is cut to 63 in the
    // 64-char szInfoTitle.
    for (const CCase& c : {CCase{3.0f, 10, 3000}, CCase{2.5f, 255, 2500}, CCase{3.0f, 300, 3000}}) {
        SCOPED_TRACE(c.textLength);
        application.m_TrayCalls.clear();
        application.ShowTrayBalloon(c.seconds, std::string(c.textLength, 't'));
        ASSERT_EQ(application.m_TrayCalls.size(), 1u);
        const NOTIFYICONDATAA& balloon = application.m_TrayCalls[0].data;
        EXPECT_EQ(application.m_TrayCalls[0].operation, DWORD(NIM_MODIFY));
        EXPECT_EQ(balloon.uFlags, UINT(NIF_INFO));
        EXPECT_EQ(balloon.dwInfoFlags, DWORD(NIIF_INFO));
        EXPECT_EQ(balloon.uTimeout, c.timeout);
        EXPECT_EQ(std::string(balloon.szInfoTitle), std::string(63, 'n'));
        EXPECT_EQ(std::string(balloon.szInfo), std::string(std::min<size_t>(c.textLength, 255), 't'));
        EXPECT_EQ(balloon.hWnd, stored.hWnd);
        EXPECT_EQ(balloon.uID, stored.uID);
        // The balloon is sent from a copy. The stored record keeps its own flags, so a later
        // re-add or delete does not carry NIF_INFO.
        EXPECT_TRUE(application.m_TrayIconData == stored) << "the stored record is unchanged";
    }
}

TEST(WallpaperTray, ARestartedShellGetsTheIconBack)
{
    // After a shell restart the icon is first modified. Only when the shell refuses the modify
    // (FALSE) is it added again. Both calls send the stored record.
    for (BOOL modifySucceeds : {TRUE, FALSE}) {
        SCOPED_TRACE(modifySucceeds);
        CTestWindow window;
        CWallpaperTestApp application;
        application.m_hWnd = window.Get();
        application.AddTrayIcon();
        application.m_TrayCalls.clear();
        application.m_ModifySucceeds = modifySucceeds;

        // Still returns -1, the same result the next test expects for messages passed on, so
        // others also see TaskbarCreated.
        EXPECT_EQ(application.HandleTrayMessage(window.Get(), application.m_nTaskbarCreatedMessage, 0, 0), -1);
        std::vector<DWORD> operations;
        for (const CTrayCall& call : application.m_TrayCalls) {
            operations.push_back(call.operation);
            EXPECT_TRUE(call.data == application.m_TrayIconData);
        }
        const std::vector<DWORD> expected =
            modifySucceeds ? std::vector<DWORD>{NIM_MODIFY} : std::vector<DWORD>{NIM_MODIFY, NIM_ADD};
        EXPECT_EQ(operations, expected);
    }
}

TEST(WallpaperTray, MessagesTheTrayAnswersAndPassesOn)
{
    struct CCase {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
    };
    // 0 is answered as handled and -1 as passed on. Only a desktop picture change among the
    // setting changes is taken. The last case sends message 0, which is m_nTaskbarCreatedMessage
    // before AddTrayIcon runs, so it must not be mistaken for a shell restart.
    const CCase cases[] = {
        {"a new desktop picture", WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0, 0},
        {"another setting", WM_SETTINGCHANGE, SPI_SETDESKPATTERN, 0, -1},
        {"the display", WM_DISPLAYCHANGE, 32, 0, -1},
        {"a left click on the icon", 2024, 15, WM_LBUTTONUP, 0},
        {"a balloon click", 2024, 15, NIN_BALLOONUSERCLICK, 0},
        {"anything else", WM_TIMER, 1, 0, -1},
        {"none before the icon exists", 0, 0, 0, -1},
    };
    CTestWindow window;
    CWallpaperTestApp application;
    application.m_hWnd = window.Get();
    application.m_bActive = true;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(application.HandleTrayMessage(window.Get(), c.message, c.wParam, c.lParam), c.result);
        EXPECT_TRUE(application.m_TrayCalls.empty());
        EXPECT_TRUE(application.m_bActive);
        EXPECT_EQ(application.GetTrayWindow(), nullptr);
    }
}

TEST(WallpaperTray, TheMenuFollowsTheState)
{
    struct CItem {
        UINT id;
        std::string text;
        bool grayed;
        bool checked;
        bool operator==(const CItem& other) const
        {
            return id == other.id && text == other.text && grayed == other.grayed && checked == other.checked;
        }
    };
    // Prints the menu read back, one item per line, for the failure message.
    const auto Describe = [](const std::vector<CItem>& items) {
        std::string text;
        for (const CItem& item : items)
            text += std::to_string(item.id) + " \"" + item.text + "\"" + (item.grayed ? " grayed" : "") +
                    (item.checked ? " checked" : "") + "\n";
        return text;
    };
    struct CCase {
        const char* name;
        bool running, sounds, music, runAtStartup, soundsItem, musicItem;
    };
    // Each case flips the running state and every switch, and hides one or both sound items, to
    // show the menu follows the application's fields and settings.
    const CCase cases[] = {
        {"running, all off", true, false, false, false, true, true},
        {"stopped, all on", false, true, true, true, true, true},
        {"running, music only, no sounds item", true, false, true, false, false, true},
        {"stopped, neither sound item", false, true, false, true, false, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CWallpaperTestApp application;
        application.m_bActive = c.running;
        application.m_Settings.At("SoundsInWallpaper") = c.sounds ? 1 : 0;
        application.m_Settings.At("MusicInWallpaper") = c.music ? 1 : 0;
        application.m_bRunAtStartup = c.runAtStartup;
        application.m_bShowSoundsItem = c.soundsItem;
        application.m_bShowMusicItem = c.musicItem;

        // Start is grayed while running and Stop while stopped. Nothing else is ever grayed.
        std::vector<CItem> expected = {{1002, "Start", c.running, false}, {1003, "Stop", !c.running, false},
                                       {0, "", false, false}, {1007, "Restart", false, false},
                                       {0, "", false, false}};
        // The two sound items appear only when their show flags are set, and each is checked by
        // its setting.
        if (c.soundsItem)
            expected.push_back({1008, "Enable sounds", false, c.sounds});
        if (c.musicItem)
            expected.push_back({1009, "Enable music", false, c.music});
        expected.insert(expected.end(), {{0, "", false, false}, {1004, "Settings...", false, false},
                                         {0, "", false, false}, {1006, "Run at Windows startup", false, c.runAtStartup},
                                         {0, "", false, false}, {1001, "Exit", false, false}});

        HMENU menu = application.BuildTrayMenu();
        ASSERT_NE(menu, nullptr);
        std::vector<CItem> items;
        // Reads the menu back by position. Ids, text, gray and check states are all compared, so
        // an item moved or mislabelled fails.
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char text[64] = {};
            GetMenuStringA(menu, UINT(i), text, sizeof(text), MF_BYPOSITION);
            const UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
            // A separator reads as grayed; only its kind matters.
            if (state & MF_SEPARATOR)
                items.push_back({0, text, false, false});
            else
                items.push_back({GetMenuItemID(menu, i), text, (state & MF_GRAYED) != 0, (state & MF_CHECKED) != 0});
        }
        // BuildTrayMenu hands the menu to the caller, which destroys it.
        DestroyMenu(menu);
        EXPECT_TRUE(items == expected) << Describe(items);
    }
}

TEST(WallpaperTray, SoundAndMusicCommandsReachTheirSwitches)
{
    CTestWindow window;
    CWallpaperTestApp application;
    application.m_hWnd = window.Get();
    // Marks the wallpaper output ready before InitSound, so the sound commands have a sound setup
    // to act on.
    application.m_bWallpaperOutputReady = true;
    application.InitSound();
    // Both commands toggle. The first pass expects both switches to turn on and the second expects
    // them off, so they start off.
    for (const bool on : {true, false}) {
        LRESULT result = -1;
        EXPECT_TRUE(application.HandleWallpaperMessage(window.Get(), WM_COMMAND, 1008, 0, result));
        EXPECT_EQ(application.IsSoundsInWallpaper(), on);
        EXPECT_TRUE(application.HandleWallpaperMessage(window.Get(), WM_COMMAND, 1009, 0, result));
        EXPECT_EQ(application.IsMusicInWallpaper(), on);
        // The handler sets result to 0 for each command it takes.
        EXPECT_EQ(result, 0);
    }
    // Sounds are released before DirectSound. The two values the toggles stored under the
    // screensaver's key in HKEY_LOCAL_MACHINE are then deleted.
    application.ReleaseSounds();
    ReleaseDirectSound();
    for (const char* name : {"SoundsInWallpaper", "MusicInWallpaper"})
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, "Software\\Quillbyte\\WallpaperTest 3D Screensaver", name);
}

// ---- Start with Windows ----

class WallpaperRunValue : public testing::Test {
protected:
    // Saves the user's own Run value, if there is one, so TearDown can put it back after the tests
    // overwrite it.
    void SetUp() override { m_Had = SUCCEEDED(RegReadString(HKEY_CURRENT_USER, kAutorunKey, g_strAutorunValueName.c_str(), m_Saved, true)); }
    void TearDown() override
    {
        if (m_Had)
            RegWriteString(HKEY_CURRENT_USER, kAutorunKey, g_strAutorunValueName.c_str(), m_Saved, true);
        else
            RegDeleteKeyValueA(HKEY_CURRENT_USER, kAutorunKey, g_strAutorunValueName.c_str());
    }
    // A null value deletes the Run value, for the "missing" cases.
    static void Write(const char* value)
    {
        if (value)
            RegWriteString(HKEY_CURRENT_USER, kAutorunKey, g_strAutorunValueName.c_str(), value, true);
        else
            RegDeleteKeyValueA(HKEY_CURRENT_USER, kAutorunKey, g_strAutorunValueName.c_str());
    }
    // The value's text as stored, and whether it exists.
    static std::string StoredText(bool& present)
    {
        // Reads the raw data with the plain registry API rather than the application's reader.
        // present stays false when the key cannot be opened.
        char data[2048];
        DWORD size = sizeof(data), type = 0;
        HKEY key;
        present = false;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kAutorunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return std::string();
        present = RegQueryValueExA(key, g_strAutorunValueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data),
                                   &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return present ? RegistryText(reinterpret_cast<const BYTE*>(data), size) : std::string();
    }

    bool m_Had = false;
    std::string m_Saved;
};

TEST_F(WallpaperRunValue, ReadComparesTheCommandLineWithoutCase)
{
    CWallpaperTestApp application;
    const std::string own = application.GetAutorunCommandLine();
    // The command line is the quoted path of this executable followed by " /w".
    ASSERT_EQ(own, "\"" + ProgramFolder() + "WallpaperControlTests.exe\" /w");
    std::string upper = own;
    for (char& ch : upper)
        ch = char(toupper(static_cast<unsigned char>(ch)));

    struct CCase {
        const char* name;
        const char* value; // none: missing
        bool before;
        bool after;
    };
    const std::string otherPath = "\"C:\\Other\\Lirabelle 3D Screensaver.exe\" /w";
    // A value naming this executable in any case turns the switch on. Another path or an empty
    // string turns it off. A missing value leaves the switch as it was, as the last two cases show
    // from both starting states.
    const CCase cases[] = {
        {"exact", own.c_str(), false, true},
        {"other case", upper.c_str(), false, true},
        {"other path", otherPath.c_str(), true, false},
        {"empty", "", true, false},
        {"missing: unchanged when on", nullptr, true, true},
        {"missing: unchanged when off", nullptr, false, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.value);
        // Sets the state before reading, so each case shows what the read changes.
        application.SetRunAtStartup(c.before);
        application.ReadAutorunValue();
        EXPECT_EQ(application.GetRunAtStartup(), c.after);
    }
}

TEST_F(WallpaperRunValue, WriteOnlyAfterAChangeAndEmptyWhenOff)
{
    // The value is deleted first, so any write at all would make it present.
    Write(nullptr);
    CWallpaperTestApp application;
    application.SetRunAtStartup(true);
    // SetRunAtStartup alone marks no change, so nothing is written.
    application.WriteAutorunValue();
    bool present = true;
    StoredText(present);
    EXPECT_FALSE(present) << "nothing marked as changed";

    CTestWindow window;
    application.m_hWnd = window.Get();
    // Command 1006 (the "Run at Windows startup" item) toggles the switch and writes. Off stores
    // an empty string rather than deleting the value.
    application.RunTrayCommand(1006); // on to off
    EXPECT_EQ(StoredText(present), "");
    EXPECT_TRUE(present);
    // Toggled back on, the full command line is stored again.
    application.RunTrayCommand(1006);
    EXPECT_EQ(StoredText(present), application.GetAutorunCommandLine());
    EXPECT_TRUE(application.GetRunAtStartup());
}

// ---- Pause, resume and the clock ----

TEST(WallpaperPause, PauseWhileRunningAndResumeWhenTheScreensaverEnds)
{
    // Auto-reset: the application's wait consumes the signal.
    HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CWallpaperTestApp application;
    application.m_hPauseEvent = pause;
    application.m_bActive = true;

    // Owning this named mutex stands in for a running screensaver while the pause event is
    // signalled.
    HANDLE screensaver = CreateMutexA(nullptr, TRUE, "Quillbyte Screensaver mutex");
    SetEvent(pause);
    // WaitFor polls the condition until it holds or the time limit in milliseconds passes.
    // CheckEvents reads the events only about once a second, so several polls are needed.
    EXPECT_TRUE(WaitFor([&] {
        application.CheckEvents();
        return !application.m_bActive;
    }, 10000));
    EXPECT_TRUE(application.m_bPausedByScreensaver);
    // Held mutex: the next checks keep it paused.
    const DWORD start = GetTickCount();
    EXPECT_FALSE(WaitFor([&] {
        application.CheckEvents();
        return application.m_bActive;
    }, 2500));
    // Checks that WaitFor really waited out the full 2.5 s rather than returning early.
    EXPECT_GE(GetTickCount() - start, 2500u);

    // Closing the only handle removes the named mutex, so the next check finds no screensaver and
    // resumes.
    CloseHandle(screensaver);
    EXPECT_TRUE(WaitFor([&] {
        application.CheckEvents();
        return application.m_bActive;
    }, 10000));
    EXPECT_FALSE(application.m_bPausedByScreensaver);
    // The event is detached from the application before its handle is closed.
    application.m_hPauseEvent = nullptr;
    CloseHandle(pause);
}

TEST(WallpaperPause, APauseWhileStoppedIsConsumedAndIgnored)
{
    HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CWallpaperTestApp application;
    application.m_hPauseEvent = pause;
    application.m_bActive = false;
    SetEvent(pause);
    // The first check only records the time; one more comes a second later.
    CheckForOneAndAHalfSeconds(application);
    // Zero-time wait times out: the auto-reset event was consumed while stopped.
    EXPECT_EQ(WaitForSingleObject(pause, 0), DWORD(WAIT_TIMEOUT)) << "the signal was consumed";
    EXPECT_FALSE(application.m_bPausedByScreensaver);

    // Started later: a pause still pending would stop the wallpaper again here.
    application.m_bActive = true;
    CheckForOneAndAHalfSeconds(application);
    EXPECT_TRUE(application.m_bActive) << "the consumed signal does not pause a later start";
    application.m_hPauseEvent = nullptr;
    CloseHandle(pause);
}

TEST(WallpaperPause, StartSkipsTheStoppedIntervalOnTheClock)
{
    CWallpaperTestApp application;
    application.m_bActive = false;
    CTimer& clock = *application.m_pGlobalTimer;
    // Update brings the clock's time current before it is read.
    clock.Update();
    const double before = clock.GetTime();
    const DWORD stopped = GetTickCount();
    // Waits out 300 ms while stopped.
    WaitFor([&] { return GetTickCount() - stopped >= 300; }, 5000);

    application.StartWallpaper();
    EXPECT_TRUE(application.m_bActive);
    clock.Update();
    // Under 0.2 s of clock time passed across the 300 ms wait, so StartWallpaper took the stopped
    // interval off the clock.
    EXPECT_LT(clock.GetTime() - before, 0.2) << "the 300 ms while stopped are not on the clock";
}

TEST(WallpaperPause, DisplayModeAgainstTheOneRecordedAtStart)
{
    CWallpaperTestApp application;
    application.m_pD3D.Reset(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(application.m_pD3D);
    D3DDISPLAYMODE current = {};
    ASSERT_EQ(application.m_pD3D->GetAdapterDisplayMode(0, &current), D3D_OK);
    // One adapter, so index 0 is valid and index 1 is out of range.
    application.m_dwNumAdapters = 1;
    struct CCase {
        const char* name;
        int widthChange, heightChange;
        D3DFORMAT format;
        bool changed;
    };
    // Only a change in width or height counts as a mode change. A different format alone does not.
    const CCase cases[] = {
        {"same", 0, 0, current.Format, false},
        {"other format only", 0, 0, D3DFMT_R5G6B5, false},
        {"wider", 16, 0, current.Format, true},
        {"lower", 0, -16, current.Format, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the current mode, then alters it.
        application.m_Adapters[0].desktopMode = current;
        application.m_Adapters[0].desktopMode.Width += c.widthChange;
        application.m_Adapters[0].desktopMode.Height += c.heightChange;
        application.m_Adapters[0].desktopMode.Format = c.format;
        EXPECT_EQ(application.IsDisplayModeChanged(0), c.changed);
    }
    EXPECT_FALSE(application.IsDisplayModeChanged(1)) << "no such adapter";
}

// ---- The window behind the icons ----

class CWorkerWApplication : public CD3DApplication {
public:
    // Sets the wallpaper and WorkerW flags directly, so HandleMessage takes the WorkerW paths
    // without a desktop window.
    CWorkerWApplication() : CD3DApplication("/w")
    {
        m_bWallpaper = true;
        m_bWorkerWMode = true;
    }
};

TEST(WallpaperWindow, NeverTakesFocusOrPaintsAndInputResetsNothing)
{
    CTestWindow window;
    CWorkerWApplication application;
    application.m_hWnd = window.Get();
    application.m_dwMonitorTimeout = 60;
    application.m_fMonitorCountdown = 7.0f;
    application.m_dwSleepTimeout = 60;
    application.m_fSleepCountdown = 9.0f;

    struct CCase {
        const char* name;
        UINT message;
        WPARAM wParam;
        LRESULT result;
    };
    // Activation and focus are swallowed with 0. Erasing reports done with 1. Mouse activation is
    // eaten without activating. Hit testing reports transparent, so clicks pass through to the
    // desktop.
    const CCase cases[] = {
        {"WM_ACTIVATE", WM_ACTIVATE, WA_ACTIVE, 0},
        {"WM_SETFOCUS", WM_SETFOCUS, 0, 0},
        {"WM_NCACTIVATE", WM_NCACTIVATE, TRUE, 0},
        {"WM_ERASEBKGND", WM_ERASEBKGND, 0, 1},
        {"WM_MOUSEACTIVATE", WM_MOUSEACTIVATE, 0, MA_NOACTIVATEANDEAT},
        {"WM_NCHITTEST", WM_NCHITTEST, 0, HTTRANSPARENT},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(application.HandleMessage(window.Get(), c.message, c.wParam, 0), c.result);
    }

    // Invalidates first. WM_PAINT must validate the window, or Windows would keep sending
    // WM_PAINT.
    InvalidateRect(window.Get(), nullptr, FALSE);
    EXPECT_EQ(application.HandleMessage(window.Get(), WM_PAINT, 0, 0), 0);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(window.Get(), &update, FALSE)) << "painting validates the window";

    // The handler adds SWP_NOZORDER and SWP_NOACTIVATE and keeps the flags already set.
    WINDOWPOS position = {};
    position.flags = SWP_NOSIZE;
    EXPECT_EQ(application.HandleMessage(window.Get(), WM_WINDOWPOSCHANGING, 0, LPARAM(&position)), 0);
    EXPECT_EQ(position.flags, UINT(SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));

    // Each input comes at two different positions, so even a mouse move to a new point is tried.
    for (UINT input : {WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_MOUSEMOVE})
        for (LPARAM at : {MAKELPARAM(10, 10), MAKELPARAM(20, 30)})
            application.HandleMessage(window.Get(), input, 0, at);
    // A monitor power request with 2 is sent too. Neither countdown may move.
    application.HandleMessage(window.Get(), WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    EXPECT_EQ(application.m_fMonitorCountdown, 7.0f);
    EXPECT_EQ(application.m_fSleepCountdown, 9.0f);
}

TEST(WallpaperWindow, OnlyTheScreensaverClearsTheRunningFlagOnClose)
{
    for (bool wallpaper : {true, false}) {
        SCOPED_TRACE(wallpaper ? "wallpaper" : "screensaver");
        // Sets the system's screensaver-running flag first, so the test can see whether WM_CLOSE
        // clears it.
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
        CTestWindow window;
        // An empty command line runs as a screensaver.
        CD3DApplication application(wallpaper ? "/w" : "");
        application.m_bWallpaper = wallpaper;
        application.m_hWnd = window.Get();
        EXPECT_EQ(application.HandleMessage(window.Get(), WM_CLOSE, 0, 0), 0);
        BOOL running = FALSE;
        SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
        // Only the screensaver clears the flag. The wallpaper leaves it set.
        EXPECT_EQ(running != FALSE, wallpaper);
        // WM_CLOSE destroys the window and posts WM_QUIT. Removing the quit message keeps it from
        // reaching the next pass.
        EXPECT_FALSE(IsWindow(window.Get()));
        MSG quit;
        EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    }
    // Clears the flag that the wallpaper pass left set.
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
}

TEST(WallpaperWindow, DestroyedFromOutsideTheProgramEndsNormally)
{
    // The class routes messages to the application's own window procedure, so the destroy below
    // reaches the application.
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CD3DApplication::WindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "WallpaperTestWindow";
    RegisterClassA(&windowClass);

    // Only the log text written after this mark is examined.
    const size_t logMark = g_Log.GetText().size();
    CWorkerWApplication application;
    HWND window = CreateWindowExA(0, "WallpaperTestWindow", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    application.m_hWnd = window;
    // Marked active and ready, so the test shows that the destroy clears them.
    application.m_bActive = application.m_bReady = true;
    DestroyWindow(window); // as the shell's restart destroys its windows and ours inside them

    const std::string log = WithoutLogPrefixes(g_Log.GetText().substr(logMark));
    // The destroy is logged and FinalCleanup follows, in that order.
    EXPECT_TRUE(Contains(log, "The desktop window was destroyed.\nFinalCleanup\n")) << log;
    EXPECT_EQ(application.m_hWnd, nullptr);
    EXPECT_FALSE(application.m_bActive);
    MSG quit;
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // An outside destroy ends the program with exit code 0.
    EXPECT_EQ(quit.wParam, 0u);
}

// ---- The settings module ----

TEST(WallpaperSettingsModule, StartsTheUnderscoreFormWhenPresentWithSettingsSwitch)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string folder = std::string(system) + "\\";
    // The two file names the settings command may start: blanks and underscores.
    const std::string blanks = folder + "WallpaperTest 3D Screensaver.scr";
    const std::string underscores = folder + "WallpaperTest_3D_Screensaver.scr";
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string record = std::string(temp) + "wallpaper-settings-module.txt";
    // The environment variable names the file that the copied stub records its arguments into.
    SetEnvironmentVariableA("LIRABELLE_OPENED_URLS", record.c_str());

    struct CCase {
        const char* name;
        bool withBlanks, withUnderscores;
        std::string started;
    };
    // With both files present the underscore form is started. With only the blank form present,
    // that one is started. With neither, the blank form is still tried.
    const CCase cases[] = {
        {"both: the underscore form (drive C: is NTFS)", true, true, underscores},
        {"only the form with blanks", true, false, blanks},
        {"none: the form with blanks is tried", false, false, blanks},
    };
    // A stub still running holds its file: gone means ended.
    const auto removeStubs = [&] {
        // Retries each delete until it succeeds or the file does not exist.
        for (const std::string& stub : {blanks, underscores})
            EXPECT_TRUE(WaitFor([&] { return DeleteFileA(stub.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; }));
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(record.c_str());
        removeStubs();
        if (c.withBlanks) {
            ASSERT_TRUE(CopyFileA(URL_RECORDER_PATH, blanks.c_str(), FALSE));
        }
        if (c.withUnderscores) {
            ASSERT_TRUE(CopyFileA(URL_RECORDER_PATH, underscores.c_str(), FALSE));
        }
        const size_t logMark = g_Log.GetText().size();

        CWallpaperTestApp application;
        // Command 1004 is the "Settings..." menu item.
        application.RunTrayCommand(1004);
        const std::string log = WithoutLogPrefixes(g_Log.GetText().substr(logMark));
        const bool starts = c.withBlanks || c.withUnderscores;
        // The log names the started file, quoted, with " /c". A start with neither file fails with
        // 2, ERROR_FILE_NOT_FOUND.
        EXPECT_TRUE(Contains(log, "\"" + c.started + "\" /c " + (starts ? "succeeded\n" : "failed (2)\n"))) << log;
        if (starts) {
            // The stub writes its arguments, one per line. "/c" alone shows it got exactly the
            // settings switch.
            EXPECT_TRUE(WaitFor([&] { return ReadWholeFile(record) == "/c\n"; })) << ReadWholeFile(record);
        }
    }
    removeStubs();
    DeleteFileA(record.c_str());
    SetEnvironmentVariableA("LIRABELLE_OPENED_URLS", nullptr);
}

// ---- The device ----

TEST(WallpaperDevice, RestoreResetsTheLiveDeviceResumesTheClockAndFiltersAgain)
{
    class CFilterCountingApp : public CWallpaperTestApp {
    public:
        // Counts filter applications instead of setting sampler states.
        void ApplyTextureFiltering() override { ++m_Filterings; }
        int m_Filterings = 0;
    };
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    // The device manager is pointed at the test device, which RestoreDeviceObjects resets.
    DeviceStateManager::GetInstance()->SetDevice(device.Device());
    CFilterCountingApp application;
    CTimer& clock = *application.m_pGlobalTimer;

    struct CCase {
        const char* name;
        bool valid;
    };
    for (const CCase& c : {CCase{"a reset that succeeds", true}, CCase{"a reset that fails", false}}) {
        SCOPED_TRACE(c.name);
        application.m_Filterings = 0;
        // The present parameters are rebuilt from zero each pass, so the failing case's
        // full-screen fields do not carry over.
        application.m_d3dpp = {};
        application.m_d3dpp.Windowed = TRUE;
        application.m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        application.m_d3dpp.BackBufferWidth = device.Width();
        application.m_d3dpp.BackBufferHeight = device.Height();
        application.m_d3dpp.hDeviceWindow = device.Window();
        // Full screen in a format no display offers: the device refuses it.
        if (!c.valid) {
            application.m_d3dpp.Windowed = FALSE;
            application.m_d3dpp.BackBufferFormat = D3DFMT_A2R10G10B10;
        }
        clock.Update();
        // Pausing first makes any later clock movement the work of RestoreDeviceObjects.
        clock.Pause();
        const double paused = clock.GetTime();
        // Returns S_OK even when the reset fails.
        EXPECT_EQ(application.RestoreDeviceObjects(), S_OK);
        // The device tests usable only after a reset that succeeded.
        EXPECT_EQ(device.Device()->TestCooperativeLevel() == D3D_OK, c.valid);
        // Filtering is applied exactly once, whether or not the reset succeeded.
        EXPECT_EQ(application.m_Filterings, 1);
        const DWORD start = GetTickCount();
        WaitFor([&] { return GetTickCount() - start >= 50; }, 5000);
        clock.Update();
        // After a failed reset the clock stays paused, so no time passes on it.
        EXPECT_EQ(clock.GetTime() > paused, c.valid) << "the clock runs again only after a reset";
        // Resumed so the next pass starts from a running clock.
        clock.Resume();
    }
    // Detaches the device before the test device is destroyed.
    DeviceStateManager::GetInstance()->SetDevice(nullptr);
}
