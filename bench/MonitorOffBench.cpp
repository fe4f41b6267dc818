// Benchmark of the screensaver with the monitor switched off (run by hand, not a test):
//   MonitorOffBench.exe [seconds]
// The program starts a copy of itself as the screensaver, on the renderer's product, beside
// the tests' stand-in power library, whose power plan switches the monitor off after 4 s of
// rendering. The copy measures its own processor time (all threads, user and kernel; Wine
// answers no other process's times) over the given seconds with the monitor off (30 by
// default), and before that over its rendering at the frame limit, and reports both as a share
// of one core.
#include "BenchClock.h"

#include "ChildProcess.h"
#include "DesktopStandIns.h"
#include "FrameClockProduct.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kProgramName = "Monitor Off Bench App.exe";


double ProcessorSeconds()
{
    FILETIME creation, exit, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) * 1e-7;
}

// The screensaver that measures itself: from its first frame to the monitor going off, and
// from then on for the seconds asked; then it writes both shares and closes.
class CMonitorOffApplication : public CFrameClockProduct {
public:
    CMonitorOffApplication(double seconds, std::string result)
        : CFrameClockProduct(""), m_Seconds(seconds), m_Result(std::move(result))
    {
    }
    // Wine reports no user input: a key before the first frame starts the countdown afresh.
    HRESULT InitDeviceObjects() override
    {
        PostMessageA(m_hWnd, WM_KEYDOWN, 'K', 0);
        return S_OK;
    }
    void AfterRender() override
    {
        if (m_RenderStart == 0) {
            m_RenderStart = WallSeconds();
            m_RenderProcessor = ProcessorSeconds();
        }
    }
    void OnMonitorPower(bool on) override
    {
        if (on || m_OffStart != 0)
            return;
        m_OffStart = WallSeconds();
        m_OffProcessor = ProcessorSeconds();
        m_Rendering = (m_OffProcessor - m_RenderProcessor) / (m_OffStart - m_RenderStart);
    }
    void CheckEvents() override
    {
        CFrameClockProduct::CheckEvents();
        if (m_OffStart == 0 || m_Reported || WallSeconds() - m_OffStart < m_Seconds)
            return;
        m_Reported = true;
        const double off = (ProcessorSeconds() - m_OffProcessor) / (WallSeconds() - m_OffStart);
        if (FILE* file = std::fopen(m_Result.c_str(), "wb")) {
            std::fprintf(file, "%.4f %.4f\n", off, m_Rendering);
            std::fclose(file);
        }
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }

private:
    double m_Seconds;
    std::string m_Result;
    double m_RenderStart = 0, m_RenderProcessor = 0;
    double m_OffStart = 0, m_OffProcessor = 0, m_Rendering = 0;
    bool m_Reported = false;
};

int RunScreensaver(double seconds, const std::string& result)
{
    CMonitorOffApplication application(seconds, result);
    const int exitCode = SUCCEEDED(application.Create(GetModuleHandleA(nullptr))) ? application.Run() : 0;
    application.ReleaseDeviceAndWindow();
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "screensaver")
        return RunScreensaver(std::atof(argv[2]), argv[3]);

    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "LirabelleBench-monitor-off\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const CPowerStandIn power(folder, kProgramName);
    if (!CopyFileA(self, (folder + kProgramName).c_str(), FALSE) || !power.Installed()) {
        std::printf("The stand-in power library is missing: build the tests first\n");
        return 1;
    }
    const std::string result = folder + "result.txt";
    DeleteFileA(result.c_str());
    CChildProcess screensaver(folder + kProgramName, "screensaver " + std::to_string(seconds) + " \"" + result + "\"",
                              {folder, {}, power.Environment("VideoTimeoutAc=4")});
    screensaver.Wait(DWORD(seconds * 1000) + 120000);

    double off = 0, rendering = 0;
    FILE* file = std::fopen(result.c_str(), "rb");
    const bool measured = file && std::fscanf(file, "%lf %lf", &off, &rendering) == 2;
    if (file)
        std::fclose(file);
    if (!measured) {
        std::printf("The screensaver did not measure a switched-off monitor\n");
        return 1;
    }
    std::printf("Monitor off for %.0f s: processor %.2f %% of one core (goal at most 2 %%); while rendering at the "
                "frame limit before: %.1f %%\n",
                seconds, off * 100, rendering * 100);
    return 0;
}
