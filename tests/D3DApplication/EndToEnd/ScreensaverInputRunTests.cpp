// The screensaver run as a program and driven by posted messages, as its user drives it: what
// ends it and what does not, the release at its end, and what its frames show. The test never
// takes the foreground (losing it ends a screensaver).
#include "RunFolder.h"
#include "TextChecks.h"

#include <gtest/gtest.h>

namespace {

constexpr DWORD kRunTime = 120000;

// The first frame has been drawn: its video-memory lines are in the log.
bool FirstFrameDrawn(const CRunFolder& folder) { return Contains(folder.Log(), "Total video memory used: "); }

HWND MainWindow(const CChildProcess& program)
{
    const auto windows = program.Windows("Direct3D Window");
    return windows.empty() ? nullptr : windows[0];
}

// Each part appears in the text after the one before it.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts)
{
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = text.find(part, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << part << "\" missing or out of order in:\n" << text;
        at = found + part.size();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ScreensaverRunInput, KeyBeforeTheFirstFrameAndPrintScreenKeepItRunningAnotherKeyEndsIt)
{
    CRunFolder folder("input-keys");
    auto program = folder.StartTestApp("--key-at-start");
    ASSERT_TRUE(WaitFor([&] { return FirstFrameDrawn(folder); }, kRunTime, program->Handle())) << folder.Log();
    const HWND window = MainWindow(*program);
    ASSERT_NE(window, nullptr);

    // The reload message comes after the Print key: once the settings were read again, the
    // key has been handled too.
    const size_t reads = Count(folder.Log(), "Reading m_Settings\n");
    PostMessageA(window, WM_KEYDOWN, VK_SNAPSHOT, 0);
    PostMessageA(window, RegisterWindowMessageA("QuillbyteReloadRegInfoMessage"), 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Count(folder.Log(), "Reading m_Settings\n") == reads + 1; }, kRunTime,
                        program->Handle()))
        << folder.Log();
    EXPECT_TRUE(program->Running()) << "neither the early key nor Print Screen ends it";

    PostMessageA(window, WM_KEYDOWN, 'K', 0);
    EXPECT_EQ(program->Wait(kRunTime), 0u);
    const std::string log = folder.Log();
    EXPECT_TRUE(InOrder(log, {"Deleting resources...\n", "Delete m_pMainScene\n", "Delete sounds\n",
                              "Releasing DirectSound\n", "Releasing managers\n", "Deleting resources completed\n",
                              "Release m_pd3dDevice\n", "FinalCleanup\n"}));
    EXPECT_EQ(Count(log, "FinalCleanup\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Total video memory used: "), 1u) << log;
}

TEST(ScreensaverRunInput, LosingTheForegroundEndsIt)
{
    CRunFolder folder("input-foreground");
    auto program = folder.StartTestApp("");
    ASSERT_TRUE(WaitFor([&] { return FirstFrameDrawn(folder); }, kRunTime, program->Handle())) << folder.Log();
    PostMessageA(MainWindow(*program), WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_EQ(program->Wait(kRunTime), 0u);
    EXPECT_EQ(Count(folder.Log(), "FinalCleanup\n"), 1u);
}

TEST(ScreensaverRunFrame, FirstFrameIsBlackAndTheSceneColourComesOneFrameLater)
{
    CRunFolder folder("frame-clear");
    auto program = folder.StartTestApp("/TESTINGMODE=1,1,0 --scene-clear=204060 --dump-frames=2");
    ASSERT_EQ(program->Wait(kRunTime), 0u) << folder.Log();
    const CPicture first = folder.Picture("frame1.bmp"), second = folder.Picture("frame2.bmp");
    ASSERT_FALSE(first.pixels.empty());
    ASSERT_FALSE(second.pixels.empty());
    EXPECT_EQ(ColourText(first.At(first.width / 2, first.height / 2)), ColourText(0x000000));
    EXPECT_EQ(ColourText(second.At(second.width / 2, second.height / 2)), ColourText(0x204060));
}
