// The screensaver application's input, hot keys, frame statistics, resource release and the
// settings program's start, driven in this process on a windowed device: messages go straight
// to the application's handler, and a close request is the WM_CLOSE it leaves in the queue.
#include "ApplicationFixture.h"
#include "TextChecks.h"

#include "FrameClockProduct.h"
#include "RecordingBackEnds.h"
#include "TestFiles.h"

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Screensaver/ScreenMessages.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/CrashCallback.h"
#include "Engine/Utils/Registry.h"

#include <functional>
#include <vector>

namespace {

// The registry key under HKEY_LOCAL_MACHINE whose last part matches the screensaver name the test
// application is given; the tests write settings into it and read back what the application stores
// there. The fixture deletes it before and after each test, so every test starts from the
// application's defaults.
constexpr const char* kTestKey = "Software\\Quillbyte\\InputTest 3D Screensaver";
constexpr const char* kUserFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Empties the key first and then removes it: RegDeleteTreeA on the open key deletes its values and
// subkeys, and RegDeleteKeyExA then deletes the key itself. Each call does nothing harmful when
// the key is absent, so this also works on a clean machine.
void DeleteTestKey()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteTreeA(key, nullptr);
        RegCloseKey(key);
    }
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, 0);
}

// The string stays empty when the read fails, so a value the application never wrote compares
// equal to "".
std::string StoredText(const char* name)
{
    std::string text;
    RegReadString(HKEY_LOCAL_MACHINE, kTestKey, name, text, true);
    return text;
}

// Stays all zero when the key cannot be opened. Comparing two of these readings shows whether
// anything was written to the key between them.
FILETIME KeyWriteTime()
{
    FILETIME time = {};
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &time);
        RegCloseKey(key);
    }
    return time;
}

// Removes a close request from the queue; true when there was one.
bool TakeCloseRequest(HWND window)
{
    // Loops until no WM_CLOSE for the window is left. Several queued requests count as one, and
    // none of them carries over into the next check.
    MSG message;
    bool found = false;
    while (PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE))
        found = true;
    return found;
}

