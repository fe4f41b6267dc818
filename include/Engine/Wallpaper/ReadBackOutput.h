#pragma once
// The read-back wallpaper output: wallpaper mode without a window behind the icons renders each
// frame into a texture, reads it back into system memory and hands it to the desktop renderer
// of a RenderToDesktop (the overlay), optionally through the overlay shader's conversion pass.
//
// Ownership: the framework owns one CReadBackOutput (CD3DApplication, D3DApp.h) and sets it up
// with its device (Init) in wallpaper mode; the output keeps the device it was given (not owned)
// and owns its textures, the overlay shader and the RenderToDesktop until it is set up again or
// destroyed. A device reset drops the two render-target textures, made again on their next use;
// the system-memory copy and the shader survive it.

#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Utils/ComHolder.h"
#include "Engine/Wallpaper/RenderToDesktop.h"

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <vector>

class CReadBackOutput {
public:
    // The textures of the frame's size, the RenderToDesktop with the overlay renderer
    // (composition switched off first, the desktop saved) and the overlay shader. A failure is
    // logged; composition is then as it was, and the RenderToDesktop, when made, stays.
    HRESULT Init(IDirect3DDevice9* device, UINT width, UINT height);
    // "Overlay.psh" (a file in the current folder, else the resource) as the overlay shader;
    // the renderer then takes converted frames. Failures only keep the CPU conversion.
    HRESULT CreateOverlayShader();
    // The read-back texture through the overlay shader onto the current render target.
    HRESULT DrawOverlayPass();
    // Level 0 of the read-back texture as render target 0, with the device's depth-stencil
    // surface; the frame is drawn there instead of the back buffer.
    HRESULT BindTarget();
    // Present's place: the frame read back and handed to the renderer; the key colour goes to
    // the desktop once, with the second frame. Errors are logged once per output.
    HRESULT RenderFrame();

    // A RenderToDesktop exists (made by Init, whether or not its renderer started).
    bool HasDesktop() const { return bool(m_RenderToDesktop); }
    RenderToDesktop* GetDesktop() const { return m_RenderToDesktop.get(); }
    // The output's part of the wallpaper's set-up (apply the desktop), Start (apply, key,
    // composition off), Stop (restore, composition on) and exit (restore, renderers released,
    // composition on). Each does nothing and answers false while the renderer is not ready.
    bool ApplyDesktop();
    bool Start();
    bool Stop();
    bool End();

private:
    // What each failing step of binding a target reports; none for the frame's own binding,
    // whose caller logs.
    struct CTargetErrors {
        const char* noSurface;
        const char* noDepthStencil;
        const char* notSet;
    };
    static const CTargetErrors kOverlayTargetErrors, kRestoreTargetErrors, kSilentTargetErrors;

    bool IsInitialised() const;
    void ReportError(const char* text);
    HRESULT SetTarget(CManagedTexture& texture, const CTargetErrors& errors);
    const uint32_t* FramePixels(const D3DLOCKED_RECT& locked);

    IDirect3DDevice9* m_Device = nullptr;
    UINT m_Width = 0, m_Height = 0;
    std::unique_ptr<CManagedTexture> m_ReadBackTexture; // the frame is rendered into it
    CComHolder<IDirect3DTexture9> m_LockableTexture;    // system memory: the frame read back
    std::unique_ptr<CManagedTexture> m_ShaderTexture;   // target of the overlay shader's pass
    CComHolder<IDirect3DPixelShader9> m_OverlayShader;
    std::unique_ptr<RenderToDesktop> m_RenderToDesktop;
    std::vector<uint32_t> m_Pixels; // rows of a locked copy whose pitch is wider than the frame
    bool m_ErrorReported = false;
    bool m_ColourKeyApplied = false;
    bool m_FirstFrame = true;
};
