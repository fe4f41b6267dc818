// The framework's side of the read-back wallpaper output (ReadBackOutput.h does the work): its
// set-up with the device, its frame binding and its place of Present.
#include "Engine/D3DApplication/D3DApp.h"

#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/Log.h"
#include "Engine/Wallpaper/DesktopComposition.h"

bool CD3DApplication::UsesReadBackOutput() const
{
    return m_bWallpaper && m_bWallpaperOutputReady && m_ReadBackOutput.HasDesktop();
}

bool CD3DApplication::SetDwmComposition(bool on) { return SetDesktopComposition(on); }

HRESULT CD3DApplication::InitWallpaperOutput()
{
    const HRESULT result = m_ReadBackOutput.Init(m_pd3dDevice.Get(), m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height);
    m_bWallpaperOutputReady = SUCCEEDED(result);
    return result;
}

HRESULT CD3DApplication::CreateOverlayShader() { return m_ReadBackOutput.CreateOverlayShader(); }

HRESULT CD3DApplication::DrawOverlayPass() { return m_ReadBackOutput.DrawOverlayPass(); }

HRESULT CD3DApplication::RenderToDesktopFrame() { return m_ReadBackOutput.RenderFrame(); }

void CD3DApplication::BindReadBackTarget()
{
    const HRESULT result = m_ReadBackOutput.BindTarget();
    if (FAILED(result)) {
        m_bWallpaperOutputReady = false;
        LogPrint("Failed to set render target: %s\n", DXGetErrorString(result));
    }
}
