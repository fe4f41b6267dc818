#pragma once
// The renderer's Direct3D 9 application framework.
//
// Ownership: the one CD3DApplication of the process (on WinMain's stack) owns the Direct3D
// object, the device and its additional swap chains, the program's windows (one per used
// monitor), the tables of adapters, modes and monitors, the splash render target and the
// frame, limiter and FPS clocks; it deletes the program-wide frame clock when it is destroyed.
// It holds the usage-analytics client from the end of start-up until it is destroyed, which
// sends the session's "end", and its power management for its whole life (CPowerManagement:
// what that holds and closes is in PowerManagement.h).
// FinalCleanup (WM_CLOSE, or the end of a testing run) lets the application release what it
// made on the device, then releases the device and the Direct3D object and clears both
// pointers, so a second close finds nothing to release. The device state manager receives the
// device after creation and forgets it when the device is released.
// A device reset drops whatever the application's RestoreDeviceObjects rebuilds; the
// framework's own device resources (the splash target, the fade quad) survive it.
//
// Index: tables of adapters and monitors; the class with its virtual operations in table
// order; start-up and clean-up; device creation; main loop and frame; the read-back wallpaper
// output; the wallpaper window behind the icons; window messages and the error box; system
// information; the frame limiter.
// The read-back wallpaper output (wallpaper mode without a window behind the icons) is one
// CReadBackOutput the framework owns and sets up with its device in InitWallpaperOutput; what it
// holds and what a reset drops is in ReadBackOutput.h.

#include "Engine/Analytics/AnalyticsIdentity.h"
#include "Engine/Analytics/GoogleAnalytics4.h"
#include "Engine/D3DApplication/AdapterTables.h"
#include "Engine/D3DApplication/PowerManagement.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Utils/ComHolder.h"
#include "Engine/Wallpaper/ReadBackOutput.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTimer;

// ---- Adapter and monitor tables ----

constexpr DWORD kMaxSwapChains = 10;

// Start-up failures of the framework's own.
constexpr HRESULT kErrorNoDirect3D = HRESULT(0x82000001);
constexpr HRESULT kErrorNoUsableAdapter = HRESULT(0x82000003);
constexpr HRESULT kErrorNoHardwareDevice = HRESULT(0x82000005);
constexpr HRESULT kErrorNoDesktopWorker = HRESULT(0x8200000D);

// Held by the screensaver instance of this program while it runs.
constexpr const char* kScreensaverMutex = "Quillbyte Screensaver mutex";

struct MonitorEntry {
    char adapterDescription[128] = {};
    char monitorDescription[128] = {};
    HMONITOR monitor = nullptr;
    RECT rect = {};          // virtual-screen coordinates
    int adapterOrdinal = -1; // the AdapterEntry with the display device's name, -1 for none
    HWND window = nullptr;   // the main or a black window on this monitor
    DWORD refreshRate = 0;
};

// Sort order of collected modes: width, then height ascending, then format code descending.
bool CompareAdapterModes(const ModeEntry& a, const ModeEntry& b);

// 25 frames per second on a refresh rate that is a multiple of 25 (0 included), else 30.
float FrameLimitForRefreshRate(DWORD refreshRate);

// ---- Frame limiter ----

// Says when the next frame is due at a given rate. The clock restarts at every due frame with
// the part of the interval that was overdue, so late passes do not lower the average rate.
class CFrameLimiter {
public:
    // The clock is made on first use; by default a multimedia timer.
    explicit CFrameLimiter(std::function<std::unique_ptr<CTimer>()> makeClock = {});
    ~CFrameLimiter();
    bool IsDue(float framesPerSecond);
    // Seconds until the next frame is due (0 when it is); no side effect.
    double SecondsUntilDue(float framesPerSecond);

private:
    CTimer& Clock();

    std::function<std::unique_ptr<CTimer>()> m_MakeClock;
    std::unique_ptr<CTimer> m_Clock;
};

