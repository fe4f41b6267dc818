// Benchmark of the renderer framework (run by hand, not a test):
//   FrameworkBench.exe [runs] [seconds]
// 1. Start to the first presented frame, each in a fresh process, against a bare program that
//    makes the same window and device and presents one cleared frame: medians and their ratio.
// 2. The main loop at the 25 frames-per-second limit with an empty frame for a number of
//    seconds: presents per second against the limit, and processor time per second of run.
// 3. Of the framework's start, the adapter's video memory: the WMI query of window creation and,
//    when it finds no figure, the DirectDraw one of the log's "Free video memory", each timed in
//    a fresh process after the Direct3D object exists, as in the framework; and the ratio
//    without them.
// The parent starts itself as the child of each measurement ("bare", "framework", "queries",
// "pace").
#include "BenchClock.h"

#include "FrameClockProduct.h"

#include "Engine/Graphics/AdapterQueries.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Seconds since this process was created.
double SecondsSinceStart()
{
    FILETIME creation, exit, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(now) - ticks(creation)) * 1e-7;
}

double ProcessorSeconds()
{
    FILETIME creation, exit, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) * 1e-7;
}

LRESULT CALLBACK BareWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// The same window and device as the framework's windowed start, with nothing else.
IDirect3DDevice9* CreateBareDevice()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = BareWindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "Bare Window";
    RegisterClassA(&windowClass);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HWND window = CreateWindowExA(0, "Bare Window", "bare", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.Windowed = TRUE;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24X8;
    parameters.hDeviceWindow = window;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    parameters.BackBufferWidth = UINT(width);
    parameters.BackBufferHeight = UINT(height);
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    IDirect3DDevice9* device = nullptr;
    if (direct3D)
        direct3D->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
                               &parameters, &device);
    return device;
}

int RunBare()
{
    IDirect3DDevice9* device = CreateBareDevice();
    if (!device)
        return 2;
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    std::printf("%.4f\n", SecondsSinceStart());
    return 0;
}

// The floor of presenting: the bare device presents an empty frame every 40 ms, waiting in
// between with the system's own timer.
int RunBarePace(double seconds)
{
    IDirect3DDevice9* device = CreateBareDevice();
    if (!device)
        return 2;
    timeBeginPeriod(1);
    const double start = WallSeconds(), startProcessor = ProcessorSeconds();
    unsigned frames = 0;
    for (double next = start; WallSeconds() - start < seconds; next += 0.04) {
        const double wait = next - WallSeconds();
        if (wait > 0)
            Sleep(DWORD(wait * 1000));
        device->Present(nullptr, nullptr, nullptr, nullptr);
        ++frames;
    }
    const double elapsed = WallSeconds() - start;
    timeEndPeriod(1);
    std::printf("%.4f %.4f %.4f\n", frames / elapsed, (ProcessorSeconds() - startProcessor) / elapsed, 25.0);
    return 0;
}

int RunFramework()
{
    double firstFrame = 0;
    {
        CFrameClockProduct application("");
        if (FAILED(application.Create(GetModuleHandleA(nullptr))) || FAILED(application.RenderFrame()))
            return 2;
        application.PresentFrame();
        firstFrame = SecondsSinceStart();
        application.ReleaseDeviceAndWindow();
    }
    std::printf("%.4f\n", firstFrame);
    return 0;
}

// Seconds of the WMI query for the primary monitor, whether it found a figure, and seconds of the
// DirectDraw query.
int RunQueries()
{
    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    DWORD bytes = 0;
    double start = WallSeconds();
    const bool found = SUCCEEDED(QueryVideoMemoryWmi(primary, bytes));
    const double wmi = WallSeconds() - start;
    start = WallSeconds();
    QueryVideoMemoryDirectDraw();
    const double directDraw = WallSeconds() - start;
    if (direct3D)
        direct3D->Release();
    std::printf("%.4f %d %.4f\n", wmi, found ? 1 : 0, directDraw);
    return 0;
}

// The framework's own empty frame, closed after the given seconds of rendering.
class CPacedApplication : public CD3DApplication {
public:
    CPacedApplication(double seconds, bool present) : CD3DApplication(""), m_Seconds(seconds), m_Present(present)
    {
        m_dwCreationWidth = DWORD(GetSystemMetrics(SM_CXSCREEN));
        m_dwCreationHeight = DWORD(GetSystemMetrics(SM_CYSCREEN));
    }
    // Without presents the loop's own pacing is left: frames are rendered once and then only
    // asked for.
    bool CanRender() override
    {
        if (!m_Present && m_Frames && !m_Reported && WallSeconds() - m_Start >= m_Seconds)
            Report(m_Frames);
        return m_Present;
    }
    void AfterRender() override
    {
        if (m_Frames++ == 0) {
            m_Start = WallSeconds();
            m_StartProcessor = ProcessorSeconds();
        }
    }
    void CheckEvents() override
    {
        if (m_Present && m_Frames && !m_Reported && WallSeconds() - m_Start >= m_Seconds)
            Report(m_Frames - 1);
    }

private:
    void Report(unsigned frames)
    {
        m_Reported = true;
        const double elapsed = WallSeconds() - m_Start;
        std::printf("%.4f %.4f %.4f\n", frames / elapsed, (ProcessorSeconds() - m_StartProcessor) / elapsed,
                    double(m_fFrameLimit));
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }

