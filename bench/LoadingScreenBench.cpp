// Benchmark of the loading screen (run by hand, not a test):
//   LoadingScreenBench.exe [runs] [scene pack]
// Loads a scene pack (the product's "lirabelle.qpk" from the renderer's resources unless one is
// named) on the screensaver application's device, once with the application as the loader's
// progress handler (the loading screen at its pace of at most 20 frames a second, its logo,
// its final frame into the splash target) and once with a handler that does nothing, in
// alternation after a first load that reads and compiles the effects. Prints the medians of
// the load times and their ratio (goal: at most 1.1), and of them the logo's part: the loading
// screen's first-frame set-up on its own (the logo's texture from its JPEG, and its place),
// timed beside each pair of loads, with the ratio without it.
#include "BenchClock.h"

#include "Engine/Scene/Scene.h"
#include "Engine/Screensaver/ScreensaverApp.h"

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
    std::vector<double> withScreen, without, logo;
    for (int run = 0; run < runs; ++run) {
        without.push_back(Load(*application, pack, empty, false));
        withScreen.push_back(Load(*application, pack, *application, true));
        logo.push_back(application->LogoSeconds());
    }
    const double screen = Median(withScreen), bare = Median(without), logoSetUp = Median(logo);
    std::printf("Scene load of %s, median of %d runs\n", pack.c_str(), runs);
    std::printf("  with the loading screen: %.1f ms\n", screen * 1000.0);
    std::printf("  with an empty handler:   %.1f ms\n", bare * 1000.0);
    std::printf("  ratio: %.3f (goal: at most 1.1)\n", screen / bare);
    std::printf("  of which the logo's set-up: %.1f ms; without it %.1f ms, ratio %.3f\n", logoSetUp * 1000.0,
                (screen - logoSetUp) * 1000.0, (screen - logoSetUp) / bare);
    return 0;
}
