// The renderer's settings: defaults, the stored tree over them, and the display mode they
// choose for each monitor.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/D3DApplication/SystemInformation.h"

// Defaults are written before the registry load, so stored values override them and keys absent
// from the registry keep these.
void CScreensaverApp::DeclareSettingDefaults()
{
    m_Settings.At("EnableMultiMonitorMode") = 1;
    m_Settings.At("ShowBlackScreens") = 1;
    m_Settings.At("ShowFPS") = 0;
    m_Settings.At("GammaControl") = 50;
    m_Settings.At("DisableOnMouseActivate") = 1;
    m_Settings.At("SoundsVolumePercentage") = 100;
    m_Settings.At("MusicVolumePercentage") = 100;
    m_Settings.At("DisableSound") = 0;
    m_Settings.At("DisableMusic") = 0;
    m_Settings.At("MonitorAspectRatio") = 4;
    m_Settings.At("WidescreenMode") = 0;
    m_Settings.At("HighQualityTextures") = 1;
}

// Shader level is major * 10 + minor, so pixel shader 1.4 gives 14 and fails unless the adapter
// has one of the two listed vendor IDs, while 2.0 gives 20 and passes; four simultaneous textures
// are always required.
bool CScreensaverApp::IsCapableAdapter() const
{
    const DWORD vendor = m_Adapters[0].identifier.VendorId;
    const DWORD shader = m_d3dCaps.PixelShaderVersion;
    const DWORD shaderLevel = (shader & 0xFF) + 10 * ((shader >> 8) & 0xFF);
    return (vendor == 0x10DE || vendor == 0x1002 || shaderLevel > 14) && m_d3dCaps.MaxSimultaneousTextures >= 4;
}

HRESULT CScreensaverApp::ReadSettings()
{
    LogPrint("Reading m_Settings\n");
    DeclareSettingDefaults();
    // GraphicsQuality is logged only if something set it as an integer before the registry load.
    if (m_Settings.HasType("GraphicsQuality", Node::kInt))
        LogPrint("Autodetected graphics quality: %i\n", m_Settings.At("GraphicsQuality").GetInt());
    // A failed load is only logged; the defaults stay and S_OK is still returned.
    if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, ProductKey().c_str()))
        LogPrint("Warning: Can't load m_Settings!\n");
    return S_OK;
}

HRESULT CScreensaverApp::PrepareDisplay()
{
    ReadSettings();
    if (m_Settings.HasType("GraphicsQuality", Node::kInt))
        LogPrint("Setting graphics quality: %i\n", m_Settings.At("GraphicsQuality").GetInt());
    // A nonzero Windowed tuning value selects windowed mode, and wallpaper mode forces it.
    m_bWindowed = int(*m_Tuning.GetFloatOr("Windowed", 0.0f)) != 0;
    if (m_bWallpaper) {
        LogPrint("Switching to windowed mode\n");
        m_bWindowed = true;
    }
    SelectDisplayModes(m_dwCurMonitor);
    return S_OK;
}

void CScreensaverApp::SelectDisplayModes(DWORD adapter)
{
    if (adapter >= m_dwNumAdapters)
        return;
    AdapterEntry& entry = m_Adapters[adapter];
    entry.currentDevice = 0;
    // Reads the per-adapter key, such as "ModeWidth1" for adapter 1, with the plain name given as
    // the alternative.
    const auto setting = [&](const char* name) {
        return m_Settings.AtOr(FormatString("%s%i", name, int(adapter)), name).GetInt();
    };
    const int useDesktop = setting("UseDesktopRes");
    DWORD width = DWORD(setting("ModeWidth"));
    DWORD height = DWORD(setting("ModeHeight"));
    D3DFORMAT format = D3DFORMAT(setting("ModeFormat"));
    D3DDISPLAYMODE desktop;
    // The desktop mode replaces the stored one when UseDesktopRes is set or in wallpaper mode, but
    // only if the query succeeds.
    if ((useDesktop || m_bWallpaper) && m_pD3D && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(entry.ordinal, &desktop))) {
        width = desktop.Width;
        height = desktop.Height;
        format = desktop.Format;
    }
    entry.devices[0].currentMode = FindModeIndex(adapter, width, height, format);

    const char* description = entry.identifier.Description;
    // The last monitor on this adapter supplies the name; without one the adapter's own
    // description is used.
    for (DWORD m = 0; m < m_dwNumMonitors; ++m)
        if (m_Monitors[m].adapterOrdinal == int(adapter))
            description = m_Monitors[m].adapterDescription;
    const char* formatName = GetFormatName(format);
    LogPrint("Monitor %s:\n", description);
    LogPrint(useDesktop ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n", unsigned(width),
             unsigned(height), formatName);
    LogPrint("Supported texture formats for %s:\n", formatName);
    LogTextureFormats(0, format);
    LogPrint("Supported depth/stencil buffer formats for %s:\n", formatName);
    LogDepthFormats(format);
    LogPrint("Supported render target texture formats for %s:\n", formatName);
    LogTextureFormats(D3DUSAGE_RENDERTARGET, format);
    LogPrint("\n");
}
