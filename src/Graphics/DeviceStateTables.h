#pragma once
// The Direct3D 9 states that the device state manager caches: their numbers, names and the
// values Direct3D documents for a freshly created or reset device.

#include <d3d9.h>

#include <cstddef>

struct CStateInfo {
    DWORD number;
    const char* name;
    DWORD deviceDefault;
};

extern const CStateInfo kRenderStates[];
extern const size_t kRenderStateInfoCount;
extern const CStateInfo kTextureStageStates[];
extern const size_t kTextureStageStateInfoCount;
extern const CStateInfo kSamplerStates[];
extern const size_t kSamplerStateInfoCount;

// The device default of a texture-stage state: stage 0 modulates, later stages are disabled,
// and every stage reads its own texture coordinates.
DWORD TextureStageStateDefault(const CStateInfo& info, DWORD stage);

// Names for log lines; "Unknown" for numbers that name no state.
const char* RenderStateName(DWORD state);
const char* TextureStageStateName(DWORD type);
