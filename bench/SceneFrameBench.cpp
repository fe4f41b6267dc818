// Benchmark of the scene's frame (run by hand, not a test):
//   SceneFrameBench.exe [frames] [scene pack]
// Loads a scene pack (the product's "lirabelle.qpk" from the renderer's resources unless one is
// named) with the shipped effects on a 1024 x 768 device and renders it on the testing clock,
// 0.04 s a frame from Camera01:
//  - the load: parse and build, and the first frame (effects read and compiled);
//  - the main thread's processor time per frame of Scene::Update (hierarchy, camera, lights,
//    occluders, queue preparation and sort, and every part's submission) without the device's
//    own work: the frames are run with every call reaching the device except the draws, which
//    the device then never renders, and frames without Scene::Update (clear, begin, end,
//    present) are timed alike and subtracted; the frames with their draws, for comparison; and
//    the wall time inside Scene::Update;
//  - draw calls, and the render, texture-stage and sampler states, textures, shaders and
//    streams that reached the device, per frame;
//  - scene-frame.jpg, the last frame, for looking at.
#include "BenchClock.h"

#include "ForwardingDevice.h"
#include "TestDevice.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/Timer.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr UINT kWidth = 1024, kHeight = 768;
constexpr float kFrameStep = 0.04f;

// Forwards every call but, while told to, answers draws without passing them on.
class CDrawSkippingDevice : public CForwardingDevice {
public:
    using CForwardingDevice::CForwardingDevice;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertices,
                                                   UINT startIndex, UINT primitives) override
    {
        if (skipDraws)
            return D3D_OK;
        return CForwardingDevice::DrawIndexedPrimitive(type, baseVertex, minIndex, vertices, startIndex, primitives);
    }
    bool skipDraws = false;
};

struct CRun {
    double threadSeconds = 0;
    double updateSeconds = 0; // wall time inside Scene::Update
};

// frames frames on the testing clock; with a scene, Scene::Update between begin and end.
CRun Render(IDirect3DDevice9* device, Scene* scene, int frames)
{
    CRun run;
    const double start = ThreadSeconds();
    for (int frame = 0; frame < frames; ++frame) {
        GetGlobalTimer()->SetTime(float(GetGlobalTimer()->GetTime()) + kFrameStep);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        if (scene) {
            const double before = WallSeconds();
            scene->Update();
            run.updateSeconds += WallSeconds() - before;
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    run.threadSeconds = ThreadSeconds() - start;
    return run;
}

unsigned Count(const CForwardingDevice& device, std::initializer_list<CForwardingDevice::EMethod> methods)
{
    unsigned sum = 0;
    for (CForwardingDevice::EMethod method : methods)
        sum += device.Calls(method);
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const std::string pack = argc > 2 ? argv[2] : "lirabelle.qpk";
    g_TestingClock = 1;
    CTestDevice testDevice(kWidth, kHeight);
    if (!testDevice.IsValid()) {
        std::printf("no device\n");
        return 1;
    }
    CDrawSkippingDevice device(testDevice.Device());
    DeviceStateManager::GetInstance()->SetDevice(&device);
    {
        Scene scene(&device);
        double start = WallSeconds();
        const int items = scene.ParseSceneFile(pack);
        scene.LoadScene(pack, nullptr);
        const double loaded = WallSeconds() - start;
        if (!scene.GetCurrentCamera()) {
            std::printf("%s: no scene or no camera\n", pack.c_str());
            return 1;
        }
        for (const auto& [name, object] : scene.GetObjects())
            if (object->GetType() == kObjectTypeCamera)
                static_cast<Camera*>(object)->SetAspectRatio(float(kWidth) / float(kHeight));
        start = WallSeconds();
        Render(&device, &scene, 1);
        const double firstFrame = WallSeconds() - start;

        size_t parts = scene.GetRenderQueue().size();
        unsigned triangles = 0;
        for (RenderQueueObjectPart* part : scene.GetRenderQueue())
            triangles += static_cast<GeomObjectPart*>(part)->GetMesh()->GetIndexCount() / 3;
        std::printf("%s: %d items, %zu objects, %zu materials, %zu parts, %u triangles\n", pack.c_str(), items,
                    scene.GetObjects().size(), scene.GetMaterialCount(), parts, triangles);
        std::printf("load (parse and build): %.1f ms; first frame (effects read and compiled): %.1f ms\n",
                    loaded * 1000, firstFrame * 1000);

        Render(&device, &scene, 10); // warm
        device.ResetCounts();
        Mesh::ResetDrawCalls();
        const CRun full = Render(&device, &scene, frames);
        const double perFrame = 1.0 / frames;
        std::printf("per frame over %d frames:\n", frames);
        std::printf("  draw calls: %.1f (device DrawIndexedPrimitive %.1f)\n", Mesh::GetDrawCalls() * perFrame,
                    device.Calls(CForwardingDevice::kDrawIndexedPrimitive) * perFrame);
        std::printf("  states reaching the device: render %.1f, texture stage %.1f, sampler %.1f\n",
                    device.Calls(CForwardingDevice::kSetRenderState) * perFrame,
                    device.Calls(CForwardingDevice::kSetTextureStageState) * perFrame,
                    device.Calls(CForwardingDevice::kSetSamplerState) * perFrame);
        std::printf("  other binds: textures %.1f, shaders and declarations %.1f, streams and indices %.1f, "
                    "transforms %.1f, lights and materials %.1f\n",
                    device.Calls(CForwardingDevice::kSetTexture) * perFrame,
                    Count(device, {CForwardingDevice::kSetVertexShader, CForwardingDevice::kSetPixelShader,
                                   CForwardingDevice::kSetVertexDeclaration, CForwardingDevice::kSetFVF}) *
                        perFrame,
                    Count(device, {CForwardingDevice::kSetStreamSource, CForwardingDevice::kSetIndices}) * perFrame,
                    device.Calls(CForwardingDevice::kSetTransform) * perFrame,
                    Count(device, {CForwardingDevice::kSetLight, CForwardingDevice::kLightEnable,
                                   CForwardingDevice::kSetMaterial}) *
                        perFrame);

        device.skipDraws = true;
        const CRun submitted = Render(&device, &scene, frames);
        device.skipDraws = false;
        const CRun empty = Render(&device, nullptr, frames);
        auto ms = [perFrame](double seconds) { return seconds * perFrame * 1000; };
        std::printf("  main thread processor time a frame: %.3f ms with the scene and its draws submitted, "
                    "%.3f ms without its draws, %.3f ms without the scene (clear and present)\n",
                    ms(full.threadSeconds), ms(submitted.threadSeconds), ms(empty.threadSeconds));
        std::printf("  update, sort and submission without the device's work: %.3f ms a frame\n",
                    ms(submitted.threadSeconds - empty.threadSeconds));
        std::printf("  wall time inside Scene::Update: %.3f ms with the draws, %.3f ms without\n",
                    ms(full.updateSeconds), ms(submitted.updateSeconds));

        // The back buffer holds a frame only until it is presented.
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device.BeginScene();
        scene.Update();
        device.EndScene();
        CComHolder<IDirect3DSurface9> back;
        if (SUCCEEDED(device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Receive())))
            D3DXSaveSurfaceToFileA("scene-frame.jpg", D3DXIFF_JPG, back.Get(), nullptr, nullptr);
    }
    DeviceStateManager::GetInstance()->SetDevice(nullptr);
    return 0;
}
