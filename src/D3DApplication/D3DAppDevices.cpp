// The program's windows, and device creation with its fallbacks.
#include "Engine/D3DApplication/D3DApp.h"

#include "Engine/Graphics/AdapterQueries.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Input/MouseDevice.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Both the main window and the black per-monitor windows are created with this class, so all of
// them go through the shared WindowProcedure.
constexpr const char* kWindowClass = "Direct3D Window";
// Resource id of the icon loaded from g_hInstance for the class, which CreateMainWindow then also
// sets as the window's big icon.
constexpr WORD kIconResource = 100;

// Resizes a head's window without moving, activating or redrawing it.
constexpr UINT kResizeOnly =
    SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING;

// Runs on every main-window creation. The class must exist before any CreateWindowExA with
// kWindowClass can succeed.
void RegisterWindowClass()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CD3DApplication::WindowProcedure;
    windowClass.hInstance = g_hInstance;
    windowClass.hIcon = LoadIconA(g_hInstance, MAKEINTRESOURCEA(kIconResource));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // The black stock brush makes the default background erase paint windows of this class black,
    // which is what the extra monitors' windows show.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass); // a second application object of the process finds it registered
}

// Empties the thread's queue without blocking, translating and dispatching each message. It is
// called before the multi-head fallback resizes the heads' windows.
void DispatchWaitingMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Builds the log label from the device type and then the vertex-processing kind. Types other than
// HAL are marked simulated. For example, HAL with hardware and pure flags and description "X"
// gives "HAL (pure hw vp): X"; REF with only the hardware flag gives "REF (simulated hw vp)".
std::string DeviceStats(D3DDEVTYPE type, DWORD behavior, const char* description)
{
    std::string stats = type == D3DDEVTYPE_REF ? "REF" : type == D3DDEVTYPE_HAL ? "HAL" : "SW";
    const bool simulated = type != D3DDEVTYPE_HAL;
    // Pure is tested before plain hardware because a pure device also carries the hardware flag;
    // swapping the tests would never report pure.
    if ((behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (behavior & D3DCREATE_PUREDEVICE))
        stats += simulated ? " (simulated pure hw vp)" : " (pure hw vp)";
    else if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        stats += simulated ? " (simulated hw vp)" : " (hw vp)";
    else if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        stats += simulated ? " (simulated mixed vp)" : " (mixed vp)";
    else if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        stats += " (sw vp)";
    // Only HAL devices get the adapter description appended.
    if (type == D3DDEVTYPE_HAL)
        stats += std::string(": ") + description;
    return stats;
}

} // namespace

// Rates divisible by 25, such as 50, 75 or 100, give 25. Others, such as 60 or 144, give 30. A
// rate of 0 gives 25, since 0 % 25 == 0.
float FrameLimitForRefreshRate(DWORD refreshRate) { return refreshRate % 25 == 0 ? 25.0f : 30.0f; }

// ---- Windows ----

