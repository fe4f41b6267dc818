// Programs on the framework whose product a test makes fade, fail or open a second window.
#include "RunFolder.h"
#include "TextChecks.h"

#include "Engine/Utils/CrashCallback.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The limit given to every wait in this file, both for process exit and for the window poll.
constexpr DWORD kRunTime = 120000;

} // namespace

TEST(FrameworkRun, FadeHalfWayOverWhite)
{
    struct CCase {
        const char* switches;
        uint32_t expected;
    };
    // The black fade quad gives mid grey; a red splash picture gives pink.
    for (const CCase& c : {CCase{"", 0x808080}, CCase{" --splash", 0xFF8080}}) {
        SCOPED_TRACE(c.switches);
        CRunFolder folder("framework-fade");
        auto application = folder.StartTestApp(std::string("/TESTINGMODE=1,1,0 --clear=FFFFFF --fade=0.5") + c.switches);
        ASSERT_TRUE(application->Started());
        ASSERT_EQ(application->Wait(kRunTime), 0u) << folder.Log();
        const uint32_t centre = folder.ShotCentre("Lirabelle01.jpg");
        EXPECT_TRUE(NearColour(centre, c.expected, 4)) << ColourText(centre);
        // A fade held at 0.5 never completes, so the splash must still be alive when the run ends.
        EXPECT_FALSE(Contains(folder.Log(), "Deleting splash screen")) << "the fade never ended";
    }
}

TEST(FrameworkRun, FailedFrameEndsTheTestingRunWithOne)
{
    CRunFolder folder("framework-failed-frame");
    // Shots after frames 50, 75 and 100; frame 60 fails.
    auto application = folder.StartTestApp("/TESTINGMODE=3,2,1 --fail-frame=60");
    ASSERT_TRUE(application->Started());
    EXPECT_EQ(application->Wait(kRunTime), 1u);
    EXPECT_TRUE(folder.Exists("Lirabelle01.jpg"));
    EXPECT_FALSE(folder.Exists("Lirabelle02.jpg"));
    const std::string log = folder.Log();
    EXPECT_TRUE(Contains(log, "Testing mode: frame 60 failed (E_FAIL), the run stops\n")) << log;
    // Even a failed run must clean up exactly once.
    EXPECT_EQ(Count(log, "FinalCleanup\n"), 1u) << log;
}

TEST(FrameworkRun, CloseToTwoWindowsCleansUpOnce)
{
    CRunFolder folder("framework-two-windows");
    auto application = folder.StartTestApp("--second-window");
    ASSERT_TRUE(application->Started());
    std::vector<HWND> windows;
    // Both windows must exist and the device must be chosen before WM_CLOSE goes to each; closing
    // earlier would not test the device tear-down.
    ASSERT_TRUE(WaitFor([&] {
        windows = application->Windows("Direct3D Window");
        return windows.size() == 2 && Contains(folder.Log(), "Using device: ");
    }, kRunTime)) << folder.Log();
    for (HWND window : windows)
        PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(application->Wait(kRunTime), 0u) << "no crash at exit";
    const std::string log = folder.Log();
    // Two closes must still give one cleanup and one release of each interface.
    EXPECT_EQ(Count(log, "FinalCleanup\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Release m_pd3dDevice\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Release m_pD3D\n"), 1u) << log;
}

TEST(FrameworkRun, StartUpFailureOnTheCrashPath)
{
    const std::string dump = GetCrashDumpPath();
    for (bool callback : {true, false}) {
        SCOPED_TRACE(callback ? "with a crash callback" : "without");
        CRunFolder folder("framework-display-fails");
        // A stale dump is planted so the start-up failure path can be seen to remove it.
        std::ofstream(dump, std::ios::binary) << "MDMP of an older crash";
        auto application = folder.StartTestApp(
            "--fail-prepare-display" + (callback ? " --crash-callback=\"" + folder.Path("callback.txt") + "\"" : ""));
        ASSERT_TRUE(application->Started());
        // Only the run given a crash callback exits with 1 and writes the callback's file.
        EXPECT_EQ(application->Wait(kRunTime), callback ? 1u : 0u);
        EXPECT_EQ(folder.Exists("callback.txt"), callback);
        EXPECT_TRUE(Contains(folder.Log(), "Error in src\\D3DApplication\\d3dapp, line 1553\n")) << folder.Log();
        EXPECT_EQ(GetFileAttributesA(dump.c_str()), INVALID_FILE_ATTRIBUTES) << "no older dump to mail";
    }
}
