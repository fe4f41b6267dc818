// Benchmark of the read-back wallpaper output (run by hand, not a test):
//   ReadBackBench.exe [frames]
// Per frame at 1024 × 768 and 1920 × 1080: a render-target texture cleared and copied into a
// system-memory texture with GetRenderTargetData, then locked (what the wallpaper frame does
// before its renderer); and the two YUV packings of such a frame into a system-memory buffer
// the overlay's size: the processor's conversion (RenderConverted) and the averaging of frames
// the overlay shader converted (RenderPreconverted).
#include "BenchClock.h"

#include "TestDevice.h"

#include "Engine/Wallpaper/RenderToDesktop.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Milliseconds a frame: the fastest and the median wall time, and the thread's processor time
// over all frames divided by their number. On a busy machine the fastest is the closest to an
// idle one.
struct CTiming {
    double fastest, median, processor;
};

CTiming Measure(int frames, const std::function<void(int)>& frame)
{
    std::vector<double> times;
    const double processorStart = ThreadSeconds();
    for (int i = 0; i < frames; ++i) {
        const double start = WallSeconds();
        frame(i);
        times.push_back((WallSeconds() - start) * 1000.0);
    }
    const double processor = (ThreadSeconds() - processorStart) * 1000.0 / frames;
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], processor};
}

void ReadBack(IDirect3DDevice9* device, UINT width, UINT height, int frames)
{
    IDirect3DTexture9 *target = nullptr, *lockable = nullptr;
    IDirect3DSurface9 *targetSurface = nullptr, *lockableSurface = nullptr;
    if (FAILED(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                     nullptr)) ||
        FAILED(device->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &lockable, nullptr))) {
        std::printf("%ux%u: textures not made\n", width, height);
        return;
    }
    target->GetSurfaceLevel(0, &targetSurface);
    lockable->GetSurfaceLevel(0, &lockableSurface);
    device->SetRenderTarget(0, targetSurface);
    const CTiming readBack = Measure(frames, [&](int i) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(i * 7, 90, 200 - i), 1.0f, 0);
        device->GetRenderTargetData(targetSurface, lockableSurface);
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(lockableSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            lockableSurface->UnlockRect();
    });

    // A frame with every channel varying, packed as the overlay's back buffer takes it.
    std::vector<uint32_t> frame(size_t(width) * height);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    const LONG pitch = LONG((width + 1) / 2 * 4);
    std::vector<uint8_t> overlay(size_t(pitch) * height);
    const CTiming converted = Measure(frames, [&](int) {
        PackConvertedYuv(frame.data(), width, height, overlay.data(), pitch, kYuvLayoutUyvy);
    });
    const CTiming preconverted = Measure(frames, [&](int) {
        PackPreconvertedYuv(frame.data(), width, height, overlay.data(), pitch, kYuvLayoutUyvy);
    });
    std::printf("%ux%u, ms a frame (fastest / median / processor mean of %d frames; the wallpaper frame is 40 ms):\n",
                width, height, frames);
    const auto line = [](const char* name, const CTiming& timing) {
        std::printf("  %-27s %6.2f / %6.2f / %6.2f\n", name, timing.fastest, timing.median, timing.processor);
    };
    line("GetRenderTargetData + lock", readBack);
    line("RenderConverted", converted);
    line("RenderPreconverted", preconverted);

    lockableSurface->Release();
    targetSurface->Release();
    lockable->Release();
    target->Release();
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    CTestDevice device(256, 256);
    if (!device.IsValid()) {
        std::printf("no device\n");
        return 1;
    }
    ReadBack(device.Device(), 1024, 768, frames);
    ReadBack(device.Device(), 1920, 1080, frames);
    return 0;
}