HRESULT CD3DApplication::CreateMainWindow()
{
    RegisterWindowClass();
    // A wallpaper not placed behind the icons starts hidden, without WS_VISIBLE. In worker mode
    // the style is replaced further down by WS_CHILD | WS_VISIBLE.
    m_dwWindowStyle = m_bWallpaper && !m_bWorkerWMode ? WS_POPUP : WS_POPUP | WS_VISIBLE;
    RECT outer = {0, 0, LONG(m_dwCreationWidth), LONG(m_dwCreationHeight)};
    // outer becomes the window size for the requested client size. It is used only for a
    // non-wallpaper window on monitor 0.
    AdjustWindowRect(&outer, m_dwWindowStyle, FALSE);
    // The child behind the icons is placed in its parent's coordinates, which start at the
    // virtual screen's corner.
    const POINT corner = m_bWorkerWMode ? VirtualScreenCorner() : POINT{0, 0};

    // Uses the first entry with a monitor handle whose adapterOrdinal equals m_dwCurMonitor, then
    // breaks, so at most one main window is made. If no entry matches, no window is created and
    // S_OK is still returned.
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
        MonitorEntry& monitor = m_Monitors[i];
        if (!monitor.monitor || monitor.adapterOrdinal != int(m_dwCurMonitor))
            continue;
        RECT place = monitor.rect;
        // A plain window on monitor 0 keeps the monitor's top-left corner but takes the requested
        // size. Every other case covers the whole monitor rect.
        if (!m_bWallpaper && m_dwCurMonitor == 0) {
            place.right = place.left + (outer.right - outer.left);
            place.bottom = place.top + (outer.bottom - outer.top);
        }
        m_fRefreshRate = float(monitor.refreshRate);
        // The frame limit follows from the main monitor's refresh rate, e.g. 75 Hz gives 25 and 60
        // Hz gives 30.
        m_fFrameLimit = FrameLimitForRefreshRate(monitor.refreshRate);
        DWORD extendedStyle = 0;
        if (m_bWorkerWMode) {
            // The search may fall back to "Progman" itself. If no parent is found at all, the
            // method returns before any window exists.
            FindDesktopWorkerWindow(false);
            if (!m_hDesktopParent)
                return kErrorNoDesktopWorker;
            m_dwWindowStyle = WS_CHILD | WS_VISIBLE;
            // Example: with monitors starting at x = -1920 and x = 0, corner.x is -1920, so the
            // monitor at 0 is placed at x = 1920 inside the parent.
            OffsetRect(&place, -corner.x, -corner.y);
            // Layered only under "Progman", where PlaceBehindIconView then sets full opacity.
            extendedStyle = m_bUseProgmanParent ? WS_EX_LAYERED : 0;
        }
        m_hWnd = CreateWindowExA(extendedStyle, kWindowClass, m_strWindowTitle.c_str(), m_dwWindowStyle, place.left,
                                 place.top, place.right - place.left, place.bottom - place.top, m_hDesktopParent,
                                 nullptr, g_hInstance, nullptr);
        // Records the handle even when creation failed, so the entry then holds null.
        monitor.window = m_hWnd;
        if (m_hWnd) {
            // Returns at once unless the parent is "Progman".
            PlaceBehindIconView();
            // Gives the window the class icon as its big icon.
            SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, GetClassLongPtrA(m_hWnd, GCLP_HICON));
            QueryVideoMemoryWmi(monitor.monitor, m_dwVideoMemory);
        }
        break;
    }
    return S_OK;
}

// Creates one topmost window for each monitor with a handle other than the main one. Each uses the
// main window's current style and covers its monitor's whole rect.
void CD3DApplication::CreateBlackWindows()
{
    bool mainSkipped = false;
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
        MonitorEntry& monitor = m_Monitors[i];
        if (!monitor.monitor)
            continue;
        // mainSkipped makes only the first matching entry count as the main window, even if
        // several entries share the adapter ordinal.
        if (!mainSkipped && monitor.adapterOrdinal == int(m_dwCurMonitor)) {
            mainSkipped = true;
            continue;
        }
        const RECT& r = monitor.rect;
        monitor.window = CreateWindowExA(WS_EX_TOPMOST, kWindowClass, m_strWindowTitle.c_str(), m_dwWindowStyle,
                                         r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                         g_hInstance, nullptr);
    }
}

// ---- Device creation ----

void CD3DApplication::ChooseMultisampling()
{
    // Multisampling is decided for the current monitor's adapter and its current device.
    const AdapterEntry& adapter = m_Adapters[m_dwCurMonitor];
    const DeviceEntry& device = adapter.devices[adapter.currentDevice];
    // Reset first, so a mode other than 1 or 2 leaves multisampling off.
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.MultiSampleQuality = 0;
    // Mode 1 clamps the level to what the device offers. For example, 4 levels and a requested
    // level of 7 give quality min(7, 3) = 3.
    if (m_dwMultisampleMode == 1) {
        DWORD levels = 0;
        // No levels, or no answer, means the device offers no non-maskable multisampling.
        if (SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(adapter.ordinal, device.deviceType,
                                                         adapter.desktopMode.Format, m_bWindowed,
                                                         D3DMULTISAMPLE_NONMASKABLE, &levels)) &&
            levels > 0) {
            m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
            m_d3dpp.MultiSampleQuality = std::min(m_dwMultisampleLevel, levels - 1);
        }
    } else if (m_dwMultisampleMode == 2) {
        // Mode 2 maps level 0 or below to none, 1 to 2 samples, 2 to 4 samples, and 3 or more to 8
        // samples.
        const int level = int(m_dwMultisampleLevel);
        m_d3dpp.MultiSampleType = level <= 0   ? D3DMULTISAMPLE_NONE
                                  : level == 1 ? D3DMULTISAMPLE_2_SAMPLES
                                  : level == 2 ? D3DMULTISAMPLE_4_SAMPLES
                                               : D3DMULTISAMPLE_8_SAMPLES;
    }
}

