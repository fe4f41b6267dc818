/*
 * Caches Direct3D 9 render, texture-stage and sampler states in nested scopes and keeps its own
 * transforms, clip plane and lights. It also counts resource memory and tells registered device
 * objects when the device goes away. SetDevice seeds the state caches from the device; PushStates
 * opens a scope, and PopStates sends each value saved for that scope back through the Send calls.
 * SetTransform stores the caller's matrix but may send a projection with a moved near plane, and
 * the clip plane is kept in world space and converted to clip space when a vertex shader is bound.
 * ResetDevice notifies the device objects, resets, reseeds the caches and gives transforms, lights
 * and the clip plane back to the device.
 */
#include "Engine/Graphics/DeviceStateManager.h"

#include "Engine/Utils/ComHolder.h"
#include "DeviceStateTables.h"
#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

LIRABELLE_GLOBAL(kGlobalRowDeviceStateManager) DeviceStateManager::CHolder g_DeviceStateManagerHolder;

namespace {

// Slots 1..14 in TransformSlot's order, each re-sent after a reset; slot 0, shared by every other
// type, is not.
constexpr D3DTRANSFORMSTATETYPE kOwnSlotTransforms[] = {
    D3DTS_VIEW,     D3DTS_WORLD,    D3DTS_PROJECTION, D3DTS_WORLD1,   D3DTS_WORLD2,
    D3DTS_WORLD3,   D3DTS_TEXTURE0, D3DTS_TEXTURE1,   D3DTS_TEXTURE2, D3DTS_TEXTURE3,
    D3DTS_TEXTURE4, D3DTS_TEXTURE5, D3DTS_TEXTURE6,   D3DTS_TEXTURE7,
};

// A left-handed perspective projection, the only kind whose near plane can be rebuilt.
bool IsPerspectiveProjection(const D3DXMATRIX& m)
{
    // D3DXMatrixPerspectiveFovLH gives _33 = f / (f − n), _34 = 1 and _44 = 0; any other matrix
    // keeps its projection unchanged.
    return std::fabs(m._33) > FLT_EPSILON && std::fabs(m._34 - 1.0f) <= FLT_EPSILON &&
           std::fabs(m._44) <= FLT_EPSILON;
}

// The same projection with its near plane pulled forward by near × bias.
D3DXMATRIX BiasedProjection(const D3DXMATRIX& m, float bias)
{
    // Solves the far and near planes from _33 and _43 = −n f / (f − n). With n 1 and f 101, _33 =
    // 1.01 and _43 = −1.01, which give far 101 and near 1; a bias of 0.5 rebuilds near at 1.5.
    const float farPlane = m._43 / (1.0f - m._33);
    const float nearPlane = (1.0f - 1.0f / m._33) * farPlane;
    D3DXMATRIX biased;
    // Field of view comes from _22 = cot(fov / 2), and aspect from _11 = _22 / aspect.
    D3DXMatrixPerspectiveFovLH(&biased, 2.0f * std::atan(1.0f / m._22), m._22 / m._11, nearPlane * (1.0f + bias),
                               farPlane);
    return biased;
}

} // namespace

DeviceStateManager::DeviceStateManager()
{
    // Every transform slot starts as identity, as the device's transforms do.
    for (D3DXMATRIX& slot : m_Transforms)
        D3DXMatrixIdentity(&slot);
    for (CLightCacheEntry& entry : m_Lights) {
        entry = {};
        // A zeroed D3DLIGHT9 has no valid Type, so cached lights start as point lights.
        entry.light.Type = D3DLIGHT_POINT;
    }
}

void DeviceStateManager::SetDevice(IDirect3DDevice9* device)
{
    // Clearing the device ends it for the device objects as a reset would: what they made
    // on it (the pooled buffers among them) is released now and made again on the next device.
    if (!device && m_Device && !m_DeviceObjectsReleased)
        NotifyLostDevice();
    m_Device = device;
    // Cleared on every call and set only by NotifyLostDevice. While it is set, SetDevice(nullptr)
    // skips notifying, for example after a failed reset.
    m_DeviceObjectsReleased = false;
    // Setting the same device again reseeds the caches from it.
    if (m_Device)
        SeedStateCaches();
}

