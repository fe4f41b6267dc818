// The main loop, one frame, presenting, the frame limiter and the testing mode.
#include "Engine/D3DApplication/D3DApp.h"

#include "Engine/Analytics/UsageAnalytics.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/Screenshot.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"

#include <mmsystem.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace {

// The splash picture and the fade quad stop at this level; the splash is then deleted.
constexpr float kFadeEndLevel = 254.0f / 255.0f;
// Frames per second of scene time in testing mode: every frame advances the clock 0.04 s.
constexpr DWORD kTestingFramesPerSecond = 25;
constexpr float kTestingStep = 0.04f;

bool IsScreensaverInstanceRunning()
{
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kScreensaverMutex);
    if (!mutex)
        return false;
    CloseHandle(mutex);
    return true;
}

bool IsScreensaverImage(const char* fileName)
{
    const size_t length = std::strlen(fileName);
    return length > 4 && _stricmp(fileName + length - 4, ".scr") == 0;
}

// Windows runs every screensaver as a ".scr" program.
bool IsScreensaverProgramRunning()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return true; // no way to tell: the flag stands
    bool running = false;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more && !running; more = Process32Next(snapshot, &entry))
        running = IsScreensaverImage(entry.szExeFile);
    CloseHandle(snapshot);
    return running;
}

} // namespace

// ---- Frame limiter ----

CFrameLimiter::CFrameLimiter(std::function<std::unique_ptr<CTimer>()> makeClock) : m_MakeClock(std::move(makeClock))
{
}

CFrameLimiter::~CFrameLimiter() = default;

CTimer& CFrameLimiter::Clock()
{
    if (!m_Clock)
        m_Clock = m_MakeClock ? m_MakeClock() : std::make_unique<CMultimediaTimer>();
    return *m_Clock;
}

double CFrameLimiter::SecondsUntilDue(float framesPerSecond)
{
    return std::max(0.0, 1.0 / framesPerSecond - Clock().GetTime());
}

bool CFrameLimiter::IsDue(float framesPerSecond)
{
    Clock();
    const double interval = 1.0 / framesPerSecond;
    const double elapsed = m_Clock->GetTime();
    if (elapsed < interval)
        return false;
    m_Clock->SetTime(float(std::fmod(elapsed, interval)));
    return true;
}

bool CD3DApplication::IsFrameDue() { return m_FrameLimiter.IsDue(m_fFrameLimit); }

bool CD3DApplication::CanRender()
{
    if (!m_bWallpaper)
        return true;
    if (!m_PowerManagement.m_bMonitorOn)
        return false;
    BOOL screensaverRunning = FALSE;
    if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &screensaverRunning, 0) || !screensaverRunning)
        return true;
    return !IsScreensaverInstanceRunning() && !IsScreensaverProgramRunning();
}

void CD3DApplication::SleepPrecise(DWORD milliseconds)
{
    if (m_dwTimerResolution)
        timeBeginPeriod(m_dwTimerResolution);
    Sleep(milliseconds);
    if (m_dwTimerResolution)
        timeEndPeriod(m_dwTimerResolution);
}

// One wait instead of a pass per millisecond: input still wakes the loop at once, and the
// limiter carries whatever the timer overshoots into the next interval.
void CD3DApplication::WaitForFrameOrMessage()
{
    const DWORD milliseconds = std::max<DWORD>(1, DWORD(m_FrameLimiter.SecondsUntilDue(m_fFrameLimit) * 1000.0));
    if (m_dwTimerResolution)
        timeBeginPeriod(m_dwTimerResolution);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
    if (m_dwTimerResolution)
        timeEndPeriod(m_dwTimerResolution);
}

// ---- Main loop ----

int CD3DApplication::Run()
{
    if (m_bTestingMode)
        return RunTestingMode();
    MSG message = {};
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    while (message.message != WM_QUIT) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else {
            IdlePass();
        }
        // A switched-off monitor keeps the process nearly idle.
        if (m_PowerManagement.m_bMonitorOff)
            SleepPrecise(500);
    }
    return int(message.wParam);
}

// Renders one frame ahead and presents it when the limiter says it is due; the power
// countdowns run here too.
void CD3DApplication::IdlePass()
{
    CheckEvents();
    PollMonitorPower();
    if (m_pAnalytics)
        KeepUsageAnalyticsAlive(*m_pAnalytics, m_strAnalyticsPage, m_pRunTimer->GetTime(), m_fLastAnalyticsMark);
    if (m_bActive && m_bReady) {
        if (m_PresentedLast && FAILED(RenderFrame())) {
            m_bActive = false;
            PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
        }
        // A due interval is used up even when the frame may not be shown now.
        if (IsFrameDue() && CanRender()) {
            PresentFrame();
            m_PresentedLast = true;
        } else {
            WaitForFrameOrMessage();
            m_PresentedLast = false;
        }
        m_PowerManagement.MonitorCountdownStep();
    } else {
        SleepPrecise(100);
    }
    m_PowerManagement.SleepCountdownStep();
}