// Rebuilds m_d3dpp from zero on each call, so anything set by an earlier attempt is cleared. It
// reads m_bWindowed, m_hWnd and m_rcWindowClient.
void CD3DApplication::FillPresentParameters(const ModeEntry& mode)
{
    const AdapterEntry& adapter = m_Adapters[m_dwCurMonitor];
    m_d3dpp = {};
    m_d3dpp.Windowed = m_bWindowed;
    m_d3dpp.BackBufferCount = 1;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // No automatic depth buffer for multi-head, where SetMultiHeadRenderTargets creates its own
    // depth surface.
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer && !m_bMultiHead;
    m_d3dpp.AutoDepthStencilFormat = mode.depthStencilFormat;
    m_d3dpp.hDeviceWindow = m_hWnd;
    // Must follow the zeroing above, and it reads m_bWindowed, so it sees the windowed flag
    // already set for this attempt.
    ChooseMultisampling();
    m_d3dpp.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (m_bWindowed) {
        // Windowed sizes come from the client rect and the format from the desktop mode.
        // Full-screen sizes and format come from the chosen mode, with the refresh rate left at 0.
        m_d3dpp.BackBufferWidth = UINT(m_rcWindowClient.right - m_rcWindowClient.left);
        m_d3dpp.BackBufferHeight = UINT(m_rcWindowClient.bottom - m_rcWindowClient.top);
        m_d3dpp.BackBufferFormat = adapter.desktopMode.Format;
    } else {
        m_d3dpp.BackBufferWidth = mode.width;
        m_d3dpp.BackBufferHeight = mode.height;
        m_d3dpp.BackBufferFormat = mode.format;
        m_d3dpp.FullScreen_RefreshRateInHz = 0;
    }
}

// Makes one entry per head of the adapter group, each starting as a copy of m_d3dpp. Each other
// head known as an adapter then gets its own window and the mode SelectDisplayModes picks for it.
// m_d3dCaps must already hold the group size.
void CD3DApplication::PrepareMultiHeadPresentParameters()
{
    const UINT heads = m_d3dCaps.NumberOfAdaptersInGroup;
    m_HeadPresentParams.assign(heads, m_d3dpp);
    for (UINT head = 0; head < heads; ++head) {
        if (head == m_dwCurMonitor || head >= m_dwNumAdapters)
            continue;
        SelectDisplayModes(head);
        const AdapterEntry& adapter = m_Adapters[head];
        const DeviceEntry& device = adapter.devices[adapter.currentDevice];
        const ModeEntry& mode = device.modes[device.currentMode];
        D3DPRESENT_PARAMETERS& parameters = m_HeadPresentParams[head];
        parameters.hDeviceWindow = MonitorWindow(int(head));
        parameters.BackBufferWidth = mode.width;
        parameters.BackBufferHeight = mode.height;
        parameters.BackBufferFormat = mode.format;
    }
    // m_pPresentParams points into the vector, so the vector must not be reassigned or resized
    // while device creation still uses it.
    m_pPresentParams = m_HeadPresentParams.data();
    m_hWndFocus = MonitorWindow(0);
}

HRESULT CD3DApplication::InitializeDevice()
{
    AdapterEntry& adapter = m_Adapters[m_dwCurMonitor];
    DeviceEntry& device = adapter.devices[adapter.currentDevice];
    const ModeEntry& mode = device.modes[device.currentMode];
    // Runs before FillPresentParameters, which reads the window handle and client rect.
    PrepareDeviceWindow();
    // Turned off before FillPresentParameters, so multi-head presents immediately.
    if (m_bMultiHead)
        m_bVSync = false;
    FillPresentParameters(mode);

    UINT ordinal = adapter.ordinal;
    D3DDEVTYPE deviceType = device.deviceType;
    DWORD behavior = mode.behavior;
    // The first adapter whose description contains the searched string replaces the ordinal, uses
    // the REF type, and forces hardware vertex processing.
    for (DWORD a = 0; a < m_dwNumAdapters; ++a) {
        if (std::strstr(m_Adapters[a].identifier.Description, "PerfHUD")) {
            ordinal = m_Adapters[a].ordinal;
            deviceType = D3DDEVTYPE_REF;
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }
    }

    // The extra windows exist before the group's parameters are prepared, since each head's
    // parameters take that head's window.
    if (m_bShowBlackScreens || m_bMultiHead)
        CreateBlackWindows();
    if (m_bMultiHead) {
        behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
        PrepareMultiHeadPresentParameters();
    } else {
        m_pPresentParams = &m_d3dpp;
    }

    const HRESULT result = CreateDeviceWithFallbacks(ordinal, deviceType, behavior);
    if (FAILED(result))
        return result;
    // Passes the mode's own behavior, so the stats and m_dwCreateFlags show the mode's flags
    // rather than the flags used for creation.
    return FinishDeviceCreation(deviceType, mode.behavior);
}