// The caches take the device's own values. A device that cannot answer (a pure device) is
// given Direct3D's defaults instead, so that cache and device agree either way; the largest
// point size defaults to what the device supports.
void DeviceStateManager::SeedStateCaches()
{
    for (size_t i = 0; i < kRenderStateInfoCount; ++i) {
        const CStateInfo& info = kRenderStates[i];
        const auto state = D3DRENDERSTATETYPE(info.number);
        DWORD value = 0;
        if (FAILED(m_Device->GetRenderState(state, &value))) {
            value = info.deviceDefault;
            if (state == D3DRS_POINTSIZE_MAX)
                std::memcpy(&value, &GetDeviceCaps().MaxPointSize, sizeof value);
            // The default is also written to the device, so the device holds what the cache says.
            m_Device->SetRenderState(state, value);
        }
        m_RenderStates.Seed(info.number, value);
    }
    for (DWORD stage = 0; stage < kStageCount; ++stage) {
        for (size_t i = 0; i < kTextureStageStateInfoCount; ++i) {
            const CStateInfo& info = kTextureStageStates[i];
            const auto type = D3DTEXTURESTAGESTATETYPE(info.number);
            DWORD value = 0;
            if (FAILED(m_Device->GetTextureStageState(stage, type, &value))) {
                value = TextureStageStateDefault(info, stage);
                m_Device->SetTextureStageState(stage, type, value);
            }
            // One flat array: stage 2, state number 5 sits at 2 × kStageStateCount + 5.
            m_StageStates.Seed(stage * kStageStateCount + info.number, value);
        }
    }
    for (DWORD sampler = 0; sampler < kSamplerCount; ++sampler) {
        for (size_t i = 0; i < kSamplerStateInfoCount; ++i) {
            const CStateInfo& info = kSamplerStates[i];
            const auto type = D3DSAMPLERSTATETYPE(info.number);
            DWORD value = 0;
            if (FAILED(m_Device->GetSamplerState(sampler, type, &value))) {
                value = info.deviceDefault;
                m_Device->SetSamplerState(sampler, type, value);
            }
            m_SamplerStates.Seed(sampler * kSamplerStateCount + info.number, value);
        }
    }
}

const D3DCAPS9& DeviceStateManager::GetDeviceCaps()
{
    // Refreshed from the device on each call; without a device the last caps read are returned.
    if (m_Device)
        m_Device->GetDeviceCaps(&m_Caps);
    return m_Caps;
}

// Writes to the device directly without touching the cache; PopStates uses these Send calls to put
// back saved values.
void DeviceStateManager::SendRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (m_Device)
        m_Device->SetRenderState(state, value);
}

void DeviceStateManager::SendTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (m_Device)
        m_Device->SetTextureStageState(stage, type, value);
}

void DeviceStateManager::SendSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (m_Device)
        m_Device->SetSamplerState(sampler, type, value);
}

DWORD DeviceStateManager::GetRenderState(D3DRENDERSTATETYPE state) const
{
    // States inside the cached range come from the cache without a device call; others are asked
    // of the device and read as 0 when it fails or there is none.
    if (unsigned(state) < kRenderStateCount)
        return m_RenderStates.Get(state);
    DWORD value = 0;
    if (m_Device && FAILED(m_Device->GetRenderState(state, &value)))
        value = 0;
    return value;
}

DWORD DeviceStateManager::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
    if (stage < kStageCount && unsigned(type) < kStageStateCount)
        return m_StageStates.Get(stage * kStageStateCount + type);
    DWORD value = 0;
    if (m_Device && FAILED(m_Device->GetTextureStageState(stage, type, &value)))
        value = 0;
    return value;
}

DWORD DeviceStateManager::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    if (sampler < kSamplerCount && unsigned(type) < kSamplerStateCount)
        return m_SamplerStates.Get(sampler * kSamplerStateCount + type);
    DWORD value = 0;
    if (m_Device && FAILED(m_Device->GetSamplerState(sampler, type, &value)))
        value = 0;
    return value;
}

