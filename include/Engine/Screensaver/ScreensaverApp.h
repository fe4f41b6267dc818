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
// its process id beside the mutex, the loading screen (m_LoadingScreen, LoadingScreen.h: its
// logo goes when loading ends or with the resources) and wallpaper mode's presence in the shell
// (m_WallpaperShell, WallpaperShell.h: the tray icon's record, whose icon goes at the
// wallpaper's exit, and the desktop picture's watch); what is still open when the object goes
// is closed then.
// Only the loading logo lives on the device, in the managed pool: a device reset drops nothing
// of this layer.
//
// Index: help lines; the crash report's hooks; process-wide texts; the Explorer parent check;
// the class with its virtual operations in table order, its interface operations and its
// members.

#include "Engine/D3DApplication/D3DApp.h"
#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/TexMap.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Screensaver/DeviceSetupRules.h"
#include "Engine/Screensaver/LoadingScreen.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Tuning/TuningControl.h"
#include "Engine/Utils/ScreensaverSettings.h"
#include "Engine/Utils/SettingsTree.h"
#include "Engine/Utils/StringCatalogue.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Wallpaper/WallpaperShell.h"

#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

class DeviceStateManager;
class Object;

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

// ---- Scene-object operations (for the scene's walks over its objects) ----

// A geometry object and the geometry below it become visible (hidden); other kinds are left.
void ShowObjectTree(Object* object);
void HideObjectTree(Object* object);
// A geometry object draws with the current ambient state instead of its own.
void ClearObjectAmbient(Object* object);
// A camera takes the aspect ratio; other kinds are left.
void SetCameraAspectCallback(Object* object, float* aspect);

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

// Starts a program shown normally. An empty application lets the command line's first word name
// the program. The process handle goes to *process when asked for (the caller closes it), else it
// is closed. False when the start fails (GetLastError tells why).
bool StartShownProgram(const std::string& application, std::string commandLine, HANDLE* process = nullptr);