// Tries each step only while the previous one failed with an error other than device lost: the
// group device, then one device with extra swap chains, then a single device, then windowed, then
// 640x480 in R5G6B5.
HRESULT CD3DApplication::CreateDeviceWithFallbacks(UINT ordinal, D3DDEVTYPE deviceType, DWORD behavior)
{
    auto create = [&](HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* parameters) {
        return m_pD3D->CreateDevice(ordinal, deviceType, focus, flags, parameters, m_pd3dDevice.Receive());
    };
    // A device-lost result ends the retries and is returned as the failure at the end.
    const auto retry = [](HRESULT result) { return FAILED(result) && result != D3DERR_DEVICELOST; };

    HRESULT result = create(m_hWndFocus, behavior | D3DCREATE_FPU_PRESERVE, m_pPresentParams);
    if (retry(result) && m_bMultiHead) {
        LogPrint("ERROR: Failed to create multihead device %s\n", DXGetErrorString(result));
        result = CreateMultiHeadFallback(ordinal, deviceType, behavior & ~DWORD(D3DCREATE_ADAPTERGROUP_DEVICE));
        if (retry(result)) {
            LogPrint("ERROR: Failed to create device in multi head mode: %s\n", DXGetErrorString(result));
            LogPrint("       Trying to create device when multi head mode is disabled\n");
            // Multi-head is turned off, and focus moves to the current monitor's window for the
            // single-device attempt.
            m_bMultiHead = false;
            m_pPresentParams = &m_d3dpp;
            m_hWndFocus = MonitorWindow(int(m_dwCurMonitor));
            result = create(m_hWndFocus, (behavior & ~DWORD(D3DCREATE_ADAPTERGROUP_DEVICE)) | D3DCREATE_FPU_PRESERVE,
                            &m_d3dpp);
        }
    }
    // Stripped here so that no later attempt asks for a group device.
    behavior &= ~DWORD(D3DCREATE_ADAPTERGROUP_DEVICE);
    // Tests m_d3dpp.Windowed, which the multi-head fallback has already set, so after that
    // fallback this windowed step is skipped.
    if (retry(result) && !m_d3dpp.Windowed) {
        LogPrint("ERROR: Failed to create device %s\n", DXGetErrorString(result));
        LogPrint("       Trying to create device in windowed mode\n");
        m_bWindowed = true;
        AdapterEntry& adapter = m_Adapters[m_dwCurMonitor];
        DeviceEntry& device = adapter.devices[adapter.currentDevice];
        // Refilled after m_bWindowed is set, so sizes come from the client rect and multisampling
        // is chosen again for windowed use.
        FillPresentParameters(device.modes[device.currentMode]);
        result = create(m_hWndFocus, behavior | D3DCREATE_FPU_PRESERVE, &m_d3dpp);
    }
    if (retry(result)) {
        LogPrint("ERROR: Failed to create device %s\n", DXGetErrorString(result));
        LogPrint("       Trying to create device in 640x480x16 mode\n");
        AdapterEntry& adapter = m_Adapters[m_dwCurMonitor];
        DeviceEntry& device = adapter.devices[adapter.currentDevice];
        m_d3dpp.BackBufferWidth = 640;
        m_d3dpp.BackBufferHeight = 480;
        m_d3dpp.BackBufferFormat = D3DFMT_R5G6B5;
        m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
        // Multisampling needs the discard swap effect: this last, plainest attempt goes without.
        m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
        m_d3dpp.MultiSampleQuality = 0;
        // This attempt uses the current adapter's ordinal, its device type and the mode's
        // behavior, without FPU preservation, not the values passed in.
        result = m_pD3D->CreateDevice(adapter.ordinal, device.deviceType, m_hWndFocus,
                                      device.modes[device.currentMode].behavior, &m_d3dpp, m_pd3dDevice.Receive());
        // On success the current mode becomes the 640x480 R5G6B5 entry, so later code sees the
        // mode actually in use.
        if (SUCCEEDED(result))
            device.currentMode = FindModeIndex(m_dwCurMonitor, 640, 480, D3DFMT_R5G6B5);
    }
    if (FAILED(result)) {
        LogPrint("Can't CreateDevice: %s!\n", DXGetErrorString(result));
        return result;
    }
    m_CreatedDeviceType = deviceType;
    return S_OK;
}

