// The framework's side of the read-back wallpaper output: the textures, the shader pass,
// the frame's copy to the desktop renderer, and the output's part of the wallpaper's set-up,
// start, stop and exit.
#include "Engine/D3DApplication/D3DApp.h"

#include "Engine/D3DApplication/DesktopComposition.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/Log.h"

#include <cstring>

namespace {

constexpr const char* kOverlayShaderName = "Overlay.psh";

} // namespace

bool CD3DApplication::UsesReadBackOutput() const
{
    return m_bWallpaper && m_bWallpaperOutputReady && m_pRenderToDesktop;
}

bool CD3DApplication::SetDwmComposition(bool on)
{
    if (QueryDesktopComposition() == BOOL(on))
        return false;
    SwitchDesktopComposition(on);
    return true;
}

HRESULT CD3DApplication::InitWallpaperOutput()
{
    const UINT width = m_d3dsdBackBuffer.Width, height = m_d3dsdBackBuffer.Height;
    m_bWallpaperOutputReady = true;
    m_pReadBackTexture = std::make_unique<CManagedTexture>(width, height);
    if (!m_pReadBackTexture->GetTexture()) {
        m_bWallpaperOutputReady = false;
        LogPrint("Failed to create render target texture: %s\n",
                 DXGetErrorString(m_pReadBackTexture->GetCreateResult()));
        return E_FAIL;
    }
    HRESULT result = m_pd3dDevice->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                 m_pLockableTexture.Receive(), nullptr);
    if (FAILED(result)) {
        m_bWallpaperOutputReady = false;
        LogPrint("Failed to create wallpaper lockable texture: %s\n", DXGetErrorString(result));
        return result;
    }
    m_pShaderTexture = std::make_unique<CManagedTexture>(width, height);
    m_pRenderToDesktop = std::make_unique<RenderToDesktop>();
    const bool compositionSwitchedOff = SetDwmComposition(false);
    m_pRenderToDesktop->SaveDesktop();
    result = m_pRenderToDesktop->Init(width, height);
    if (FAILED(result)) {
        m_bWallpaperOutputReady = false;
        LogPrint("Failed to initialize RenderToDesktop object: %s\n", DXGetErrorString(result));
        // The program ends without the output: composition comes back as it was.
        if (compositionSwitchedOff)
            SwitchDesktopComposition(true);
        return result;
    }
    CreateOverlayShader();
    return S_OK;
}

HRESULT CD3DApplication::CreateOverlayShader()
{
    CComHolder<ID3DXBuffer> code, errors;
    HRESULT result = D3DXAssembleShaderFromFileA(kOverlayShaderName, nullptr, nullptr, 0, code.Receive(),
                                                 errors.Receive());
    if (FAILED(result))
        result = D3DXAssembleShaderFromResourceA(nullptr, kOverlayShaderName, nullptr, nullptr, 0, code.Receive(),
                                                 errors.Receive());
    if (FAILED(result) || !code) {
        LogPrint("Failed to assemble overlay shader.\n");
        if (errors)
            LogPrint("%s\n", static_cast<const char*>(errors->GetBufferPointer()));
        return FAILED(result) ? result : E_FAIL;
    }
    result = m_pd3dDevice->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                             m_pOverlayShader.Receive());
    if (FAILED(result)) {
        LogPrint("Failed to create pixel shader.\n");
        return result;
    }
    if (m_pRenderToDesktop)
        m_pRenderToDesktop->EnableShaderInput();
    return S_OK;
}

// The read-back texture through the overlay shader onto the current render target.
HRESULT CD3DApplication::DrawOverlayPass()
{
    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    states.PushStates();
    HRESULT result = m_pd3dDevice->BeginScene();
    if (SUCCEEDED(result)) {
        m_pd3dDevice->SetPixelShader(m_pOverlayShader.Get());
        DXUtil::DrwaRect(m_pd3dDevice.Get(), int(m_d3dsdBackBuffer.Width), int(m_d3dsdBackBuffer.Height),
                         m_pReadBackTexture->GetTexture());
        m_pd3dDevice->SetPixelShader(nullptr);
        result = m_pd3dDevice->EndScene();
    }
    states.PopStates();
    return result;
}

void CD3DApplication::BindReadBackTarget()
{
    CComHolder<IDirect3DSurface9> target, depth;
    IDirect3DTexture9* texture = m_pReadBackTexture ? m_pReadBackTexture->GetTexture() : nullptr;
    HRESULT result = texture ? texture->GetSurfaceLevel(0, target.Receive()) : E_FAIL;
    if (SUCCEEDED(result))
        result = m_pd3dDevice->SetRenderTarget(0, target.Get());
    if (SUCCEEDED(result) && SUCCEEDED(m_pd3dDevice->GetDepthStencilSurface(depth.Receive())))
        result = m_pd3dDevice->SetDepthStencilSurface(depth.Get());
    if (FAILED(result)) {
        m_bWallpaperOutputReady = false;
        LogPrint("Failed to set render target: %s\n", DXGetErrorString(result));
    }
}

void CD3DApplication::ReportWallpaperError(const char* text)
{
    if (m_bWallpaperErrorReported)
        return;
    m_bWallpaperErrorReported = true;
    LogPrint("%s", text);
}

