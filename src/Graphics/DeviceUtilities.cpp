/*
 * Small Direct3D 9 helpers: fog setup through the DeviceStateManager singleton, index sizes, the
 * render-target description, default-filled material and light structs, view matrices for cube
 * faces, and a test of a box against planes. Both fog helpers share one routine that turns on one
 * fog mode and clears the other. Float fog parameters are written as raw bits because render
 * states are DWORDs.
 */
#include "Engine/Graphics/DeviceUtilities.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/ComHolder.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Copies the bytes rather than casting a pointer, which keeps the reinterpretation well defined.
// For example, 1.0f gives 0x3F800000.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void SetFog(D3DRENDERSTATETYPE modeState, D3DRENDERSTATETYPE otherModeState, D3DFOGMODE mode, D3DCOLOR colour,
            float start, float end, float density)
{
    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    states.SetRenderState(D3DRS_FOGENABLE, TRUE);
    states.SetRenderState(D3DRS_FOGCOLOR, colour);
    states.SetRenderState(modeState, mode);
    states.SetRenderState(otherModeState, D3DFOG_NONE); // table fog wins when both are set
    // Start and end take effect for linear fog, and density for the exponential modes, but all
    // three are written whatever the mode.
    states.SetRenderState(D3DRS_FOGSTART, FloatBits(start));
    states.SetRenderState(D3DRS_FOGEND, FloatBits(end));
    states.SetRenderState(D3DRS_FOGDENSITY, FloatBits(density));
}

} // namespace

void SetTableFog(D3DFOGMODE mode, D3DCOLOR colour, float start, float end, float density)
{
    SetFog(D3DRS_FOGTABLEMODE, D3DRS_FOGVERTEXMODE, mode, colour, start, end, density);
}

void SetVertexFog(D3DFOGMODE mode, D3DCOLOR colour, float start, float end, float density, bool rangeFog)
{
    SetFog(D3DRS_FOGVERTEXMODE, D3DRS_FOGTABLEMODE, mode, colour, start, end, density);
    DeviceStateManager::GetInstance()->SetRenderState(D3DRS_RANGEFOGENABLE, rangeFog ? TRUE : FALSE);
}

// Any format other than D3DFMT_INDEX16 reports 4 bytes, including D3DFMT_INDEX32 and unrelated
// values.
UINT GetIndexSize(D3DFORMAT format) { return format == D3DFMT_INDEX16 ? 2 : 4; }

HRESULT GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC& desc)
{
    CComHolder<IDirect3DSurface9> target;
    // A null device gives E_POINTER without any call. On any failure, desc is left untouched.
    HRESULT hr = device ? device->GetRenderTarget(0, target.Receive()) : E_POINTER;
    if (SUCCEEDED(hr))
        hr = target->GetDesc(&desc);
    return hr;
}

void InitMaterial(D3DMATERIAL9& material, float red, float green, float blue, float alpha)
{
    // Zeroing first leaves Specular, Emissive and Power at 0, so only the diffuse and ambient
    // colours are set.
    std::memset(&material, 0, sizeof material);
    material.Diffuse = material.Ambient = D3DCOLORVALUE{red, green, blue, alpha};
}

void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z)
{
    std::memset(&light, 0, sizeof light);
    light.Type = type;
    light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    const D3DXVECTOR3 position(x, y, z);
    // The same point is stored twice: normalised as the direction and unchanged as the position.
    // This suits both directional and positional light types.
    D3DXVec3Normalize(reinterpret_cast<D3DXVECTOR3*>(&light.Direction), &position);
    light.Position = D3DVECTOR{x, y, z};
    // The square root of FLT_MAX keeps Range squared within a float.
    light.Range = std::sqrt(FLT_MAX);
}

D3DXMATRIX GetCubeMapViewMatrix(D3DCUBEMAP_FACES face)
{
    // Each face's axis and up direction, in the order of D3DCUBEMAP_FACES.
    static const D3DXVECTOR3 kLook[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const D3DXVECTOR3 kUp[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    // A face outside 0 to 5 falls back to positive X instead of indexing past the arrays.
    const unsigned index = unsigned(face) < 6 ? unsigned(face) : 0;
    const D3DXVECTOR3 eye(0, 0, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &kLook[index], &kUp[index]);
    return view;
}

bool IsBoxVisible(const D3DXPLANE* planes, unsigned planeCount, const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    // The test is conservative. A box is rejected only when all eight corners lie on the negative
    // side of a single plane, so a box outside the volume only near an edge may still count as
    // visible.
    for (unsigned p = 0; p < planeCount; ++p) {
        bool anyInside = false;
        for (unsigned corner = 0; corner < 8 && !anyInside; ++corner) {
            const D3DXPLANE& plane = planes[p];
            // Bits 0, 1 and 2 of corner choose max or min for x, y and z. For example, corner 5
            // (binary 101) is (max.x, min.y, max.z).
            const float x = corner & 1 ? max.x : min.x, y = corner & 2 ? max.y : min.y, z = corner & 4 ? max.z : min.z;
            anyInside = plane.a * x + plane.b * y + plane.c * z + plane.d >= 0.0f;
        }
        if (!anyInside)
            return false;
    }
    // With zero planes nothing can reject the box, so it counts as visible.
    return true;
}
