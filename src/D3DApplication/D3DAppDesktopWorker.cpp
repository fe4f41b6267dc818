// The wallpaper window behind the desktop icons: the choice of that form at start, the search
// for the shell's worker window it becomes a child of, the child's placement, the messages it
// answers so that it never takes focus or paints itself, and the desktop's request that goes
// with every hide and show.
#include "Engine/D3DApplication/D3DApp.h"

#include "Engine/Utils/Log.h"
#include "Engine/Wallpaper/DesktopComposition.h"

#include <algorithm>
#include <cstring>

namespace {

// The shell makes its worker windows behind the icons when "Progman" receives this.
constexpr UINT kDesktopWorkerMessage = 0x52C;
constexpr WPARAM kDesktopWorkerRequest = 13;
constexpr UINT kDesktopRequestTimeout = 1000;
constexpr DWORD kWorkerSearchTime = 5000;
constexpr DWORD kWorkerSearchStep = 10;
// RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASENOW
constexpr UINT kRedrawWholeDesktop = 0x587;

bool IsWindows62OrLater()
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 2;
    version.wServicePackMajor = 0;
    DWORDLONG condition = 0;
    condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, condition);
}

HWND NextTopLevelWorker(HWND after) { return FindWindowExA(nullptr, after, "WorkerW", nullptr); }

bool HoldsIconView(HWND window) { return FindWindowExA(window, nullptr, "SHELLDLL_DefView", nullptr) != nullptr; }

} // namespace

HWND FindProgramManager() { return FindWindowA("Progman", "Program Manager"); }

void SendDesktopWorkerRequest(HWND progman, LPARAM lParam)
{
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(progman, kDesktopWorkerMessage, kDesktopWorkerRequest, lParam, SMTO_NORMAL,
                        kDesktopRequestTimeout, &answer);
}

bool ChoosesWorkerWMode()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL known = GetVersionExA(&version);
#pragma GCC diagnostic pop
    return known && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           version.dwMajorVersion * 100 + version.dwMinorVersion >= 601 && QueryDesktopComposition();
}

// ---- The parent behind the icons ----

void CD3DApplication::FindDesktopWorkerWindow(bool forceProgman)
{
    m_bUseProgmanParent = m_bUseProgmanParent || forceProgman;
    HWND progman = FindProgramManager();
    if (!progman)
        return;
    SendDesktopWorkerRequest(progman, 0);
    SendDesktopWorkerRequest(progman, 1);
    if (m_bUseProgmanParent) {
        m_hDesktopParent = progman;
        return;
    }

    // The shell makes the pair some time after the request: the worker holding the icon view,
    // then the empty one behind it that the wallpaper goes into.
    HWND candidate = nullptr;
    bool iconMark = false;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kWorkerSearchTime) {
        SleepPrecise(kWorkerSearchStep);
        candidate = NextTopLevelWorker(candidate);
        if (!candidate)
            candidate = NextTopLevelWorker(nullptr);
        if (!candidate)
            continue;
        iconMark = HoldsIconView(candidate);
        if (!iconMark)
            continue;
        if (HWND behind = NextTopLevelWorker(candidate)) {
            candidate = behind;
            break;
        }
    }

    if (iconMark) {
        if (IsWindows62OrLater()) {
            m_hDesktopParent = candidate;
        } else {
            // Before 6.2 the worker covers "Progman": hidden, the wallpaper shows inside "Progman".
            ShowWindow(candidate, SW_HIDE);
            m_hDesktopParent = progman;
        }
    }
    if (!m_hDesktopParent && !m_bUseProgmanParent)
        FindDesktopWorkerWindow(true);
}

void CD3DApplication::RequestDesktopWorker()
{
    if (HWND progman = FindProgramManager())
        SendDesktopWorkerRequest(progman, 1);
}

POINT CD3DApplication::VirtualScreenCorner() const
{
    POINT corner = {0, 0};
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].monitor) {
            corner.x = std::min(corner.x, m_Monitors[i].rect.left);
            corner.y = std::min(corner.y, m_Monitors[i].rect.top);
        }
    return corner;
}

// Inside "Progman" the window must stay behind the icon view and be drawn as the desktop.
void CD3DApplication::PlaceBehindIconView()
{
    if (!m_bUseProgmanParent || !m_hWnd)
        return;
    SetLayeredWindowAttributes(m_hWnd, 0, 255, LWA_ALPHA);
    SetWindowPos(m_hWnd, FindWindowExA(m_hDesktopParent, nullptr, "SHELLDLL_DefView", nullptr), 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    RedrawWindow(GetDesktopWindow(), nullptr, nullptr, kRedrawWholeDesktop);
}

// ---- Messages of the window behind the icons ----

LRESULT CD3DApplication::HandleWorkerWMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_NCACTIVATE:
        return 0;
    case WM_PAINT:
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATEANDEAT;
    case WM_WINDOWPOSCHANGING:
        if (auto* position = reinterpret_cast<WINDOWPOS*>(lParam))
            position->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
        return 0;
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_CLOSE:
        CloseWindowSequence(window);
        return 0;
    case WM_DESTROY:
        // A restarting shell destroys its windows and ours with them: no WM_CLOSE will come,
        // so the program ends here the way a close would have ended it.
        if (window == m_hWnd && !m_Closing) {
            LogPrint("The desktop window was destroyed.\n");
            m_hWnd = nullptr;
            CloseWindowSequence(nullptr);
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// ---- Offered queries ----

bool CD3DApplication::IsDisplayModeChanged(int adapter)
{
    if (!m_pD3D || adapter < 0 || DWORD(adapter) >= m_dwNumAdapters)
        return false;
    D3DDISPLAYMODE current = {};
    if (FAILED(m_pD3D->GetAdapterDisplayMode(UINT(adapter), &current)))
        return false;
    const D3DDISPLAYMODE& recorded = m_Adapters[adapter].desktopMode;
    return current.Width != recorded.Width || current.Height != recorded.Height;
}

int CD3DApplication::FindAdapterByName(const std::string& name) const
{
    for (DWORD a = 0; a < m_dwNumAdapters; ++a)
        if (name == m_Adapters[a].identifier.DeviceName)
            return int(a);
    return -1;
}

int CD3DApplication::FindMonitorIndex(HMONITOR monitor) const
{
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].monitor == monitor)
            return int(i);
    return -1;
}
