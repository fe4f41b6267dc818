// Construction, start-up, clean-up, window messages and the error box of the framework.
#include "Engine/D3DApplication/D3DApp.h"

#include "Engine/D3DApplication/SystemInformation.h"
#include "Engine/Graphics/AdapterQueries.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/NormalizationCubeMap.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Input/MouseDevice.h"
#include "Engine/Utils/CrashCallback.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"

#include <mmsystem.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

HINSTANCE g_hInstance = nullptr;
CD3DApplication* g_pD3DApp = nullptr;

namespace {

// Where start-up failures that reach the crash callback are reported from.
constexpr const char* kSourcePath = "src\\D3DApplication\\d3dapp";
constexpr unsigned kPrepareDisplayFailedLine = 1553;
constexpr unsigned kDeviceCreationFailedLine = 1569;

constexpr const char* kTestingSwitch = "/TESTINGMODE=";

// Reads decimal digits at position into value (saturating); false when there are none.
bool ReadNumber(const std::string& text, size_t& position, DWORD& value)
{
    const size_t start = position;
    uint64_t number = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        number = number * 10 + unsigned(text[position] - '0');
        if (number > 0xFFFFFFFFu)
            number = 0xFFFFFFFFu;
        ++position;
    }
    value = DWORD(number);
    return position > start;
}

// The first "/TESTINGMODE=" followed by three comma-separated numbers anywhere in the text.
bool FindTestingSwitch(const std::string& commandLine, DWORD (&numbers)[3])
{
    for (size_t at = commandLine.find(kTestingSwitch); at != std::string::npos;
         at = commandLine.find(kTestingSwitch, at + 1)) {
        size_t position = at + std::strlen(kTestingSwitch);
        bool complete = true;
        for (int i = 0; i < 3 && complete; ++i) {
            complete = ReadNumber(commandLine, position, numbers[i]);
            if (complete && i < 2)
                complete = position < commandLine.size() && commandLine[position++] == ',';
        }
        if (complete)
            return true;
    }
    return false;
}

} // namespace

CD3DApplication::CD3DApplication(std::string commandLine)
{
    g_pD3DApp = this;
    DWORD numbers[3];
    if (FindTestingSwitch(commandLine, numbers)) {
        m_bTestingMode = true;
        m_dwTestShots = numbers[0];
        m_dwTestFirstDelay = numbers[1];
        m_dwTestInterval = numbers[2];
        g_TestingClock = 1;
    }
    m_pGlobalTimer = GetGlobalTimer();
    m_pRunTimer = std::make_unique<CMultimediaTimer>();
}

CD3DApplication::~CD3DApplication()
{
    m_pSplash.reset();
    m_pAnalytics.reset();
    m_strAnalyticsPage.clear();
    m_pRunTimer.reset();
    DeleteGlobalTimer();
    m_pGlobalTimer = nullptr;
    if (g_pD3DApp == this)
        g_pD3DApp = nullptr;
}

// One step a line; a step that fails has told the user or the log why, and the start ends there.
HRESULT CD3DApplication::Create(HINSTANCE instance)
{
    g_hInstance = instance;
    SetInputInstance(instance);                       // the window class and DirectInput are made with it
    RestoreRecordedDesktop(kDesktopRecordOfEndedRun); // a wallpaper run that died left the user's desktop in a record
    m_PowerManagement.MeasureIdleTime();              // the power countdowns count from the user's last input
    ReadTimerResolution();                            // the loop's short sleeps ask for the shortest period
    LogSystemInformation();                           // the machine heads the log

    HRESULT result;
    if (FAILED(result = CreateDirect3D())) // without it nothing can be shown: the error box
        return result;
    if (FAILED(result = EnumerateAdaptersAndMonitors())) // no usable adapter: the log and the error box
        return result;
    FitModesToMachine(); // wallpaper and multi-head as the machine allows, a monitor that exists
    if (!m_hWnd && FAILED(result = CreateMainWindow())) { // only WorkerW mode without a desktop worker fails
        ShowError(result);
        return E_FAIL;
    }
    LogAdapterCaps(); // what the adapter offers, for the reports
    if (FAILED(result = TakeMainWindow())) // no monitor carries the adapter: no window to draw into
        return result;
    if (FAILED(result = PrepareDisplay())) { // the application's display modes
        ReleaseDirect3D();
        return FailToCrashCallback(kPrepareDisplayFailedLine, result);
    }
    if (FAILED(result = InitializeDevice())) // every fallback failed
        return GiveUpDevice(result);
    if (!IsAnalyticsDisabled(m_AnalyticsRegistryKey.c_str()))
        InitUsageAnalytics(); // the session's start goes out once the device runs
    if (!m_bWallpaper)
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0); // the close clears it again
    m_PowerManagement.SetUp(m_hWnd, m_bWallpaper); // the power plan's countdowns, or the monitor's notices
    DXUtil::Timer(DXUtil::kTimerStart);            // the framework's seconds count from here
    m_bReady = true;
    return S_OK;
}

