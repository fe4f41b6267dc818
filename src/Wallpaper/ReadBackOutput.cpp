// The read-back wallpaper output: the textures, the shader pass, the frame's copy to the
// desktop renderer, and the output's part of the wallpaper's set-up, start, stop and exit.
#include "Engine/Wallpaper/ReadBackOutput.h"

#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/Log.h"
#include "Engine/Wallpaper/DesktopComposition.h"

#include <d3dx9.h>

#include <cstring>

namespace {

// Tried as a file first, then as a resource of the program's own module.
constexpr const char* kOverlayShaderName = "Overlay.psh";
constexpr const char* kNoDepthStencil = "Wallpaper render error: failed to get depth stencil surface.\n";

} // namespace

// The order is the read-back render target, a system-memory copy of it, the shader's texture, then
// the desktop renderer with composition off. Only the first, the second and the renderer can fail
// Init; a shader that won't assemble still returns S_OK.
HRESULT CReadBackOutput::Init(IDirect3DDevice9* device, UINT width, UINT height)
{
    m_Device = device;
    m_Width = width;
    m_Height = height;
    m_ReadBackTexture = std::make_unique<CManagedTexture>(width, height);
    if (!m_ReadBackTexture->GetTexture()) {
        LogPrint("Failed to create render target texture: %s\n",
                 DXGetErrorString(m_ReadBackTexture->GetCreateResult()));
        return E_FAIL;
    }
    // GetRenderTargetData copies only into a system-memory surface of the render target's size and
    // format, which RenderFrame then locks for reading.
    HRESULT result = m_Device->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                             m_LockableTexture.Receive(), nullptr);
    if (FAILED(result)) {
        LogPrint("Failed to create wallpaper lockable texture: %s\n", DXGetErrorString(result));
        return result;
    }
    m_ShaderTexture = std::make_unique<CManagedTexture>(width, height);
    m_RenderToDesktop = std::make_unique<RenderToDesktop>();
    // True only if composition was on and this call asked to turn it off, so a failure below
    // switches it back only in that case.
    const bool compositionSwitchedOff = SetDesktopComposition(false);
    m_RenderToDesktop->SaveDesktop();
    result = m_RenderToDesktop->Init(width, height);
    if (FAILED(result)) {
        LogPrint("Failed to initialize RenderToDesktop object: %s\n", DXGetErrorString(result));
        // The program ends without the output: composition comes back as it was.
        if (compositionSwitchedOff)
            SwitchDesktopComposition(true);
        return result;
    }
    CreateOverlayShader();
    return S_OK;
}

HRESULT CReadBackOutput::CreateOverlayShader()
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
    result = m_Device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                         m_OverlayShader.Receive());
    if (FAILED(result)) {
        LogPrint("Failed to create pixel shader.\n");
        return result;
    }
    // A working shader makes the renderer take shader-converted frames, leaving the CPU only to
    // pack them.
    if (m_RenderToDesktop)
        m_RenderToDesktop->EnableShaderInput();
    return S_OK;
}

HRESULT CReadBackOutput::DrawOverlayPass()
{
    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    // States are pushed before and popped after the pass, whether or not BeginScene succeeds.
    states.PushStates();
    HRESULT result = m_Device->BeginScene();
    if (SUCCEEDED(result)) {
        m_Device->SetPixelShader(m_OverlayShader.Get());
        // The read-back texture is drawn full-frame through the shader into the current render
        // target, which is the shader texture as RenderFrame sets it.
        DXUtil::DrwaRect(m_Device, int(m_Width), int(m_Height), m_ReadBackTexture->GetTexture());
        m_Device->SetPixelShader(nullptr);
        result = m_Device->EndScene();
    }
    states.PopStates();
    return result;
}

// Each set names the missing surface, the missing depth-stencil and a failed bind; the silent set
// logs nothing.
const CReadBackOutput::CTargetErrors CReadBackOutput::kOverlayTargetErrors = {
    "Wallpaper render error: filed to get overlay render target surface.\n", kNoDepthStencil,
    "Wallpaper render error: failed to set render target or set depth stencil surface.\n"};
const CReadBackOutput::CTargetErrors CReadBackOutput::kRestoreTargetErrors = {
    "Wallpaper render error: failed to get wallpaper render texture surface.\n", kNoDepthStencil,
    "Wallpaper render error: failed to restore render target or depth stencil surface.\n"};
const CReadBackOutput::CTargetErrors CReadBackOutput::kSilentTargetErrors = {nullptr, nullptr, nullptr};

// Level 0 of the texture as render target 0 with the device's depth-stencil surface.
HRESULT CReadBackOutput::SetTarget(CManagedTexture& texture, const CTargetErrors& errors)
{
    CComHolder<IDirect3DSurface9> target, depth;
    IDirect3DTexture9* level = texture.GetTexture();
    const HRESULT made = texture.GetCreateResult();
    // A texture that was never made gives its creation error, or E_FAIL if that reports success.
    HRESULT result = level ? level->GetSurfaceLevel(0, target.Receive()) : FAILED(made) ? made : E_FAIL;
    if (FAILED(result)) {
        ReportError(errors.noSurface);
        return result;
    }
    if (FAILED(result = m_Device->GetDepthStencilSurface(depth.Receive()))) {
        ReportError(errors.noDepthStencil);
        return result;
    }
    // The depth-stencil isn't set when binding the render target has already failed.
    if (FAILED(result = m_Device->SetRenderTarget(0, target.Get())) ||
        FAILED(result = m_Device->SetDepthStencilSurface(depth.Get())))
        ReportError(errors.notSet);
    return result;
}