// One windowed device on the chosen monitor, the other heads served by additional swap chains.
HRESULT CD3DApplication::CreateMultiHeadFallback(UINT ordinal, D3DDEVTYPE deviceType, DWORD behavior)
{
    // Also marks the application windowed, so later presentation treats every head as windowed.
    m_bWindowed = true;
    DispatchWaitingMessages();
    // Each head's window and parameters take that head's desktop size and format, using the head
    // index as the adapter ordinal. If the display mode query fails, desktop stays zeroed.
    for (UINT head = 0; head < m_HeadPresentParams.size(); ++head) {
        D3DDISPLAYMODE desktop = {};
        m_pD3D->GetAdapterDisplayMode(head, &desktop);
        D3DPRESENT_PARAMETERS& parameters = m_HeadPresentParams[head];
        if (parameters.hDeviceWindow)
            SetWindowPos(parameters.hDeviceWindow, nullptr, 0, 0, int(desktop.Width), int(desktop.Height),
                         kResizeOnly);
        parameters.Windowed = TRUE;
        parameters.BackBufferWidth = desktop.Width;
        parameters.BackBufferHeight = desktop.Height;
        parameters.BackBufferFormat = desktop.Format;
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }

    const AdapterEntry& adapter = m_Adapters[m_dwCurMonitor];
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    m_d3dpp.BackBufferWidth = UINT(m_rcWindowClient.right - m_rcWindowClient.left);
    m_d3dpp.BackBufferHeight = UINT(m_rcWindowClient.bottom - m_rcWindowClient.top);
    m_d3dpp.Windowed = TRUE;
    m_d3dpp.BackBufferFormat = adapter.desktopMode.Format;
    m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.MultiSampleQuality = 0;
    // The main device is windowed, at client size, without multisampling, and focused on the
    // current monitor's window.
    m_hWndFocus = MonitorWindow(int(m_dwCurMonitor));
    HRESULT result = m_pD3D->CreateDevice(ordinal, deviceType, m_hWndFocus, behavior | D3DCREATE_FPU_PRESERVE,
                                          &m_d3dpp, m_pd3dDevice.Receive());
    if (FAILED(result))
        return result;

    // Each other head gets its own swap chain, up to kMaxSwapChains. Heads beyond that limit are
    // logged and left without one.
    for (UINT head = 0; head < m_HeadPresentParams.size(); ++head) {
        if (head == m_dwCurMonitor)
            continue;
        if (m_SwapChainCount == kMaxSwapChains) {
            LogPrint("Head %u left out, at most %u additional swap chains\n", head, unsigned(kMaxSwapChains));
            continue;
        }
        result = m_pd3dDevice->CreateAdditionalSwapChain(&m_HeadPresentParams[head],
                                                         m_pSwapChains[m_SwapChainCount].Receive());
        if (FAILED(result)) {
            // Without every head the group is not served: back to a single device.
            LogPrint("ERROR: Failed to create additional swap chain\n");
            for (CComHolder<IDirect3DSwapChain9>& swapChain : m_pSwapChains)
                swapChain.Reset();
            m_SwapChainCount = 0;
            // The device is released as well, so the caller sees no device and moves on to its
            // next attempt.
            m_pd3dDevice.Reset();
            return result;
        }
        ++m_SwapChainCount;
    }
    return S_OK;
}