// The thread's keyboard state with both Control keys up or the left one down.
void SetControlDown(bool down)
{
    // SetKeyboardState changes only this thread's key state, which GetKeyState reports; 0x80 is
    // the down bit. The state outlives the test, so the fixture clears it afterwards.
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = keys[VK_LCONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

// Counts its OnLostDevice calls.
class CCountingDeviceObject : public CDeviceObject {
public:
    // Counts the calls and releases nothing, so the release test can count how often cleanup
    // reaches a registered object.
    void OnLostDevice() override { ++m_LostDeviceCalls; }
    int m_LostDeviceCalls = 0;
};

// The product under names of its own; the sound volumes it is given are recorded.
class CInputTestApp : public CFrameClockProduct {
public:
    // The names are set after the base is built with an empty string. Each call of
    // m_CreateDirect3D returns the fixture's forwarding object with one more reference, because
    // the caller owns the reference it is handed.
    explicit CInputTestApp(CForwardingDirect3D* direct3D) : CFrameClockProduct("")
    {
        m_strShortName = "InputTest";
        m_strScreensaverName = "InputTest 3D Screensaver";
        m_strWallpaperName = "InputTest 3D Animated Wallpaper";
        m_strLowerCaseName = "inputtest";
        m_CreateDirect3D = [direct3D]() -> IDirect3D9* {
            direct3D->AddRef();
            return direct3D;
        };
    }
    // Cleanup runs here so that every test gets it, even when an assertion ends the test early.
    ~CInputTestApp() override
    {
        FinalCleanup();
        ReleaseDeviceAndWindow();
        // The messages' clock runs on this application's frame clock, which goes with it.
        ScreenMessages::DestroyInstance();
    }

    // Records only the percentage in call order and ignores the 3D flag, so no sound output is
    // needed.
    void SetSoundsVolume(int percent, bool only3D) override { m_Volumes.push_back(percent); }

    // The hot keys' help lines as the device set-up lists them.
    void AddHotKeys()
    {
        // Each of the seven keys is routed to OnCommandKey, with the key passed as both the
        // trigger and the code.
        for (int key : {int(VK_F1), int('W'), int('F'), int('M'), int('P'), int('S'), int(VK_F9)})
            AddHelpLine(key, 0, WM_KEYDOWN, "", "", [this](int code) { return OnCommandKey(code); }, key);
    }

    // Calls the handler directly rather than through the queue. Its result comes back at once, and
    // only what the handler posts itself, such as WM_CLOSE, lands in the queue.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return HandleMessage(m_hWnd, message, wParam, lParam);
    }

    // Whether the message made the application ask its window to close.
    bool Closes(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        // The flag is set first because a close request clears it. The expectation below requires
        // it to be false exactly when a WM_CLOSE was queued.
        m_bActive = true;
        Send(message, wParam, lParam);
        const bool requested = TakeCloseRequest(m_hWnd);
        EXPECT_EQ(m_bActive, !requested) << "the active flag goes with the request";
        return requested;
    }

    // ASSERT_EQ returns only from this helper, not from the test, and the loop stops at the first
    // frame that fails.
    void DrawFrames(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(RenderFrame(), S_OK);
    }

    std::vector<int> m_Volumes;
};

// The constructor clears the crash report hooks. The destructor releases the Control key and the
// crash callback, because both would otherwise persist into the next test.
class ScreensaverInput : public ApplicationFixture {
protected:
    ScreensaverInput()
    {
        DeleteTestKey();
        g_CrashReportHooks = {};
    }
    ~ScreensaverInput() override
    {
        SetControlDown(false);
        DeleteTestKey();
        g_pfnCrashCallback = nullptr;
    }

    std::unique_ptr<CInputTestApp> StartApplication()
    {
        // Device creation succeeds only for windowed presentation parameters and fails with
        // D3DERR_NOTAVAILABLE for any other, so the application ends up on a windowed device.
        Direct3D().m_CreateDevice = [](const auto& call) {
            return call.parameters.Windowed ? D3D_OK : D3DERR_NOTAVAILABLE;
        };
        auto application = std::make_unique<CInputTestApp>(m_Direct3D.Get());
        EXPECT_EQ(application->Create(GetModuleHandleA(nullptr)), S_OK) << LogSince();
        return application;
    }
};

// My Pictures pointed at a folder of the test for as long as it lives.
class CPicturesFolder {
public:
    // Saves the user's current My Pictures value and whether there was one, then points it at the
    // temporary folder. The destructor restores the saved value, or deletes the value when none
    // existed before.
    explicit CPicturesFolder(const std::string& name) : m_Folder(name)
    {
        m_HadValue = RegReadString(HKEY_CURRENT_USER, kUserFoldersKey, "My Pictures", m_Saved, false) == S_OK;
        RegWriteString(HKEY_CURRENT_USER, kUserFoldersKey, "My Pictures", Path(), false);
    }
    ~CPicturesFolder()
    {
        if (m_HadValue)
            RegWriteString(HKEY_CURRENT_USER, kUserFoldersKey, "My Pictures", m_Saved, false);
        else
            RegDeleteKeyValueA(HKEY_CURRENT_USER, kUserFoldersKey, "My Pictures");
    }
    // The folder's path without its final character; this is what goes into the registry value.
    std::string Path() const
    {
        std::string path = m_Folder.Path();
        path.pop_back();
        return path;
    }
    std::string File(const std::string& name) const { return m_Folder.Path(name); }

private:
    CTempFolder m_Folder;
    std::string m_Saved;
    bool m_HadValue = false;
};

// True for folders as well as files, which the screenshot test relies on when it fills the names
// with folders.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace

// ---- Keys, buttons and the mouse ----

TEST_F(ScreensaverInput, KeysAndButtonsCloseOnlyOnceAFrameWasDrawn)
{
    struct CCase {
        UINT message;
        WPARAM wParam;
        bool closesAfterFirstFrame;
    };
    // Print Screen key-downs and key-ups never close; the other keys and button presses close only
    // after the first frame.
    const CCase cases[] = {
        {WM_KEYDOWN, 'K', true},           {WM_KEYDOWN, VK_SPACE, true},
        {WM_LBUTTONDOWN, MK_LBUTTON, true}, {WM_RBUTTONDOWN, MK_RBUTTON, true},
        {WM_MBUTTONDOWN, MK_MBUTTON, true}, {WM_KEYDOWN, VK_SNAPSHOT, false},
        {WM_KEYUP, 'K', false},
    };
    auto application = StartApplication();
    // Before any frame is drawn, no case closes.
    for (const CCase& c : cases)
        EXPECT_FALSE(application->Closes(c.message, c.wParam)) << "before the first frame: " << c.wParam;
    application->DrawFrames(1);
    // Drawing a frame arms the input.
    EXPECT_TRUE(application->m_bInputArmed);
    for (const CCase& c : cases)
        EXPECT_EQ(application->Closes(c.message, c.wParam), c.closesAfterFirstFrame) << c.message << " " << c.wParam;
}

TEST_F(ScreensaverInput, HotKeysActInsteadOfClosing)
{
    struct CCase {
        const char* name;
        WPARAM key;
        bool controlDown, fpsKeyLocked;
        bool closes;
        int showFps; // starting from 0
        bool showFpsChanged, openSettings;
    };
    const CCase cases[] = {
        {"F switches the line", 'F', false, false, false, 1, true, false},
        {"F while locked", 'F', false, true, true, 0, false, false},
        {"Control and F", 'F', true, false, true, 0, false, false},
        {"S opens the settings after the loop", 'S', false, false, true, 0, false, true},
        {"F9 is taken", VK_F9, false, false, false, 0, false, false},
        {"F1 shows the help", VK_F1, false, false, false, 0, false, false},
        {"M mutes", 'M', false, false, false, 0, false, false},
        {"another letter", 'Q', false, false, true, 0, false, false},
    };
    auto application = StartApplication();
    application->AddHotKeys();
    application->DrawFrames(1);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case, since the previous case's key may have changed these flags.
        application->m_bShowFPS = 0;
        application->m_bShowFPSChanged = false;
        application->m_bOpenSettingsOnExit = application->m_bResetOnCleanup = false;
        application->m_bFPSKeyLocked = c.fpsKeyLocked;
        // With Control held, F acts as an ordinary key and closes, as the table expects.
        SetControlDown(c.controlDown);
        EXPECT_EQ(application->Closes(WM_KEYDOWN, c.key), c.closes);
        SetControlDown(false);
        EXPECT_EQ(application->m_bShowFPS, c.showFps);
        EXPECT_EQ(application->m_bShowFPSChanged, c.showFpsChanged);
        EXPECT_EQ(application->m_bOpenSettingsOnExit, c.openSettings);
        // The reset flag is expected to follow the open-settings flag in every case: only S sets
        // both.
        EXPECT_EQ(application->m_bResetOnCleanup, c.openSettings);
    }
    // F pressed twice goes 0 to 1 to 0. The changed flag stays true even though the value is back
    // where it started.
    application->m_bShowFPS = 0;
    application->m_bFPSKeyLocked = false;
    application->Send(WM_KEYDOWN, 'F');
    application->Send(WM_KEYDOWN, 'F');
    EXPECT_EQ(application->m_bShowFPS, 0) << "twice is as before";
    EXPECT_TRUE(application->m_bShowFPSChanged);
}