// ---- One frame ----

HRESULT CD3DApplication::RenderFrame()
{
    HRESULT result = m_pd3dDevice->TestCooperativeLevel();
    if (result == D3DERR_DEVICELOST) {
        m_pGlobalTimer->Pause();
        SleepPrecise(100);
        return S_OK;
    }
    if (result == D3DERR_DEVICENOTRESET) {
        RestoreDeviceObjects();
        return S_OK;
    }
    if (FAILED(result)) {
        LogPrint("TestCooperativeLevel FAILED: %s\n", DXGetErrorString(result));
        return result;
    }

    m_pGlobalTimer->Update(); // every clock built on the frame clock moves on by one frame
    if (FAILED(result = UpdateFrame())) // the product's fade and music, before the picture
        return result;
    if (UsesReadBackOutput())
        BindReadBackTarget(); // the read-back wallpaper renders into its texture, not the back buffer
    if (FAILED(result = RenderScene())) // animation, Scene::Update, the overlay
        return result;
    DrawFade();    // the splash picture or fade colour over everything, until faded in
    AfterRender(); // the application's hook after a drawn frame
    CountFrame();  // frames per second from the multimedia clock
    // The first frame drawn starts the clocks; loading time counts for neither.
    if (m_FirstFrame) {
        m_FirstFrame = false;
        m_pGlobalTimer->Resume();
        m_pRunTimer->SetTime(0);
    }
    return S_OK;
}

// The fade from the splash picture (or from the fade colour) over the first frames.
void CD3DApplication::DrawFade()
{
    if (m_FadeInLevel >= kFadeEndLevel) {
        if (m_pSplash) {
            LogPrint("Deleting splash screen\n");
            m_pSplash.reset();
        }
        return;
    }
    m_FadeColour.a = 1.0f - m_FadeInLevel;
    if (m_pSplash && m_pSplash->IsReady()) {
        m_pd3dDevice->BeginScene();
        if (IDirect3DTexture9* splash = m_pSplash->GetTexture()) {
            D3DVIEWPORT9 viewport;
            m_pd3dDevice->GetViewport(&viewport);
            const RECT rect = {0, 0, LONG(viewport.Width - viewport.X), LONG(viewport.Height - viewport.Y)};
            DXUtil::DrawTexturedRectAlpha(m_pd3dDevice.Get(), rect, splash, int(m_FadeColour.a * 255.0f), true,
                                          0xFFFFFFFF);
        }
        m_pd3dDevice->EndScene();
    } else {
        DrawFadeQuad(m_pd3dDevice.Get(), m_FadeColour, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height);
    }
}

void CD3DApplication::CountFrame()
{
    ++m_dwFrameCount;
    ++m_FramesCounted;
    if (!m_FpsTimer)
        m_FpsTimer = std::make_unique<CMultimediaTimer>();
    const double now = m_FpsTimer->GetTime();
    if (now - m_LastFpsUpdate > 1.0) {
        m_fFPS = float(m_FramesCounted / (now - m_LastFpsUpdate));
        m_LastFpsUpdate = now;
        m_FramesCounted = 0;
    }
}