void CD3DApplication::ReadTimerResolution()
{
    TIMECAPS timerCaps;
    if (timeGetDevCaps(&timerCaps, sizeof(timerCaps)) != TIMERR_NOERROR)
        return;
    m_dwTimerResolution = timerCaps.wPeriodMin;
    LogPrint("Multimedia timer resolution: %u\n", unsigned(m_dwTimerResolution));
}

HRESULT CD3DApplication::CreateDirect3D()
{
    m_pD3D.Reset(m_CreateDirect3D ? m_CreateDirect3D() : Direct3DCreate9(D3D_SDK_VERSION));
    if (m_pD3D)
        return S_OK;
    ShowError(kErrorNoDirect3D);
    return E_FAIL;
}

HRESULT CD3DApplication::EnumerateAdaptersAndMonitors()
{
    if (FAILED(EnumerateDevices())) {
        LogUnusableAdapters();
        ReleaseDirect3D();
        return ShowError(kErrorNoHardwareDevice);
    }
    EnumerateMonitors(); // after the adapters: each monitor is matched to its adapter
    m_d3dCaps = m_Adapters[0].devices[0].caps;
    return S_OK;
}

// What the machine has, for a report of a machine where nothing was usable.
void CD3DApplication::LogUnusableAdapters()
{
    LogPrint("\nNo hardware-accelerated Direct3D devices");
    for (UINT adapter = 0; adapter < m_pD3D->GetAdapterCount(); ++adapter) {
        D3DADAPTER_IDENTIFIER9 identifier = {};
        m_pD3D->GetAdapterIdentifier(adapter, 0, &identifier);
        LogPrint("\n");
        LogPrint("\nDevice %u:", adapter);
        LogPrint("\n");
        LogAdapterIdentifier(identifier);
    }
}

void CD3DApplication::FitModesToMachine()
{
    if (m_bWallpaper) {
        m_bWorkerWMode = ChoosesWorkerWMode();
        if (!m_bWorkerWMode)
            m_dwCurMonitor = 0;
        m_bShowBlackScreens = false;
        m_bMultiHead = false;
    }
    if (m_d3dCaps.NumberOfAdaptersInGroup < 2)
        m_bMultiHead = false;
    // The monitor index doubles as the adapter entry: both must exist.
    if (m_dwCurMonitor >= m_dwNumMonitors || m_dwCurMonitor >= m_dwNumAdapters)
        m_dwCurMonitor = 0;
}

HRESULT CD3DApplication::TakeMainWindow()
{
    if (!m_hWndFocus)
        m_hWndFocus = m_hWnd;
    if (!m_hWnd) {
        LogPrint("Failed to create window.\n");
        return E_FAIL;
    }
    m_dwWindowStyle = DWORD(GetWindowLongA(m_hWnd, GWL_STYLE));
    GetWindowRect(m_hWnd, &m_rcWindowBounds);
    GetClientRect(m_hWnd, &m_rcWindowClient);
    return S_OK;
}