TEST_F(ScreensaverInput, MouseMovementClosesWhenTheSettingSaysSo)
{
    auto application = StartApplication();
    // A value of 0 lets mouse movement close.
    application->m_Settings.At("DisableOnMouseActivate") = 0;
    // Before the first frame, a move neither closes nor records a position.
    EXPECT_FALSE(application->Closes(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10)));
    EXPECT_FALSE(application->m_MousePositionTaken) << "moves during loading are not taken";
    application->DrawFrames(1);

    // Left of the primary monitor: a negative position is a position like any other.
    EXPECT_FALSE(application->Closes(WM_MOUSEMOVE, 0, MAKELPARAM(-5, 10)));
    EXPECT_EQ(application->m_nMouseX, -5);
    EXPECT_EQ(application->m_nMouseY, 10);
    // The same position again does not close; a change of one pixel in y, or a change in x, does.
    EXPECT_FALSE(application->Closes(WM_MOUSEMOVE, 0, MAKELPARAM(-5, 10)));
    EXPECT_TRUE(application->Closes(WM_MOUSEMOVE, 0, MAKELPARAM(-5, 11))) << "one pixel is enough";
    EXPECT_TRUE(application->Closes(WM_MOUSEMOVE, 0, MAKELPARAM(-1, 10)));

    // With the setting at 1, even a large move no longer closes.
    application->m_Settings.At("DisableOnMouseActivate") = 1;
    EXPECT_FALSE(application->Closes(WM_MOUSEMOVE, 0, MAKELPARAM(300, 200)));
}

