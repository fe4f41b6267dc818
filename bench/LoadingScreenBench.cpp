// Benchmark of the loading screen (run by hand, not a test):
//   LoadingScreenBench.exe [runs] [scene pack]
// Loads a scene pack (the product's "lirabelle.qpk" from the renderer's resources unless one is
// named) on the screensaver application's device, once with the application as the loader's
// progress handler (the loading screen at its pace of at most 20 frames a second, its logo,
// its final frame into the splash target) and once with a handler that does nothing, in
// alternation after a first load that reads and compiles the effects. Prints the medians of
// the load times and their ratio (goal: at most 1.1), and what the difference is made of: the
// loading screen's first-frame set-up on its own (the logo's texture from its JPEG, and its
// place), timed beside each pair of loads, and the frames a load draws, each of which keeps
// the device busy until it has rendered it (timed with an event query on frames drawn apart),
// against what is left of the difference without the logo.
#include "BenchClock.h"

#include "Engine/Scene/Scene.h"
#include "Engine/Screensaver/ScreensaverApp.h"
#include "Engine/Utils/ComHolder.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class CEmptyHandler : public Scene::CLoadingProgressHandler {
public:
    void OnLoadingProgress(int, int) override {}
};

// The screensaver application with nothing of its own to load at start.
class CBenchApp : public CScreensaverApp {
public:
    explicit CBenchApp(std::string commandLine) : CScreensaverApp(std::move(commandLine))
    {
        m_strShortName = "LoadingScreenBench";
        m_strScreensaverName = "LoadingScreenBench 3D Screensaver";
        m_strLowerCaseName = "loadingscreenbench";
    }
    ~CBenchApp() override
    {
        FinalCleanup();
        ReleaseDeviceAndWindow();
    }
    HRESULT UpdateFrame() override { return S_OK; }
    void LoadScene() override {}
    void ReleaseProductObjects() override {}
    void AnimateScene() override {}

    // Seconds of a loading screen's logo set-up on the application's window and device.
    double LogoSeconds() const
    {
        CLoadingScreen screen;
        const double start = WallSeconds();
        screen.SetUp(LoadingTarget());
        return WallSeconds() - start;
    }

    // Median seconds from a loading frame's first call until the device has finished it, over
    // frames drawn at the loading screen's pace after one that set up the logo.
    double FrameDeviceSeconds(int frames)
    {
        CComHolder<IDirect3DQuery9> finished;
        if (FAILED(m_pd3dDevice->CreateQuery(D3DQUERYTYPE_EVENT, finished.Receive())))
            return 0;
        RestartLoadingScreen(1000);
        std::vector<double> seconds;
        for (int frame = 0; frame <= frames; ++frame) {
            Sleep(60); // past the pace of 20 frames a second
            const double start = WallSeconds();
            DrawLoadingScreen(10); // one percent further
            finished->Issue(D3DISSUE_END);
            while (finished->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
                Sleep(0);
            if (frame > 0)
                seconds.push_back(WallSeconds() - start);
        }
        return Median(seconds);
    }

    void DrawLoadingExtras() override { ++framesDrawn; }
    unsigned framesDrawn = 0;

    // The loading screen from its start: no frame drawn, no logo yet.
    void RestartLoadingScreen(unsigned total)
    {
        m_LoadingScreen.Restart();
        m_nLoadedItems = 0;
        m_nTotalItems = total;
    }
};

// Seconds of one load of the pack with the handler (the application's when given).
double Load(CBenchApp& application, const std::string& pack, Scene::CLoadingProgressHandler& handler,
            bool loadingScreen)
{
    const double start = WallSeconds();
    Scene scene(application.m_pd3dDevice.Get());
    const unsigned total = unsigned(scene.ParseSceneFile(pack));
    if (loadingScreen)
        application.RestartLoadingScreen(total);
    scene.LoadScene(pack, &handler);
    if (loadingScreen)
        application.DrawLoadingScreen(100000);
    return WallSeconds() - start;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string pack = argc > 2 ? argv[2] : "lirabelle.qpk";
    auto application = std::make_unique<CBenchApp>("");
    if (FAILED(application->Create(GetModuleHandleA(nullptr)))) {
        std::printf("The application did not start\n");
        return 1;
    }
    CEmptyHandler empty;
    Load(*application, pack, empty, false); // effects read and compiled once
    std::vector<double> withScreen, without, logo, frames;
    for (int run = 0; run < runs; ++run) {
        without.push_back(Load(*application, pack, empty, false));
        const unsigned framesBefore = application->framesDrawn;
        withScreen.push_back(Load(*application, pack, *application, true));
        frames.push_back(application->framesDrawn - framesBefore);
        logo.push_back(application->LogoSeconds());
    }
    const double screen = Median(withScreen), bare = Median(without), logoSetUp = Median(logo);
    const double framesALoad = Median(frames), frameDevice = application->FrameDeviceSeconds(9);
    std::printf("Scene load of %s, median of %d runs\n", pack.c_str(), runs);
    std::printf("  with the loading screen: %.1f ms\n", screen * 1000.0);
    std::printf("  with an empty handler:   %.1f ms\n", bare * 1000.0);
    std::printf("  ratio: %.3f (goal: at most 1.1)\n", screen / bare);
    std::printf("  of which the logo's set-up: %.1f ms; without it %.1f ms, ratio %.3f\n", logoSetUp * 1000.0,
                (screen - logoSetUp) * 1000.0, (screen - logoSetUp) / bare);
    std::printf("  frames a load: %.0f (the last into the splash target), keeping the device busy %.1f ms each, "
                "%.1f ms together, against the %.1f ms of the difference left without the logo\n",
                framesALoad, frameDevice * 1000.0, framesALoad * frameDevice * 1000.0,
                (screen - logoSetUp - bare) * 1000.0);
    return 0;
}
