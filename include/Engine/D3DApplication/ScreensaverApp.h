#pragma once
// The screensaver layer of the renderer, between the framework (CD3DApplication) and the
// product class: one running instance per mode (screensaver, or the animated wallpaper of
// "/w"), the settings tree, the log and the tuning parameters, the crash callbacks, the search
// for data files, and the interfaces through which the tuning tree, the sound loader and the
// texture maps reach the application.
//
// Ownership: the application object owns its settings and tuning trees, the font and its text
// batch, the help lines, and (once the device set-up makes them) the scene, the sounds and the
// music player, which the resource release deletes before the object goes. It owns the
// instance mutex (held until the process ends), the quit and pause events and the record of
// its process id beside the mutex, and in wallpaper mode the tray icon's record (the icon goes
// at the wallpaper's exit) and the desktop picture's watch (its event and key); what is still
// open when the object goes is closed then.
// Nothing here lives on the device, so a device reset drops nothing of this layer.
//
// Index: help lines; the crash report's hooks; process-wide texts; the Explorer parent check;
// the class with its virtual operations in table order, its interface operations and its
// members.

#include "Engine/D3DApplication/D3DApp.h"
#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/TexMap.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/SettingsTree.h"
#include "Engine/Utils/StringCatalogue.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Utils/TuningControl.h"

#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

class CMusicPlayer;
class DeviceStateManager;
class Scene;

// ---- Help lines ----

// One key binding: the key (wParam) of a window message runs the action with the argument;
// true from the action means the key was handled.
struct HelpLine {
    int keyCode = 0;
    int message = WM_KEYDOWN;
    std::function<bool(int)> action;
    std::string label;       // e.g. "F1"
    std::string description; // translated, e.g. "- Help"
    int argument = 0;
};

// ---- The crash report ----

// The crash path the start-up installs: the exception filter that writes the crash dump and
// then calls g_pfnCrashCallback, and the report that shows a crash's files and ends the
// process with exit code 1. The product's own unless a test program gives others; none leaves
// that step out.
struct CCrashReportHooks {
    LPTOP_LEVEL_EXCEPTION_FILTER exceptionFilter;
    void (*showCrashReport)(const std::vector<std::string>& files);
};
extern CCrashReportHooks g_CrashReportHooks;

// ---- Process-wide texts ----

// The renderer's interface texts: "Languages.xml" in the current folder, else RCDATA 111.
extern StringCatalogue g_StringCatalogue;
// The screensaver name the crash callbacks build their registry key with; set at start-up.
extern std::string g_strScreensaverKeyName;
// The HKCU Run value of the wallpaper's start with Windows.
extern std::string g_strAutorunValueName;

// ---- Explorer parent ----

struct CProcessEntry {
    DWORD id = 0;
    DWORD parentId = 0;
    std::string exeFile;
};

// Whether the process with the id was started by any "explorer.exe" of the list (the desktop
// shell: the start-with-Windows entry).
bool IsStartedByExplorer(const std::vector<CProcessEntry>& processes, DWORD ownId);
// The same for this process over a snapshot of the running processes; false without one.
bool IsStartedByExplorer();

// ---- Starting this program ----

// Starts this program again: its quoted full path, a blank and the arguments, shown normally.
// False when the path cannot be had or the start fails.
bool StartThisProgram(const std::string& arguments);

// ---- Wallpaper mode and its tray icon ----

// The tray icon's callback message.
constexpr UINT kTrayIconMessage = 2024;
// The commands of the tray menu, sent as WM_COMMAND (high word 0, lParam 0).
enum ETrayCommand : WORD {
    kTrayExit = 1001,
    kTrayStart = 1002,
    kTrayStop = 1003,
    kTraySettings = 1004,
    kTrayRunAtStartup = 1006,
    kTrayRestart = 1007,
    kTrayEnableSounds = 1008,
    kTrayEnableMusic = 1009,
};
constexpr const char* kWallpaperSwitch = "/w";
// The balloon of a wallpaper stopped by a new desktop picture or a change of composition.
constexpr const char* kStoppedBalloonText = "Wallpaper has been stopped.";
constexpr float kStoppedBalloonSeconds = 3.0f;

