#pragma once
// The one object through which the renderer drives the fixed state of its Direct3D 9 device.
// It caches every render state, the texture-stage states of 8 stages and the sampler states
// of 8 samplers, sends a state only when it changes, and opens nested scopes that put back,
// when they close, every state changed inside them. It also keeps the transforms (with an
// optional depth bias on the projection), user clip plane 0, the 8 fixed-function lights,
// the scene's light list and current camera, the video-memory byte counters, and the list of
// device objects told before every device reset.
//
// The cache is only true while every change of a cached state goes through the manager.

#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/Singleton.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <cstdint>
#include <vector>

class CDeviceObject;
class IMapCamera;
class ISceneLightList;

// Cached values of one kind of state with their save-and-restore scopes. Every scope level
// records the value a state had before its first change at that level.
template <unsigned Count>
class CStateCache {
public:
    static constexpr unsigned kLevels = 11;

    struct CChange {
        uint32_t index;
        uint32_t previous;
    };

    DWORD Get(unsigned index) const { return m_Values[index]; }

    // Stores a value without recording it in any scope (seeding).
    void Seed(unsigned index, DWORD value) { m_Values[index] = value; }

    // Stores the value and answers true when it differs from the cached one: the caller
    // then sends it. The first change of a state at a level records its previous value.
    bool Change(unsigned index, DWORD value, unsigned level)
    {
        DWORD& cached = m_Values[index];
        if (cached == value)
            return false;
        uint8_t& recorded = m_Recorded[level][index];
        if (!recorded) {
            recorded = 1;
            m_Changes[level][m_ChangeCount[level]++] = {index, cached};
        }
        cached = value;
        return true;
    }

    // Makes a level current: clears its flags and empties its change list.
    void Open(unsigned level)
    {
        m_Recorded[level].fill(0);
        m_ChangeCount[level] = 0;
    }

    // Restores, in recording order, every state recorded at the level that differs from its
    // recorded value; send(index, value) reaches the device.
    template <class Send>
    void Restore(unsigned level, Send send)
    {
        for (unsigned i = 0; i < m_ChangeCount[level]; ++i) {
            const CChange& change = m_Changes[level][i];
            if (m_Values[change.index] != change.previous) {
                m_Values[change.index] = change.previous;
                send(change.index, change.previous);
            }
        }
    }

private:
    std::array<DWORD, Count> m_Values = {};
    std::array<std::array<uint8_t, Count>, kLevels> m_Recorded = {};
    std::array<std::array<CChange, Count + 1>, kLevels> m_Changes = {};
    std::array<uint32_t, kLevels> m_ChangeCount = {};
};

class DeviceStateManager : public singleton<DeviceStateManager> {
public:
    static constexpr unsigned kRenderStateCount = 210;
    static constexpr unsigned kStageCount = 8;
    static constexpr unsigned kStageStateCount = 33;
    static constexpr unsigned kSamplerCount = 8;
    static constexpr unsigned kSamplerStateCount = 14;
    static constexpr unsigned kMaxScopeDepth = 10;
    static constexpr unsigned kLightCount = 8;
    static constexpr unsigned kTransformSlotCount = 15;

    struct CLightCacheEntry {
        BOOL enabled;
        D3DLIGHT9 light;
    };

    // Stores the device (not owned) and fills the state caches with the device's own values.
    // Clearing it first tells the device objects to release what they made on the old one,
    // unless they were told since it was set.
    void SetDevice(IDirect3DDevice9* device);
    IDirect3DDevice9* GetDevice() const { return m_Device; }
    const D3DCAPS9& GetDeviceCaps();

    // Cached state setters: a value equal to the cache costs one comparison and no device
    // call. Numbers outside the cached ranges go to the device uncached.
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
    {
        if (unsigned(state) < kRenderStateCount) {
            if (m_RenderStates.Change(state, value, m_Level))
                SendRenderState(state, value);
        } else {
            SendRenderState(state, value);
        }
    }
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
    {
        if (stage < kStageCount && unsigned(type) < kStageStateCount) {
            if (m_StageStates.Change(stage * kStageStateCount + type, value, m_Level))
                SendTextureStageState(stage, type, value);
        } else {
            SendTextureStageState(stage, type, value);
        }
    }
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
    {
        if (sampler < kSamplerCount && unsigned(type) < kSamplerStateCount) {
            if (m_SamplerStates.Change(sampler * kSamplerStateCount + type, value, m_Level))
                SendSamplerState(sampler, type, value);
        } else {
            SendSamplerState(sampler, type, value);
        }
    }