// ---- The framework ----

class CD3DApplication {
public:
    using Direct3DFactory = std::function<IDirect3D9*()>;

    // The command line is the text after the program name.
    explicit CD3DApplication(std::string commandLine);
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // Virtual operations, in the order of the class's table.
    virtual void AfterRender() {}
    virtual HRESULT PrepareDeviceWindow() { return S_OK; }
    // S_OK accepts a device of these caps with the vertex-processing flag and back-buffer format.
    virtual HRESULT AcceptDevice(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format) { return S_OK; }
    virtual HRESULT PrepareDisplay() { return S_OK; }
    virtual HRESULT InitDeviceObjects() { return S_OK; }
    // The one way back from a lost device. TestCooperativeLevel is asked in three places:
    // RenderFrame before every frame and DrawLoadingScreen before every loading step hand
    // D3DERR_DEVICENOTRESET to this; RenderToDesktopFrame only skips its read-back and leaves
    // the reset to the next RenderFrame.
    virtual HRESULT RestoreDeviceObjects() { return S_OK; }
    virtual HRESULT UpdateFrame() { return S_OK; }
    virtual HRESULT RenderScene() { return S_OK; }
    virtual HRESULT InvalidateDeviceObjects() { return S_OK; }
    virtual HRESULT DeleteResources() { return S_OK; }
    virtual HRESULT AfterFinalCleanup() { return S_OK; }
    virtual bool IsFrameDue();
    // In wallpaper mode: not while the monitor is off or a screensaver runs. The session's
    // screensaver-running flag outlives a screensaver that crashed, so it counts only while
    // this program's screensaver instance or a Windows screensaver (a ".scr" program) runs.
    virtual bool CanRender();
    virtual void PollMonitorPower();
    virtual void CheckEvents() {}
    virtual void SelectDisplayModes(DWORD adapter) {}
    virtual HRESULT Create(HINSTANCE instance);
    virtual int Run();
    virtual int RunTestingMode();
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual ~CD3DApplication();
    virtual std::string GetText(const std::string& english) { return english; }
    virtual void OnMonitorPower(bool on) {}
    virtual void OnResume() {}
    virtual std::string GetShortName() { return "Undefined"; }
    virtual std::string GetLowerCaseName() { return "Undefined"; }
    virtual std::string GetVersion() { return "0.0.0"; }
    virtual std::string GetLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return std::string(); }

    // ---- Start-up and clean-up ----

    // Lets the application release its device objects, then releases the device and the
    // Direct3D object. A second call finds nothing left and only answers AfterFinalCleanup.
    HRESULT FinalCleanup();
    // What WinMain does after the loop: reset the device when asked, hide the main window,
    // release what is left, destroy the main window.
    void ReleaseDeviceAndWindow();
    // Creates and sets up the usage-analytics client once the device exists; the client stays
    // none when the installation has no client id.
    void InitUsageAnalytics();
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // ---- Device creation ----

    void EnumerateMonitors();
    HRESULT EnumerateDevices();
    bool ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                  D3DFORMAT& depthStencilFormat);
    DWORD FindModeIndex(DWORD adapter, DWORD width, DWORD height, D3DFORMAT format) const;
    DWORD FindLargestModeIndex(DWORD adapter) const;
    HRESULT InitializeDevice();

    // ---- Main loop and frame ----

    HRESULT RenderFrame();
    HRESULT PresentFrame();
    HRESULT PresentOtherHeads();
    void SleepPrecise(DWORD milliseconds);
    // Waits until the next frame is due or a message arrives, whichever comes first.
    void WaitForFrameOrMessage();

    // ---- Read-back wallpaper output ----

    // The frames go to the desktop renderer instead of the window: wallpaper mode with the
    // output ready and its RenderToDesktop made.
    bool UsesReadBackOutput() const;
    // The output set up with the device at the back buffer's size (CReadBackOutput::Init); the
    // output is ready when that succeeds.
    HRESULT InitWallpaperOutput();
    // The output's shader, its shader pass and its frame (CReadBackOutput).
    HRESULT CreateOverlayShader();
    HRESULT DrawOverlayPass();
    HRESULT RenderToDesktopFrame();
    // Switches composition on or off unless it already reports that; true when it switched.
    bool SetDwmComposition(bool on);

    // ---- The wallpaper window behind the desktop icons ----

    // The parent of the wallpaper window into m_hDesktopParent: the shell's empty worker
    // window behind the one holding the icons, "Progman" before Windows 6.2 (the worker
    // hidden), or "Progman" itself, forced or when no worker came within five seconds. No
    // "Progman": the parent stays none.
    void FindDesktopWorkerWindow(bool forceProgman);
    // Asks the shell (0x52C (13, 1) to "Progman") to draw its desktop again; sent with every
    // hide and show of the window behind the icons.
    void RequestDesktopWorker();
    // The adapter's current display mode has another size than the one recorded at start.
    bool IsDisplayModeChanged(int adapter);
    // The index of the adapter whose device name is the text, -1 for none.
    int FindAdapterByName(const std::string& name) const;
    // The index of the monitor record of the monitor, -1 for none.
    int FindMonitorIndex(HMONITOR monitor) const;

    // ---- Messages and the error box ----

    // Shows the start-up error's text with "This screensaver will now exit." under the window
    // title, asks the main window to close, and answers the code.
    HRESULT ShowError(HRESULT code);
    // The text the error box shows for a code, before the closing sentence.
    std::string ErrorText(HRESULT code);

    // ---- System information ----

    void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier);
    void LogAdapterCaps();
    int LogTextureFormats(DWORD usage, D3DFORMAT adapterFormat);
    int LogDepthFormats(D3DFORMAT adapterFormat);
    // The single checks the two lists make (adapter 0, the HAL device); false without a
    // Direct3D object.
    bool IsTextureFormatSupported(DWORD usage, D3DFORMAT adapterFormat, D3DFORMAT format);
    bool IsDepthFormatSupported(D3DFORMAT adapterFormat, D3DFORMAT format);
    DWORD GetAdapterVideoMemory();

    // ---- State read by the application and the tests ----

    // Mode flags
    bool m_bWallpaper = false;
    bool m_bWorkerWMode = false;
    bool m_bUseProgmanParent = false;
    bool m_bWallpaperOutputReady = false;
    bool m_bTestingMode = false;
    DWORD m_dwTestShots = 0;
    DWORD m_dwTestFirstDelay = 0;
    DWORD m_dwTestInterval = 0;

    // Windows
    HWND m_hWnd = nullptr;
    HWND m_hWndFocus = nullptr;
    HWND m_hDesktopParent = nullptr;
    DWORD m_dwWindowStyle = 0;
    RECT m_rcWindowBounds = {};
    RECT m_rcWindowClient = {};
    DWORD m_dwCreationWidth = 400;
    DWORD m_dwCreationHeight = 300;
    std::string m_strWindowTitle = "D3D9 Application";

    // Direct3D
    CComHolder<IDirect3D9> m_pD3D;
    CComHolder<IDirect3DDevice9> m_pd3dDevice;
    D3DPRESENT_PARAMETERS m_d3dpp = {};
    D3DPRESENT_PARAMETERS* m_pPresentParams = &m_d3dpp;
    D3DCAPS9 m_d3dCaps = {};
    D3DSURFACE_DESC m_d3dsdBackBuffer = {};
    DWORD m_dwCreateFlags = 0;
    std::array<CComHolder<IDirect3DSwapChain9>, kMaxSwapChains> m_pSwapChains;
    WORD m_SwapChainCount = 0;
    std::string m_strDeviceStats;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    // Makes the Direct3D object; Direct3DCreate9 unless a test gives another.
    Direct3DFactory m_CreateDirect3D;

    // Adapters and monitors
    std::vector<AdapterEntry> m_Adapters = std::vector<AdapterEntry>(kMaxAdapters);
    DWORD m_dwNumAdapters = 0;
    std::array<MonitorEntry, kMaxMonitors> m_Monitors;
    DWORD m_dwNumMonitors = 0;
    DWORD m_dwCurMonitor = 0;
    bool m_bShowBlackScreens = true;
    bool m_bMultiHead = false;
    DWORD m_dwVideoMemory = ~0u; // not measured

    // Device requirements
    bool m_bUseDepthBuffer = true;
    DWORD m_dwMinDepthBits = 16;
    DWORD m_dwMinStencilBits = 0;
    DWORD m_dwMinPixelShaderVersion = 0; // major × 10 + minor
    DWORD m_dwMultisampleMode = 0;       // 0 none, 1 non-maskable with a quality level, 2 by sample count
    DWORD m_dwMultisampleLevel = 0;
    bool m_bVSync = true;

    // Frame pacing
    float m_fRefreshRate = 30.0f;
    float m_fFrameLimit = 100000.0f;
    DWORD m_dwFrameCount = 0;
    float m_fFPS = 0.0f;
    DWORD m_dwTimerResolution = 0;
    CTimer* m_pGlobalTimer = nullptr;
    std::unique_ptr<CTimer> m_pRunTimer;
    float m_FadeInLevel = 1.0f;
    D3DXCOLOR m_FadeColour = D3DXCOLOR(0, 0, 0, 0);
    std::unique_ptr<CRenderToTexture> m_pSplash;