// ---- Wallpaper mode and its tray icon ----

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
                        public Scene::CLoadingProgressHandler,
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
    // The one-time set-up once the device exists: viewports, font, gamma, filtering, help
    // lines, frame limit, the wallpaper's watch, then the scene and the sounds under the
    // loading screen, whose last frame stays in the splash target. S_OK in every case.
    HRESULT InitDeviceObjects() override;
    HRESULT UpdateFrame() override = 0;
    // Clears (black bars around the band in widescreen emulation), lets the product draw, moves
    // the sound listener, then the overlay: tuning editor, frames per second, screen messages.
    // Keeps the frame statistics the exit reports. Always S_OK.
    HRESULT RenderScene() override;
    // The frame-rate summary, the settings the hot keys changed, then the scene, the sounds,
    // DirectSound and the device-resource managers released. Always S_OK.
    HRESULT DeleteResources() override;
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
    // The framework's loop; afterwards the desktop given back (wallpaper mode) and the
    // settings program started when the user asked for it. The loop's exit code.
    int Run() override;
    // Decides what ends a screensaver (keys, buttons, mouse movement, the lost foreground),
    // mutes while the monitor is off and reads the settings again on the reload message.
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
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
    // Counts the loader's steps and draws a loading frame when one is due; the 100 % frame
    // goes into the splash target instead of the screen.
    virtual void DrawLoadingScreen(int steps);
    // Adds the help lines to the text batch: x and the step in the 1024-wide layout, y in the
    // 768-high one.
    virtual void DrawHelpLines(D3DCOLOR colour, unsigned x, unsigned y, unsigned lineStep);
    virtual void DrawLoadingExtras() {}
    // Opacity (0 to 255) of the first on-screen message, 0 without one.
    virtual int GetScreenMessageAlpha();
    // F1: the help lines appear one after another as screen messages; while they are all
    // shown, a second F1 fades them out early.
    virtual void ShowHelp();
    // The first existing copy of the file in the places the product may be installed: the
    // folder "AppPath" names, else the installer's locations; then Program Files and the
    // current folder. Empty when there is none.
    virtual std::string FindDataFile(const std::string& name);
    // The folder (ending in "\") of the external scene pack. Without one the program starts
    // itself with "/SHOWNORES" and ends with exit code 1; empty when that start fails.
    virtual std::string CheckExternalScenePack();
    // Input answers true when it was used. A key or button runs its help line's action, else
    // (once a frame was drawn) closes the screensaver; Print Screen never does.
    virtual bool OnKeyOrButton(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // With "DisableOnMouseActivate" 0 the first move records the position, any other closes.
    virtual bool OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // wParam non-zero: the monitor went off, sounds and music go silent; 0: they come back.
    virtual bool OnMonitorPowerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // F1 makes "Camera01" current, F2 the free-fly camera made from the current one (offered to
    // products; nothing calls it).
    virtual bool OnCameraKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The keyboard of the on-screen parameter editor while "EnableControl" is on; Escape
    // saves changed values to "values.txt" and closes (offered; nothing calls it).
    virtual bool OnTuningKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void LoadScene() = 0;
    // Starts DirectSound for the sounds (scaling its distance unit to the scene's metre markers)
    // and for the music, and creates the music player; each half runs once. A DirectSound
    // failure disables sound or music in the tree in memory only, never in the registry.
    virtual void InitSound();
    // Declares the defaults, then loads the stored tree over them; S_OK in every case.
    virtual HRESULT ReadSettings();
    virtual void DeclareSettingDefaults();
    // Callers give a percent of the user's own volume; the setting is applied here, once.
    // percent of "SoundsVolumePercentage" for every loaded sound (only the 3-D ones when asked).
    virtual void SetSoundsVolume(int percent, bool only3D);
    // percent of "MusicVolumePercentage" for the music player, when there is one.
    void SetMusicVolume(int percent);
    // Stops and deletes the loaded sounds, then the music player.
    virtual void ReleaseSounds();
    virtual void ReleaseProductObjects() = 0;
    // Steps every sound, then puts the 3-D listener at the scene's current camera.
    virtual void UpdateSoundListener();
    virtual void AnimateScene() = 0;
    // Sampler filters by the device's caps, the fixed render states and the maps' mip levels.
    virtual void ApplyTextureFiltering();
    // The hot keys' one action: F, M, P, S, W, F1, F9; true when the key was used.
    virtual bool OnCommandKey(int keyCode);
    virtual void AddHelpLine(int keyCode, int ignored, int message, const std::string& label,
                             const std::string& description, std::function<bool(int)> action, int argument);

    // ---- Interface operations ----

    // A tuning parameter changed in the on-screen editor; the product listens.
    virtual void OnTuningChange(const std::string& name, float* value) {}
    void OnChange(const std::string& name, float* value) final { OnTuningChange(name, value); }
    // An item of the scene or a piece of sound data was loaded.
    // Draws the loading screen when due and keeps the window answering. A close request
    // waits until loading is over.
    void OnLoadingProgress(int item, int total) override;
    // Halves both sizes unless high-quality textures are on; never below one texel, since a
    // size of 0 would make the texture loader take the file's own size.
    void ModifyTextureSize(const std::string& name, unsigned& width, unsigned& height) override;

    // ---- Sounds and the wallpaper's sound switches ----

    // A sound of the program's own, kept until ReleaseSounds. It is only read when DirectSound
    // is ready for sounds: a name ending in ".wav" or ".WAV" is a wave file, any other an Ogg
    // Vorbis file. The first sound created plays once silently to prime the device. A sound
    // that could not be created is kept too, without a buffer.
    SoundObject* LoadSound(const std::string& name, bool is3D, bool frequencyControl);
    // The tray's switches: store the new value in the tree and the registry ("2: 1" or
    // "2: 0"); a running wallpaper hears the change at once, a stopped one at its next start.
    // Without a music player the music switch does nothing.
    void ToggleSoundsInWallpaper();
    void ToggleMusicInWallpaper();
    bool IsSoundsInWallpaper() const { return IsSwitchOn(ScreensaverSetting::kSoundsInWallpaper); }
    bool IsMusicInWallpaper() const { return IsSwitchOn(ScreensaverSetting::kMusicInWallpaper); }
    bool GetShowSoundsItem() const { return m_bShowSoundsItem; }
    bool GetShowMusicItem() const { return m_bShowMusicItem; }
    // ---- Device reset ----
    // Both go through DeviceStateManager::ResetDevice, the program's one reset path.

    // Resets the device with the present parameters (the frame clock resumes when that
    // succeeds) and applies the texture filtering again; S_OK in every case.
    HRESULT RestoreDeviceObjects() override;
    // The same reset with the back buffer sized to the window's client area when windowed.
    void ResizeDevice();

    // ---- Wallpaper mode ----
    // The device set-up, the frame, the message handler and the exit call these; everything
    // runs on the main thread except the tray menu's own thread, which only reads and posts.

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
    void StartWallpaper();
    void StopWallpaper();
    // Starts a new instance with "/w" and closes this one.
    void RestartProgram();
    void CloseProgram();
    void RunTrayCommand(WORD id);
    bool IsInactive() const { return !m_bActive; }

    // Start with Windows (CWallpaperShell) with this program's command line.
    std::string GetAutorunCommandLine();
    void ReadAutorunValue();
    void WriteAutorunValue();
    bool GetRunAtStartup() const { return m_WallpaperShell.m_bRunAtStartup; }
    void SetRunAtStartup(bool on) { m_WallpaperShell.m_bRunAtStartup = on; }
    void MarkRunAtStartupChanged() { m_WallpaperShell.m_bRunAtStartupChanged = true; }

    // The tray icon (CWallpaperShell) for the main window, under the wallpaper's name; the
    // balloon's text translated.
    void AddTrayIcon();
    void RemoveTrayIcon();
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
    // The monitor's physical aspect ratio from its setting (EMonitorAspectRatio); without one,
    // the current ratio.
    float GetMonitorAspectRatio();
    // The font of the interface language, and the text scale for the back buffer.
    void ChooseFont();
    // The text factor of the back-buffer width.
    float GetFontScaling() const { return FontWidthFactor(m_FontScaling, m_d3dsdBackBuffer.Width); }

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
    // How InitSound makes the music player; tests put recording back ends here.
    CMusicPlayerSetup m_MusicPlayerSetup;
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
    // Whether the first mouse position was taken: -1 is a real position left of the primary
    // monitor, so it cannot mean "none yet".
    bool m_MousePositionTaken = false;
    std::vector<HelpLine> m_HelpLines;
    int m_nFrameCount = 0;
    float m_fLowestFPS = 0.0f;
    float m_fHighestFPS = 0.0f;
    float m_fFirstFrameTime = 0.0f;
    // The first frame has not ended yet; no frames-per-second value above 1 was seen yet.
    bool m_AwaitingFirstFrame = true;
    bool m_AwaitingFirstRate = true;
    HWND m_hTrayWindow = nullptr;
    // Wallpaper mode's icon, desktop-picture watch and start-with-Windows value.
    CWallpaperShell m_WallpaperShell;
    // "/a" was on the command line (the start with Windows of wallpaper mode).
    bool m_AutorunSwitch = false;
    // The loading screen: its pacing, logo, text and bar; the application decides where each
    // frame goes.
    CLoadingScreen m_LoadingScreen;
    // A close request that came while loading; the window is closed once loading is over.
    bool m_CloseAfterLoading = false;

protected:
    // The steps of the device set-up and of a loading frame.
    void ComputeViewports();
    void ApplyGamma();
    void AddSystemHelpLines();
    void ApplyCustomFrameLimit();
    void CreateSplashTarget();
    CLoadingScreen::CTarget LoadingTarget() const;
    void PresentLoadingFrame(bool intoSplash);

protected:
    // The product key of this screensaver's name (ProductSettingsKey): the settings and the
    // product's values.
    std::string ProductKey() const;

private:
    // The name of the mode: the wallpaper's in wallpaper mode, else the screensaver's.
    const std::string& ModeName() const { return m_bWallpaper ? m_strWallpaperName : m_strScreensaverName; }
    void ShowMissingResourceBox();
    void ShowReportOfLastCrash();
    HRESULT TakeInstanceMutex();
    void CreateInstanceEvents();
    void OpenLog();
    void ReadVersionResource();
    void ScaleSoundDistanceToMarkers();
    void PrimeSoundDevice(SoundObject& sound);
    // A wallpaper sound switch: an int greater than 0.
    bool IsSwitchOn(const char* name) const;
    // Stores the switched value; muteRunning makes a running wallpaper follow it, mutedByStop
    // remembers it for a stopped one.
    void ToggleWallpaperSwitch(const char* name, bool on, const std::function<void()>& muteRunning,
                               bool& mutedByStop);
    void MuteForStop();
    void UnmuteAfterStop();
    void ResumeWhenScreensaverEnded();
    void OnCompositionChanged();
    void ToggleRunAtStartup();
    // "/w" with "/a": the Run value written at construction.
    void WriteAutorunSwitch();
    std::string ModulePath() const;
    std::string SettingsModulePath();

    // The overlay's tuning values, read once at the first overlay and kept for the run.
    struct COverlayLook {
        bool editorDrawn = false;    // "Tuning.EnableDraw"
        bool editorControlled = false; // "EnableControl"
        float shadowShiftX = 0, shadowShiftY = 0;
        float logoColour[4] = {0, 0, 0, 1};
    };

    // ---- The frame ----
    void ClearWithLetterbox();
    void DrawOverlay();
    void DrawTuningEditor();
    void DrawFramesPerSecond();
    void DrawScreenMessages();
    void CountFrameStatistics();
    void LogVideoMemoryUse();
    const COverlayLook& OverlayLook();

    // ---- Input and hot keys ----
    // Clears the active flag and asks the window to close.
    void RequestClose(HWND window);
    bool RunHelpLine(UINT message, WPARAM key);
    // The scene's current camera is the free-fly camera and reads this key itself.
    bool IsControlledCameraKey(WPARAM key) const;
    // W: widescreen emulation on or off, every scene camera given the new aspect ratio; false
    // when the key is locked, the parameter editor is drawn or the band is forced.
    bool SwitchWidescreen();
    void TakeScreenshot();

    // ---- Exit ----
    void LogFrameRateSummary();
    void SaveKeyChangedSettings();
    void ReleaseDeviceResourceManagers();
    void CloseApplicationHandles();
    void StartSettingsProgram();

    bool m_OverlayLookRead = false;
    COverlayLook m_OverlayLook;
    // The process id of the instance holding this mode's mutex, published beside it.
    HANDLE m_InstanceRecord = nullptr;
    bool m_TextsSelected = false;
    // The F1 help: its clock, whether it was ever shown, and the last line's delay and duration.
    std::unique_ptr<CLocalTimer> m_HelpClock;
    bool m_HelpNeverShown = true;
    float m_HelpDelay = 0.0f;
    float m_HelpDuration = 0.0f;
    // The pause and resume checks of wallpaper mode run once a second (timeGetTime).
    bool m_PauseCheckStarted = false;
    DWORD m_LastPauseCheck = 0;
};
