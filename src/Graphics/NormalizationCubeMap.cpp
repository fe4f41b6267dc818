// The normalization cube map: one process-wide cube texture on the device state manager's
// device, filled once with the unit direction through each texel's corner.
#include "Engine/Graphics/NormalizationCubeMap.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/Log.h"

#include <d3dx9.h>

#include <cstdint>

namespace {

constexpr unsigned kCubeEdge = 256;

// failed stops GetNormalizationCubeMap from retrying creation after a failure; only
// ReleaseNormalizationCubeMap clears it.
struct CNormalizationCube {
    CComHolder<IDirect3DCubeTexture9> texture;
    bool failed = false;
};

CNormalizationCube& NormalizationCube()
{
    static CNormalizationCube s_Cube;
    return s_Cube;
}

// One texel: the unit direction, each component c as the byte of c × 0.5 + 0.5.
DWORD NormalTexel(D3DXVECTOR3 direction)
{
    D3DXVec3Normalize(&direction, &direction);
    auto byte = [](float c) -> DWORD {
        const float v = c * 0.5f + 0.5f;
        return v >= 1.0f ? 255 : v <= 0.0f ? 0 : DWORD(v * 255.0f + 0.5f);
    };
    // x goes to the red byte, y to green and z to blue of X8R8G8B8; a zero component gives 0.5 ×
    // 255 + 0.5 = 128.
    return (byte(direction.x) << 16) | (byte(direction.y) << 8) | byte(direction.z);
}

// Maps face coordinates s and t in [-1, 1) to an unnormalised direction for that face. t grows
// downward, so it enters negated on the side faces. Any face value other than the five named cases
// is treated as negative Z.
D3DXVECTOR3 FaceDirection(int face, float s, float t)
{
    switch (face) {
    case D3DCUBEMAP_FACE_POSITIVE_X:
        return D3DXVECTOR3(1, -t, -s);
    case D3DCUBEMAP_FACE_NEGATIVE_X:
        return D3DXVECTOR3(-1, -t, s);
    case D3DCUBEMAP_FACE_POSITIVE_Y:
        return D3DXVECTOR3(s, 1, t);
    case D3DCUBEMAP_FACE_NEGATIVE_Y:
        return D3DXVECTOR3(s, -1, -t);
    case D3DCUBEMAP_FACE_POSITIVE_Z:
        return D3DXVECTOR3(s, -t, 1);
    default:
        return D3DXVECTOR3(-s, -t, -1);
    }
}

} // namespace

IDirect3DCubeTexture9* GetNormalizationCubeMap()
{
    CNormalizationCube& cube = NormalizationCube();
    // Creates the map on the first call. After a failure it returns what is left: null if creation
    // failed, or the unfilled texture if only filling failed.
    if (!cube.texture && !cube.failed)
        CreateNormalizationCubeMap();
    return cube.texture.Get();
}

bool CreateNormalizationCubeMap()
{
    CNormalizationCube& cube = NormalizationCube();
    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    IDirect3DDevice9* device = states.GetDevice();
    // With no device the create call is skipped and reported as D3DERR_INVALIDCALL, so it is
    // logged like any other failure.
    const HRESULT hr = device ? device->CreateCubeTexture(kCubeEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                          cube.texture.Receive(), nullptr)
                              : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !cube.texture) {
        LogPrint("Failed to create normalization cube map: %s\n", DXGetErrorString(FAILED(hr) ? hr : E_FAIL));
        cube.texture.Reset();
        cube.failed = true;
        return false;
    }
    // Memory is counted as soon as the texture exists, before it is filled.
    states.AddCreatedTextureMemory(GetCubeTextureMemorySize(cube.texture.Get()));
    if (!FillNormalizationCubeMap(cube.texture.Get())) {
        cube.failed = true;
        return false;
    }
    return true;
}

bool FillNormalizationCubeMap(IDirect3DCubeTexture9* cube)
{
    if (!cube)
        return true;
    for (int face = 0; face < 6; ++face) { // +X, -X, +Y, -Y, +Z, -Z
        D3DLOCKED_RECT locked;
        const HRESULT hr = cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0);
        if (FAILED(hr)) {
            LogPrint("Failed to lock normalization cube map surface: %s\n", DXGetErrorString(hr));
            return false;
        }
        for (unsigned y = 0; y < kCubeEdge; ++y) {
            DWORD* row = reinterpret_cast<DWORD*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            // s and t step by 2/256 from -1, so x = 128 gives 0 and the last texel gives 1 -
            // 2/256.
            const float t = float(y) / kCubeEdge * 2.0f - 1.0f;
            for (unsigned x = 0; x < kCubeEdge; ++x)
                row[x] = NormalTexel(FaceDirection(face, float(x) / kCubeEdge * 2.0f - 1.0f, t));
        }
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    return true;
}

void ReleaseNormalizationCubeMap()
{
    NormalizationCube() = CNormalizationCube();
}