void DeviceStateManager::PushStates()
{
    // At kMaxScopeDepth the push is refused but counted, so the matching PopStates is absorbed
    // instead of closing an outer scope.
    if (m_Level == kMaxScopeDepth) {
        ++m_RefusedPushes;
        LogPrint("DeviceStateManager::PushStates: more than %u nested scopes; the scope is not opened\n",
                 kMaxScopeDepth);
        return;
    }
    ++m_Level;
    // All three caches open the same level, so one pop restores them together.
    m_RenderStates.Open(m_Level);
    m_StageStates.Open(m_Level);
    m_SamplerStates.Open(m_Level);
}

void DeviceStateManager::PopStates()
{
    // Refused pushes are always the innermost ones, so they are the first pops to be absorbed.
    if (m_RefusedPushes > 0) {
        --m_RefusedPushes;
        return;
    }
    if (m_Level == 0) {
        LogPrint("DeviceStateManager::PopStates: no open scope to close\n");
        return;
    }
    // Each cache hands the values saved at this level to the lambda, which sends them to the
    // device.
    m_RenderStates.Restore(m_Level, [this](unsigned index, DWORD value) {
        SendRenderState(D3DRENDERSTATETYPE(index), value);
    });
    m_StageStates.Restore(m_Level, [this](unsigned index, DWORD value) {
        // Decodes the flat index: the quotient is the stage and the remainder the state type.
        SendTextureStageState(index / kStageStateCount, D3DTEXTURESTAGESTATETYPE(index % kStageStateCount), value);
    });
    m_SamplerStates.Restore(m_Level, [this](unsigned index, DWORD value) {
        SendSamplerState(index / kSamplerStateCount, D3DSAMPLERSTATETYPE(index % kSamplerStateCount), value);
    });
    --m_Level;
}

unsigned DeviceStateManager::TransformSlot(D3DTRANSFORMSTATETYPE type)
{
    // The world matrices lie outside the enumeration's named values.
    switch (static_cast<DWORD>(type)) {
    case D3DTS_VIEW:
        return 1;
    case D3DTS_WORLD:
        return 2;
    case D3DTS_PROJECTION:
        return 3;
    case D3DTS_WORLD1:
    case D3DTS_WORLD2:
    case D3DTS_WORLD3:
        return 4 + (type - D3DTS_WORLD1);
    default:
        if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7)
            return 7 + (type - D3DTS_TEXTURE0);
        return 0;
    }
}

void DeviceStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    // Unknown types all share slot 0.
    D3DXMATRIX& slot = m_Transforms[TransformSlot(type)];
    // The slot keeps the caller's matrix even when a biased one is sent, so SetDepthBias can
    // rebuild from it.
    slot = *matrix;
    // Only a perspective projection with a bias above FLT_EPSILON is replaced; everything else
    // goes to the device as given.
    if (type == D3DTS_PROJECTION && m_DepthBias > FLT_EPSILON && IsPerspectiveProjection(slot)) {
        const D3DXMATRIX biased = BiasedProjection(slot, m_DepthBias);
        if (m_Device)
            m_Device->SetTransform(type, &biased);
    } else if (m_Device) {
        m_Device->SetTransform(type, &slot);
    }
    // View and projection feed the clip-space plane, so that plane must be recomputed.
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_PlaneDirty = true;
}

void DeviceStateManager::SetDepthBias(float bias)
{
    // Changes within FLT_EPSILON are ignored.
    if (std::fabs(bias - m_DepthBias) <= FLT_EPSILON)
        return;
    m_DepthBias = bias;
    // Re-sends the stored projection so that the new bias, or no bias, takes effect at once.
    SetTransform(D3DTS_PROJECTION, &m_Transforms[TransformSlot(D3DTS_PROJECTION)]);
}

void DeviceStateManager::SetClipPlane(DWORD index, const float* plane)
{
    m_PlaneDirty = true;
    // Stored as the world-space plane whatever the index; only index 0 marks that plane as being
    // on the device.
    m_WorldSpacePlane = D3DXPLANE(plane);
    if (m_Device)
        m_Device->SetClipPlane(index, plane);
    if (index == 0)
        m_WorldPlaneOnDevice = true;
}

