// Wallpaper mode's device restore, in this process.
#include "WallpaperTestSupport.h"
#include "TestDevice.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/Timer.h"

#include <gtest/gtest.h>

TEST(WallpaperDevice, RestoreResetsTheLiveDeviceResumesTheClockAndFiltersAgain)
{
    // Counts filter applications instead of setting sampler states.
    class CFilterCountingApp : public CWallpaperTestApp {
    public:
        void ApplyTextureFiltering() override { ++m_Filterings; }
        int m_Filterings = 0;
    };
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    DeviceStateManager::GetInstance()->SetDevice(device.Device());
    CFilterCountingApp application;
    CTimer& clock = *application.m_pGlobalTimer;

    struct CCase {
        const char* name;
        bool valid;
    };
    for (const CCase& c : {CCase{"a reset that succeeds", true}, CCase{"a reset that fails", false}}) {
        SCOPED_TRACE(c.name);
        application.m_Filterings = 0;
        // The parameters are rebuilt each pass so the failing case's full-screen fields do not
        // carry over.
        application.m_d3dpp = {};
        application.m_d3dpp.Windowed = TRUE;
        application.m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        application.m_d3dpp.BackBufferWidth = device.Width();
        application.m_d3dpp.BackBufferHeight = device.Height();
        application.m_d3dpp.hDeviceWindow = device.Window();
        // Full screen in a format no display offers: the device refuses it.
        if (!c.valid) {
            application.m_d3dpp.Windowed = FALSE;
            application.m_d3dpp.BackBufferFormat = D3DFMT_A2R10G10B10;
        }
        clock.Update();
        clock.Pause();
        const double paused = clock.GetTime();
        // Returns S_OK even when the reset fails.
        EXPECT_EQ(application.RestoreDeviceObjects(), S_OK);
        EXPECT_EQ(device.Device()->TestCooperativeLevel() == D3D_OK, c.valid);
        // Filtering is applied exactly once either way.
        EXPECT_EQ(application.m_Filterings, 1);
        const DWORD start = GetTickCount();
        WaitFor([&] { return GetTickCount() - start >= 50; }, 5000);
        clock.Update();
        // After a failed reset the clock stays paused.
        EXPECT_EQ(clock.GetTime() > paused, c.valid) << "the clock runs again only after a reset";
        // Resumed so the next pass starts from a running clock.
        clock.Resume();
    }
    // Detaches the device before the test device is destroyed.
    DeviceStateManager::GetInstance()->SetDevice(nullptr);
}
