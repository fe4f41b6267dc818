#pragma once
// Render targets and textures that survive device resets, and the process-wide total of
// registered texture bytes.

#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/RefCounter.h"
#include "Engine/Utils/Singleton.h"

#include <d3d9.h>

#include <cstdint>

// How a render target is made; every option is off unless asked for.
struct CRenderTargetOptions {
    bool ownDepthSurface = false;       // render with a depth-stencil surface of its own
    bool allowConditional = false;      // try a non-power-of-two texture where the device allows it
    bool useDeviceDepthSurface = false; // the own depth surface is the device's own
    bool skipDepthClear = false;        // clear only the colour
};

// A texture that can be made the device's render target for a while. BeginRender saves the
// device's render target, depth-stencil surface and viewport and starts from a cleared target;
// EndRender puts them back. A device loss drops the texture; the next use creates it again.
class CRenderToTexture : public CDeviceObject {
public:
    CRenderToTexture();
    ~CRenderToTexture() override;

    // Width and height 0 take the back buffer's.
    HRESULT Init(IDirect3DDevice9* device, UINT width = 0, UINT height = 0, const CRenderTargetOptions& options = {});
    HRESULT CreateTarget();
    HRESULT BeginRender();
    HRESULT EndRender();
    bool IsReady() const { return m_Ready; }

    // The target, created first when a device loss dropped it.
    IDirect3DTexture9* GetTexture();
    // The own depth surface, acquired first (with the last depth request) when there is none.
    IDirect3DSurface9* GetDepthSurface();

    void SetViewport(const D3DVIEWPORT9& viewport) { m_TargetViewport = viewport; }
    D3DVIEWPORT9& GetViewport() { return m_TargetViewport; }
    void SetClearColor(float red, float green, float blue, float alpha);
    // Clears the current target's colour to 0 (and depth to 1 with an own depth surface).
    HRESULT Clear();

    void ReleaseResources();
    // For a target made non-power-of-two: clamped addressing, no mip filter, no wrapping.
    void ApplySamplerLimits(DWORD stage);
    void OnLostDevice() override;

    UINT GetWidth() const { return m_Width; }
    UINT GetHeight() const { return m_Height; }
    D3DFORMAT GetFormat() const { return m_Format; }
    bool IsConditional() const { return m_TargetIsConditional; }

    // Releases the shared depth surfaces; done on every device loss.
    static void ClearDepthSurfaceCache();

private:
    HRESULT AcquireDepthSurface(UINT width, UINT height, D3DFORMAT format, CComHolder<IDirect3DSurface9>& surface);
    HRESULT CreateCountedTexture(UINT width, UINT height);
    HRESULT Fail(unsigned line, HRESULT result);
    void ReleaseSavedSurfaces();
    void ReleaseAll();

    bool m_Ready = false;
    bool m_OwnDepthSurface = false;
    bool m_StencilInDepthFormat = false;
    bool m_CapsKnown = false;
    bool m_NeedsPowerOfTwo = false;
    bool m_TargetIsConditional = false;
    bool m_AllowConditional = false;
    UINT m_Width = 0, m_Height = 0;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN;
    UINT m_BackBufferWidth = 0, m_BackBufferHeight = 0;
    bool m_SkipDepthClear = false;
    CComHolder<IDirect3DTexture9> m_Texture;
    CComHolder<IDirect3DSurface9> m_SavedRenderTarget;
    CComHolder<IDirect3DSurface9> m_SavedDepthSurface;
    CComHolder<IDirect3DSurface9> m_DepthSurface;
    CComHolder<IDirect3DDevice9> m_Device;
    UINT m_DepthWidth = 0, m_DepthHeight = 0;
    D3DFORMAT m_DepthFormat = D3DFMT_UNKNOWN;
    D3DVIEWPORT9 m_SavedViewport = {};
    D3DVIEWPORT9 m_TargetViewport = {};
    bool m_UseDeviceDepthSurface = false;
    float m_ClearColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// A render-target texture of a fixed size (one level, X8R8G8B8, default pool) made on the
// device state manager's device at first use and dropped on device loss. Held through its
// reference count.
class CManagedTexture : public CDeviceObject, public RefCounter {
public:
    CManagedTexture(UINT width, UINT height) : m_Width(width), m_Height(height) {}

    // The texture, or null when it cannot be made (the next call tries again).
    IDirect3DTexture9* GetTexture();
    // What the last creation answered (S_OK before the first).
    HRESULT GetCreateResult() const { return m_CreateResult; }
    void OnLostDevice() override;

    UINT GetWidth() const { return m_Width; }
    UINT GetHeight() const { return m_Height; }

private:
    CComHolder<IDirect3DTexture9> m_Texture;
    UINT m_Width, m_Height;
    HRESULT m_CreateResult = S_OK;
};

// The process-wide total of the bytes of textures registered with it.
class CResourceManager : public singleton<CResourceManager> {
public:
    // Adds the estimate of a texture or cube texture; other resource types are logged and skipped.
    void AddTextureMemory(IDirect3DBaseTexture9* texture);
    uint32_t GetTextureMemory() const { return m_TextureMemory; }

private:
    friend class singleton<CResourceManager>;
    CResourceManager() = default;
    ~CResourceManager() = default;

    uint32_t m_TextureMemory = 0;
};
