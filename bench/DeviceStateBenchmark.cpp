// Benchmark of the device state cache (run by hand, not a test):
//   DeviceStateBenchmark.exe [frames]
// 1. A frame-like stream of state sets (a few materials applied draw after draw, each inside
//    a scope, most sets repeating what the device already holds) goes through the manager
//    on a counting device: how many calls reached the device per call made, against the
//    floor of real changes.
// 2. The time of a redundant set through the manager against a direct device call on the
//    same device.
#include "BenchClock.h"

#include "ForwardingDevice.h"
#include "TestDevice.h"

#include "Engine/Graphics/DeviceStateManager.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

namespace {

enum EKind { kRender, kStage, kSampler };

struct CSet {
    EKind kind;
    DWORD unit; // stage or sampler
    DWORD type;
    DWORD value;
};

using Material = std::vector<CSet>;

// A handful of materials as an effect system sets them: blending, depth, culling, two
// texture stages and their samplers.
std::vector<Material> MakeMaterials()
{
    std::vector<Material> materials;
    for (DWORD m = 0; m < 6; ++m) {
        materials.push_back({
            {kRender, 0, D3DRS_ZENABLE, D3DZB_TRUE},
            {kRender, 0, D3DRS_ZWRITEENABLE, m < 4},
            {kRender, 0, D3DRS_ALPHABLENDENABLE, m >= 4},
            {kRender, 0, D3DRS_SRCBLEND, m >= 4 ? DWORD(D3DBLEND_SRCALPHA) : DWORD(D3DBLEND_ONE)},
            {kRender, 0, D3DRS_DESTBLEND, m >= 4 ? DWORD(D3DBLEND_INVSRCALPHA) : DWORD(D3DBLEND_ZERO)},
            {kRender, 0, D3DRS_CULLMODE, m == 5 ? DWORD(D3DCULL_NONE) : DWORD(D3DCULL_CCW)},
            {kRender, 0, D3DRS_LIGHTING, m % 2},
            {kRender, 0, D3DRS_ALPHATESTENABLE, m == 3},
            {kStage, 0, D3DTSS_COLOROP, D3DTOP_MODULATE},
            {kStage, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
            {kStage, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
            {kStage, 1, D3DTSS_COLOROP, m % 3 == 0 ? DWORD(D3DTOP_ADD) : DWORD(D3DTOP_DISABLE)},
            {kSampler, 0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
            {kSampler, 0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
            {kSampler, 0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR},
            {kSampler, 0, D3DSAMP_ADDRESSU, m == 2 ? DWORD(D3DTADDRESS_CLAMP) : DWORD(D3DTADDRESS_WRAP)},
        });
    }
    return materials;
}

// The draws of one frame: runs of draws with the same material, as a sorted queue gives.
std::vector<int> MakeFrame(size_t draws, size_t materialCount)
{
    std::mt19937 random(7);
    std::vector<int> frame;
    while (frame.size() < draws) {
        const int material = int(random() % materialCount);
        const size_t run = 1 + random() % 12;
        for (size_t i = 0; i < run && frame.size() < draws; ++i)
            frame.push_back(material);
    }
    return frame;
}

void Apply(DeviceStateManager& manager, const CSet& set)
{
    switch (set.kind) {
    case kRender:
        manager.SetRenderState(D3DRENDERSTATETYPE(set.type), set.value);
        break;
    case kStage:
        manager.SetTextureStageState(set.unit, D3DTEXTURESTAGESTATETYPE(set.type), set.value);
        break;
    case kSampler:
        manager.SetSamplerState(set.unit, D3DSAMPLERSTATETYPE(set.type), set.value);
        break;
    }
}


unsigned DeviceSets(const CForwardingDevice& device)
{
    return device.Calls(CForwardingDevice::kSetRenderState) + device.Calls(CForwardingDevice::kSetTextureStageState) +
           device.Calls(CForwardingDevice::kSetSamplerState);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    CTestDevice testDevice;
    if (!testDevice.IsValid()) {
        std::printf("no device\n");
        return 1;
    }
    CForwardingDevice counting(testDevice.Device());
    DeviceStateManager& manager = *DeviceStateManager::GetInstance();
    manager.SetDevice(&counting);
    counting.ResetCounts();

    const std::vector<Material> materials = MakeMaterials();
    const std::vector<int> frame = MakeFrame(250, materials.size());

    // The stream: calls that reached the device, against the real changes. A frame opens a
    // scope, every draw sets all the states of its material (as effect passes do, whether or
    // not the previous draw already set them), and the frame's scope closes. The floor counts
    // a set only when its value differs from what the device holds at that moment, and the
    // scope's restores that change something.
    unsigned made = 0;
    unsigned changes = 0;
    std::map<std::pair<int, DWORD>, DWORD> shadow; // (kind, unit × 1000 + type) -> device value
    auto deviceValue = [&](const CSet& set) -> DWORD& {
        const auto key = std::make_pair(int(set.kind), set.unit * 1000 + set.type);
        auto it = shadow.find(key);
        if (it == shadow.end()) {
            DWORD value = 0;
            if (set.kind == kRender)
                testDevice.Device()->GetRenderState(D3DRENDERSTATETYPE(set.type), &value);
            else if (set.kind == kStage)
                testDevice.Device()->GetTextureStageState(set.unit, D3DTEXTURESTAGESTATETYPE(set.type), &value);
            else
                testDevice.Device()->GetSamplerState(set.unit, D3DSAMPLERSTATETYPE(set.type), &value);
            it = shadow.emplace(key, value).first;
        }
        return it->second;
    };
    for (int f = 0; f < frames; ++f) {
        std::map<std::pair<int, DWORD>, std::pair<CSet, DWORD>> atPush;
        manager.PushStates();
        for (int material : frame) {
            for (const CSet& set : materials[material]) {
                DWORD& held = deviceValue(set);
                if (held != set.value) {
                    ++changes;
                    atPush.emplace(std::make_pair(int(set.kind), set.unit * 1000 + set.type), std::make_pair(set, held));
                    held = set.value;
                }
                Apply(manager, set);
                ++made;
            }
        }
        manager.PopStates();
        for (auto& entry : atPush) {
            DWORD& held = deviceValue(entry.second.first);
            if (held != entry.second.second) {
                ++changes;
                held = entry.second.second;
            }
        }
    }
    const unsigned reached = DeviceSets(counting);
    std::printf("frame stream: %d frames x %zu draws, %u sets made\n", frames, frame.size(), made);
    std::printf("  reached the device: %u (%.4f per set made)\n", reached, double(reached) / made);
    std::printf("  real changes (floor): %u (%.4f per set made); redundant calls reaching the device: %d\n", changes,
                double(changes) / made, int(reached) - int(changes));

    // The cost: a redundant set through the manager against a direct call of the same set on
    // the same device, for each kind of state, best of five runs.
    manager.SetDevice(testDevice.Device());
    const int repeats = 200000;
    auto best = [&](auto&& body) {
        double fastest = 1e9;
        for (int trial = 0; trial < 5; ++trial) {
            const double start = WallSeconds();
            for (int r = 0; r < repeats; ++r)
                body();
            fastest = std::min(fastest, WallSeconds() - start);
        }
        return fastest;
    };
    // The render states below hold their device values after seeding, so every set is
    // redundant for the manager.
    const D3DRENDERSTATETYPE states[] = {D3DRS_ZENABLE,     D3DRS_ZWRITEENABLE, D3DRS_CULLMODE,
                                         D3DRS_LIGHTING,    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                                         D3DRS_DESTBLEND,   D3DRS_FOGENABLE};
    constexpr int kCount = sizeof(states) / sizeof(states[0]);
    DWORD values[kCount];
    for (int i = 0; i < kCount; ++i)
        values[i] = manager.GetRenderState(states[i]);
    IDirect3DDevice9* device = testDevice.Device();
    const double renderCached = best([&] {
        for (int i = 0; i < kCount; ++i)
            manager.SetRenderState(states[i], values[i]);
    });
    const double renderDirect = best([&] {
        for (int i = 0; i < kCount; ++i)
            device->SetRenderState(states[i], values[i]);
    });
    const double stageCached = best([&] {
        for (DWORD stage = 0; stage < 8; ++stage)
            manager.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    });
    const double stageDirect = best([&] {
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    });
    const double samplerCached = best([&] {
        for (DWORD sampler = 0; sampler < 8; ++sampler)
            manager.SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    });
    const double samplerDirect = best([&] {
        for (DWORD sampler = 0; sampler < 8; ++sampler)
            device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    });
    auto report = [&](const char* kind, double cached, double direct) {
        const double calls = double(repeats) * 8;
        std::printf("redundant %-13s set: cached %.2f ns, direct device call %.2f ns, ratio %.4f\n", kind,
                    cached / calls * 1e9, direct / calls * 1e9, cached / direct);
    };
    report("render", renderCached, renderDirect);
    report("texture-stage", stageCached, stageDirect);
    report("sampler", samplerCached, samplerDirect);
    manager.SetDevice(nullptr);
    return 0;
}
