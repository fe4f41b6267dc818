// Benchmark of the product on its real scene (run by hand, not a test):
//   ProductBench.exe [frames]
// Starts the renderer's product as the program does, in testing mode (fixed 0.04 s steps),
// and renders the frames (500 unless told), presenting each:
//  - start to the first presented frame, with its parts: the device (window, Direct3D object
//    and device), the effect index, the scene (pack, materials, meshes and the product's
//    set-up with its reflection textures) with the part of it spent in the loading screen's
//    first frame (the process's first draws) and in its later frames, sound, and the first
//    frame (effects compiled on first use);
//  - per frame: the main thread's processor time (GetThreadTimes) of the product's scene step
//    (its animation, Scene::Update with the render queue's submission, the glass hearts) and
//    of the whole frame, the process's processor time and the wall time, and the share of the
//    wall time spent presenting;
//  - product-bench.jpg, the last frame, for looking at.
// The goal: the scene step under 4 ms of the main thread's processor time a frame (a tenth of
// a frame at 25 frames a second).
#include "BenchClock.h"

#include "LirabelleApp.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Graphics/Screenshot.h"
#include "Engine/Utils/Timer.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

uint64_t Ticks(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

double SecondsSinceStart()
{
    FILETIME creation, exit, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    return double(Ticks(now) - Ticks(creation)) * 1e-7;
}

double ProcessSeconds()
{
    FILETIME creation, exit, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    return double(Ticks(kernel) + Ticks(user)) * 1e-7;
}

// The product with a stopwatch on its start-up steps and its scene step.
class CMeasuredProduct : public CLirabelleApp {
public:
    using CLirabelleApp::CLirabelleApp;

    HRESULT InitDeviceObjects() override
    {
        deviceReady = WallSeconds();
        return CLirabelleApp::InitDeviceObjects();
    }
    void LoadScene() override
    {
        double start = WallSeconds();
        EffectManager::GetInstance(Storage::CMainStorage::GetInstance())->GetReflectionRefractionEffect();
        effectIndex = WallSeconds() - start;
        start = WallSeconds();
        CLirabelleApp::LoadScene();
        sceneLoad = WallSeconds() - start;
    }
    void OnLoadingProgress(int loaded, int total) override
    {
        const double start = WallSeconds();
        CLirabelleApp::OnLoadingProgress(loaded, total);
        const double seconds = WallSeconds() - start;
        (loadingCalls++ ? laterLoadingFrames : firstLoadingFrame) += seconds;
    }
    void InitSound() override
    {
        const double start = WallSeconds();
        CLirabelleApp::InitSound();
        sound += WallSeconds() - start;
    }
    void AnimateScene() override
    {
        const double start = ThreadSeconds();
        CLirabelleApp::AnimateScene();
        sceneStepThread += ThreadSeconds() - start;
    }

    double deviceReady = 0, effectIndex = 0, sceneLoad = 0, sound = 0;
    double firstLoadingFrame = 0, laterLoadingFrames = 0;
    unsigned loadingCalls = 0;
    double sceneStepThread = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    CMeasuredProduct product("/TESTINGMODE=1,0,0");
    const double createStart = WallSeconds();
    if (FAILED(product.Create(GetModuleHandleA(nullptr)))) {
        std::printf("the product did not start\n");
        return 2;
    }
    GetGlobalTimer()->SetSpeed(0.04f);
    double start = WallSeconds();
    if (FAILED(product.RenderFrame()))
        return 2;
    product.PresentFrame();
    const double firstFrame = WallSeconds() - start, startToFirstFrame = SecondsSinceStart();

    product.sceneStepThread = 0;
    double renderWall = 0, renderThread = 0, presentWall = 0;
    const double loopStart = WallSeconds(), loopProcess = ProcessSeconds();
    for (int frame = 0; frame < frames; ++frame) {
        start = WallSeconds();
        const double thread = ThreadSeconds();
        if (FAILED(product.RenderFrame()))
            return 2;
        renderThread += ThreadSeconds() - thread;
        const double rendered = WallSeconds();
        renderWall += rendered - start;
        product.PresentFrame();
        presentWall += WallSeconds() - rendered;
    }
    const double wall = WallSeconds() - loopStart, process = ProcessSeconds() - loopProcess;
    Screenshot(0, false, product.m_pd3dDevice.Get(), nullptr, "product-bench.jpg");

    std::printf("start to first frame   %8.3f s\n", startToFirstFrame);
    std::printf("  device               %8.3f s\n", product.deviceReady - createStart);
    std::printf("  effect index         %8.3f s\n", product.effectIndex);
    std::printf("  scene and textures   %8.3f s   (goal at most 0.5)\n", product.sceneLoad);
    std::printf("    of which the loading screen's first frame %.3f s, its later frames and messages %.3f s\n",
                product.firstLoadingFrame, product.laterLoadingFrames);
    std::printf("  sound                %8.3f s\n", product.sound);
    std::printf("  first frame          %8.3f s\n", firstFrame);
    std::printf("per frame over %d frames (ms)\n", frames);
    std::printf("  scene step, main thread CPU   %8.3f   (goal under 4)\n", 1000 * product.sceneStepThread / frames);
    std::printf("  whole frame, main thread CPU  %8.3f\n", 1000 * renderThread / frames);
    std::printf("  process CPU                   %8.3f\n", 1000 * process / frames);
    std::printf("  wall                          %8.3f\n", 1000 * wall / frames);
    std::printf("  rendering (wall)              %8.3f\n", 1000 * renderWall / frames);
    std::printf("  presenting (wall)             %8.3f   (%.0f %% of the wall time)\n", 1000 * presentWall / frames,
                100 * presentWall / wall);
    product.FinalCleanup();
    product.ReleaseDeviceAndWindow();
    return 0;
}