bool DeviceStateManager::TransformClipPlane()
{
    if (!m_PlaneDirty)
        return false;
    // view × projection maps world space to clip space, and a plane follows the inverse transpose
    // of that matrix.
    D3DXMATRIX viewProjection = *GetTransform(D3DTS_VIEW) * *GetTransform(D3DTS_PROJECTION);
    D3DXMATRIX inverse;
    // A singular matrix falls back to identity, which leaves the plane unchanged.
    if (!D3DXMatrixInverse(&inverse, nullptr, &viewProjection))
        D3DXMatrixIdentity(&inverse);
    D3DXMATRIX inverseTranspose;
    D3DXMatrixTranspose(&inverseTranspose, &inverse);
    D3DXPlaneTransform(&m_ClipSpacePlane, &m_WorldSpacePlane, &inverseTranspose);
    m_PlaneDirty = false;
    // Returns true only when the plane was recomputed.
    return true;
}

bool DeviceStateManager::ApplyClipPlane()
{
    // Acts only while bit 0 of CLIPPLANEENABLE is set.
    if (!m_Device || !(m_RenderStates.Get(D3DRS_CLIPPLANEENABLE) & 1))
        return false;
    CComHolder<IDirect3DVertexShader9> shader;
    m_Device->GetVertexShader(shader.Receive());
    // Without a vertex shader the fixed pipeline takes the plane in world space; with one,
    // Direct3D 9 reads clip planes in clip space, so the converted plane is sent.
    if (!shader) {
        m_Device->SetClipPlane(0, m_WorldSpacePlane);
        m_WorldPlaneOnDevice = true;
        return false;
    }
    const bool worldPlaneWasOnDevice = m_WorldPlaneOnDevice;
    TransformClipPlane();
    m_Device->SetClipPlane(0, m_ClipSpacePlane);
    m_WorldPlaneOnDevice = false;
    // True when this call replaced a world-space plane on the device with the clip-space one.
    return worldPlaneWasOnDevice;
}

HRESULT DeviceStateManager::SetLight(DWORD index, const D3DLIGHT9& light)
{
    if (!m_Device)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_Device->SetLight(index, &light);
    // Cached only after the device accepted the light and only below kLightCount; the flag marks
    // it for re-sending after a reset.
    if (SUCCEEDED(hr) && index < kLightCount) {
        m_Lights[index].light = light;
        m_LightParametersSet[index] = true;
    }
    return hr;
}

HRESULT DeviceStateManager::GetLight(DWORD index, D3DLIGHT9& light) const
{
    if (index >= kLightCount)
        return E_INVALIDARG;
    light = m_Lights[index].light;
    // Parameters are returned even for a disabled light, but the result is then E_FAIL.
    return m_Lights[index].enabled ? S_OK : E_FAIL;
}

const DeviceStateManager::CLightCacheEntry& DeviceStateManager::GetLightCacheEntry(DWORD index) const
{
    static const CLightCacheEntry kNoLight = [] {
        CLightCacheEntry none = {};
        none.light.Type = D3DLIGHT_POINT;
        return none;
    }();
    // Out-of-range indices get a shared, disabled point light.
    return index < kLightCount ? m_Lights[index] : kNoLight;
}

HRESULT DeviceStateManager::LightEnable(DWORD index, BOOL enable)
{
    if (!m_Device)
        return D3DERR_INVALIDCALL;
    // Lights beyond the cache go straight to the device, uncached and uncounted.
    if (index >= kLightCount)
        return m_Device->LightEnable(index, enable);
    CLightCacheEntry& entry = m_Lights[index];
    // No device call is made when the cached state already matches.
    if (entry.enabled == enable)
        return S_OK;
    const HRESULT hr = m_Device->LightEnable(index, enable);
    if (FAILED(hr))
        return hr;
    // Enabling a disabled light adds 1 − 0 = 1; disabling an enabled one adds 0 − 1.
    m_EnabledLights += (enable ? 1 : 0) - (entry.enabled ? 1 : 0);
    entry.enabled = enable;
    return hr;
}