// A device that could not be made leaves a windowed, minimised window; only a lack of memory is
// the user's to hear of, a lost device ends quietly, anything else goes to the crash callback.
HRESULT CD3DApplication::GiveUpDevice(HRESULT result)
{
    m_d3dpp.Windowed = TRUE;
    if (m_pd3dDevice)
        m_pd3dDevice->Reset(&m_d3dpp);
    CloseWindow(m_hWnd);
    if (result == D3DERR_OUTOFVIDEOMEMORY || result == E_OUTOFMEMORY)
        return ShowError(result);
    if (result == D3DERR_DEVICELOST)
        return result;
    return FailToCrashCallback(kDeviceCreationFailedLine, result);
}

HRESULT CD3DApplication::FailToCrashCallback(unsigned line, HRESULT code)
{
    LogPrint("Error in %s, line %u\n", kSourcePath, line);
    RestoreRecordedDesktop(kDesktopRecordOfThisProcess);
    DeleteFileA(GetCrashDumpPath().c_str());
    if (!g_pfnCrashCallback)
        return code;
    g_pfnCrashCallback();
    std::exit(1);
}

HRESULT CD3DApplication::FinalCleanup()
{
    g_Log.SetMaxLines(-1);
    m_bActive = false;
    m_bReady = false;
    if (m_CleanedUp)
        return S_OK;
    if (m_pd3dDevice) {
        InvalidateDeviceObjects();
        DeleteResources();
        if (m_bResetOnCleanup)
            m_pd3dDevice->Reset(&m_d3dpp);
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
        ReleaseDevice();
        ReleaseDirect3D();
    }
    LogPrint("FinalCleanup\n");
    m_CleanedUp = true;
    return AfterFinalCleanup();
}

void CD3DApplication::ReleaseDeviceAndWindow()
{
    if (m_pd3dDevice && m_bResetOnCleanup)
        m_pd3dDevice->Reset(m_pPresentParams);
    if (m_hWnd) {
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
    }
    // The shell draws its own wallpaper again where ours was.
    if (m_bWorkerWMode)
        RequestDesktopWorker();
    ReleaseDevice();
    ReleaseDirect3D();
    m_Closing = true;
    if (m_hWnd) {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
}

void CD3DApplication::ReleaseDevice()
{
    if (!m_pd3dDevice)
        return;
    LogPrint("Release m_pd3dDevice\n");
    for (CComHolder<IDirect3DSwapChain9>& swapChain : m_pSwapChains)
        swapChain.Reset();
    m_SwapChainCount = 0;
    if (DeviceStateManager* manager = DeviceStateManager::GetExistingInstance())
        if (manager->GetDevice() == m_pd3dDevice.Get()) {
            // Made on this device: a later device must not be handed this one's texture.
            ReleaseNormalizationCubeMap();
            manager->SetDevice(nullptr);
        }
    m_pd3dDevice.Reset();
}

void CD3DApplication::ReleaseDirect3D()
{
    if (!m_pD3D)
        return;
    LogPrint("Release m_pD3D\n");
    m_pD3D.Reset();
}

// ---- Messages and the error box ----

LRESULT CALLBACK CD3DApplication::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_pD3DApp)
        return g_pD3DApp->HandleMessage(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

// Any window of the class closes the program; the first close releases everything.
// A window already destroyed from outside is passed as none.
void CD3DApplication::CloseWindowSequence(HWND window)
{
    m_Closing = true;
    FinalCleanup();
    // Only the screensaver told the system it runs; a wallpaper must not clear its flag.
    if (!m_bWallpaper)
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    if (window)
        DestroyWindow(window);
    if (window == m_hWnd)
        m_hWnd = nullptr;
    PostQuitMessage(0);
}

std::string CD3DApplication::ErrorText(HRESULT code)
{
    switch (code) {
    case kErrorNoDirect3D:
        return "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
               "DirectX is correctly installed on your\nsystem";
    case kErrorNoHardwareDevice:
        return GetText("No hardware-accelerated Direct3D devices were found.\n"
                       "Please refer to https://www.quillbyte.com/support");
    case kErrorNoDesktopWorker:
        return GetText("Could not initialize wallpaper mode. Please write us at support@quillbyte.com");
    case D3DERR_OUTOFVIDEOMEMORY:
        return GetText("Not enough video memory for selected mode.");
    case E_OUTOFMEMORY:
        return GetText("Not enough memory.");
    default:
        return DXGetErrorString(code);
    }
}

HRESULT CD3DApplication::ShowError(HRESULT code)
{
    const std::string text = ErrorText(code) + "\n\n" + GetText("This screensaver will now exit.");
    MessageBoxA(nullptr, text.c_str(), m_strWindowTitle.c_str(), MB_ICONERROR);
    if (m_hWnd) {
        m_bActive = false;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    return code;
}

// ---- System information ----

void CD3DApplication::LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier)
{
    LogPrint("%s", AdapterIdentifierLines(identifier, GetAdapterVideoMemory()).c_str());
}

void CD3DApplication::LogAdapterCaps()
{
    if (!m_pD3D)
        return;
    LogPrint("\n");
    LogAdapterIdentifier(m_Adapters[0].identifier);
    LogPrint("%s", CapsLines(m_d3dCaps).c_str());
}

DWORD CD3DApplication::GetAdapterVideoMemory()
{
    if (m_dwVideoMemory != 0 && m_dwVideoMemory != ~0u)
        return m_dwVideoMemory;
    return QueryVideoMemoryDirectDraw();
}

namespace {

// Logs the name of every candidate the check accepts; answers how many it accepted.
template <typename IsSupported>
int LogSupportedFormats(const D3DFORMAT* candidates, size_t count, const char* (*name)(D3DFORMAT),
                        IsSupported isSupported)
{
    int supported = 0;
    for (size_t i = 0; i < count; ++i) {
        if (isSupported(candidates[i])) {
            LogPrint("%s\n", name(candidates[i]));
            ++supported;
        }
    }
    return supported;
}

const char* DepthFormatName(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D32F_LOCKABLE: return "D3DFMT_D32F_LOCKABLE";
    case D3DFMT_D24FS8: return "D3DFMT_D24FS8";
    default: return GetFormatName(format);
    }
}

} // namespace

