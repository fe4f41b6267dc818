// The reload message reaches a running renderer once: its top-level window (one of several),
// its window inside the desktop's windows in wallpaper mode, or, with no renderer, every
// top-level window by broadcast. Stand-in windows live in the tests' own desktop.
#include "ModuleTestSupport.h"
#include "RendererNotification.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Reload counts per window, filled by CountingProcedure; cleared by each CStandIns and each
// NotifyAndCollect so no count carries between notifications.
std::map<HWND, int> g_ReloadsReceived;

LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the reload message with both parameters zero counts; anything else falls through to
    // default handling.
    if (message == ReloadMessage() && wParam == 0 && lParam == 0)
        ++g_ReloadsReceived[window];
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterCountingClass(const char* name)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CountingProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    // A second registration of the same class name fails and is ignored; the class registered
    // first already uses CountingProcedure.
    RegisterClassA(&windowClass);
}

// Windows of the stand-in renderer and shell, destroyed with the object.
class CStandIns {
public:
    CStandIns()
    {
        for (const char* name : {"Direct3D Window", "Progman", "SHELLDLL_DefView", "WorkerW", "PlainWindow"})
            RegisterCountingClass(name);
        // Registers the list-view class so the SysListView32 child in the wallpaper test can be
        // created.
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        g_ReloadsReceived.clear();
    }
    ~CStandIns()
    {
        // Reverse creation order; children made by Child go with their top-level parent.
        for (auto it = m_TopLevel.rbegin(); it != m_TopLevel.rend(); ++it)
            DestroyWindow(*it);
    }

    HWND TopLevel(const char* className)
    {
        m_TopLevel.push_back(CreateWindowExA(0, className, className, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                             nullptr, GetModuleHandleA(nullptr), nullptr));
        return m_TopLevel.back();
    }
    static HWND Child(HWND parent, const char* className)
    {
        return CreateWindowExA(0, className, className, WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, parent, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    }

private:
    std::vector<HWND> m_TopLevel;
};

// Notifies, then dispatches what arrived; how many reload messages each window got.
std::map<HWND, int> NotifyAndCollect()
{
    g_ReloadsReceived.clear();
    NotifyRenderer();
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    return g_ReloadsReceived;
}

} // namespace

TEST(RendererNotification, ReachesOneRendererWindowOnce)
{
    ASSERT_TRUE(ModuleTestDesktop().Run([] {
        CStandIns standIns;
        const HWND plain = standIns.TopLevel("PlainWindow");
        const HWND first = standIns.TopLevel("Direct3D Window");
        // The plain window made first is passed over: the class name, not creation order, marks
        // the renderer.
        EXPECT_EQ(FindDesktopWindows().renderer, first);
        EXPECT_EQ(NotifyAndCollect(), (std::map<HWND, int>{{first, 1}}));

        // Several renderer windows (one per monitor): exactly one of them hears it.
        const HWND second = standIns.TopLevel("Direct3D Window");
        const std::map<HWND, int> received = NotifyAndCollect();
        // Either of the two renderer windows may be the one picked, so either passes; the checks
        // only demand one window, once.
        EXPECT_TRUE(received == (std::map<HWND, int>{{first, 1}}) || received == (std::map<HWND, int>{{second, 1}}))
            << received.size() << " windows got it";
        EXPECT_EQ(received.count(plain), 0u);
    }));
}

TEST(RendererNotification, WithoutRendererEveryTopLevelWindowHearsItOnce)
{
    ASSERT_TRUE(ModuleTestDesktop().Run([] {
        CStandIns standIns;
        const HWND plain = standIns.TopLevel("PlainWindow");
        const HWND other = standIns.TopLevel("PlainWindow");
        // With only PlainWindow classes no renderer is found, which is what sends the notification
        // to every top-level window.
        EXPECT_EQ(FindDesktopWindows().renderer, nullptr);
        const std::map<HWND, int> received = NotifyAndCollect();
        // Broadcast also reaches windows outside this thread, but only these two count, each
        // exactly once.
        EXPECT_EQ(received, (std::map<HWND, int>{{plain, 1}, {other, 1}}));
    }));
}

TEST(RendererNotification, FindsTheWallpaperWindowAmongTheShellWindows)
{
    ASSERT_TRUE(ModuleTestDesktop().Run([] {
        CStandIns standIns;
        const HWND programManager = standIns.TopLevel("Progman");
        // The shell layout: Progman holds SHELLDLL_DefView, which holds the list view; the
        // renderer is a child of a separate WorkerW, not a top-level window.
        const HWND shellView = CStandIns::Child(programManager, "SHELLDLL_DefView");
        const HWND listView = CStandIns::Child(shellView, "SysListView32");
        const HWND worker = standIns.TopLevel("WorkerW");
        const HWND wallpaper = CStandIns::Child(worker, "Direct3D Window");
        standIns.TopLevel("PlainWindow");

        const CDesktopWindows found = FindDesktopWindows();
        EXPECT_EQ(found.programManager, programManager);
        EXPECT_EQ(found.shellView, shellView);
        EXPECT_EQ(found.listView, listView);
        EXPECT_EQ(found.renderer, wallpaper);
        // Progman and WorkerW also count reloads, yet get none: only the child renderer is
        // reached, with no broadcast.
        EXPECT_EQ(NotifyAndCollect(), (std::map<HWND, int>{{wallpaper, 1}}));
    }));
}
