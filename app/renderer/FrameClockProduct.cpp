/*
 * Gives the test product a frame whose clear colour follows the global timer through three sine
 * waves, so each frame shows its time as a colour. Set-up only applies the desktop read-back, and
 * the settings defaults are the screensaver layer's with the shared product defaults declared over
 * them.
 */
#include "FrameClockProduct.h"

#include "LirabelleApp.h"

#include "Engine/Graphics/ScreenColour.h"
#include "Engine/Utils/Timer.h"

#include <cmath>

D3DCOLOR FrameClockColour(double seconds)
{
    // Each channel swings within 0.05 to 0.95, that is 0.5 ± 0.45, at its own speed and phase. At
    // 0 seconds red is 0.5, green is 0.5 + 0.45·sin 2 ≈ 0.909 and blue is 0.5 + 0.45·sin 4 ≈
    // 0.159.
    const auto wave = [seconds](double speed, double phase) {
        return float(0.5 + 0.45 * std::sin(speed * seconds + phase));
    };
    return ColourFromFloats(wave(1.3, 0.0), wave(0.7, 2.0), wave(0.9, 4.0), 1.0f);
}

CFrameClockProduct::CFrameClockProduct(std::string commandLine) : CScreensaverApp(std::move(commandLine))
{
    m_strShortName = "Lirabelle";
    m_strScreensaverName = m_strShortName + " 3D Screensaver";
    m_strWallpaperName = m_strShortName + " 3D Animated Wallpaper";
    m_strLowerCaseName = "lirabelle";
    m_strVersion = "1.2";
}

void CFrameClockProduct::DeclareSettingDefaults()
{
    // The base layer declares first so the product's defaults land over its own.
    CScreensaverApp::DeclareSettingDefaults();
    DeclareProductSettingDefaults(*this);
}

HRESULT CFrameClockProduct::InitDeviceObjects()
{
    m_ReadBackOutput.ApplyDesktop();
    return S_OK;
}

HRESULT CFrameClockProduct::UpdateFrame()
{
    m_ClearColour = FrameClockColour(m_pGlobalTimer->GetTime());
    return S_OK;
}