TEST_F(ScreensaverInput, LostForegroundClosesAndSystemCommandsAreSwallowed)
{
    auto application = StartApplication();
    // Losing the foreground (wParam FALSE) closes, gaining it does not, and WM_DESTROY also queues
    // a close.
    EXPECT_TRUE(application->Closes(WM_ACTIVATEAPP, FALSE));
    EXPECT_FALSE(application->Closes(WM_ACTIVATEAPP, TRUE));
    EXPECT_TRUE(application->Closes(WM_DESTROY));
    // SC_SCREENSAVE and SC_CLOSE are answered with 0 and not passed on, and WM_SETCURSOR reports
    // TRUE.
    EXPECT_EQ(application->Send(WM_SYSCOMMAND, SC_SCREENSAVE), 0);
    EXPECT_EQ(application->Send(WM_SYSCOMMAND, SC_CLOSE), 0);
    EXPECT_FALSE(TakeCloseRequest(application->m_hWnd)) << "the system's close command is not obeyed";
    EXPECT_EQ(application->Send(WM_SETCURSOR), TRUE);
}

// The monitor that the power plan's countdown switches off takes the sounds and the music
// with it; the input that brings it back gives both back at the user's volumes. Everything
// between goes through the framework: its countdown, its notice to the window, its input.
TEST_F(ScreensaverInput, MonitorSwitchedOffSilencesSoundsAndMusicUntilInput)
{
    CTempFolder folder("input-monitor-music");
    CRecordingBackEnds backEnds;
    // Collects the music back end's volume calls from the journal. Each call's volume is the last
    // space-separated token of an entry containing " volume ", so an entry ending " volume 40"
    // yields 40.
    const auto musicVolumes = [&] {
        std::vector<int> volumes;
        for (const std::string& call : backEnds.TakeJournal())
            if (Contains(call, " volume "))
                volumes.push_back(std::stoi(call.substr(call.rfind(' ') + 1)));
        return volumes;
    };
    auto application = StartApplication();
    // The user's music volume is set to 40 percent, which should come back after the monitor
    // returns.
    application->m_Settings.At("MusicVolumePercentage") = 40;
    application->m_MusicPlayerSetup.backEnds = &backEnds;
    application->InitSound();
    ASSERT_NE(application->m_pMusicPlayer, nullptr);
    ASSERT_TRUE(application->m_pMusicPlayer->AddTrackFromFile(folder.Write("track.ogg", "recorded"),
                                                              MusicTrackKind::kOggStream, 0, 100));
    application->m_pMusicPlayer->Play(false, false);
    application->m_pMusicPlayer->Update();
    // Drains the journal so that only volume calls after this point are counted.
    backEnds.TakeJournal();

    application->m_bActive = application->m_bReady = true;
    // A timeout of one with the countdown already below zero lets a single step switch the monitor
    // off.
    application->m_PowerManagement.m_dwMonitorTimeout = 1;
    application->m_PowerManagement.m_fMonitorCountdown = -1.0f;
    application->m_PowerManagement.MonitorCountdownStep();
    ASSERT_TRUE(application->m_PowerManagement.m_bMonitorOff);
    EXPECT_EQ(application->m_Volumes, std::vector<int>{0});
    EXPECT_EQ(musicVolumes(), std::vector<int>{0}) << "the music is silent while the monitor is off";

    // The first key after the switch-off brings the monitor back. The sounds go back to 100 and
    // the music to 40.
    application->Send(WM_KEYDOWN, 'K');
    EXPECT_FALSE(application->m_PowerManagement.m_bMonitorOff);
    EXPECT_EQ(application->m_Volumes, (std::vector<int>{0, 100})) << "the sounds at the user's share";
    EXPECT_EQ(musicVolumes(), std::vector<int>{40}) << "the music at the user's volume";
    // Drains any close request the key left, so it cannot reach later checks.
    TakeCloseRequest(application->m_hWnd);
}