    double m_Seconds;
    bool m_Present;
    unsigned m_Frames = 0;
    double m_Start = 0, m_StartProcessor = 0;
    bool m_Reported = false;
};

int RunPace(double seconds, bool present)
{
    CPacedApplication application(seconds, present);
    if (FAILED(application.Create(GetModuleHandleA(nullptr))))
        return 2;
    const int exitCode = application.Run();
    application.ReleaseDeviceAndWindow();
    return exitCode;
}

// Runs this program as a child and reads the figures it prints.
std::vector<double> RunChild(const std::string& arguments)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string commandLine = "\"" + std::string(self) + "\" " + arguments;
    PROCESS_INFORMATION process = {};
    std::vector<double> figures;
    if (CreateProcessA(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(writeEnd);
        std::string output;
        char buffer[256];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read)
            output.append(buffer, read);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        const char* text = output.c_str();
        char* end = nullptr;
        for (double value = std::strtod(text, &end); end != text; value = std::strtod(text, &end)) {
            figures.push_back(value);
            text = end;
        }
    } else {
        CloseHandle(writeEnd);
    }
    CloseHandle(readEnd);
    return figures;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "bare")
        return RunBare();
    if (mode == "framework")
        return RunFramework();
    if (mode == "queries")
        return RunQueries();
    const double childSeconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    if (mode == "pace")
        return RunPace(childSeconds, true);
    if (mode == "pacing")
        return RunPace(childSeconds, false);
    if (mode == "bare-pace")
        return RunBarePace(childSeconds);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    std::vector<double> bare, framework, wmi, directDraw;
    unsigned wmiFound = 0;
    RunChild("bare"); // warm-up
    RunChild("framework");
    for (int i = 0; i < runs; ++i) {
        const std::vector<double> b = RunChild("bare"), f = RunChild("framework"), q = RunChild("queries");
        if (!b.empty())
            bare.push_back(b[0]);
        if (!f.empty())
            framework.push_back(f[0]);
        if (q.size() == 3) {
            wmi.push_back(q[0]);
            wmiFound += q[1] != 0;
            directDraw.push_back(q[2]);
        }
    }
    const double bareMedian = Median(bare), frameworkMedian = Median(framework);
    const auto ratio = [bareMedian](double seconds) { return bareMedian > 0 ? seconds / bareMedian : 0.0; };
    std::printf("Start to first presented frame, median of %d: bare %.0f ms, framework %.0f ms, ratio %.2f (goal 1.5)\n",
                runs, bareMedian * 1000, frameworkMedian * 1000, ratio(frameworkMedian));
    // The framework asks DirectDraw only when WMI had no figure.
    const bool wmiFigure = wmiFound * 2 > wmi.size();
    const double queries = Median(wmi) + (wmiFigure ? 0.0 : Median(directDraw));
    char asked[96];
    if (wmiFigure)
        std::snprintf(asked, sizeof(asked), "found it; DirectDraw not asked");
    else
        std::snprintf(asked, sizeof(asked), "no figure; then DirectDraw %.0f ms", Median(directDraw) * 1000);
    std::printf("  of which the adapter's video memory: WMI %.0f ms (%s); without them %.0f ms, ratio %.2f\n",
                Median(wmi) * 1000, asked, (frameworkMedian - queries) * 1000, ratio(frameworkMedian - queries));

    const std::vector<double> pace = RunChild("pace " + std::to_string(seconds));
    const std::vector<double> floor = RunChild("bare-pace " + std::to_string(seconds));
    const std::vector<double> pacing = RunChild("pacing " + std::to_string(seconds));
    if (pace.size() != 3 || floor.size() != 3 || pacing.size() != 3) {
        std::printf("A main loop run failed\n");
        return 1;
    }
    std::printf("Main loop for %.0f s at the limit of %.0f: %.2f presents per second (%+.2f %%), processor %.1f %% "
                "of a core; the bare device presenting as often: %.1f %%\n",
                seconds, pace[2], pace[0], (pace[0] / pace[2] - 1) * 100, pace[1] * 100, floor[1] * 100);
    std::printf("The loop's pacing alone (frames due but not presented): processor %.2f %% of a core (goal 2 %%)\n",
                pacing[1] * 100);
    return 0;
}
