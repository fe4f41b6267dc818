// Window messages of the framework, and what its power management asks of it: the clocks,
// the black frame, pausing and resuming, the window's notices and the close.
#include "Engine/D3DApplication/D3DApp.h"

#include "Engine/Graphics/DXUtil.h"
#include "Engine/Utils/Timer.h"

#include <mmsystem.h>

// ---- Messages ----

LRESULT CD3DApplication::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // In worker-window mode every message goes to the worker handler, so power management sees
    // none of them and nothing below runs.
    if (m_bWorkerWMode)
        return HandleWorkerWMessage(window, message, wParam, lParam);
    // Power management sees each message before any case below returns, so WM_SYSCOMMAND and
    // WM_POWERBROADCAST reach it even when this method handles them itself.
    m_PowerManagement.OnMessage(message, wParam, lParam); // input and the system's power notices
    switch (message) {
    case WM_SETCURSOR:
        // Full-screen, active and ready: the cursor is hidden unless in wallpaper mode, and
        // returning TRUE keeps DefWindowProcA from setting the class cursor again.
        if (m_bActive && m_bReady && !m_bWindowed) {
            if (!m_bWallpaper)
                SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_NCHITTEST:
        // Full-screen reports every point as client area, so borders and caption give no sizing or
        // dragging.
        if (!m_bWindowed)
            return HTCLIENT;
        break;
    case WM_SYSCOMMAND:
        // The low four bits of wParam are used by the system, so they are masked off before
        // comparing.
        switch (wParam & 0xFFF0) {
        case SC_SIZE:
        case SC_MOVE:
        case SC_KEYMENU:
            // Returning without DefWindowProcA swallows size, move and keyboard-menu commands in
            // full-screen.
            if (!m_bWindowed)
                return 1;
            break;
        }
        break;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND)
            return TRUE;
        if (wParam == PBT_APMRESUMESUSPEND) {
            OnResume();
            return TRUE;
        }
        break;
    case WM_CLOSE:
        // WM_CLOSE never reaches DefWindowProcA, so its default destruction does not run here;
        // closing is left to CloseWindowSequence.
        CloseWindowSequence(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void CD3DApplication::PollMonitorPower() { m_PowerManagement.PollMonitorPower(); }

// ---- What power management asks of the framework ----

float CD3DApplication::CPowerHost::ApplicationSeconds() { return DXUtil::Timer(DXUtil::kTimerGetAppTime); }

// A DWORD that wraps; SleepCountdownStep subtracts ticks as unsigned values, so a wrap between two
// steps still gives the right difference.
DWORD CD3DApplication::CPowerHost::Milliseconds() { return timeGetTime(); }

// SleepCountdownStep calls this with 500 ms while the monitor is off, to slow its passes down.
void CD3DApplication::CPowerHost::Wait(DWORD milliseconds) { m_Application.SleepPrecise(milliseconds); }

void CD3DApplication::CPowerHost::PresentBlackFrame()
{
    IDirect3DDevice9* device = m_Application.m_pd3dDevice.Get();
    // With no device there is nothing to clear or present.
    if (!device)
        return;
    // Only the render target is cleared, to opaque black in D3DCOLOR's ARGB layout; depth and
    // stencil are untouched.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (m_Application.m_bMultiHead)
        m_Application.PresentOtherHeads();
    CComHolder<IDirect3DSwapChain9> chain;
    // Present does not block, so it is retried every 1 ms while the device is still drawing.
    // SwitchMonitorOff calls this before it broadcasts SC_MONITORPOWER. If GetSwapChain fails,
    // nothing is presented.
    if (SUCCEEDED(device->GetSwapChain(0, chain.Receive())))
        while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
            m_Application.SleepPrecise(1);
}

void CD3DApplication::CPowerHost::SendMonitorPowerMessage(bool off)
{
    // wParam TRUE means the monitor goes off and FALSE that it comes on; SendMessageA returns only
    // after the window has handled it.
    SendMessageA(m_Application.m_hWnd, WM_USER, off ? TRUE : FALSE, 0);
}

void CD3DApplication::CPowerHost::Pause()
{
    // Both clocks stop together, so elapsed time does not jump on Resume, which undoes these three
    // steps. m_bActive false also stops WM_SETCURSOR from hiding the cursor.
    DXUtil::Timer(DXUtil::kTimerStop);
    m_Application.m_pGlobalTimer->Pause();
    m_Application.m_bActive = false;
}

void CD3DApplication::CPowerHost::Resume()
{
    DXUtil::Timer(DXUtil::kTimerStart);
    m_Application.m_pGlobalTimer->Resume();
    m_Application.m_bActive = true;
}

void CD3DApplication::CPowerHost::OnMonitorPower(bool on) { m_Application.OnMonitorPower(on); }

void CD3DApplication::CPowerHost::Close()
{
    // PostMessageA only queues WM_CLOSE, so Close returns at once; Suspend then asks for the
    // suspend before the close is handled, with the application already inactive.
    m_Application.m_bActive = false;
    PostMessageA(m_Application.m_hWnd, WM_CLOSE, 0, 0);
}