    // Cached values; numbers outside the cached ranges are asked of the device (0 when it
    // cannot answer).
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const;
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;

    // Save-and-restore scopes, at most 10 nested. A deeper push is refused with a log line
    // (its states then belong to the deepest scope) and its pop does nothing; a pop without
    // an open scope is refused with a log line.
    void PushStates();
    void PopStates();
    unsigned GetScopeDepth() const { return m_Level; }

    // Transforms are always sent; the cache holds the caller's matrix.
    const D3DXMATRIX* GetTransform(D3DTRANSFORMSTATETYPE type) const { return &m_Transforms[TransformSlot(type)]; }
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    // Pulls the near plane of a perspective projection forward by near × bias.
    void SetDepthBias(float bias);
    float GetDepthBias() const { return m_DepthBias; }

    // User clip plane 0, given in world space and sent in clip space while a vertex shader
    // is bound.
    void SetClipPlane(DWORD index, const float* plane);
    bool TransformClipPlane();
    bool ApplyClipPlane();

    HRESULT SetLight(DWORD index, const D3DLIGHT9& light);
    HRESULT GetLight(DWORD index, D3DLIGHT9& light) const;
    HRESULT LightEnable(DWORD index, BOOL enable);
    bool IsLightEnabled(DWORD index) const { return index < kLightCount && m_Lights[index].enabled; }
    int GetEnabledLightCount() const { return m_EnabledLights; }
    // The cached light; an index past the cache answers a disabled light.
    const CLightCacheEntry& GetLightCacheEntry(DWORD index) const;

    // The light list that set the device's lights last, and the camera applied last: what
    // material parameters read of the scene. Neither is owned.
    void SetSceneLightList(ISceneLightList* list) { m_SceneLightList = list; }
    ISceneLightList* GetSceneLightList() const { return m_SceneLightList; }
    void SetCurrentCamera(const IMapCamera* camera) { m_CurrentCamera = camera; }
    const IMapCamera* GetCurrentCamera() const { return m_CurrentCamera; }

    // Video-memory byte counters. Code that creates a buffer or texture adds its size to the
    // total and to the counter of its kind; buffer counters fall again on release.
    uint32_t GetTotalMemory() const { return m_TotalMemory; }
    uint32_t GetVertexBufferMemory() const { return m_VertexBufferMemory; }
    uint32_t GetIndexBufferMemory() const { return m_IndexBufferMemory; }
    uint32_t GetLoadedTextureMemory() const { return m_LoadedTextureMemory; }
    uint32_t GetCreatedTextureMemory() const { return m_CreatedTextureMemory; }
    void AddVertexBufferMemory(uint32_t bytes);
    void AddIndexBufferMemory(uint32_t bytes);
    void AddLoadedTextureMemory(uint32_t bytes);
    void AddCreatedTextureMemory(uint32_t bytes);
    void ReleaseVertexBufferMemory(uint32_t bytes);
    void ReleaseIndexBufferMemory(uint32_t bytes);

