// A test stand-in for the desktop shell's windows, which Wine does not make: "Progman" titled
// "Program Manager" holding "SHELLDLL_DefView" with the icon list "SysListView32", placed at
// the bottom of the screen's windows. Every message 0x52C that reaches "Progman" is recorded;
// the first one makes the pair of "WorkerW" windows that a shell makes behind the icons: one
// holding a "SHELLDLL_DefView", followed (in FindWindowExA order) by an empty one.
//   --record=<path>        file that gets one line "<wParam> <lParam>" per 0x52C
//   --ready=<event>        event set once the windows exist
//   --destroy=<event>      when set, every window is destroyed and the program ends
//   --variant=<name>       pair (default), no-pair, late-pair, no-progman
//   --delay=<ms>           late-pair: how long after the first 0x52C the pair comes
#include "CommandLineOption.h"
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kDesktopWorkerMessage = 0x52C;
constexpr UINT_PTR kLatePairTimer = 1;
constexpr UINT_PTR kWorkerOrderTimer = 2;

std::string g_RecordPath;
std::string g_Variant = "pair";
UINT g_PairDelay = 6000;
bool g_PairRequested = false;
HWND g_Progman = nullptr;

void Record(WPARAM wParam, LPARAM lParam)
{
    if (FILE* file = std::fopen(g_RecordPath.c_str(), "ab")) {
        std::fprintf(file, "%llu %lld\n", static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
        std::fclose(file);
    }
}

HWND CreateChild(const char* className, HWND parent)
{
    RECT client;
    GetClientRect(parent, &client);
    return CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, parent,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
}

HWND CreateTopLevel(const char* className, const char* title)
{
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, className, title, WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                  GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return window;
}

HWND g_IconWorker = nullptr;
HWND g_EmptyWorker = nullptr;

// The empty worker right after the one holding the icons. Wine may restack mapped windows
// after the X server's answer, later than the shell's own call: the order is asserted again
// every few milliseconds, as a shell's pair keeps it.
void KeepWorkerOrder()
{
    if (IsWindow(g_IconWorker) && IsWindow(g_EmptyWorker) && GetWindow(g_IconWorker, GW_HWNDNEXT) != g_EmptyWorker)
        SetWindowPos(g_EmptyWorker, g_IconWorker, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The worker holding the icon view, and right after it the empty worker behind.
void CreateWorkerPair()
{
    g_IconWorker = CreateTopLevel("WorkerW", "");
    CreateChild("SHELLDLL_DefView", g_IconWorker);
    g_EmptyWorker = CreateTopLevel("WorkerW", "");
    KeepWorkerOrder();
    SetTimer(g_Progman, kWorkerOrderTimer, 5, nullptr);
}

LRESULT CALLBACK ProgmanProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kDesktopWorkerMessage) {
        Record(wParam, lParam);
        if (!g_PairRequested) {
            g_PairRequested = true;
            if (g_Variant == "pair")
                CreateWorkerPair();
            else if (g_Variant == "late-pair")
                SetTimer(window, kLatePairTimer, g_PairDelay, nullptr);
        }
        return 0;
    }
    if (message == WM_TIMER && wParam == kWorkerOrderTimer) {
        KeepWorkerOrder();
        return 0;
    }
    if (message == WM_TIMER && wParam == kLatePairTimer) {
        KillTimer(window, kLatePairTimer);
        CreateWorkerPair();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterWindowClass(const char* name, WNDPROC procedure)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = HBRUSH(COLOR_BACKGROUND + 1);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
}

BOOL CALLBACK DestroyOwnWindow(HWND window, LPARAM)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId())
        DestroyWindow(window);
    return TRUE;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR rawCommandLine, int)
{
    const std::string commandLine = rawCommandLine ? rawCommandLine : "";
    g_RecordPath = Option(commandLine, "record");
    if (!Option(commandLine, "variant").empty())
        g_Variant = Option(commandLine, "variant");
    if (!Option(commandLine, "delay").empty())
        g_PairDelay = UINT(std::strtoul(Option(commandLine, "delay").c_str(), nullptr, 10));
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, Option(commandLine, "ready").c_str());
    HANDLE destroy = OpenEventA(SYNCHRONIZE, FALSE, Option(commandLine, "destroy").c_str());

    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterWindowClass("Progman", ProgmanProcedure);
    RegisterWindowClass("SHELLDLL_DefView", DefWindowProcA);
    RegisterWindowClass("WorkerW", DefWindowProcA);
    if (g_Variant != "no-progman") {
        g_Progman = CreateTopLevel("Progman", "Program Manager");
        CreateChild(WC_LISTVIEWA, CreateChild("SHELLDLL_DefView", g_Progman));
    }
    if (ready)
        SetEvent(ready);

    for (;;) {
        const DWORD waited = MsgWaitForMultipleObjects(destroy ? 1 : 0, &destroy, FALSE, INFINITE, QS_ALLINPUT);
        if (destroy && waited == WAIT_OBJECT_0) {
            EnumWindows(DestroyOwnWindow, 0);
            return 0;
        }
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                return 0;
            DispatchMessageA(&message);
        }
    }
}