private:
    // What power management asks of the framework: its clocks, the black frame, pausing and
    // resuming, the window's notices and the close (D3DAppPower.cpp). Made before the part,
    // which keeps it.
    class CPowerHost : public IPowerHost {
    public:
        explicit CPowerHost(CD3DApplication& application) : m_Application(application) {}
        float ApplicationSeconds() override;
        DWORD Milliseconds() override;
        void Wait(DWORD milliseconds) override;
        void PresentBlackFrame() override;
        void SendMonitorPowerMessage(bool off) override;
        void Pause() override;
        void Resume() override;
        void OnMonitorPower(bool on) override;
        void Close() override;

    private:
        CD3DApplication& m_Application;
    };
    CPowerHost m_PowerHost{*this};

public:
    // The monitor and sleep countdowns, the monitor's power notices and the outside program's
    // events.
    CPowerManagement m_PowerManagement{m_PowerHost};

    // Usage analytics: the client (none when off), the page its views name, and the run-timer
    // time of the last keep-alive. Hits go to the product's collection service and the identity
    // lives in the product's registry key unless a test names others.
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    float m_fLastAnalyticsMark = 0.0f;
    std::string m_strAnalyticsPage;
    CAnalyticsOptions m_AnalyticsOptions;
    std::string m_AnalyticsRegistryKey = kAnalyticsRegistryKey;

    CReadBackOutput m_ReadBackOutput;

    // State
    bool m_bReady = false;
    bool m_bActive = false;
    bool m_bWindowed = false;
    // The clean-up resets the device before releasing it, so another program's window finds the
    // desktop's mode. Teardown resets (this one, and the windowed reset after a failed set-up)
    // call the device itself: the reset funnel would rebuild state that is released next, and
    // a device whose set-up failed need not be the one the state manager holds.
    bool m_bResetOnCleanup = false;

