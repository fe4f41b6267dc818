// Benchmark of the shipped effect library (run by hand, not a test):
//   EffectLibraryBench.exe
// 1. The effect manager's index of the program's resources: its time and its size.
// 2. First use of every indexed effect by a material with exactly its maps (selection, the
//    file's reading, for a meta effect its expansions, and the shaders created on the device),
//    then a second material of the same kind: it must take the compiled effect from the
//    manager (0 shaders created, counted on the device), its time beside the first's.
#include "BenchClock.h"

#include "ForwardingDevice.h"
#include "TestDevice.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Storage/Storage.h"

#include "Engine/ScenePack/Scene.pb.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

unsigned ShadersCreated(const CForwardingDevice& device)
{
    return device.Calls(CForwardingDevice::kCreateVertexShader) + device.Calls(CForwardingDevice::kCreatePixelShader);
}

// A material that looks for exactly this effect, with a one-texel texture in each of its
// condition's slots; false when a condition map is no material slot.
bool MakeMaterialFor(const EffectFileEntry& entry, IDirect3DTexture9* texture, CTextureCache& cache,
                     std::unique_ptr<Material>& material)
{
    ScenePack::Material message;
    message.set_name(entry.GetName());
    if (entry.GetName().find("MatDiffMix") == 0)
        message.set_metadata("{\"diffuseMixMode\": \"SCREEN\"}");
    material = std::make_unique<Material>(message, TextureImageMap(), cache);
    for (const std::string& map : entry.GetConditionMaps()) {
        const int slot = MapKind(map == "EnvironmentAlpha" ? "EnvAlpha" : map);
        if (slot >= kMapKindNone)
            return false;
        material->GetMap(slot).AddFrame(texture);
        material->SetMapPresent(slot, true);
    }
    material->SetEffectPattern(entry.GetName());
    return true;
}

} // namespace

int main()
{
    CTestDevice testDevice;
    if (!testDevice.IsValid()) {
        std::fprintf(stderr, "EffectLibraryBench: no Direct3D 9 device\n");
        return 2;
    }
    CForwardingDevice counting(testDevice.Device());
    DeviceStateManager::GetInstance()->SetDevice(&counting);
    CComHolder<IDirect3DTexture9> texture;
    testDevice.Device()->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Receive(), nullptr);
    CTextureCache cache(&counting);

    EffectManager* manager = EffectManager::GetInstance(Storage::CMainStorage::GetInstance());
    const double indexStart = WallSeconds();
    manager->ScanEffectFiles();
    const double indexSeconds = WallSeconds() - indexStart;
    std::printf("Index: %zu effect files in %.2f ms\n\n", manager->GetIndex().size(), indexSeconds * 1000);

    std::printf("%-48s %5s %12s %8s %12s %8s\n", "effect", "meta", "first (ms)", "shaders", "second (ms)", "shaders");
    double firstTotal = 0, secondTotal = 0;
    unsigned secondShaders = 0;
    for (const std::unique_ptr<EffectFileEntry>& entry : manager->GetIndex()) {
        std::unique_ptr<Material> first, second;
        if (!MakeMaterialFor(*entry, texture.Get(), cache, first) ||
            !MakeMaterialFor(*entry, texture.Get(), cache, second)) {
            std::printf("%-48s (a condition map that is no material slot)\n", entry->GetName().c_str());
            continue;
        }
        double start = WallSeconds();
        unsigned shaders = ShadersCreated(counting);
        first->GetPassCount();
        const double firstSeconds = WallSeconds() - start;
        const unsigned firstShaders = ShadersCreated(counting) - shaders;

        start = WallSeconds();
        shaders = ShadersCreated(counting);
        second->GetPassCount();
        const double secondSeconds = WallSeconds() - start;
        const unsigned againShaders = ShadersCreated(counting) - shaders;

        const bool meta = first->GetEffectState().GetEffect().IsMeta();
        std::printf("%-48s %5s %12.2f %8u %12.2f %8u\n", entry->GetName().c_str(), meta ? "yes" : "no",
                    firstSeconds * 1000, firstShaders, secondSeconds * 1000, againShaders);
        firstTotal += firstSeconds;
        secondTotal += secondSeconds;
        secondShaders += againShaders;
    }
    std::printf("\nFirst use of all: %.2f ms; a second material of each kind: %.2f ms, %u shaders created%s\n",
                firstTotal * 1000, secondTotal * 1000, secondShaders,
                secondShaders == 0 ? " (all from the manager)" : " (expected none)");
    EffectManager::DeleteInstance();
    DeviceStateManager::GetInstance()->SetDevice(nullptr);
    return secondShaders == 0 ? 0 : 1;
}
