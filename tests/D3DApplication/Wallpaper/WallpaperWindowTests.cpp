// Wallpaper mode's window behind the icons, in this process: its messages, the close sequence
// and a window destroyed from outside.
#include "WallpaperTestSupport.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

#include <gtest/gtest.h>

class CWorkerWApplication : public CD3DApplication {
public:
    // Sets both the wallpaper and WorkerW flags on the base application, without the test
    // product's tray seam.
    CWorkerWApplication() : CD3DApplication("/w")
    {
        m_bWallpaper = true;
        m_bWorkerWMode = true;
    }
};

TEST(WallpaperWindow, NeverTakesFocusOrPaintsAndInputResetsNothing)
{
    CTestWindow window;
    CWorkerWApplication application;
    application.m_hWnd = window.Get();
    // Nonzero timeouts and countdowns, so that any reset caused by input or the power command
    // would show as a changed countdown.
    application.m_PowerManagement.m_dwMonitorTimeout = 60;
    application.m_PowerManagement.m_fMonitorCountdown = 7.0f;
    application.m_PowerManagement.m_dwSleepTimeout = 60;
    application.m_PowerManagement.m_fSleepCountdown = 9.0f;

    struct CCase {
        const char* name;
        UINT message;
        WPARAM wParam;
        LRESULT result;
    };
    // Activation and focus messages return 0. WM_ERASEBKGND returns 1, claiming the background is
    // erased. WM_MOUSEACTIVATE returns MA_NOACTIVATEANDEAT, so the click neither activates nor
    // passes on. WM_NCHITTEST returns HTTRANSPARENT.
    const CCase cases[] = {
        {"WM_ACTIVATE", WM_ACTIVATE, WA_ACTIVE, 0},
        {"WM_SETFOCUS", WM_SETFOCUS, 0, 0},
        {"WM_NCACTIVATE", WM_NCACTIVATE, TRUE, 0},
        {"WM_ERASEBKGND", WM_ERASEBKGND, 0, 1},
        {"WM_MOUSEACTIVATE", WM_MOUSEACTIVATE, 0, MA_NOACTIVATEANDEAT},
        {"WM_NCHITTEST", WM_NCHITTEST, 0, HTTRANSPARENT},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(application.HandleMessage(window.Get(), c.message, c.wParam, 0), c.result);
    }

    // The window is invalidated first, so the update region shows whether WM_PAINT validated it.
    InvalidateRect(window.Get(), nullptr, FALSE);
    EXPECT_EQ(application.HandleMessage(window.Get(), WM_PAINT, 0, 0), 0);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(window.Get(), &update, FALSE)) << "painting validates the window";

    WINDOWPOS position = {};
    // SWP_NOSIZE is kept through the handler, which shows that flags are only added, never
    // replaced.
    position.flags = SWP_NOSIZE;
    EXPECT_EQ(application.HandleMessage(window.Get(), WM_WINDOWPOSCHANGING, 0, LPARAM(&position)), 0);
    EXPECT_EQ(position.flags, UINT(SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));

    // Each input is sent at two different points, so the mouse moves are real moves.
    for (UINT input : {WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_MOUSEMOVE})
        for (LPARAM at : {MAKELPARAM(10, 10), MAKELPARAM(20, 30)})
            application.HandleMessage(window.Get(), input, 0, at);
    application.HandleMessage(window.Get(), WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    // The countdowns keep their values after every input and after the monitor power command.
    EXPECT_EQ(application.m_PowerManagement.m_fMonitorCountdown, 7.0f);
    EXPECT_EQ(application.m_PowerManagement.m_fSleepCountdown, 9.0f);
}

TEST(WallpaperWindow, OnlyTheScreensaverClearsTheRunningFlagOnClose)
{
    for (bool wallpaper : {true, false}) {
        SCOPED_TRACE(wallpaper ? "wallpaper" : "screensaver");
        // The running flag is set first, so that a close which clears it can be seen.
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
        CTestWindow window;
        CD3DApplication application(wallpaper ? "/w" : "");
        application.m_bWallpaper = wallpaper;
        application.m_hWnd = window.Get();
        EXPECT_EQ(application.HandleMessage(window.Get(), WM_CLOSE, 0, 0), 0);
        BOOL running = FALSE;
        SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
        // A wallpaper close leaves the flag set, while a screensaver close clears it.
        EXPECT_EQ(running != FALSE, wallpaper);
        EXPECT_FALSE(IsWindow(window.Get()));
        MSG quit;
        // The close also destroyed the window and posted WM_QUIT, which is taken off the queue
        // here.
        EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    }
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
}

TEST(WallpaperWindow, DestroyedFromOutsideTheProgramEndsNormally)
{
    WNDCLASSA windowClass = {};
    // The class uses the application's real window procedure, so that the destruction below runs
    // the application's own handling.
    windowClass.lpfnWndProc = CD3DApplication::WindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "WallpaperTestWindow";
    RegisterClassA(&windowClass);

    const size_t logMark = g_Log.GetText().size();
    CWorkerWApplication application;
    HWND window = CreateWindowExA(0, "WallpaperTestWindow", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    application.m_hWnd = window;
    application.m_bActive = application.m_bReady = true;
    // DestroyWindow sends WM_DESTROY before it returns, so the log and the application's state can
    // be checked straight away.
    DestroyWindow(window); // as the shell's restart destroys its windows and ours inside them

    const std::string log = WithoutLogPrefixes(g_Log.GetText().substr(logMark));
    // The destroyed message must be followed directly by FinalCleanup.
    EXPECT_TRUE(Contains(log, "The desktop window was destroyed.\nFinalCleanup\n")) << log;
    EXPECT_EQ(application.m_hWnd, nullptr);
    EXPECT_FALSE(application.m_bActive);
    MSG quit;
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // Quit code 0 is the normal end the test name describes.
    EXPECT_EQ(quit.wParam, 0u);
}