protected:
    // A start-up failure that goes to the crash callback: a desktop this run applied is given
    // back, the stale crash dump is removed so that a report cannot carry an older crash's
    // dump, then the callback runs (it ends the
    // process); the process ends with 1 should it return. Without a callback the failure is
    // passed up and WinMain ends with 0.
    HRESULT FailToCrashCallback(unsigned line, HRESULT code);

private:
    // The steps of Create.
    void ReadTimerResolution();
    HRESULT CreateDirect3D();
    HRESULT EnumerateAdaptersAndMonitors();
    void LogUnusableAdapters();
    void FitModesToMachine();
    HRESULT TakeMainWindow();
    HRESULT GiveUpDevice(HRESULT result);

    HRESULT CreateMainWindow();
    void CreateBlackWindows();
    HRESULT CreateDeviceWithFallbacks(UINT adapter, D3DDEVTYPE deviceType, DWORD behavior);
    HRESULT CreateMultiHeadFallback(UINT adapter, D3DDEVTYPE deviceType, DWORD behavior);
    void PrepareMultiHeadPresentParameters();
    HRESULT FinishDeviceCreation(D3DDEVTYPE deviceType, DWORD behavior);
    HRESULT SetMultiHeadRenderTargets();
    void PrepareWallpaperOutput();
    void FillPresentParameters(const ModeEntry& mode);
    void ChooseMultisampling();
    void CollectModes(UINT adapter, AdapterEntry& entry, std::vector<ModeEntry>& modes,
                      std::vector<D3DFORMAT>& formats);
    void ConfirmFormats(UINT adapter, DeviceEntry& device, const std::vector<D3DFORMAT>& formats,
                        std::vector<DWORD>& behaviors, std::vector<D3DFORMAT>& depthFormats);
    HWND MonitorWindow(int adapterOrdinal) const;
    void ReleaseDevice();
    void ReleaseDirect3D();
    void CloseWindowSequence(HWND window);
    // The child behind the icons never takes focus or paints itself.
    LRESULT HandleWorkerWMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    POINT VirtualScreenCorner() const;
    void PlaceBehindIconView();
    void IdlePass();
    void CountFrame();
    void DrawFade();
    // The frame drawn into the output's texture; a failure ends the output's readiness.
    void BindReadBackTarget();
    bool PumpTestingMessages();
    bool TakeTestingShot(DWORD shot);
    int EndTestingRun(int exitCode);

    bool m_CleanedUp = false;
    bool m_Closing = false; // the close sequence runs: our own window's destruction is expected
    CFrameLimiter m_FrameLimiter;
    std::unique_ptr<CTimer> m_FpsTimer;
    DWORD m_FramesCounted = 0;
    double m_LastFpsUpdate = 0;
    bool m_PresentedLast = true;
    bool m_FirstFrame = true;
    std::vector<D3DPRESENT_PARAMETERS> m_HeadPresentParams;
    D3DDEVTYPE m_CreatedDeviceType = D3DDEVTYPE_HAL;
};

