// The device set-up's product run as a program: a close request during a slow load waits for
// the load and ends through the normal clean-up, and a custom frame limit of 0 on a display
// without refresh rate still presents frames.
#include "DeviceSetupFixture.h"
#include "TestFiles.h"

namespace {

constexpr DWORD kRunTime = 120000;

// A run of the test program in a folder of its own, where its log goes too ("LogsRootDir",
// put back afterwards).
class CRunFolder {
public:
    explicit CRunFolder(const std::string& name) : m_Folder(name)
    {
        m_HadLogsRootDir = SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kSwitchesKey, "LogsRootDir", m_Saved, true));
        std::string folder = m_Folder.Path();
        folder.pop_back();
        SetMachineValue(kSwitchesKey, "LogsRootDir", folder.c_str());
    }
    ~CRunFolder() { SetMachineValue(kSwitchesKey, "LogsRootDir", m_HadLogsRootDir ? m_Saved.c_str() : nullptr); }

    std::unique_ptr<CChildProcess> Start(const std::string& arguments) const
    {
        return std::make_unique<CChildProcess>(ProgramFolder() + "DeviceSetupTestApp.exe", arguments, m_Folder.Path());
    }
    std::string Log() const { return WithoutLogPrefixes(ReadWholeFile(m_Folder.Path("DeviceSetupTest.log"))); }

private:
    CTempFolder m_Folder;
    std::string m_Saved;
    bool m_HadLogsRootDir = false;
};

// Waits until the log of the run holds the text; false when the program ended first or the
// time ran out.
bool WaitForLog(const CRunFolder& folder, const CChildProcess& program, const std::string& text)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kRunTime) {
        if (Contains(folder.Log(), text))
            return true;
        if (!program.Running())
            return Contains(folder.Log(), text);
        Sleep(20);
    }
    return false;
}

void Close(const CChildProcess& program)
{
    for (HWND window : program.Windows("Direct3D Window"))
        PostMessageA(window, WM_CLOSE, 0, 0);
}

} // namespace

TEST(DeviceSetupRun, CloseDuringLoadingWaitsForTheLoad)
{
    CRunFolder folder("device-setup-close");
    auto program = folder.Start("--pack=first-frame.qpk --item-ms=100");
    ASSERT_TRUE(program->Started());
    ASSERT_TRUE(WaitForLog(folder, *program, "Loading started\n")) << folder.Log();
    Close(*program);
    EXPECT_EQ(program->Wait(kRunTime), 0u);
    const std::string log = folder.Log();
    const size_t loaded = log.find("Scene loaded\n"), cleanup = log.find("FinalCleanup\n");
    ASSERT_NE(loaded, std::string::npos) << log;
    ASSERT_NE(cleanup, std::string::npos) << log;
    EXPECT_LT(loaded, cleanup) << log;
}

TEST(DeviceSetupRun, ZeroCustomLimitStillPresents)
{
    SetMachineValue(kSwitchesKey, "CustomFPSLimit", "0");
    CRunFolder folder("device-setup-limit");
    auto program = folder.Start("");
    ASSERT_TRUE(program->Started());
    EXPECT_TRUE(WaitForLog(folder, *program, "Frames presented\n")) << folder.Log();
    Close(*program);
    EXPECT_EQ(program->Wait(kRunTime), 0u);
    SetMachineValue(kSwitchesKey, "CustomFPSLimit", nullptr);
}
