#pragma once
// The settings dialog (template 2003). It opens in the user's language with the stored
// settings over the defaults, the adapters' video modes and monitors; every change goes into
// the dialog's own settings tree at once, "OK" writes the whole tree and tells a running
// renderer to read it again, and every other way out leaves the registry as it was.
//
// Ownership: the module keeps one dialog object for the process; the object owns its settings
// tree, the display tables and the dialog icon (freed with the window). The usage-analytics
// client it creates belongs to the process (ModuleAnalytics.h) and outlives the dialog.

#include "DisplayTables.h"
#include "ModuleTexts.h"
#include "WindowLayer.h"

#include "Engine/Analytics/AnalyticsIdentity.h"
#include "Engine/Analytics/GoogleAnalytics4.h"
#include "Engine/Utils/ScreensaverSettings.h"
#include "Engine/Utils/SettingsTree.h"

#include <d3d9.h>

#include <functional>
#include <string>

// The dialog's controls. The last four have handlers and opening steps but no control in the
// template; every message to their missing windows does nothing.
enum ESettingsControl : int {
    kOkButton = IDOK,
    kCancelButton = IDCANCEL,
    kPlaylistButton = 4,
    kVisitButton = 6,
    kModeCombo = 1001,
    kMonitorCombo = 1002,
    kUseDesktopResBox = 1012,
    kBlankScreensBox = 1013,
    kExitOnMouseMoveBox = 1023,
    kWebSiteText = 1027,
    kHighQualityTexturesBox = 1030,
    kEnableMusicBox = 1032,
    kGammaLabel = 1042,
    kGammaTrackbar = 1043,
    kMusicVolumeTrackbar = 1044,
    kMusicVolumeLabel = 1045,
    kAspectRatioCombo = 1058,
    kWidescreenBox = 1059,
    kPlayMyMusicBox = 1062,
    kShowFpsBox = 1021,
    kEnableSoundsBox = 1022,
    kSoundsVolumeLabel = 1046,
    kSoundsVolumeTrackbar = 1047,
    kWallpaperAutostartBox = 1072,
};

// The maker's web site per interface language ("" for every other language), scheme and host.
struct CWebSite {
    const char* language;
    const char* address;
};
extern const CWebSite kWebSites[4];
// The site for a language tag, and what "Visit..." opens: the site with the settings' source.
std::string WebSiteFor(const std::string& language);
std::string VisitAddress(const std::string& language);

// A copy of the text with every character code lowered by 13; bytes wrap (5 becomes 0xF8)
// and a zero inside the text is shifted like any other code.
std::string ShiftCharCodesDown(const std::string& text);

// Where the settings dialog reads and writes. The product's places are the defaults; tests
// give keys of their own, a Direct3D object of theirs and a local analytics server.
struct CSettingsDlgOptions {
    std::string settingsKey = ScreensaverSettingsKey(); // below HKEY_LOCAL_MACHINE
    std::string analyticsKey = kAnalyticsRegistryKey;   // the installation's identity
    CAnalyticsOptions analytics;
    std::function<IDirect3D9*()> createDirect3D; // null: Direct3DCreate9
};

class CSettingsDlg : public CModalDialog {
public:
    explicit CSettingsDlg(CSettingsDlgOptions options = CSettingsDlgOptions());
    ~CSettingsDlg() override = default;

    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    // May refuse a device's vertex processing for a display format; every one is accepted.
    virtual HRESULT CheckDeviceCaps(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format);

    SettingsTree& Settings() { return m_Settings; }
    const CDisplayTables& Display() const { return m_Display; }

    // The settings: adapter 0's capabilities, the defaults (by its capability), then the
    // stored values over them. The dialog's opening calls it.
    void LoadSettings();
    void SetDefaultSettings();
    // Writes the whole tree; on failure shows the registry error box.
    void SaveSettings();
    // The display tables, the check of "CurMonitor", and the usage analytics.
    HRESULT EnumerateAdapters();
    // The monitor table from the system's GDI, over the adapters enumerated (DisplayTables.h);
    // the dialog itself lists the monitors Direct3D names.
    std::vector<CDisplayTables::MonitorEntry> EnumerateMonitors() const;
    int FindAdapterByDeviceName(const char* deviceName) const;

private:
    IDirect3D9* CreateDirect3D() const;

    // ---- Opening ----
    void OnInitDialog();
    void TakeControls();
    void ShowSettings();
    void ShowTitleAndIcon();

    // ---- Handlers ----
    void OnOK();
    void OnCancel();
    void OnDestroy();
    void OnHScroll(HWND trackbar);
    bool OnCommand(int id, int notification);
    void StoreCheck(const char* name, const CWindow& box, bool inverted = false);
    void OnAspectRatioChanged();
    void OnAspectRatioSelected();
    void OnEnableMusic();
    void OnPlayMyMusic();
    void OnEnableSounds();
    void OnEditPlaylist();
    void OnVisit();
    void OnWallpaperAutostart();

    // ---- Labels and rules ----
    void ShowGammaLabel();
    void ShowVolumeLabel(const CWindow& label, const CWindow& trackbar, EModuleText format);
    void FillAspectRatioCombo();
    void ApplyWidescreenRule(int aspectRatio);
    void ApplyMusicRule();

    // ---- Monitors and video modes ----
    void FillMonitorCombo();
    void FillModeCombo();
    void OnMonitorSelected();
    void OnModeSelected();
    void OnUseDesktopRes();
    int CurrentMonitor();
    int CurrentEntry();
    D3DDISPLAYMODE CurrentDesktopMode(int monitor) const;

    int Setting(const char* name) { return m_Settings.At(name).GetInt(); }

    CSettingsDlgOptions m_Options;
    SettingsTree m_Settings;
    D3DCAPS9 m_Adapter0Caps = {};
    D3DADAPTER_IDENTIFIER9 m_Adapter0Identifier = {};
    CDisplayTables m_Display;
    HICON m_Icon = nullptr;

    CWindow m_MonitorCombo, m_BlankScreensBox, m_ModeCombo, m_UseDesktopResBox;
    CWindow m_GammaTrackbar, m_GammaLabel;
    CWindow m_EnableSoundsBox, m_SoundsVolumeTrackbar, m_SoundsVolumeLabel;
    CWindow m_EnableMusicBox, m_MusicVolumeTrackbar, m_MusicVolumeLabel, m_PlayMyMusicBox, m_PlaylistButton;
    CWindow m_ShowFpsBox, m_ExitOnMouseMoveBox, m_WallpaperAutostartBox, m_HighQualityTexturesBox;
    CWindow m_AspectRatioCombo, m_WidescreenBox;
};