int CD3DApplication::LogTextureFormats(DWORD usage, D3DFORMAT adapterFormat)
{
    static const D3DFORMAT kCandidates[] = {
        D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
        D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_A8P8,
        D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_V8U8,     D3DFMT_L6V5U5,
        D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_UYVY,     D3DFMT_YUY2,     D3DFMT_DXT1,
        D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
    return LogSupportedFormats(kCandidates, std::size(kCandidates), GetFormatName, [&](D3DFORMAT format) {
        return IsTextureFormatSupported(usage, adapterFormat, format);
    });
}

int CD3DApplication::LogDepthFormats(D3DFORMAT adapterFormat)
{
    static const D3DFORMAT kCandidates[] = {D3DFMT_D16_LOCKABLE, D3DFMT_D32,   D3DFMT_D15S1,         D3DFMT_D24S8,
                                            D3DFMT_D16,          D3DFMT_D24X8, D3DFMT_D24X4S4,       D3DFMT_D32F_LOCKABLE,
                                            D3DFMT_D24FS8};
    return LogSupportedFormats(kCandidates, std::size(kCandidates), DepthFormatName,
                               [&](D3DFORMAT format) { return IsDepthFormatSupported(adapterFormat, format); });
}

bool CD3DApplication::IsTextureFormatSupported(DWORD usage, D3DFORMAT adapterFormat, D3DFORMAT format)
{
    return m_pD3D && SUCCEEDED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, D3DRTYPE_TEXTURE,
                                                         format));
}

bool CD3DApplication::IsDepthFormatSupported(D3DFORMAT adapterFormat, D3DFORMAT format)
{
    return m_pD3D && SUCCEEDED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                         D3DRTYPE_SURFACE, format));
}