    // Creation through the manager's device, counting what was made.
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer);
    HRESULT CreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture);
    HRESULT D3DXCreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture);
    HRESULT D3DXCreateCubeTexture(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9** texture);
    // The process-wide default cube texture (256 × 256 X8R8G8B8, managed), made on each call.
    HRESULT CreateCubeTexture();
    IDirect3DCubeTexture9* GetDefaultCubeTexture() const { return m_DefaultCubeTexture.Get(); }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface);
    HRESULT D3DXCreateTextureFromFileInMemoryEx(const void* data, UINT size, UINT width, UINT height, UINT mipLevels,
                                                D3DFORMAT format, DWORD filter, DWORD mipFilter,
                                                D3DXIMAGE_INFO* info, IDirect3DTexture9** texture);
    HRESULT D3DXCreateTextureFromFileInMemory(const void* data, UINT size, IDirect3DTexture9** texture);
    HRESULT D3DXCreateCubeTextureFromFileInMemory(const void* data, UINT size, IDirect3DCubeTexture9** texture);
    HRESULT D3DXCreateTextureFromFileExA(const char* file, UINT width, UINT height, D3DXIMAGE_INFO* info,
                                         IDirect3DTexture9** texture);
    HRESULT D3DXCreateTextureFromFileA(const char* file, IDirect3DTexture9** texture);
    HRESULT D3DXCreateTextureFromResourceA(HMODULE module, const char* resource, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromResourceEx(const char* resource, UINT width, UINT height, D3DXIMAGE_INFO* info,
                                        IDirect3DTexture9** texture);

    // Device objects: told before every reset, and when the device is cleared, to release what
    // a reset invalidates; told once per device however many of these come before the next.
    void AddDeviceObject(CDeviceObject* object);
    void RemoveDeviceObject(CDeviceObject* object);
    void NotifyLostDevice();
    // Releases the device objects' resources, resets the device and makes the caches true
    // again; false (after a log line and a short wait) when the reset fails.
    bool ResetDevice(D3DPRESENT_PARAMETERS* parameters);

    // Diagnostic: random sets in random scopes, each read back from the device; every
    // difference is logged. Answers how many differences were found.
    unsigned CheckStateCache(unsigned rounds = 1000, unsigned steps = 5000);

private:
    friend class singleton<DeviceStateManager>;
    DeviceStateManager();
    ~DeviceStateManager() = default;
    DeviceStateManager(const DeviceStateManager&) = delete;
    DeviceStateManager& operator=(const DeviceStateManager&) = delete;

    static unsigned TransformSlot(D3DTRANSFORMSTATETYPE type);
    void SendRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void SendTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SendSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    void SeedStateCaches();
    void RestoreTransformsAndLights();
    void AddMemory(uint32_t& counter, uint32_t bytes);
    void SubtractMemory(uint32_t& counter, uint32_t bytes);

    IDirect3DDevice9* m_Device = nullptr;
    CStateCache<kStageCount * kStageStateCount> m_StageStates;
    CStateCache<kSamplerCount * kSamplerStateCount> m_SamplerStates;
    CStateCache<kRenderStateCount> m_RenderStates;
    unsigned m_Level = 0;
    unsigned m_RefusedPushes = 0;

    std::array<D3DXMATRIX, kTransformSlotCount> m_Transforms;
    float m_DepthBias = 0.0f;

    uint32_t m_TotalMemory = 0;
    uint32_t m_VertexBufferMemory = 0;
    uint32_t m_IndexBufferMemory = 0;
    uint32_t m_LoadedTextureMemory = 0;
    uint32_t m_CreatedTextureMemory = 0;

    std::array<CLightCacheEntry, kLightCount> m_Lights;
    std::array<bool, kLightCount> m_LightParametersSet = {};
    int m_EnabledLights = 0;

    std::vector<CDeviceObject*> m_DeviceObjects;
    bool m_DeviceObjectsReleased = false;
    ISceneLightList* m_SceneLightList = nullptr;
    const IMapCamera* m_CurrentCamera = nullptr;

    D3DXPLANE m_ClipSpacePlane = {0, 0, 0, 0};
    D3DXPLANE m_WorldSpacePlane = {0, 0, 0, 0};
    bool m_PlaneDirty = true;
    bool m_WorldPlaneOnDevice = true;

    D3DCAPS9 m_Caps = {};
    CComHolder<IDirect3DCubeTexture9> m_DefaultCubeTexture;
};

// Estimated bytes of a texture (all mip levels), a cube texture (six faces) or a surface;
// 0 for null and for formats without an estimate.
uint32_t GetFormatBytesPerPixel(D3DFORMAT format);
uint32_t GetTextureMemorySize(IDirect3DTexture9* texture);
uint32_t GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture);
uint32_t GetSurfaceMemorySize(IDirect3DSurface9* surface);