void DeviceStateManager::AddMemory(uint32_t& counter, uint32_t bytes)
{
    // Every per-kind counter also feeds the total.
    counter += bytes;
    m_TotalMemory += bytes;
}

void DeviceStateManager::SubtractMemory(uint32_t& counter, uint32_t bytes)
{
    counter -= bytes;
    m_TotalMemory -= bytes;
}

void DeviceStateManager::AddVertexBufferMemory(uint32_t bytes) { AddMemory(m_VertexBufferMemory, bytes); }
void DeviceStateManager::AddIndexBufferMemory(uint32_t bytes) { AddMemory(m_IndexBufferMemory, bytes); }
void DeviceStateManager::AddLoadedTextureMemory(uint32_t bytes) { AddMemory(m_LoadedTextureMemory, bytes); }
void DeviceStateManager::AddCreatedTextureMemory(uint32_t bytes) { AddMemory(m_CreatedTextureMemory, bytes); }
void DeviceStateManager::ReleaseVertexBufferMemory(uint32_t bytes) { SubtractMemory(m_VertexBufferMemory, bytes); }
void DeviceStateManager::ReleaseIndexBufferMemory(uint32_t bytes) { SubtractMemory(m_IndexBufferMemory, bytes); }

void DeviceStateManager::AddDeviceObject(CDeviceObject* object)
{
    // There is no duplicate check; RemoveDeviceObject erases every copy.
    m_DeviceObjects.push_back(object);
}

void DeviceStateManager::RemoveDeviceObject(CDeviceObject* object)
{
    m_DeviceObjects.erase(std::remove(m_DeviceObjects.begin(), m_DeviceObjects.end(), object),
                          m_DeviceObjects.end());
}

void DeviceStateManager::NotifyLostDevice()
{
    // From a copy: an object may register or unregister others, or itself, while it releases.
    // Every object listed at the start is told, unless it left the list before its turn.
    const std::vector<CDeviceObject*> objects = m_DeviceObjects;
    for (CDeviceObject* object : objects)
        if (std::find(m_DeviceObjects.begin(), m_DeviceObjects.end(), object) != m_DeviceObjects.end())
            object->OnLostDevice();
    // Marks the objects as released so that SetDevice(nullptr) does not notify them twice.
    m_DeviceObjectsReleased = true;
}

bool DeviceStateManager::ResetDevice(D3DPRESENT_PARAMETERS* parameters)
{
    // Objects release what they made on the device before Reset, which Direct3D 9 requires for
    // default-pool resources.
    NotifyLostDevice();
    const HRESULT hr = m_Device ? m_Device->Reset(parameters) : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        LogPrint("FAILED to reset device: %s\n", DXGetErrorString(hr));
        // Logs, waits half a second and leaves the objects released, with the flag still set.
        Sleep(500);
        return false;
    }
    // Reseeds the caches from the reset device's values and clears the released flag.
    SetDevice(m_Device);
    RestoreTransformsAndLights();
    return true;
}

// A reset returns the device's transforms, lights and clip planes to their defaults; the
// manager keeps its own and gives them back to the device, so both agree again.
void DeviceStateManager::RestoreTransformsAndLights()
{
    for (D3DTRANSFORMSTATETYPE type : kOwnSlotTransforms)
        SetTransform(type, &m_Transforms[TransformSlot(type)]);
    for (DWORD i = 0; i < kLightCount; ++i) {
        CLightCacheEntry& entry = m_Lights[i];
        if (m_LightParametersSet[i])
            m_Device->SetLight(i, &entry.light);
        // A light the device will no longer enable is dropped from the cache and from the count.
        if (entry.enabled && FAILED(m_Device->LightEnable(i, entry.enabled))) {
            entry.enabled = FALSE;
            --m_EnabledLights;
        }
    }
    // The world-space plane goes back on index 0 whether or not clipping is enabled.
    m_Device->SetClipPlane(0, m_WorldSpacePlane);
    m_WorldPlaneOnDevice = true;
}
