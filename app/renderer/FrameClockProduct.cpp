#include "FrameClockProduct.h"

#include "Engine/D3DApplication/LogFilePath.h"
#include "Engine/Graphics/ScreenColour.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"

#include <cmath>

D3DCOLOR FrameClockColour(double seconds)
{
    const auto wave = [seconds](double speed, double phase) {
        return float(0.5 + 0.45 * std::sin(speed * seconds + phase));
    };
    return ColourFromFloats(wave(1.3, 0.0), wave(0.7, 2.0), wave(0.9, 4.0), 1.0f);
}

CFrameClockProduct::CFrameClockProduct(std::string commandLine) : CD3DApplication(commandLine)
{
    m_bWallpaper = commandLine.find("/w") != std::string::npos;
    m_strWindowTitle = "Lirabelle 3D Screensaver";
    m_dwCreationWidth = DWORD(GetSystemMetrics(SM_CXSCREEN));
    m_dwCreationHeight = DWORD(GetSystemMetrics(SM_CYSCREEN));
}

HRESULT CFrameClockProduct::Create(HINSTANCE instance)
{
    if (!g_Log.IsFileOpen()) {
        const std::string path = GetLogFilePath(GetShortName());
        if (!path.empty())
            g_Log.Open(path.c_str());
    }
    LogPrint("%s (%s %s)\n", m_strWindowTitle.c_str(), __DATE__, __TIME__);
    return CD3DApplication::Create(instance);
}

HRESULT CFrameClockProduct::PrepareDisplay()
{
    if (m_bWallpaper)
        m_bWindowed = true;
    return S_OK;
}

HRESULT CFrameClockProduct::InitDeviceObjects()
{
    ApplyReadBackDesktop();
    return S_OK;
}

int CFrameClockProduct::Run()
{
    const int exitCode = CD3DApplication::Run();
    EndReadBackWallpaper();
    return exitCode;
}

HRESULT CFrameClockProduct::UpdateFrame()
{
    m_ClearColour = FrameClockColour(m_pGlobalTimer->GetTime());
    return S_OK;
}

HRESULT CFrameClockProduct::RenderScene()
{
    return m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | (m_d3dpp.EnableAutoDepthStencil ? D3DCLEAR_ZBUFFER : 0),
                               m_ClearColour, 1.0f, 0);
}
