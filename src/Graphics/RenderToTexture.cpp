/*
 * Renders into an offscreen texture in place of the device's current target. Init records the back
 * buffer's size and format and creates the target texture. When asked, it also creates a depth
 * surface shared through a process-wide cache keyed by size and format. BeginRender saves the
 * device's target, depth surface and viewport, installs its own and clears. EndRender puts the
 * saved ones back, so the two calls must be paired. OnLostDevice drops the texture, depth surface
 * and cache. BeginRender, GetTexture and GetDepthSurface then re-create them lazily from the
 * remembered sizes.
 */
#include "Engine/Graphics/RenderToTexture.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/ScreenColour.h"
#include "Engine/Graphics/TextureFormat.h"

#include <d3dx9.h>

#include <vector>

namespace {

const char* const kSourcePath = "src\\Graphics\\RenderToTexture";

// Line numbers of the failure messages.
enum ELine : unsigned {
    kLineDepthSurfaceAtInit = 333,
    kLineNotReady = 368,
    kLineSaveViewport = 379,
    kLineSaveRenderTarget = 386,
    kLineSaveDepthSurface = 393,
    kLineSetTarget = 414,
    kLineSetViewport = 427,
    kLineRestoreTarget = 454,
    kLineRestoreViewport = 464,
    kLineCreateTarget = 559,
    kLineRecreateTarget = 583,
};

// Logs the source path with the given number; callers pass one of the ELine values.
void LogFailure(unsigned line) { LogPrint("Error in %s, line %u\n", kSourcePath, line); }

bool HasStencil(D3DFORMAT format)
{
    // These depth formats have stencil bits; BeginRender adds a stencil clear for them.
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

// Depth surfaces shared by the render targets, found by size and format. The cache holds a
// reference of its own, so an entry never outlives its surface; it is emptied on device loss.
// At process exit only its storage goes: the device may be gone by then.
struct CDepthSurfaceCache {
    ~CDepthSurfaceCache()
    {
        for (CComHolder<IDirect3DSurface9>& surface : surfaces)
            surface.Detach();
    }
    std::vector<CComHolder<IDirect3DSurface9>> surfaces;
};
LIRABELLE_GLOBAL(kGlobalRowDepthSurfaceCache) CDepthSurfaceCache g_DepthSurfaceCache;

IDirect3DSurface9* FindCachedDepthSurface(UINT width, UINT height, D3DFORMAT format)
{
    // Returns the first surface matching all three values. The pointer carries no added reference,
    // so callers must share it before keeping it.
    for (const CComHolder<IDirect3DSurface9>& surface : g_DepthSurfaceCache.surfaces) {
        D3DSURFACE_DESC description;
        if (SUCCEEDED(surface->GetDesc(&description)) && description.Width == width &&
            description.Height == height && description.Format == format)
            return surface.Get();
    }
    return nullptr;
}

} // namespace

LIRABELLE_GLOBAL(kGlobalRowResourceManager) CResourceManager::CHolder g_ResourceManagerHolder;

CRenderToTexture::CRenderToTexture() = default;

CRenderToTexture::~CRenderToTexture() { ReleaseAll(); }

void CRenderToTexture::ReleaseAll()
{
    ReleaseSavedSurfaces();
    m_DepthSurface.Reset();
    m_Texture.Reset();
    // The device reference goes last, after everything created on it.
    m_Device.Reset();
}

void CRenderToTexture::ReleaseSavedSurfaces()
{
    m_SavedRenderTarget.Reset();
    m_SavedDepthSurface.Reset();
}

HRESULT CRenderToTexture::Fail(unsigned line, HRESULT result)
{
    LogFailure(line);
    // Any failure leaves the object not ready. BeginRender, EndRender and Clear then refuse with
    // E_FAIL until Init succeeds again.
    m_Ready = false;
    return result;
}

HRESULT CRenderToTexture::Init(IDirect3DDevice9* device, UINT width, UINT height, const CRenderTargetOptions& options)
{
    ReleaseAll();
    // The flags are reset before the null-device check, so a failed Init leaves the object not
    // ready.
    m_Ready = m_CapsKnown = m_NeedsPowerOfTwo = m_TargetIsConditional = false;
    m_AllowConditional = options.allowConditional;
    m_SkipDepthClear = options.skipDepthClear;
    m_UseDeviceDepthSurface = options.useDeviceDepthSurface;
    m_OwnDepthSurface = options.ownDepthSurface;
    m_StencilInDepthFormat = false;
    if (!device)
        return E_INVALIDARG;
    m_Device = CComHolder<IDirect3DDevice9>::Share(device);

    D3DCAPS9 caps;
    // If the caps cannot be read, m_CapsKnown stays false. CreateTarget then neither tries the
    // conditional path nor rounds sizes before creating.
    if (SUCCEEDED(m_Device->GetDeviceCaps(&caps))) {
        m_CapsKnown = true;
        m_NeedsPowerOfTwo = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    }

    HRESULT hr = m_Device->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return hr;
    CComHolder<IDirect3DSurface9> backBuffer;
    hr = m_Device->GetRenderTarget(0, backBuffer.Receive());
    D3DSURFACE_DESC description;
    if (SUCCEEDED(hr))
        hr = backBuffer->GetDesc(&description);
    if (FAILED(hr))
        return hr;
    m_BackBufferWidth = description.Width;
    m_BackBufferHeight = description.Height;
    m_Format = description.Format;

    CComHolder<IDirect3DSurface9> deviceDepth;
    hr = m_Device->GetDepthStencilSurface(deviceDepth.Receive());
    if (FAILED(hr))
        return hr;
    // Zero means the back buffer's size: with a 1280 × 720 back buffer, Init(device, 0, 0,
    // options) asks for a 1280 × 720 target.
    m_Width = width ? width : m_BackBufferWidth;
    m_Height = height ? height : m_BackBufferHeight;
    hr = CreateTarget();
    if (SUCCEEDED(hr) && m_OwnDepthSurface) {
        D3DSURFACE_DESC depthDescription;
        deviceDepth->GetDesc(&depthDescription);
        // The device's own depth format is tried first, then D16. If both fail, the texture is
        // dropped as well and the object stays not ready.
        hr = AcquireDepthSurface(m_Width, m_Height, depthDescription.Format, m_DepthSurface);
        if (FAILED(hr))
            hr = AcquireDepthSurface(m_Width, m_Height, D3DFMT_D16, m_DepthSurface);
        if (FAILED(hr)) {
            Fail(kLineDepthSurfaceAtInit, hr);
            m_Texture.Reset();
        } else {
            m_StencilInDepthFormat = HasStencil(m_DepthFormat);
        }
    }
    if (FAILED(hr))
        return hr;

    // This uses the size CreateTarget settled on, which may differ from the one requested.
    m_TargetViewport = {0, 0, m_Width, m_Height, 0.0f, 1.0f};
    m_Ready = true;
    return S_OK;
}

HRESULT CRenderToTexture::CreateCountedTexture(UINT width, UINT height)
{
    LogPrint(" RenderToTexture: Creating render target %u x %u x %s... ", width, height, GetD3DFormatName(m_Format));
    // D3DX may adjust the size to what the device supports; CreateTarget checks the result.
    HRESULT hr = ::D3DXCreateTexture(m_Device.Get(), width, height, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                     D3DPOOL_DEFAULT, m_Texture.Receive());
    if (SUCCEEDED(hr))
        DeviceStateManager::GetInstance()->AddCreatedTextureMemory(GetTextureMemorySize(m_Texture.Get()));
    return hr;
}

HRESULT CRenderToTexture::CreateTarget()
{
    m_Texture.Reset();
    const UINT roundedWidth = RoundToPowerOfTwo(m_Width);
    const UINT roundedHeight = RoundToPowerOfTwo(m_Height);
    const bool bothPowers = IsPowerOfTwo(m_Width) && IsPowerOfTwo(m_Height);
    m_TargetIsConditional = false;

    HRESULT hr = E_FAIL;
    // The exact requested size is tried only when all four hold: it is allowed, the caps are
    // known, the device lacks the power-of-two restriction, and the size is not already powers of
    // two. Success marks the target conditional, which ApplySamplerLimits acts on.
    if (m_AllowConditional && m_CapsKnown && !m_NeedsPowerOfTwo && !bothPowers) {
        hr = m_Device->CreateTexture(m_Width, m_Height, 1, D3DUSAGE_RENDERTARGET, m_Format, D3DPOOL_DEFAULT,
                                     m_Texture.Receive(), nullptr);
        if (SUCCEEDED(hr)) {
            DeviceStateManager::GetInstance()->AddCreatedTextureMemory(GetTextureMemorySize(m_Texture.Get()));
            m_TargetIsConditional = true;
            LogPrint(" RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ", m_Width,
                     m_Height, GetD3DFormatName(m_Format));
        }
    }
    if (!m_TargetIsConditional) {
        // Under the restriction, the sizes go through RoundToPowerOfTwo before creation.
        if (m_CapsKnown && m_NeedsPowerOfTwo && !bothPowers) {
            m_Width = roundedWidth;
            m_Height = roundedHeight;
        }
        hr = CreateCountedTexture(m_Width, m_Height);
        if (FAILED(hr)) {
            LogPrint("error %x - %s\n", unsigned(hr), DXGetErrorString(hr));
            return Fail(kLineCreateTarget, hr);
        }
    }

    D3DSURFACE_DESC level;
    m_Texture->GetLevelDesc(0, &level);
    LogPrint("real params %u x %u\n", level.Width, level.Height);
    // The created level is accepted if each side equals the request or its rounded value;
    // otherwise the texture is created again at the rounded size.
    const bool widthFits = level.Width == m_Width || level.Width == roundedWidth;
    const bool heightFits = level.Height == m_Height || level.Height == roundedHeight;
    if (!widthFits || !heightFits) {
        m_Width = roundedWidth;
        m_Height = roundedHeight;
        m_Texture.Reset();
        LogPrint(" RenderToTexture:  adjusting params to %u x %u x %s... ", m_Width, m_Height,
                 GetD3DFormatName(m_Format));
        hr = ::D3DXCreateTexture(m_Device.Get(), m_Width, m_Height, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                 D3DPOOL_DEFAULT, m_Texture.Receive());
        if (FAILED(hr)) {
            LogPrint("error %x\n", unsigned(hr));
            return Fail(kLineRecreateTarget, hr);
        }
        DeviceStateManager::GetInstance()->AddCreatedTextureMemory(GetTextureMemorySize(m_Texture.Get()));
        m_Texture->GetLevelDesc(0, &level);
        LogPrint("real params %u x %u\n", m_Width, m_Height);
    }
    // From here on, m_Width and m_Height hold the real level size.
    m_Width = level.Width;
    m_Height = level.Height;
    CResourceManager::GetInstance()->AddTextureMemory(m_Texture.Get());
    return S_OK;
}

HRESULT CRenderToTexture::AcquireDepthSurface(UINT width, UINT height, D3DFORMAT format,
                                              CComHolder<IDirect3DSurface9>& surface)
{
    LogPrint(" RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height, GetD3DFormatName(format));
    // These are stored before the lookup, so later re-acquisition in BeginRender and
    // GetDepthSurface asks for the same surface even if this attempt fails.
    m_DepthWidth = width;
    m_DepthHeight = height;
    m_DepthFormat = format;
    if (IDirect3DSurface9* cached = FindCachedDepthSurface(width, height, format)) {
        LogPrint("found in cache\n");
        // A cache hit shares one surface between targets of equal size and format; memory is
        // counted only when a surface is created.
        surface = CComHolder<IDirect3DSurface9>::Share(cached);
        return S_OK;
    }
    HRESULT hr = m_Device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                     surface.Receive(), nullptr);
    if (FAILED(hr)) {
        LogPrint("error %x\n", unsigned(hr));
        return hr;
    }
    DeviceStateManager::GetInstance()->AddCreatedTextureMemory(GetSurfaceMemorySize(surface.Get()));
    D3DSURFACE_DESC description;
    surface->GetDesc(&description);
    LogPrint("real params %u x %u\n", description.Width, description.Height);
    // Kept for the next request with the same size and format.
    g_DepthSurfaceCache.surfaces.push_back(surface);
    return S_OK;
}

void CRenderToTexture::ClearDepthSurfaceCache()
{
    // Only the cache's references go; surfaces still held by render targets remain until those
    // release them.
    g_DepthSurfaceCache.surfaces.clear();
}

HRESULT CRenderToTexture::BeginRender()
{
    if (!m_Ready) {
        LogFailure(kLineNotReady);
        return E_FAIL;
    }
    if (!m_Texture) {
        // Re-created after a device loss; without it there is nothing to render into.
        HRESULT hr = CreateTarget();
        if (FAILED(hr))
            return hr;
    }

    // Surfaces left over from a BeginRender that was never ended are released before being
    // replaced.
    ReleaseSavedSurfaces();
    HRESULT hr = m_Device->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return Fail(kLineSaveViewport, hr);
    hr = m_Device->GetRenderTarget(0, m_SavedRenderTarget.Receive());
    if (FAILED(hr))
        return Fail(kLineSaveRenderTarget, hr);
    hr = m_Device->GetDepthStencilSurface(m_SavedDepthSurface.Receive());
    if (FAILED(hr)) {
        ReleaseSavedSurfaces();
        return Fail(kLineSaveDepthSurface, hr);
    }

    if (m_OwnDepthSurface && !m_DepthSurface) {
        // After a device loss the depth surface is fetched again. It takes the device's current
        // one when m_UseDeviceDepthSurface is set, otherwise the remembered size and format.
        hr = m_UseDeviceDepthSurface ? m_Device->GetDepthStencilSurface(m_DepthSurface.Receive())
                                     : AcquireDepthSurface(m_DepthWidth, m_DepthHeight, m_DepthFormat, m_DepthSurface);
        if (FAILED(hr)) {
            ReleaseSavedSurfaces();
            return Fail(kLineSetTarget, hr);
        }
    }
    CComHolder<IDirect3DSurface9> targetSurface;
    hr = m_Texture->GetSurfaceLevel(0, targetSurface.Receive());
    if (SUCCEEDED(hr)) {
        hr = m_Device->SetRenderTarget(0, targetSurface.Get());
        if (SUCCEEDED(hr))
            hr = m_Device->SetDepthStencilSurface(m_OwnDepthSurface ? m_DepthSurface.Get() : nullptr);
    }
    if (FAILED(hr)) {
        // Each failure after the save restores what was already changed, then releases the saved
        // surfaces.
        m_Device->SetRenderTarget(0, m_SavedRenderTarget.Get());
        m_Device->SetDepthStencilSurface(m_SavedDepthSurface.Get());
        ReleaseSavedSurfaces();
        return Fail(kLineSetTarget, hr);
    }

    hr = m_Device->SetViewport(&m_TargetViewport);
    if (FAILED(hr)) {
        m_Device->SetRenderTarget(0, m_SavedRenderTarget.Get());
        m_Device->SetDepthStencilSurface(m_SavedDepthSurface.Get());
        m_Device->SetViewport(&m_SavedViewport);
        ReleaseSavedSurfaces();
        return Fail(kLineSetViewport, hr);
    }

    DWORD flags = D3DCLEAR_TARGET;
    if (m_OwnDepthSurface && !m_SkipDepthClear)
        flags |= D3DCLEAR_ZBUFFER;
    if (m_StencilInDepthFormat)
        flags |= D3DCLEAR_STENCIL;
    const D3DCOLOR colour = ColourFromFloats(m_ClearColour[0], m_ClearColour[1], m_ClearColour[2], m_ClearColour[3]);
    // The clear's result is ignored; the return value is the viewport call's.
    m_Device->Clear(0, nullptr, flags, colour, 1.0f, 0);
    return hr;
}

HRESULT CRenderToTexture::EndRender()
{
    if (!m_Ready)
        return E_FAIL;
    HRESULT hr = m_Device->SetRenderTarget(0, m_SavedRenderTarget.Get());
    if (SUCCEEDED(hr))
        hr = m_Device->SetDepthStencilSurface(m_SavedDepthSurface.Get());
    // The saved surfaces are released on success and failure alike. The viewport is restored only
    // if the target and depth surface were.
    ReleaseSavedSurfaces();
    if (FAILED(hr))
        return Fail(kLineRestoreTarget, hr);
    hr = m_Device->SetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return Fail(kLineRestoreViewport, hr);
    return hr;
}

IDirect3DTexture9* CRenderToTexture::GetTexture()
{
    // Re-creates the target after a device loss; returns null if that fails.
    if (!m_Texture && m_Device)
        CreateTarget();
    return m_Texture.Get();
}

IDirect3DSurface9* CRenderToTexture::GetDepthSurface()
{
    if (!m_DepthSurface && m_Device)
        AcquireDepthSurface(m_DepthWidth, m_DepthHeight, m_DepthFormat, m_DepthSurface);
    return m_DepthSurface.Get();
}

void CRenderToTexture::SetClearColor(float red, float green, float blue, float alpha)
{
    m_ClearColour[0] = red;
    m_ClearColour[1] = green;
    m_ClearColour[2] = blue;
    m_ClearColour[3] = alpha;
}

HRESULT CRenderToTexture::Clear()
{
    // Clears whatever target is bound now, always to transparent black and never the stencil,
    // ignoring the colour set by SetClearColor.
    if (!m_Ready)
        return E_FAIL;
    DWORD flags = D3DCLEAR_TARGET;
    if (m_OwnDepthSurface && !m_SkipDepthClear)
        flags |= D3DCLEAR_ZBUFFER;
    return m_Device->Clear(0, nullptr, flags, 0x00000000, 1.0f, 0);
}

void CRenderToTexture::ReleaseResources()
{
    // The device, sizes and formats are kept, so later calls can rebuild both.
    m_Texture.Reset();
    m_DepthSurface.Reset();
}

void CRenderToTexture::ApplySamplerLimits(DWORD stage)
{
    // Only a conditional target needs these settings. D3D9 allows non-power-of-two textures under
    // that cap only with clamp addressing, no wrapping and no mipmaps.
    if (!m_TargetIsConditional)
        return;
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    manager->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    manager->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    manager->SetSamplerState(stage, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    manager->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_NONE);
    manager->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    manager->SetRenderState(D3DRENDERSTATETYPE(D3DRS_WRAP0 + stage), 0);
}

void CRenderToTexture::OnLostDevice()
{
    ReleaseResources();
    ClearDepthSurfaceCache();
}

IDirect3DTexture9* CManagedTexture::GetTexture()
{
    if (m_Texture)
        return m_Texture.Get();
    IDirect3DDevice9* device = DeviceStateManager::GetInstance()->GetDevice();
    // The texture is created on demand at the stored size. m_CreateResult keeps the last attempt's
    // result, and a failure is retried on the next call.
    m_CreateResult = device ? device->CreateTexture(m_Width, m_Height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                                    D3DPOOL_DEFAULT, m_Texture.Receive(), nullptr)
                            : D3DERR_INVALIDCALL;
    return m_Texture.Get();
}

void CManagedTexture::OnLostDevice() { m_Texture.Reset(); }

void CResourceManager::AddTextureMemory(IDirect3DBaseTexture9* texture)
{
    const D3DRESOURCETYPE type = texture->GetType();
    // Only 2D and cube textures are counted; other types are logged and add nothing.
    switch (type) {
    case D3DRTYPE_TEXTURE:
        m_TextureMemory += GetTextureMemorySize(static_cast<IDirect3DTexture9*>(texture));
        break;
    case D3DRTYPE_CUBETEXTURE:
        m_TextureMemory += GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(texture));
        break;
    default:
        LogPrint("CResourceManager: unknown texture type: %u\n", unsigned(type));
        break;
    }
}
