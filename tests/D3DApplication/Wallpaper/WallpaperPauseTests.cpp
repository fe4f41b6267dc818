// Wallpaper mode's pause and resume while the screensaver runs, and its clock over a stop, in
// this process.
#include "WallpaperTestSupport.h"

#include "Engine/Utils/Timer.h"

#include <gtest/gtest.h>

TEST(WallpaperPause, PauseWhileRunningAndResumeWhenTheScreensaverEnds)
{
    // An auto-reset event that starts unsignalled, so the first wait on it that succeeds also
    // clears it. The test lends it to the application and takes it back before closing it.
    HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CWallpaperTestApp application;
    application.m_hPauseEvent = pause;
    application.m_bActive = true;

    // Created already owned by this thread, so the named mutex is held for as long as this handle
    // stays open. The test expects CheckEvents to treat it as a running screensaver.
    HANDLE screensaver = CreateMutexA(nullptr, TRUE, "Quillbyte Screensaver mutex");
    SetEvent(pause);
    // Only the pause event is signalled here. The test expects the pause to take effect and also
    // to be recorded as caused by the screensaver.
    EXPECT_TRUE(WaitFor([&] {
        application.CheckEvents();
        return !application.m_bActive;
    }, 10000));
    EXPECT_TRUE(application.m_bPausedByScreensaver);
    // Held mutex: the next checks keep it paused.
    const DWORD start = GetTickCount();
    // The lambda should never return true, so WaitFor should run its whole 2500 ms span. The
    // elapsed-time check below confirms that it did.
    EXPECT_FALSE(WaitFor([&] {
        application.CheckEvents();
        return application.m_bActive;
    }, 2500));
    // Unsigned subtraction of tick counts still gives the right interval when GetTickCount wraps
    // around.
    EXPECT_GE(GetTickCount() - start, 2500u);

    // Releasing the mutex is the only change before this wait. A resume here can therefore only
    // come from the screensaver ending, and the screensaver flag must be cleared with it.
    CloseHandle(screensaver);
    EXPECT_TRUE(WaitFor([&] {
        application.CheckEvents();
        return application.m_bActive;
    }, 10000));
    EXPECT_FALSE(application.m_bPausedByScreensaver);
    // Detached before the handle is closed, so the application is never left holding a closed
    // handle.
    application.m_hPauseEvent = nullptr;
    CloseHandle(pause);
}

TEST(WallpaperPause, APauseWhileStoppedIsConsumedAndIgnored)
{
    HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CWallpaperTestApp application;
    application.m_hPauseEvent = pause;
    application.m_bActive = false;
    // The signal arrives while the wallpaper is stopped. The test expects it to be consumed
    // without pausing anything.
    SetEvent(pause);
    // The first check only records the time; one more comes a second later.
    CheckForOneAndAHalfSeconds(application);
    // A zero-timeout wait returns WAIT_TIMEOUT only if the event is already unsignalled, which
    // shows that a wait inside CheckEvents took the signal.
    EXPECT_EQ(WaitForSingleObject(pause, 0), DWORD(WAIT_TIMEOUT)) << "the signal was consumed";
    EXPECT_FALSE(application.m_bPausedByScreensaver);

    // The wallpaper is started after the consumed signal, so a further 1.5 s of checks must leave
    // it running.
    application.m_bActive = true;
    CheckForOneAndAHalfSeconds(application);
    EXPECT_TRUE(application.m_bActive) << "the consumed signal does not pause a later start";
    application.m_hPauseEvent = nullptr;
    CloseHandle(pause);
}

TEST(WallpaperPause, StartSkipsTheStoppedIntervalOnTheClock)
{
    CWallpaperTestApp application;
    application.m_bActive = false;
    // The application's shared timer. Update followed by GetTime samples it, both before the stop
    // and after the start.
    CTimer& clock = *application.m_pGlobalTimer;
    clock.Update();
    const double before = clock.GetTime();
    const DWORD stopped = GetTickCount();
    // Polls, for at most 5 s, until at least 300 ms of tick time have passed while stopped.
    WaitFor([&] { return GetTickCount() - stopped >= 300; }, 5000);

    application.StartWallpaper();
    EXPECT_TRUE(application.m_bActive);
    clock.Update();
    // Without the skip, the difference would be at least 0.3 s. For example, 0.3 s stopped plus a
    // little run time would fail the 0.2 s bound.
    EXPECT_LT(clock.GetTime() - before, 0.2) << "the 300 ms while stopped are not on the clock";
}

TEST(WallpaperPause, DisplayModeAgainstTheOneRecordedAtStart)
{
    CWallpaperTestApp application;
    // A real Direct3D 9 object, so that the current mode of adapter 0 can be read and used as the
    // recorded mode for each case.
    application.m_pD3D.Reset(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(application.m_pD3D);
    D3DDISPLAYMODE current = {};
    ASSERT_EQ(application.m_pD3D->GetAdapterDisplayMode(0, &current), D3D_OK);
    // One adapter is declared, so index 1 is out of range for the last check.
    application.m_dwNumAdapters = 1;
    struct CCase {
        const char* name;
        int widthChange, heightChange;
        D3DFORMAT format;
        bool changed;
    };
    // A change in format alone reports no change. A change of 16 pixels in width or height does
    // report one.
    const CCase cases[] = {
        {"same", 0, 0, current.Format, false},
        {"other format only", 0, 0, D3DFMT_R5G6B5, false},
        {"wider", 16, 0, current.Format, true},
        {"lower", 0, -16, current.Format, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        application.m_Adapters[0].desktopMode = current;
        application.m_Adapters[0].desktopMode.Width += c.widthChange;
        application.m_Adapters[0].desktopMode.Height += c.heightChange;
        application.m_Adapters[0].desktopMode.Format = c.format;
        EXPECT_EQ(application.IsDisplayModeChanged(0), c.changed);
    }
    EXPECT_FALSE(application.IsDisplayModeChanged(1)) << "no such adapter";
}