// ---- The desktop shell ----

// The shell's "Progman" titled "Program Manager", none without a shell.
HWND FindProgramManager();
// 0x52C (13, lParam) to "Progman", waiting at most a second for the shell's answer.
void SendDesktopWorkerRequest(HWND progman, LPARAM lParam);
// Wallpaper mode draws behind the icons on Windows 6.1 or later with composition on; else its
// frames are read back to the desktop.
bool ChoosesWorkerWMode();

// The module instance stored by Create, and the one application object.
extern HINSTANCE g_hInstance;
extern CD3DApplication* g_pD3DApp;

// What a program's entry point does with its application class: construct it from the command
// line, start it, run the loop when the start succeeded (else the exit code is 0), release the
// device, the Direct3D object and the main window, destroy it. Answers the exit code.
template <class Application>
int RunApplication(HINSTANCE instance, const char* commandLine)
{
    Application application(commandLine ? commandLine : "");
    const int exitCode = SUCCEEDED(application.Create(instance)) ? application.Run() : 0;
    application.ReleaseDeviceAndWindow();
    return exitCode;
}

// One full-screen quad of the colour (alpha included) over width × height pixels.
void DrawFadeQuad(IDirect3DDevice9* device, const D3DXCOLOR& colour, UINT width, UINT height);