HRESULT CD3DApplication::FinishDeviceCreation(D3DDEVTYPE deviceType, DWORD behavior)
{
    const HWND mainWindow = MonitorWindow(int(m_dwCurMonitor));
    // Shows every monitor window except the main one maximized.
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].window && m_Monitors[i].window != mainWindow)
            ShowWindow(m_Monitors[i].window, SW_SHOWMAXIMIZED);

    // The state manager receives the new device before any other setup uses it.
    DeviceStateManager::GetInstance()->SetDevice(m_pd3dDevice.Get());
    MouseDevice* mouse = GetMouseDevice();
    // The mouse is set up only if it has an input device.
    if (mouse->GetDevice()) {
        mouse->SetDataFormat();
        mouse->Acquire();
    }

    // Caps are reread from the device actually created.
    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    m_dwCreateFlags = behavior;
    // Scales are relative to 1024x768. For example, a 1920x1080 back buffer gives 1.875 and
    // 1.40625.
    m_fScaleX = float(m_d3dpp.BackBufferWidth) / 1024.0f;
    m_fScaleY = float(m_d3dpp.BackBufferHeight) / 768.0f;
    const AdapterEntry& adapter = m_Adapters[m_dwCurMonitor];
    m_strDeviceStats = DeviceStats(adapter.devices[adapter.currentDevice].deviceType, behavior,
                                   adapter.identifier.Description);
    LogPrint("Using device: %s\n", m_strDeviceStats.c_str());
    LogPrint("Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
    LogPrint("\n");
    // Keeps the back buffer's description, then releases the surface right away.
    CComHolder<IDirect3DSurface9> backBuffer;
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Receive())))
        backBuffer->GetDesc(&m_d3dsdBackBuffer);
    backBuffer.Reset();

    if (m_bMultiHead)
        SetMultiHeadRenderTargets();
    if (m_bWallpaper)
        PrepareWallpaperOutput();

    // The global timer is reset to 0 and paused whether or not InitDeviceObjects succeeded.
    HRESULT result = InitDeviceObjects();
    m_pGlobalTimer->SetTime(0);
    m_pGlobalTimer->Pause();
    LogPrint("Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
    // On failure, objects, resources and the device are released in this order, and the
    // application stays inactive.
    if (FAILED(result)) {
        LogPrint("Error: InitDeviceObjects FAILED!\n");
        InvalidateDeviceObjects();
        DeleteResources();
        ReleaseDevice();
        return result;
    }
    m_bActive = true;
    return S_OK;
}

// Behind the icons the window is the output; otherwise the frames are read back, and without
// that output there is no wallpaper.
void CD3DApplication::PrepareWallpaperOutput()
{
    // Behind the icons the window itself shows the frames, so nothing more is needed.
    if (m_bWorkerWMode) {
        m_bWallpaperOutputReady = true;
        return;
    }
    if (SUCCEEDED(InitWallpaperOutput()))
        return;
    // Without wallpaper output the process ends with exit code 0.
    MessageBoxA(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
    std::exit(0);
}

// The depth surface of the group's size, and the main head's back buffer as render target.
HRESULT CD3DApplication::SetMultiHeadRenderTargets()
{
    const AdapterEntry& adapter = m_Adapters[m_dwCurMonitor];
    const DeviceEntry& device = adapter.devices[adapter.currentDevice];
    if (m_bUseDepthBuffer) {
        // Takes the first monitor entry of the current adapter. If none matches, the size stays
        // 0x0.
        RECT size = {};
        for (DWORD i = 0; i < m_dwNumMonitors; ++i)
            if (m_Monitors[i].adapterOrdinal == int(m_dwCurMonitor)) {
                size = m_Monitors[i].rect;
                break;
            }
        CComHolder<IDirect3DSurface9> depth;
        HRESULT result = m_pd3dDevice->CreateDepthStencilSurface(
            UINT(size.right - size.left), UINT(size.bottom - size.top), device.modes[device.currentMode].depthStencilFormat,
            m_d3dpp.MultiSampleType, m_d3dpp.MultiSampleQuality, TRUE, depth.Receive(), nullptr);
        if (SUCCEEDED(result))
            result = m_pd3dDevice->SetDepthStencilSurface(depth.Get());
        if (FAILED(result)) {
            LogPrint("ERROR: Failed to create depth stencil surface: %s\n", DXGetErrorString(result));
            // A depth surface that cannot be created or set ends the process.
            std::exit(0);
        }
    }
    // Head 0 keeps the device's default render target.
    if (m_dwCurMonitor == 0)
        return S_OK;
    CComHolder<IDirect3DSwapChain9> swapChain;
    // With extra swap chains the device's chain 0 belongs to the current monitor. A group device
    // is asked for chain m_dwCurMonitor instead.
    HRESULT result = m_pd3dDevice->GetSwapChain(m_SwapChainCount ? 0 : m_dwCurMonitor, swapChain.Receive());
    if (FAILED(result)) {
        LogPrint("ERROR: Failed to get main swap chain: %s\n", DXGetErrorString(result));
        return result;
    }
    CComHolder<IDirect3DSurface9> backBuffer;
    result = swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Receive());
    if (FAILED(result)) {
        LogPrint("ERROR: Failed to get main swap chain back buffer: %s\n", DXGetErrorString(result));
        return result;
    }
    result = m_pd3dDevice->SetRenderTarget(0, backBuffer.Get());
    if (FAILED(result))
        LogPrint("ERROR: Failed to set render target for main chain: %s\n", DXGetErrorString(result));
    return result;
}
