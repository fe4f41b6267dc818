// The renderer's side of the settings contract (Engine/Utils/ScreensaverSettings.h): its
// defaults, the stored tree over them, and the display mode they choose for each monitor.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/D3DApplication/SystemInformation.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/ScreensaverSettings.h"

void CScreensaverApp::DeclareSettingDefaults() { DeclareCommonSettingDefaults(m_Settings); }

bool CScreensaverApp::IsCapableAdapter() const
{
    return ::IsCapableAdapter(m_Adapters[0].identifier.VendorId, m_d3dCaps.PixelShaderVersion,
                              m_d3dCaps.MaxSimultaneousTextures);
}

HRESULT CScreensaverApp::ReadSettings()
{
    LogPrint("Reading m_Settings\n");
    // Defaults come first, so the quality logged below is the declared one, from before the stored
    // tree is loaded.
    DeclareSettingDefaults();
    if (m_Settings.HasType(ScreensaverSetting::kGraphicsQuality, Node::kInt))
        LogPrint("Autodetected graphics quality: %i\n", ReadIntSetting(m_Settings, ScreensaverSetting::kGraphicsQuality));
    if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, ProductKey().c_str()))
        LogPrint("Warning: Can't load m_Settings!\n");
    // Returns S_OK even when loading fails; the warning is the only trace.
    return S_OK;
}

HRESULT CScreensaverApp::PrepareDisplay()
{
    ReadSettings();
    if (m_Settings.HasType(ScreensaverSetting::kGraphicsQuality, Node::kInt))
        LogPrint("Setting graphics quality: %i\n", ReadIntSetting(m_Settings, ScreensaverSetting::kGraphicsQuality));
    // The tuning value is truncated: 0.5 keeps full screen and 1.0 makes it windowed.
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
    // An adapter index past the list leaves every mode untouched.
    if (adapter >= m_dwNumAdapters)
        return;
    AdapterEntry& entry = m_Adapters[adapter];
    entry.currentDevice = 0;
    using namespace ScreensaverSetting;
    const auto setting = [&](const char* name) { return PerMonitorSettingToRead(m_Settings, name, int(adapter)).GetInt(); };
    const int useDesktop = setting(kUseDesktopRes);
    DWORD width = DWORD(setting(kModeWidth));
    DWORD height = DWORD(setting(kModeHeight));
    D3DFORMAT format = D3DFORMAT(setting(kModeFormat));
    D3DDISPLAYMODE desktop;
    // The desktop mode replaces the stored one when it is asked for or in wallpaper mode, but only
    // with a Direct3D object and a successful query; otherwise the stored width, height and format
    // stand.
    if ((useDesktop || m_bWallpaper) && m_pD3D && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(entry.ordinal, &desktop))) {
        width = desktop.Width;
        height = desktop.Height;
        format = desktop.Format;
    }
    // The chosen mode is looked up for the adapter's first device, whose device index was just set
    // to 0.
    entry.devices[0].currentMode = FindModeIndex(adapter, width, height, format);

    const char* description = entry.identifier.Description;
    // The last monitor on this adapter names it; without one, the adapter identifier's description
    // is used.
    for (DWORD m = 0; m < m_dwNumMonitors; ++m)
        if (m_Monitors[m].adapterOrdinal == int(adapter))
            description = m_Monitors[m].adapterDescription;
    const char* formatName = GetFormatName(format);
    LogPrint("Monitor %s:\n", description);
    // The wording follows the setting alone: a wallpaper run that took the desktop mode is logged
    // as a video mode.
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