TEST_F(ScreensaverInput, ReloadMessageReadsTheSettingsAgain)
{
    auto application = StartApplication();
    // The reload message must have been registered during Create.
    ASSERT_NE(application->m_nReloadMessage, 0u);
    // The "2: 0" text is written in the form the application's settings reader accepts.
    RegWriteString(HKEY_LOCAL_MACHINE, kTestKey, "DisableOnMouseActivate", "2: 0", true);
    // Counting the log line before and after the message shows that the settings were read exactly
    // once more.
    const size_t readsBefore = Count(LogSince(), "Reading m_Settings\n");
    application->Send(application->m_nReloadMessage);
    EXPECT_EQ(Count(LogSince(), "Reading m_Settings\n"), readsBefore + 1);
    EXPECT_EQ(application->m_Settings.At("DisableOnMouseActivate").GetInt(), 0);
    application->DrawFrames(1);
    // The first move after the frame only records the position; the second, one pixel away, closes
    // under the reloaded 0.
    application->Send(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    EXPECT_TRUE(application->Closes(WM_MOUSEMOVE, 0, MAKELPARAM(2, 1))) << "the reloaded value is the one used";
}

// ---- Offered keys ----

TEST_F(ScreensaverInput, ParameterEditorKeysSaveChangedValuesOnEscape)
{
    CTempFolder folder("tuning-keys");
    // The working directory moves into the temporary folder because values.txt is written to the
    // current folder. It is restored only after the application is gone, so anything written
    // during destruction also lands in the temporary folder.
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(folder.Path().c_str());
    auto application = StartApplication();
    HWND window = application->m_hWnd;

    // Without the EnableControl parameter, Escape is not taken and nothing closes.
    EXPECT_FALSE(application->OnTuningKey(window, WM_KEYDOWN, VK_ESCAPE, 0)) << "without \"EnableControl\"";
    EXPECT_FALSE(TakeCloseRequest(window));
    // The editor's switch loaded on, as a parameter file gives it: nothing is changed yet.
    ASSERT_TRUE(application->m_Tuning.LoadFile(folder.Write("switch.txt", "EnableControl 1.000000 1.000000\n"), 0));
    ASSERT_FALSE(application->m_Tuning.GetRoot().IsModified());
    EXPECT_TRUE(application->OnTuningKey(window, WM_KEYUP, VK_ESCAPE, 0)) << "taken, but only key-downs act";
    EXPECT_FALSE(TakeCloseRequest(window));

    // With nothing modified, Escape closes the window but writes no values file.
    EXPECT_TRUE(application->OnTuningKey(window, WM_KEYDOWN, VK_ESCAPE, 0));
    EXPECT_TRUE(TakeCloseRequest(window));
    EXPECT_FALSE(FileExists(folder.Path("values.txt"))) << "nothing changed, nothing saved";

    *application->m_Tuning.GetFloat("LogoColorR") = 100.0f;
    EXPECT_TRUE(application->OnTuningKey(window, WM_KEYDOWN, VK_ESCAPE, 0));
    EXPECT_TRUE(TakeCloseRequest(window));
    EXPECT_TRUE(Contains(ReadWholeFile(folder.Path("values.txt")), "LogoColorR 100")) << ReadWholeFile(folder.Path("values.txt"));

    application.reset();
    SetCurrentDirectoryA(previous);
}

TEST_F(ScreensaverInput, CameraKeyF1MakesTheFirstCameraFromCamera01Current)
{
    auto application = StartApplication();
    HWND window = application->m_hWnd;
    // With no scene, F1 is still reported as taken.
    EXPECT_TRUE(application->OnCameraKey(window, WM_KEYDOWN, VK_F1, 0)) << "without a scene";
    application->m_pMainScene = new Scene(application->m_pd3dDevice.Get());
    // "Camera01" is a plain object here: the camera after it in name order is taken.
    for (const char* name : {"Camera00", "Camera02", "Camera03"})
        application->m_pMainScene->AddObject(new Camera(name));
    application->m_pMainScene->AddObject(new Object("Camera01"));
    // A key-up and an unhandled function key are not taken, and no camera becomes current.
    EXPECT_FALSE(application->OnCameraKey(window, WM_KEYUP, VK_F1, 0));
    EXPECT_FALSE(application->OnCameraKey(window, WM_KEYDOWN, VK_F3, 0));
    EXPECT_EQ(application->m_pMainScene->GetCurrentCamera(), nullptr);
    // F1 skips Camera01 because it is not a camera, and takes Camera02, the next camera in name
    // order.
    EXPECT_TRUE(application->OnCameraKey(window, WM_KEYDOWN, VK_F1, 0));
    ASSERT_NE(application->m_pMainScene->GetCurrentCamera(), nullptr);
    EXPECT_EQ(application->m_pMainScene->GetCurrentCamera()->GetName(), "Camera02") << "the next name";
}

TEST_F(ScreensaverInput, FreeFlyCameraOfF2KeepsItsOwnKeysFromClosing)
{
    // The free-fly camera keeps its saved places in the current folder.
    CTempFolder folder("free-fly-camera");
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(folder.Path().c_str());
    auto application = StartApplication();
    HWND window = application->m_hWnd;
    Scene& scene = *(application->m_pMainScene = new Scene(application->m_pd3dDevice.Get()));
    Camera* sceneCamera = new Camera("Camera01");
    scene.AddObject(sceneCamera);
    scene.SetCurrentCamera(sceneCamera);
    application->DrawFrames(1);

    struct CCase {
        UINT message;
        WPARAM key;
        bool closesUnderFreeFly;
    };
    // Under the free-fly camera, arrows, digits, Shift and left or middle clicks are its own and
    // do not close; the letters A and Q still close.
    const CCase cases[] = {
        {WM_KEYDOWN, VK_LEFT, false},       {WM_KEYDOWN, '3', false},
        {WM_KEYDOWN, VK_SHIFT, false},      {WM_LBUTTONDOWN, MK_LBUTTON, false},
        {WM_MBUTTONDOWN, MK_MBUTTON, false}, {WM_KEYDOWN, 'A', true}, // letters only in its letter mode
        {WM_KEYDOWN, 'Q', true},
    };
    // Under the scene's own camera, every case closes.
    for (const CCase& c : cases)
        EXPECT_TRUE(application->Closes(c.message, c.key)) << "under the scene's camera: " << c.key;

    // F2 makes the CControlledCamera singleton the current camera.
    EXPECT_TRUE(application->OnCameraKey(window, WM_KEYDOWN, VK_F2, 0));
    Camera* freeFly = scene.GetCurrentCamera();
    ASSERT_NE(freeFly, nullptr);
    EXPECT_EQ(freeFly, CControlledCamera::GetInstance());
    EXPECT_EQ(freeFly->GetName(), "ControlledCamera");
    for (const CCase& c : cases)
        EXPECT_EQ(application->Closes(c.message, c.key), c.closesUnderFreeFly) << "under the free-fly camera: " << c.key;

    // A scene camera that merely bears the name has no keys of its own.
    Camera* namesake = new Camera("ControlledCamera");
    scene.AddObject(namesake);
    scene.SetCurrentCamera(namesake);
    EXPECT_TRUE(application->Closes(WM_KEYDOWN, VK_LEFT));

    // F1 returns to Camera01, which is a camera in this scene.
    EXPECT_TRUE(application->OnCameraKey(window, WM_KEYDOWN, VK_F1, 0));
    EXPECT_EQ(scene.GetCurrentCamera(), sceneCamera);

    // The free-fly instance is released while the working directory still points at the temporary
    // folder.
    CControlledCamera::SetInstance(nullptr); // writes its places into the test's folder
    application.reset();
    SetCurrentDirectoryA(previous);
}

// ---- Screenshots ----

TEST_F(ScreensaverInput, ScreenshotKeyWritesAPictureAndSurvivesAFailedOne)
{
    // Redirected before the application starts, so the screenshot goes into the test's folder.
    CPicturesFolder pictures("screenshot-pictures");
    auto application = StartApplication();
    application->AddHotKeys();
    application->DrawFrames(1);
    // The first shot takes number 01 and leaves 02 unused.
    EXPECT_FALSE(application->Closes(WM_KEYDOWN, 'P'));
    EXPECT_TRUE(FileExists(pictures.File("InputTest Screenshot 01.jpg"))) << LogSince();
    EXPECT_FALSE(FileExists(pictures.File("InputTest Screenshot 02.jpg")));

    // Every name taken by a folder: the last one is tried and cannot be written.
    for (int number = 2; number <= 999; ++number) {
        char name[64];
        std::snprintf(name, sizeof name, "InputTest Screenshot %02i.jpg", number);
        CreateDirectoryA(pictures.File(name).c_str(), nullptr);
    }
    EXPECT_FALSE(application->Closes(WM_KEYDOWN, 'P'));
    EXPECT_TRUE(Contains(LogSince(), "Screenshot failed: Function \"Screenshot\": The file \"" +
                                         pictures.File("InputTest Screenshot 999.jpg") + "\" could not be created.\n"))
        << LogSince();
    // The frame clock runs again after the failed shot.
    CTimer& clock = *application->m_pGlobalTimer;
    clock.Update();
    const double before = clock.GetTime();
    // WaitFor polls until the timer's time moves past the reading taken after the failed shot.
    EXPECT_TRUE(WaitFor([&] {
        clock.Update();
        return clock.GetTime() > before;
    }));
}

// ---- Frame statistics and the release at exit ----

TEST_F(ScreensaverInput, ReleaseBeforeTheFirstFrameLogsItsStagesWithoutAnAverage)
{
    auto application = StartApplication();
    // Created after the application, so it is still registered when cleanup runs. It stays the
    // test's to delete.
    CCountingDeviceObject* lateObject = new CCountingDeviceObject;
    // Creates both managers so that cleanup has them to destroy. GetExistingInstance then checks
    // for them without creating them again.
    CVertexBufferManager::GetInstance();
    CIndexBufferManager::GetInstance();
    application->FinalCleanup();
    const std::string log = LogSince();
    const char* const stages[] = {"Deleting resources...\n", "Delete m_pMainScene\n",  "Delete sounds\n",
                                  "Releasing DirectSound\n",  "Releasing managers\n",   "Deleting resources completed\n",
                                  "Release m_pd3dDevice\n",   "FinalCleanup\n"};
    // Each stage is searched for from where the previous one was found, which checks the order of
    // the log lines and not just their presence.
    size_t at = 0;
    for (const char* stage : stages) {
        const size_t found = log.find(stage, at);
        EXPECT_NE(found, std::string::npos) << "in order: " << stage << log;
        if (found != std::string::npos)
            at = found;
    }
    // No average is logged, because no frame was drawn.
    EXPECT_FALSE(Contains(log, "Average FPS")) << log;
    EXPECT_EQ(CVertexBufferManager::GetExistingInstance(), nullptr);
    EXPECT_EQ(CIndexBufferManager::GetExistingInstance(), nullptr);
    EXPECT_EQ(lateObject->m_LostDeviceCalls, 1) << "device objects still registered release their resources";
    // Cleanup also closes the quit event and clears its handle.
    EXPECT_EQ(application->m_hQuitEvent, nullptr);
    delete lateObject;
}

TEST_F(ScreensaverInput, AverageFrameRateOverTheApplicationClock)
{
    auto application = StartApplication();
    application->DrawFrames(1);
    // Frames until the application clock has moved past the first frame's time.
    CLocalTimer& clock = application->m_AppClock;
    // Frames are drawn until the application clock has moved past the first frame's time, so the
    // time since the first frame is above zero when the average is taken.
    ASSERT_TRUE(WaitFor([&] {
        application->DrawFrames(1);
        return clock.GetTime() > application->m_fFirstFrameTime;
    }));
    const int frames = application->m_nFrameCount;
    EXPECT_GE(frames, 2);
    application->FinalCleanup();
    const std::string log = LogSince();
    EXPECT_TRUE(Contains(log, "\nAverage FPS: ")) << log;
    // The video memory line appears once, after the first frame, however many frames follow.
    EXPECT_EQ(Count(log, "Total video memory used: "), 1u) << "once, after the first frame";
}

TEST_F(ScreensaverInput, HotKeySettingsAreWrittenOnlyWhenAKeyChangedThem)
{
    {
        // The stored value is written before the application starts, so its write time can be
        // compared after cleanup.
        RegWriteString(HKEY_LOCAL_MACHINE, kTestKey, "ShowFPS", "2: 1", true);
        const FILETIME written = KeyWriteTime();
        auto application = StartApplication();
        // Changed directly rather than by a key, so cleanup leaves the stored value and the key's
        // write time as they were.
        application->m_bShowFPS = 0;
        application->FinalCleanup();
        EXPECT_EQ(StoredText("ShowFPS"), "2: 1") << "no key, no write";
        const FILETIME after = KeyWriteTime();
        EXPECT_EQ(CompareFileTime(&written, &after), 0);
    }
    auto application = StartApplication();
    application->AddHotKeys();
    application->m_bFPSKeyLocked = false;
    application->DrawFrames(1);
    // Two F presses bring the value back to where it started but still mark it changed, so cleanup
    // writes ShowFPS. WidescreenMode, which no key touched, is never written.
    application->Send(WM_KEYDOWN, 'F');
    application->Send(WM_KEYDOWN, 'F');
    application->FinalCleanup();
    EXPECT_EQ(StoredText("ShowFPS"), "2: 0") << "written back unchanged";
    EXPECT_EQ(StoredText("WidescreenMode"), "");
}

// ---- The settings program ----

// A stand-in program planted in the system folder, removed afterwards.
class CPlantedProgram {
public:
    // Copies StartRecorder.exe from the test program's folder into the system folder under the
    // given name, overwriting any existing file, and the destructor deletes it. This needs write
    // access to the system folder.
    explicit CPlantedProgram(const std::string& name)
    {
        char folder[MAX_PATH];
        GetSystemDirectoryA(folder, MAX_PATH);
        m_Path = std::string(folder) + "\\" + name;
        CopyFileA((ProgramFolder() + "StartRecorder.exe").c_str(), m_Path.c_str(), FALSE);
    }
    ~CPlantedProgram() { DeleteFileA(m_Path.c_str()); }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

TEST_F(ScreensaverInput, SettingsKeyStartsTheModuleByItsQuotedPathAfterTheLoop)
{
    struct CCase {
        const char* name;
        bool withBlanks, withUnderscores;
        const char* started; // the program that must run; none: no start
    };
    // When both names exist, the underscore name is the one started; with neither, the start
    // fails.
    const CCase cases[] = {
        {"the module", true, false, "InputTest 3D Screensaver.scr"},
        {"the underscore name first", true, true, "InputTest_3D_Screensaver.scr"},
        {"no module", false, false, nullptr},
    };
    CTempFolder folder("settings-start");
    const std::string record = folder.Path("starts.txt");
    // The recorder writes its program path and command line into this file.
    SetEnvironmentVariableA("LIRABELLE_START_RECORD", record.c_str());
    // Would run for the unquoted path with blanks.
    const CPlantedProgram planted("InputTest.exe");
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting the record first keeps one case's start from showing up in the next.
        DeleteFileA(record.c_str());
        std::unique_ptr<CPlantedProgram> withBlanks, withUnderscores;
        if (c.withBlanks)
            withBlanks = std::make_unique<CPlantedProgram>("InputTest 3D Screensaver.scr");
        if (c.withUnderscores)
            withUnderscores = std::make_unique<CPlantedProgram>("InputTest_3D_Screensaver.scr");

        auto application = StartApplication();
        application->AddHotKeys();
        application->DrawFrames(1);
        // With the window active, S queues a close and marks the settings to be opened on exit.
        // Run then processes the close, leaves its loop and starts the settings program.
        application->m_bActive = true;
        application->Send(WM_KEYDOWN, 'S');
        EXPECT_EQ(application->Run(), 0);
        const std::string log = LogSince();
        if (!c.started) {
            // With no module present, the start fails with error 2, ERROR_FILE_NOT_FOUND, and
            // nothing is recorded.
            EXPECT_TRUE(Contains(log, "InputTest 3D Screensaver.scr\" ... failed (2)\n")) << log;
            EXPECT_EQ(ReadWholeFile(record), "");
            continue;
        }
        char system[MAX_PATH];
        GetSystemDirectoryA(system, MAX_PATH);
        const std::string program = std::string(system) + "\\" + c.started;
        EXPECT_TRUE(Contains(log, "Opening settings window: \"" + program + "\" ... succeeded\n")) << log;
        // The recorded command line is the quoted path, so the planted InputTest.exe never runs.
        EXPECT_EQ(ReadWholeFile(record), "program " + program + "\ncommand line \"" + program + "\"\n");
    }
    // Clearing the variable keeps later tests from writing records.
    SetEnvironmentVariableA("LIRABELLE_START_RECORD", nullptr);
}