HRESULT CReadBackOutput::BindTarget()
{
    return m_ReadBackTexture ? SetTarget(*m_ReadBackTexture, kSilentTargetErrors) : E_FAIL;
}

// Silent for a null text and after the first report.
void CReadBackOutput::ReportError(const char* text)
{
    // Once any message is logged, later ones are dropped, so a frame loop that keeps failing logs
    // one line.
    if (!text || m_ErrorReported)
        return;
    m_ErrorReported = true;
    LogPrint("%s", text);
}

HRESULT CReadBackOutput::RenderFrame()
{
    // A lost device fails here, and the frame is skipped before anything is drawn.
    HRESULT result = m_Device->TestCooperativeLevel();
    if (FAILED(result)) {
        ReportError("Wallpaper render error: failed to test cooperative level.\n");
        return result;
    }
    if (!IsInitialised()) {
        ReportError("Wallpaper render error: render to desktop is not initialized.\n");
        return E_FAIL;
    }
    CComHolder<IDirect3DSurface9> lockable;
    if (FAILED(result = m_LockableTexture->GetSurfaceLevel(0, lockable.Receive()))) {
        ReportError("Wallpaper render error: failed to lock wallpaper lockable texture.\n");
        return result;
    }

    // With the pass, the shader texture is the render target while the frame is read back, so the
    // copy holds the shaded frame. Without it, the copy takes whichever target is bound.
    const bool shaderPass = m_ShaderTexture && m_OverlayShader;
    if (shaderPass) {
        if (FAILED(result = SetTarget(*m_ShaderTexture, kOverlayTargetErrors)))
            return result;
        DrawOverlayPass();
    }

    CComHolder<IDirect3DSurface9> target;
    if (FAILED(result = m_Device->GetRenderTarget(0, target.Receive()))) {
        ReportError("Wallpaper render error: failed to get render target.\n");
        return result;
    }
    if (FAILED(result = m_Device->GetRenderTargetData(target.Get(), lockable.Get()))) {
        ReportError("Wallpaper render error: failed to get render target data.\n");
        return result;
    }
    D3DLOCKED_RECT locked;
    if (FAILED(result = lockable->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        ReportError("Wallpaper render error: failed to lock rect.\n");
        return result;
    }
    // The pointer is into the locked surface or m_Pixels; Render has finished with it before the
    // unlock.
    result = m_RenderToDesktop->Render(FramePixels(locked));
    lockable->UnlockRect();
    if (FAILED(result))
        ReportError("Wallpaper render error: the desktop renderer failed.\n");

    // The colour key is set once, from the second frame on; the first frame only renders.
    if (!m_ColourKeyApplied && !m_FirstFrame) {
        m_RenderToDesktop->SetColourKey();
        m_ColourKeyApplied = true;
    }
    m_FirstFrame = false;

    // The read-back texture is bound again so the next frame's scene draws into it; a failure here
    // overrides the renderer's result.
    if (shaderPass) {
        const HRESULT restore = SetTarget(*m_ReadBackTexture, kRestoreTargetErrors);
        if (FAILED(restore))
            return restore;
    }
    return result;
}

// The renderers take rows of exactly width pixels: a wider locked pitch is copied row by row.
const uint32_t* CReadBackOutput::FramePixels(const D3DLOCKED_RECT& locked)
{
    // With width 1366, rows are 5464 bytes; a pitch of 5504 would send each row through m_Pixels,
    // leaving the padding behind.
    const size_t rowBytes = size_t(m_Width) * sizeof(uint32_t);
    if (size_t(locked.Pitch) == rowBytes)
        return static_cast<const uint32_t*>(locked.pBits);
    // Resized each time, but it allocates only when the frame grows.
    m_Pixels.resize(size_t(m_Width) * m_Height);
    const auto* rows = static_cast<const uint8_t*>(locked.pBits);
    for (UINT y = 0; y < m_Height; ++y)
        std::memcpy(&m_Pixels[size_t(y) * m_Width], rows + size_t(y) * locked.Pitch, rowBytes);
    return m_Pixels.data();
}

// ---- The output's part of the wallpaper's life ----

bool CReadBackOutput::IsInitialised() const
{
    return m_RenderToDesktop && m_RenderToDesktop->IsInitialised();
}

bool CReadBackOutput::ApplyDesktop()
{
    if (!IsInitialised())
        return false;
    m_RenderToDesktop->ApplyDesktop();
    return true;
}

bool CReadBackOutput::Start()
{
    if (!ApplyDesktop())
        return false;
    // The key is set at once here, unlike RenderFrame, which waits for its second frame.
    m_RenderToDesktop->SetColourKey();
    SetDesktopComposition(false);
    return true;
}

bool CReadBackOutput::Stop()
{
    if (!IsInitialised())
        return false;
    m_RenderToDesktop->RestoreDesktop();
    // Composition is turned on whatever its state was before Init.
    SetDesktopComposition(true);
    return true;
}

bool CReadBackOutput::End()
{
    if (!Stop())
        return false;
    // Renderers are released only after the desktop is restored; an uninitialised output skips
    // both.
    m_RenderToDesktop->ReleaseRenderers();
    return true;
}
