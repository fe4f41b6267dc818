// The renderer started as the wallpaper ("/w") where its frames would be read back to the
// desktop: Wine has no hardware overlay, so every start ends with the set-up's box and leaves
// the desktop and the composition as they were; and a later start gives back the desktop of
// a wallpaper run that died.
#include "DesktopTestSupport.h"
#include "RunFolder.h"
#include "UiDriver.h"


#include <gtest/gtest.h>

namespace {

constexpr DWORD kRunTime = 120000;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class WallpaperRun : public testing::Test {
protected:
    void SetUp() override
    {
        m_Before = ReadDesktopInNewProcess();
        DeleteDesktopRecord();
        SetDesktop(kUserDesktop);
    }
    void TearDown() override
    {
        SetDesktop(m_Before);
        DeleteDesktopRecord();
    }

    // Runs the program with "/w" to its end, answering its boxes; answers the exit code.
    DWORD RunWallpaper(CRunFolder& folder, const std::string& program = "",
                       const CDwmStandIn::CEnvironment& environment = {})
    {
        auto renderer = folder.StartRenderer("/w", program, environment);
        EXPECT_TRUE(renderer->Started());
        m_Boxes = AnswerMessageBoxesUntilExit(*renderer);
        return renderer->Wait(kRunTime);
    }

    void ExpectTheSetUpBox()
    {
        ASSERT_EQ(m_Boxes.size(), 1u);
        EXPECT_EQ(m_Boxes[0].caption, L"Error");
        EXPECT_EQ(m_Boxes[0].text, L"Failed to setup wallpaper");
    }

    CDesktopState m_Before;
    std::vector<CMessageBoxContent> m_Boxes;
};

} // namespace

TEST_F(WallpaperRun, WithoutAnOverlayTheSetUpFailsAndTheDesktopStays)
{
    CRunFolder folder("wallpaper-no-overlay");
    EXPECT_EQ(RunWallpaper(folder), 0u);
    ExpectTheSetUpBox();
    const std::string log = folder.Log();
    EXPECT_TRUE(Contains(log, "Initializing overlay desktop renderer.\n"
                              "Direct draw initialized correctly.\n"
                              "Bad overlay caps.\n"
                              "Overlay.Enabled (false).\n"
                              "Overlay.Stretch(false).\n"
                              "Overlay.DestCKey(false).\n"
                              "Failed to initialize RenderToDesktop object: E_FAIL\n"))
        << log;
    EXPECT_EQ(ReadDesktopInNewProcess(), kUserDesktop) << DescribeDesktop(ReadDesktopInNewProcess());
    EXPECT_TRUE(DesktopRecordText().empty());
}

TEST_F(WallpaperRun, CompositionSwitchedOffForTheSetUpComesBackOnItsFailure)
{
    // Windows Vista with composition on: no window behind the icons, so the frames would be
    // read back, with composition off while they are.
    CRunFolder folder("wallpaper-composition");
    CRendererCopy renderer(folder.Path(), "Lirabelle Vista.exe");
    ASSERT_TRUE(renderer.Copied() && renderer.AddDwmStandIn());
    renderer.SetWindowsVersion("vista");
    CDwmStandIn dwm(folder.Path());
    dwm.SetComposition(true);

    EXPECT_EQ(RunWallpaper(folder, renderer.Path(), dwm.Environment()), 0u);
    ExpectTheSetUpBox();
    EXPECT_EQ(dwm.Switches(), (std::vector<int>{0, 1})) << folder.Log();
    EXPECT_EQ(ReadDesktopInNewProcess(), kUserDesktop) << DescribeDesktop(ReadDesktopInNewProcess());
}

TEST_F(WallpaperRun, AStartGivesBackTheDesktopOfAKilledRun)
{
    HANDLE applied = CreateEventA(nullptr, TRUE, FALSE, "LirabelleTestDesktopApplied");
    auto child = std::make_unique<CChildProcess>(ProgramFolder() + "DesktopChild.exe", "LirabelleTestDesktopApplied",
                                                 ProgramFolder());
    ASSERT_TRUE(child->Started());
    ASSERT_EQ(WaitForSingleObject(applied, 60000), WAIT_OBJECT_0);
    CloseHandle(applied);
    const CDesktopState keyed = ReadDesktopInNewProcess();
    EXPECT_EQ(keyed, (CDesktopState{true, "2", ProgramFolder() + "Background.bmp", kDesktopKeyColour}))
        << DescribeDesktop(keyed);
    EXPECT_FALSE(DesktopRecordText().empty());
    child.reset(); // killed with the program's desktop applied

    CRunFolder folder("wallpaper-killed-run");
    auto renderer = folder.StartRenderer("/TESTINGMODE=1,1,1");
    ASSERT_EQ(renderer->Wait(kRunTime), 0u) << folder.Log();
    EXPECT_TRUE(Contains(folder.Log(), "Restored the desktop saved by a run that ended without restoring it.\n"))
        << folder.Log();
    EXPECT_EQ(ReadDesktopInNewProcess(), kUserDesktop) << DescribeDesktop(ReadDesktopInNewProcess());
    EXPECT_TRUE(DesktopRecordText().empty());
}

TEST_F(WallpaperRun, ACrashGivesBackTheDesktopAtOnce)
{
    HANDLE applied = CreateEventA(nullptr, TRUE, FALSE, "LirabelleTestDesktopCrashed");
    CChildProcess child(ProgramFolder() + "DesktopChild.exe", "LirabelleTestDesktopCrashed crash", ProgramFolder());
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(WaitForSingleObject(applied, 60000), WAIT_OBJECT_0);
    CloseHandle(applied);
    EXPECT_EQ(child.Wait(), 1u) << "the crash callback ends the process";
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quillbyte\\DesktopChild 3D Screensaver", KEY_WOW64_64KEY, 0);
    EXPECT_EQ(ReadDesktopInNewProcess(), kUserDesktop) << DescribeDesktop(ReadDesktopInNewProcess());
    EXPECT_TRUE(DesktopRecordText().empty());
}