// A frame's texture, read back into system memory and handed to the desktop renderer; the
// key colour goes to the desktop once, on the second frame, when the overlay holds a picture.
HRESULT CD3DApplication::RenderToDesktopFrame()
{
    HRESULT result = m_pd3dDevice->TestCooperativeLevel();
    if (FAILED(result)) {
        ReportWallpaperError("Wallpaper render error: failed to test cooperative level.\n");
        return result;
    }
    if (!IsReadBackOutputInitialised()) {
        ReportWallpaperError("Wallpaper render error: render to desktop is not initialized.\n");
        return E_FAIL;
    }
    CComHolder<IDirect3DSurface9> lockable;
    if (FAILED(result = m_pLockableTexture->GetSurfaceLevel(0, lockable.Receive()))) {
        ReportWallpaperError("Wallpaper render error: failed to lock wallpaper lockable texture.\n");
        return result;
    }

    const bool shaderPass = m_pShaderTexture && m_pOverlayShader;
    if (shaderPass) {
        CComHolder<IDirect3DSurface9> target, depth;
        IDirect3DTexture9* texture = m_pShaderTexture->GetTexture();
        if (!texture || FAILED(result = texture->GetSurfaceLevel(0, target.Receive()))) {
            ReportWallpaperError("Wallpaper render error: filed to get overlay render target surface.\n");
            return texture ? result : m_pShaderTexture->GetCreateResult();
        }
        if (FAILED(result = m_pd3dDevice->GetDepthStencilSurface(depth.Receive()))) {
            ReportWallpaperError("Wallpaper render error: failed to get depth stencil surface.\n");
            return result;
        }
        if (FAILED(result = m_pd3dDevice->SetRenderTarget(0, target.Get())) ||
            FAILED(result = m_pd3dDevice->SetDepthStencilSurface(depth.Get()))) {
            ReportWallpaperError("Wallpaper render error: failed to set render target or set depth stencil surface.\n");
            return result;
        }
        DrawOverlayPass();
    }

    CComHolder<IDirect3DSurface9> target;
    if (FAILED(result = m_pd3dDevice->GetRenderTarget(0, target.Receive()))) {
        ReportWallpaperError("Wallpaper render error: failed to get render target.\n");
        return result;
    }
    if (FAILED(result = m_pd3dDevice->GetRenderTargetData(target.Get(), lockable.Get()))) {
        ReportWallpaperError("Wallpaper render error: failed to get render target data.\n");
        return result;
    }
    D3DLOCKED_RECT locked;
    if (FAILED(result = lockable->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        ReportWallpaperError("Wallpaper render error: failed to lock rect.\n");
        return result;
    }
    result = m_pRenderToDesktop->Render(FramePixels(locked));
    lockable->UnlockRect();
    if (FAILED(result))
        ReportWallpaperError("Wallpaper render error: the desktop renderer failed.\n");

    if (!m_bColourKeyApplied && !m_bFirstWallpaperFrame) {
        m_pRenderToDesktop->SetColourKey();
        m_bColourKeyApplied = true;
    }
    m_bFirstWallpaperFrame = false;

    if (shaderPass) {
        CComHolder<IDirect3DSurface9> readBack, depth;
        IDirect3DTexture9* texture = m_pReadBackTexture->GetTexture();
        HRESULT restore = texture ? texture->GetSurfaceLevel(0, readBack.Receive()) : E_FAIL;
        if (FAILED(restore) || FAILED(restore = m_pd3dDevice->GetDepthStencilSurface(depth.Receive()))) {
            ReportWallpaperError("Wallpaper render error: failed to get wallpaper render texture surface.\n");
            return restore;
        }
        if (FAILED(restore = m_pd3dDevice->SetRenderTarget(0, readBack.Get())) ||
            FAILED(restore = m_pd3dDevice->SetDepthStencilSurface(depth.Get()))) {
            ReportWallpaperError("Wallpaper render error: failed to restore render target or depth stencil surface.\n");
            return restore;
        }
    }
    return result;
}

// The renderers take rows of exactly width pixels: a wider locked pitch is copied row by row.
const uint32_t* CD3DApplication::FramePixels(const D3DLOCKED_RECT& locked)
{
    const UINT width = m_d3dsdBackBuffer.Width, height = m_d3dsdBackBuffer.Height;
    const size_t rowBytes = size_t(width) * sizeof(uint32_t);
    if (size_t(locked.Pitch) == rowBytes)
        return static_cast<const uint32_t*>(locked.pBits);
    m_WallpaperPixels.resize(size_t(width) * height);
    const auto* rows = static_cast<const uint8_t*>(locked.pBits);
    for (UINT y = 0; y < height; ++y)
        std::memcpy(&m_WallpaperPixels[size_t(y) * width], rows + size_t(y) * locked.Pitch, rowBytes);
    return m_WallpaperPixels.data();
}

// ---- The output's part of the wallpaper's life ----

bool CD3DApplication::IsReadBackOutputInitialised() const
{
    return m_pRenderToDesktop && m_pRenderToDesktop->IsInitialised();
}

bool CD3DApplication::ApplyReadBackDesktop()
{
    if (!IsReadBackOutputInitialised())
        return false;
    m_pRenderToDesktop->ApplyDesktop();
    return true;
}

bool CD3DApplication::StartReadBackWallpaper()
{
    if (!ApplyReadBackDesktop())
        return false;
    m_pRenderToDesktop->SetColourKey();
    SetDwmComposition(false);
    return true;
}

bool CD3DApplication::StopReadBackWallpaper()
{
    if (!IsReadBackOutputInitialised())
        return false;
    m_pRenderToDesktop->RestoreDesktop();
    SetDwmComposition(true);
    return true;
}

bool CD3DApplication::EndReadBackWallpaper()
{
    if (!StopReadBackWallpaper())
        return false;
    m_pRenderToDesktop->ReleaseRenderers();
    return true;
}