void DrawFadeQuad(IDirect3DDevice9* device, const D3DXCOLOR& colour, UINT width, UINT height)
{
    DeviceStateManager& m = *DeviceStateManager::GetInstance();
    m.PushStates();
    const D3DVIEWPORT9 viewport = {0, 0, width, height, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    device->BeginScene();
    Font::DrawRect(device, -1, -1, int(width), int(height), colour.r, colour.g, colour.b, colour.a);
    device->EndScene();
    m.PopStates();
}

// ---- Presenting ----

HRESULT CD3DApplication::PresentFrame()
{
    if (UsesReadBackOutput())
        return RenderToDesktopFrame();
    if (m_bMultiHead)
        PresentOtherHeads();
    if (m_dwTimerResolution)
        timeBeginPeriod(m_dwTimerResolution);
    const HRESULT result = m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    if (m_dwTimerResolution)
        timeEndPeriod(m_dwTimerResolution);
    // A lost device shows here first; RenderFrame's next check waits until it can be reset
    // and hands it to RestoreDeviceObjects.
    if (FAILED(result) && result != D3DERR_DEVICELOST)
        LogPrint("Present FAILED: %s\n", DXGetErrorString(result));
    return result;
}

HRESULT CD3DApplication::PresentOtherHeads()
{
    CComHolder<IDirect3DSwapChain9> mainChain;
    if (FAILED(m_pd3dDevice->GetSwapChain(m_SwapChainCount ? 0 : m_dwCurMonitor, mainChain.Receive()))) {
        LogPrint("m_pd3dDevice->GetSwapChain FAILED: \n");
        return E_FAIL;
    }
    CComHolder<IDirect3DSurface9> mainBuffer;
    if (FAILED(mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, mainBuffer.Receive()))) {
        LogPrint("pMainSwapChain->GetBackBuffer FAILED: \n");
        return E_FAIL;
    }
    D3DSURFACE_DESC source;
    mainBuffer->GetDesc(&source);
    const DWORD filterCaps = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
    const D3DTEXTUREFILTERTYPE filter =
        (m_d3dCaps.StretchRectFilterCaps & filterCaps) == filterCaps ? D3DTEXF_LINEAR : D3DTEXF_POINT;

    HRESULT result = S_OK;
    const UINT heads = m_SwapChainCount ? m_dwNumAdapters : m_d3dCaps.NumberOfAdaptersInGroup;
    UINT nextChain = 0;
    for (UINT head = 0; head < heads; ++head) {
        if (head == m_dwCurMonitor)
            continue;
        CComHolder<IDirect3DSwapChain9> chain;
        if (m_SwapChainCount) {
            if (nextChain >= m_SwapChainCount)
                continue;
            chain = m_pSwapChains[nextChain++];
        } else if (FAILED(m_pd3dDevice->GetSwapChain(head, chain.Receive()))) {
            LogPrint("m_pd3dDevice->GetSwapChain FAILED: \n");
            continue;
        }
        CComHolder<IDirect3DSurface9> headBuffer;
        if (FAILED(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, headBuffer.Receive()))) {
            LogPrint("pSwapChain->GetBackBuffer FAILED: \n");
            continue;
        }
        D3DSURFACE_DESC target;
        headBuffer->GetDesc(&target);
        // The centred part of the main picture with the head's aspect ratio.
        RECT from;
        const float widthForHead = float(source.Height) / float(target.Height) * float(target.Width);
        if (widthForHead < float(source.Width)) {
            from.left = LONG((float(source.Width) - widthForHead) * 0.5f);
            from.right = LONG(float(from.left) + widthForHead);
            from.top = 0;
            from.bottom = LONG(source.Height);
        } else {
            const float heightForHead = float(source.Width) / float(target.Width) * float(target.Height);
            from.top = LONG((float(source.Height) - heightForHead) * 0.5f);
            from.bottom = LONG(float(from.top) + heightForHead);
            from.left = 0;
            from.right = LONG(source.Width);
        }
        result = m_pd3dDevice->StretchRect(mainBuffer.Get(), &from, headBuffer.Get(), nullptr, filter);
        if (FAILED(result))
            LogPrint("m_pd3dDevice->StretchRect FAILED: \n");
        else if (m_SwapChainCount)
            chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    }
    return result;
}

// ---- Testing mode ----

// Fixed 0.04 s steps; after the first delay and then every interval (in scene seconds) the
// screen is saved as "<short name><shot>.jpg" in the current folder. A failed frame, a failed
// shot or WM_QUIT ends the run with 1; a complete run ends with 0.
int CD3DApplication::RunTestingMode()
{
    m_pGlobalTimer->SetSpeed(kTestingStep);
    for (DWORD shot = 1; shot <= m_dwTestShots; ++shot) {
        const uint64_t frames = uint64_t(shot == 1 ? m_dwTestFirstDelay : m_dwTestInterval) * kTestingFramesPerSecond;
        for (uint64_t frame = 0; frame < frames; ++frame) {
            if (!PumpTestingMessages())
                return EndTestingRun(1);
            const HRESULT result = RenderFrame();
            if (FAILED(result)) {
                LogPrint("Testing mode: frame %u failed (%s), the run stops\n", unsigned(m_dwFrameCount + 1),
                         DXGetErrorString(result));
                return EndTestingRun(1);
            }
            PresentFrame();
        }
        PresentFrame();
        PresentFrame();
        if (!TakeTestingShot(shot))
            return EndTestingRun(1);
    }
    return EndTestingRun(0);
}

// Dispatches every waiting message; false once WM_QUIT arrived.
bool CD3DApplication::PumpTestingMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            LogPrint("Testing mode: WM_QUIT received, the run stops\n");
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return bool(m_pd3dDevice);
}

bool CD3DApplication::TakeTestingShot(DWORD shot)
{
    const std::string name = FormatString("%s%.2i.jpg", GetShortName().c_str(), int(shot));
    try {
        Screenshot(m_Adapters[m_dwCurMonitor].ordinal, m_bMultiHead, m_pd3dDevice.Get(), nullptr, name.c_str());
        return true;
    } catch (const std::exception& error) {
        LogPrint("Testing mode: screenshot \"%s\" failed (%s), the run stops\n", name.c_str(), error.what());
        return false;
    }
}

// A testing run ends without a window close, which would clear the flag set at start.
int CD3DApplication::EndTestingRun(int exitCode)
{
    FinalCleanup();
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    return exitCode;
}