// ---- The application ----

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier {
public:
    // The command line is the text after the program name: "/w" anywhere selects wallpaper
    // mode, "/a" with it the start with Windows.
    explicit CScreensaverApp(std::string commandLine);
    ~CScreensaverApp() override;

    // ---- Framework operations replaced here, in table order ----

    // Reads the settings again (now the adapters are known), chooses windowed or full screen
    // and the display mode of the chosen monitor.
    HRESULT PrepareDisplay() override;
    HRESULT UpdateFrame() override = 0;
    // A newer instance's quit event closes the program; in wallpaper mode, once a second, the
    // screensaver's pause event pauses a running wallpaper and the end of the screensaver
    // resumes it.
    void CheckEvents() override;
    // The display mode of an adapter from its numbered settings, else the plain ones; the
    // desktop's mode when "UseDesktopRes" says so or in wallpaper mode.
    void SelectDisplayModes(DWORD adapter) override;
    // The special switches, the crash hooks, one instance per mode, the log, the tuning
    // parameters and the settings; then the framework's start-up.
    HRESULT Create(HINSTANCE instance) override;
    // The catalogue's text in the user's language, from the "Screensaver" block.
    std::string GetText(const std::string& english) override;
    std::string GetShortName() override { return m_strShortName; }
    std::string GetLowerCaseName() override { return m_strLowerCaseName; }
    std::string GetVersion() override { return m_strVersion; }
    // "de", "fr" or "ru" from the settings key's "Language", else "en".
    std::string GetLanguage() override;
    // The program's RCDATA "BUILDHASH", read once; empty without it.
    std::string GetBuildHash() override;

    // ---- Operations this layer adds, in table order ----
    // The loading screen, input, sound, device set-up and the product fill those whose base
    // body does nothing.

    virtual void EmptyOperation() {}
    virtual void DrawLoadingScreen(int steps) {}
    virtual void DrawHelpLines(D3DCOLOR colour, unsigned x, unsigned y, unsigned lineStep) {}
    virtual void DrawLoadingExtras() {}
    // Opacity (0 to 255) of the first on-screen message, 0 without one.
    virtual int GetScreenMessageAlpha() { return 0; }
    virtual void ShowHelp() {}
    // The first existing copy of the file in the places the product may be installed: the
    // folder "AppPath" names, else the installer's locations; then Program Files and the
    // current folder. Empty when there is none.
    virtual std::string FindDataFile(const std::string& name);
    // The folder (ending in "\") of the external scene pack. Without one the program starts
    // itself with "/SHOWNORES" and ends with exit code 1; empty when that start fails.
    virtual std::string CheckExternalScenePack();
    virtual bool OnKeyOrButton(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { return false; }
    virtual bool OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { return false; }
    virtual bool OnMonitorPowerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { return false; }
    virtual bool OnCameraKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { return false; }
    virtual bool OnTuningKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { return false; }
    virtual void LoadScene() = 0;
    virtual void InitSound() {}
    // Declares the defaults, then loads the stored tree over them; S_OK in every case.
    virtual HRESULT ReadSettings();
    virtual void DeclareSettingDefaults();
    virtual void SetSoundsVolume(int percent, bool only3D) {}
    virtual void ReleaseSounds() {}
    virtual void ReleaseProductObjects() = 0;
    virtual void UpdateSoundListener() {}
    virtual void AnimateScene() = 0;
    virtual void ApplyTextureFiltering() {}
    virtual bool OnCommandKey(int keyCode) { return false; }
    virtual void AddHelpLine(int keyCode, int ignored, int message, const std::string& label,
                             const std::string& description, std::function<bool(int)> action, int argument);

    // ---- Interface operations ----

    // A tuning parameter changed in the on-screen editor; the product listens.
    virtual void OnTuningChange(const std::string& name, float* value) {}
    void OnChange(const std::string& name, float* value) final { OnTuningChange(name, value); }
    // An item of the scene or a piece of sound data was loaded.
    void OnLoadingProgress(int item, int total) override {}
    // Halves both sizes unless high-quality textures are on; never below one texel, since a
    // size of 0 would make the texture loader take the file's own size.
    void ModifyTextureSize(const std::string& name, unsigned& width, unsigned& height) override;

    // ---- Wallpaper mode ----
    // The device set-up, the frame, the message handler and the exit call these; everything
    // runs on the main thread except the tray menu's own thread, which only reads and posts.

    // Resets the device with the present parameters (the frame clock resumes when that
    // succeeds) and applies the texture filtering again; S_OK in every case.
    HRESULT RestoreDeviceObjects() override;
    // The device set-up of wallpaper mode with its output ready: the read-back desktop applied,
    // the Run value read, the tray icon added, the desktop picture watched.
    void SetUpWallpaperMode();
    // After InitSound in wallpaper mode: what the two wallpaper sound switches leave off is muted.
    void MuteSoundsForWallpaper();
    // The exit of wallpaper mode with its output ready: the Run value written when changed, the
    // icon removed, the read-back desktop given back.
    void EndWallpaperMode();
    // The main message handler's wallpaper step (wallpaper mode with its output ready): the
    // composition change, the tray commands and the tray's messages. True when the message was
    // handled and the handler returns result.
    bool HandleWallpaperMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The end of every rendered frame: a new desktop picture stops a running wallpaper with a
    // balloon.
    void CheckDesktopWallpaperChange();
    // The desktop picture's value changed since the last look (the change notification fired and
    // the text differs); the watch is armed again.
    bool HasDesktopWallpaperChanged();
    void StartWallpaper();
    void StopWallpaper();
    // Starts a new instance with "/w" and closes this one.
    void RestartProgram();
    void CloseProgram();
    void RunTrayCommand(WORD id);
    bool IsInactive() const { return !m_bActive; }
    void ResizeDevice();

    // Start with Windows: the HKCU Run value g_strAutorunValueName.
    std::string GetAutorunCommandLine();
    void ReadAutorunValue();
    // Writes only after a change was marked: the command line, or an empty text when off.
    void WriteAutorunValue();
    bool GetRunAtStartup() const { return m_bRunAtStartup; }
    void SetRunAtStartup(bool on) { m_bRunAtStartup = on; }
    void MarkRunAtStartupChanged() { m_bRunAtStartupChanged = true; }
    bool IsSoundsInWallpaper() const;
    bool IsMusicInWallpaper() const;

    // The tray icon. Every Shell_NotifyIconA call goes through m_ShellNotifyIcon.
    void FillTrayIconData();
    void AddTrayIcon();
    void ReAddTrayIcon();
    void RemoveTrayIcon();
    // A balloon over the icon; the stored record is unchanged.
    void ShowTrayBalloon(float seconds, const std::string& text);
    // 0 when handled, -1 when the message goes on.
    LRESULT HandleTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The context menu as the menu thread shows it, at this moment's state; the caller
    // destroys it.
    HMENU BuildTrayMenu();
    static DWORD WINAPI TrayMenuThread(LPVOID application);
    // Starts the screensaver module's settings dialog ("/c").
    void OpenSettings();
    HWND GetTrayWindow() const { return m_hTrayWindow; }
    std::function<BOOL(DWORD, NOTIFYICONDATAA*)> m_ShellNotifyIcon = Shell_NotifyIconA;

    // ---- Crash callbacks (plain functions: the object may be damaged when they run) ----

    // Starts the report mode ("/SHOWEXCEPTION") unless a report was sent today, closes the log
    // and ends the process with exit code 1.
    static void OnCrash();
    // Records today as the day of the last sent report.
    static void MarkErrorReported();

    // Ends the instance of this mode that holds the mutex and ignored its quit event, when it
    // runs this program's image.
    void KillOtherInstances();
    // True when the stored settings and the adapter 0 of the tables give the desktop's
    // resolution as default: an NVIDIA or ATI adapter, or pixel shader 1.5 or later, with at
    // least four simultaneous textures.
    bool IsCapableAdapter() const;

    // ---- Members ----

    std::string m_strShortName = "Simple";
    std::string m_strScreensaverName;
    std::string m_strWallpaperName;
    std::string m_strLowerCaseName = "simple";
    std::string m_strVersion;
    std::string m_strBuildHash;
    HANDLE m_hInstanceMutex = nullptr;
    int m_bPausedByScreensaver = 0;
    HANDLE m_hQuitEvent = nullptr;
    HANDLE m_hPauseEvent = nullptr;
    BitmapFont m_Font;
    CachedText m_TextBatch;
    float m_TextColour[4] = {};
    float m_fTextScale = 1.0f;
    Scene* m_pMainScene = nullptr;
    bool m_bFadeSplash = true;
    CMusicPlayer* m_pMusicPlayer = nullptr;
    std::vector<SoundObject*> m_Sounds;
    bool m_bMusicInitPending = true;
    bool m_bMusicReady = false;
    bool m_bSoundInitPending = true;
    bool m_bSoundReady = false;
    bool m_bSoundsMutedByStop = false;
    bool m_bMusicMutedByStop = false;
    bool m_bShowSoundsItem = true;
    bool m_bShowMusicItem = true;
    SettingsTree m_Settings;
    float m_fGamma = 1.0f;
    int m_bShowFPS = 0;
    bool m_bShowFPSChanged = false;
    bool m_bWidescreenChanged = false;
    DeviceStateManager* m_pStateManager = nullptr;
    CLocalTimer m_AppClock;
    bool m_bWidescreenKeyLocked = false;
    bool m_bFPSKeyLocked = true;
    bool m_bMuteKeyLocked = false;
    unsigned m_nLoadedItems = 0;
    unsigned m_nTotalItems = 0;
    float m_fAspectRatio = 4.0f / 3.0f;
    bool m_bWidescreen = false;
    float m_fWideAspectRatio = 1.6f;
    bool m_bLetterboxForced = false;
    D3DVIEWPORT9 m_FullViewport = {};
    D3DVIEWPORT9 m_LetterboxViewport = {};
    float m_FontScaling[4] = {1.5f, 1.35f, 1.2f, 1.1f};
    D3DCOLOR m_ClearColour = 0xFF000000;
    int m_bDebugKeys = 0;
    bool m_bInputArmed = false;
    int m_bHighQualityTextures = 1;
    bool m_bOpenSettingsOnExit = false;
    unsigned m_nReloadMessage = 0;
    TuningControl m_Tuning;
    int m_nMouseX = -1;
    int m_nMouseY = -1;
    std::vector<HelpLine> m_HelpLines;
    int m_nFrameCount = 0;
    float m_fLowestFPS = 0.0f;
    float m_fHighestFPS = 0.0f;
    float m_fFirstFrameTime = 0.0f;
    HWND m_hTrayWindow = nullptr;
    NOTIFYICONDATAA m_TrayIconData = {};
    unsigned m_nTaskbarCreatedMessage = 0;
    bool m_bRunAtStartup = false;
    bool m_bRunAtStartupChanged = false;
    std::string m_strDesktopWallpaper;
    HANDLE m_hDesktopChangeEvent = nullptr;
    HKEY m_hDesktopKey = nullptr;
    // "/a" was on the command line (the start with Windows of wallpaper mode).
    bool m_bAutorunSwitch = false;

private:
    // The name of the mode: the wallpaper's in wallpaper mode, else the screensaver's.
    const std::string& ModeName() const { return m_bWallpaper ? m_strWallpaperName : m_strScreensaverName; }
    // "Software\Quillbyte\" and the screensaver name: the settings and the product's values.
    std::string ProductKey() const;
    void ShowMissingResourceBox();
    void ShowReportOfLastCrash();
    HRESULT TakeInstanceMutex();
    void CreateInstanceEvents();
    void OpenLog();
    void ReadVersionResource();
    void WatchDesktopWallpaper();
    void ArmDesktopWatch();
    void MuteForStop();
    void UnmuteAfterStop();
    void ResumeWhenScreensaverEnded();
    void OnCompositionChanged();
    void ToggleRunAtStartup();
    // "/w" with "/a": the Run value written at construction.
    void WriteAutorunSwitch();
    std::string ModulePath() const;
    std::string SettingsModulePath();

    // The process id of the instance holding this mode's mutex, published beside it.
    HANDLE m_hInstanceRecord = nullptr;
    bool m_bTextsSelected = false;
    // The pause and resume checks of wallpaper mode run once a second (timeGetTime).
    bool m_bPauseCheckStarted = false;
    DWORD m_dwLastPauseCheck = 0;
};
