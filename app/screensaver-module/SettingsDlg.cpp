// The settings dialog: its opening, its message map and the handlers of the option controls.
// Loading and saving are in SettingsDlgStorage.cpp, monitors and video modes in
// SettingsDlgDisplay.cpp.
#include "SettingsDlg.h"

#include "ModuleAnalytics.h"
#include "ModuleNames.h"
#include "PlaylistDlg.h"
#include "RendererNotification.h"

#include "Engine/Utils/Registry.h"
#include "Engine/Utils/StringCatalogue.h"

#include <commctrl.h>
#include <shellapi.h>

namespace {

using namespace ScreensaverSetting;

constexpr const char* kVisitSource = "?source=lirabelle&url=settings_more";
constexpr const char* kVisitEvent = "VisitWebsiteClicked";

constexpr int kPercentMaximum = 100;
// Desktops whose width / height lies below this are not wide: 16:10 (1.6) already is.
constexpr float kWideDesktopRatio = 1.59f;

// Pairs a combo item's translated text with the ratio that becomes its item data. The array order
// is the order of the items in the combo.
struct CAspectRatioItem {
    EModuleText text;
    EMonitorAspectRatio ratio;
};
constexpr CAspectRatioItem kAspectRatioItems[] = {
    {EModuleText::kAspectRatio5To4, kAspectRatio5To4},     {EModuleText::kAspectRatio4To3, kAspectRatio4To3},
    {EModuleText::kAspectRatio16To9, kAspectRatio16To9},   {EModuleText::kAspectRatio16To10, kAspectRatio16To10},
    {EModuleText::kAspectRatio21To9, kAspectRatio21To9},   {EModuleText::kAspectRatioAutodetect, kAspectRatioAutodetect},
};

// The renderer's wallpaper command line for the start with Windows: from "AppPath", else the
// installer's "InstallLocation"; empty when neither names a folder.
std::string AutostartCommandLine(const std::string& settingsKey)
{
    std::string folder;
    if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, settingsKey.c_str(), kAppPathValueName, folder, true)) || folder.empty())
        RegReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation", folder, true);
    // Example: a folder of "D:\Prog" gives the quoted renderer path in that folder followed by "
    // /w". ShowSettings compares the Run value against this exact string.
    return folder.empty() ? std::string() : "\"" + folder + "\\" + kRendererFileName + "\" /w";
}

} // namespace

// Entry 0, with an empty language, is what WebSiteFor returns for any tag that no other entry
// matches.
const CWebSite kWebSites[4] = {
    {"", "https://www.quillbyte.com"},
    {"de", "https://www.quillbyte.de"},
    {"fr", "https://www.quillbyte.fr"},
    {"ru", "https://www.quillbyte.ru"},
};

std::string WebSiteFor(const std::string& language)
{
    for (const CWebSite& site : kWebSites)
        if (language == site.language)
            return site.address;
    return kWebSites[0].address;
}

std::string VisitAddress(const std::string& language)
{
    return WebSiteFor(language) + kVisitSource;
}

// Subtracts 13 from every byte, wrapping modulo 256, so a byte of 5 becomes 248. The length stays
// the same.
std::string ShiftCharCodesDown(const std::string& text)
{
    constexpr unsigned char kShift = 13;
    std::string shifted(text);
    for (char& code : shifted)
        code = static_cast<char>(static_cast<unsigned char>(code) - kShift);
    return shifted;
}

CSettingsDlg::CSettingsDlg(CSettingsDlgOptions options) : CModalDialog(kSettingsDialogTemplate), m_Options(std::move(options)) {}

// Returns S_OK whatever it is given, so every device passes this check.
HRESULT CSettingsDlg::CheckDeviceCaps(const D3DCAPS9&, DWORD, D3DFORMAT)
{
    return S_OK;
}

IDirect3D9* CSettingsDlg::CreateDirect3D() const
{
    // When the options carry a factory, it is used instead of Direct3DCreate9.
    return m_Options.createDirect3D ? m_Options.createDirect3D() : Direct3DCreate9(D3D_SDK_VERSION);
}

bool CSettingsDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        // Returning TRUE lets the system give focus to the default control.
        result = TRUE;
        return true;
    case WM_CLOSE:
        // The close box ends the dialog the same way Cancel does, without saving.
        OnCancel();
        return true;
    case WM_DESTROY:
        OnDestroy();
        return true;
    case WM_HSCROLL:
        OnHScroll(reinterpret_cast<HWND>(lParam));
        return true;
    case WM_COMMAND:
        // Ids and notifications that are not handled return false, so default processing runs for
        // them.
        return OnCommand(LOWORD(wParam), HIWORD(wParam));
    default:
        return false;
    }
}

// ---- Opening ----

void CSettingsDlg::OnInitDialog()
{
    StringCatalogue& catalogue = ModuleCatalogue();
    catalogue.SelectLanguage(ReadUiLanguage(m_Options.settingsKey));
    catalogue.SelectTextBlock(kDialogTextBlock);
    catalogue.TranslateWindow(m_hWnd);
    TakeControls();
    // The order matters: the controls must be taken, and the settings and adapter data loaded,
    // before ShowSettings reads them. ShowSettings needs, for example, adapter 0's caps for gamma
    // and the display entries for the monitor combo.
    LoadSettings();
    EnumerateAdapters();
    ShowSettings();
    ShowTitleAndIcon();
}

void CSettingsDlg::TakeControls()
{
    m_MonitorCombo = GetDlgItem(kMonitorCombo);
    m_BlankScreensBox = GetDlgItem(kBlankScreensBox);
    m_ModeCombo = GetDlgItem(kModeCombo);
    m_UseDesktopResBox = GetDlgItem(kUseDesktopResBox);
    m_GammaTrackbar = GetDlgItem(kGammaTrackbar);
    m_GammaLabel = GetDlgItem(kGammaLabel);
    m_EnableSoundsBox = GetDlgItem(kEnableSoundsBox);
    m_SoundsVolumeTrackbar = GetDlgItem(kSoundsVolumeTrackbar);
    m_SoundsVolumeLabel = GetDlgItem(kSoundsVolumeLabel);
    m_EnableMusicBox = GetDlgItem(kEnableMusicBox);
    m_MusicVolumeTrackbar = GetDlgItem(kMusicVolumeTrackbar);
    m_MusicVolumeLabel = GetDlgItem(kMusicVolumeLabel);
    m_ShowFpsBox = GetDlgItem(kShowFpsBox);
    m_ExitOnMouseMoveBox = GetDlgItem(kExitOnMouseMoveBox);
    m_WallpaperAutostartBox = GetDlgItem(kWallpaperAutostartBox);
    m_HighQualityTexturesBox = GetDlgItem(kHighQualityTexturesBox);
    m_AspectRatioCombo = GetDlgItem(kAspectRatioCombo);
    m_WidescreenBox = GetDlgItem(kWidescreenBox);
    m_PlayMyMusicBox = GetDlgItem(kPlayMyMusicBox);
    m_PlaylistButton = GetDlgItem(kPlaylistButton);
}

void CSettingsDlg::ShowSettings()
{
    m_ShowFpsBox.SetCheck(Setting(kShowFps) != 0);
    // The box shows the inverse of the stored flag: a checked box means DisableOnMouseActivate is
    // 0.
    m_ExitOnMouseMoveBox.SetCheck(Setting(kDisableOnMouseActivate) == 0);

    // Gamma can be edited only when adapter 0 reports full-screen gamma. The stored position and
    // its label are shown even when the controls are disabled.
    const bool gamma = (m_Adapter0Caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
    m_GammaTrackbar.Enable(gamma);
    m_GammaLabel.Enable(gamma);
    m_GammaTrackbar.SetRange(0, kPercentMaximum);
    m_GammaTrackbar.SetPos(Setting(kGammaControl));
    ShowGammaLabel();

    m_WidescreenBox.SetCheck(Setting(kWidescreenMode) != 0);
    // The rule runs on the stored ratio, before the combo is filled, so it does not depend on
    // which item the combo ends up selecting.
    ApplyWidescreenRule(Setting(kMonitorAspectRatio));
    FillAspectRatioCombo();

    const bool sounds = Setting(kDisableSound) == 0;
    m_EnableSoundsBox.SetCheck(sounds);
    m_SoundsVolumeTrackbar.SetRange(0, kPercentMaximum);
    m_SoundsVolumeTrackbar.SetPos(Setting(kSoundsVolumePercentage));
    ShowVolumeLabel(m_SoundsVolumeLabel, m_SoundsVolumeTrackbar, EModuleText::kSoundsVolumeFormat);
    if (!sounds) {
        m_SoundsVolumeTrackbar.Enable(false);
        m_SoundsVolumeLabel.Enable(false);
    }

    std::string autostart;
    RegReadString(HKEY_CURRENT_USER, kAutorunKey, kAutorunValueName, autostart, false);
    // The box is checked only when the current user's Run value equals, exactly, the command line
    // this dialog would write.
    m_WallpaperAutostartBox.SetCheck(autostart == AutostartCommandLine(m_Options.settingsKey));

    m_EnableMusicBox.SetCheck(Setting(kDisableMusic) == 0);
    m_PlayMyMusicBox.SetCheck(Setting(kUsePlaylist) != 0);
    m_MusicVolumeTrackbar.SetRange(0, kPercentMaximum);
    m_MusicVolumeTrackbar.SetPos(Setting(kMusicVolumePercentage));
    ShowVolumeLabel(m_MusicVolumeLabel, m_MusicVolumeTrackbar, EModuleText::kMusicVolumeFormat);
    ApplyMusicRule();

    m_HighQualityTexturesBox.SetCheck(Setting(kHighQualityTextures) != 0);

    FillMonitorCombo();
    FillModeCombo();
}

void CSettingsDlg::ShowTitleAndIcon()
{
    SetText(FormatTranslated(EModuleText::kTitleFormat, kScreensaverName, kProductVersion));
    ShowWindow(m_hWnd, SW_SHOWNORMAL);
    // The icon is loaded at the system's large-icon size; the dialog owns it and destroys it in
    // OnDestroy.
    m_Icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kModuleIcon), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    Send(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_Icon));
}

// ---- Handlers ----

bool CSettingsDlg::OnCommand(int id, int notification)
{
    // Combo notifications are routed first. The mode and monitor combos act only when a choice is
    // confirmed. The aspect-ratio combo re-applies the widescreen rule on every change, but stores
    // the ratio only on confirmation.
    if (notification == CBN_SELENDOK || notification == CBN_SELCHANGE) {
        if (id == kModeCombo && notification == CBN_SELENDOK)
            OnModeSelected();
        else if (id == kMonitorCombo && notification == CBN_SELENDOK)
            OnMonitorSelected();
        else if (id == kAspectRatioCombo && notification == CBN_SELCHANGE)
            OnAspectRatioChanged();
        else if (id == kAspectRatioCombo && notification == CBN_SELENDOK)
            OnAspectRatioSelected();
        else
            return false;
        return true;
    }
    // Every other control acts only on a click.
    if (notification != BN_CLICKED)
        return false;
    switch (id) {
    case kOkButton:
        OnOK();
        break;
    case kCancelButton:
        OnCancel();
        break;
    case kUseDesktopResBox:
        OnUseDesktopRes();
        break;
    case kBlankScreensBox:
        // Boxes like this one change only m_Settings in memory; SaveSettings, called only from
        // OnOK, writes them out.
        StoreCheck(kShowBlackScreens, m_BlankScreensBox);
        break;
    case kHighQualityTexturesBox:
        StoreCheck(kHighQualityTextures, m_HighQualityTexturesBox);
        break;
    case kExitOnMouseMoveBox:
        StoreCheck(kDisableOnMouseActivate, m_ExitOnMouseMoveBox, true);
        break;
    case kWidescreenBox:
        StoreCheck(kWidescreenMode, m_WidescreenBox);
        break;
    case kEnableMusicBox:
        OnEnableMusic();
        break;
    case kPlayMyMusicBox:
        OnPlayMyMusic();
        break;
    case kPlaylistButton:
        OnEditPlaylist();
        break;
    case kVisitButton:
        OnVisit();
        break;
    case kShowFpsBox:
        StoreCheck(kShowFps, m_ShowFpsBox);
        break;
    case kEnableSoundsBox:
        OnEnableSounds();
        break;
    case kWallpaperAutostartBox:
        OnWallpaperAutostart();
        break;
    default:
        return false;
    }
    return true;
}

void CSettingsDlg::OnOK()
{
    // Saving comes before the notification so that the renderer rereads the new values. Cancel
    // skips both steps.
    SaveSettings();
    NotifyRenderer();
    EndDialog(0);
}

void CSettingsDlg::OnCancel()
{
    EndDialog(0);
}

void CSettingsDlg::OnDestroy()
{
    if (m_Icon)
        DestroyIcon(m_Icon);
    m_Icon = nullptr;
    // Posting the quit message ends the thread's message loop once the dialog window is gone.
    PostQuitMessage(0);
}

// Stores the box's state (or, inverted, 1 for an unchecked box and 0 for a checked one).
void CSettingsDlg::StoreCheck(const char* name, const CWindow& box, bool inverted)
{
    // An indeterminate box counts as unchecked.
    const int checked = box.GetCheck() == BST_CHECKED ? 1 : 0;
    m_Settings.At(name) = inverted ? 1 - checked : checked;
}

void CSettingsDlg::OnHScroll(HWND trackbar)
{
    // WM_HSCROLL from a standard scroll bar carries a null lParam and is ignored here; trackbars
    // send their own handle.
    if (!trackbar)
        return;
    if (trackbar == m_GammaTrackbar) {
        m_Settings.At(kGammaControl) = m_GammaTrackbar.GetPos();
        ShowGammaLabel();
    } else if (trackbar == m_MusicVolumeTrackbar) {
        m_Settings.At(kMusicVolumePercentage) = m_MusicVolumeTrackbar.GetPos();
        ShowVolumeLabel(m_MusicVolumeLabel, m_MusicVolumeTrackbar, EModuleText::kMusicVolumeFormat);
    } else if (trackbar == m_SoundsVolumeTrackbar) {
        m_Settings.At(kSoundsVolumePercentage) = m_SoundsVolumeTrackbar.GetPos();
        ShowVolumeLabel(m_SoundsVolumeLabel, m_SoundsVolumeTrackbar, EModuleText::kSoundsVolumeFormat);
    }
}

void CSettingsDlg::OnAspectRatioChanged()
{
    const int selected = m_AspectRatioCombo.GetCurSel();
    // With nothing selected (CB_ERR), the widescreen box keeps its current enabled state.
    if (selected != CB_ERR)
        ApplyWidescreenRule(static_cast<int>(m_AspectRatioCombo.GetItemData(selected)));
}

void CSettingsDlg::OnAspectRatioSelected()
{
    const int selected = m_AspectRatioCombo.GetCurSel();
    // Item data holds the ratio. An index below 0 (CB_ERR) or past the six items stores nothing.
    if (selected < 0 || static_cast<size_t>(selected) >= std::size(kAspectRatioItems))
        return;
    m_Settings.At(kMonitorAspectRatio) = static_cast<int>(m_AspectRatioCombo.GetItemData(selected));
}

void CSettingsDlg::OnEnableMusic()
{
    StoreCheck(kDisableMusic, m_EnableMusicBox, true);
    ApplyMusicRule();
}

void CSettingsDlg::OnPlayMyMusic()
{
    StoreCheck(kUsePlaylist, m_PlayMyMusicBox);
    // The button follows the stored value, which StoreCheck has just set to 0 or 1.
    m_PlaylistButton.Enable(Setting(kUsePlaylist) == 1);
}

void CSettingsDlg::OnEnableSounds()
{
    StoreCheck(kDisableSound, m_EnableSoundsBox, true);
    const bool sounds = Setting(kDisableSound) == 0;
    m_SoundsVolumeTrackbar.Enable(sounds);
    m_SoundsVolumeLabel.Enable(sounds);
}

void CSettingsDlg::OnEditPlaylist()
{
    // The playlist dialog is given the same settings key and saves PlayList on its own OK, whether
    // or not this dialog is later confirmed.
    EditPlaylist(GetActiveWindow(), m_Options.settingsKey);
}

void CSettingsDlg::OnVisit()
{
    // The event is sent only when an analytics client exists. The site for the catalogue's
    // language opens in either case.
    if (const std::shared_ptr<GoogleAnalytics4>& client = ModuleAnalyticsClient())
        client->SendEvent(kVisitEvent);
    const std::string address = VisitAddress(ModuleCatalogue().GetLanguageTag());
    ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CSettingsDlg::OnWallpaperAutostart()
{
    const bool checked = m_WallpaperAutostartBox.GetCheck() == BST_CHECKED;
    // This is written at once rather than on OK. Unchecking writes an empty string instead of
    // deleting the value, and a checked box with no install folder also writes an empty string.
    RegWriteString(HKEY_CURRENT_USER, kAutorunKey, kAutorunValueName,
                   checked ? AutostartCommandLine(m_Options.settingsKey) : std::string(), false);
}

// ---- Labels and rules ----

void CSettingsDlg::ShowGammaLabel()
{
    // Maps the 0 to 100 position to a gamma of 0.5 to 1.5; for example, position 30 shows 0.8.
    const float gamma = static_cast<float>(m_GammaTrackbar.GetPos()) / 100.0f + 0.5f;
    m_GammaLabel.SetText(FormatTranslated(EModuleText::kGammaFormat, static_cast<double>(gamma)));
}

void CSettingsDlg::ShowVolumeLabel(const CWindow& label, const CWindow& trackbar, EModuleText format)
{
    label.SetText(FormatTranslated(format, trackbar.GetPos()));
}

// The six ratios; the stored value selects its item, or the first item when no item carries
// it (the value itself stays until the user picks an item).
void CSettingsDlg::FillAspectRatioCombo()
{
    // ResetContent makes a refill replace the items instead of adding a second set.
    m_AspectRatioCombo.ResetContent();
    const int stored = Setting(kMonitorAspectRatio);
    int selected = 0;
    for (const CAspectRatioItem& item : kAspectRatioItems) {
        const int index = m_AspectRatioCombo.AddItem(TranslateWide(item.text), item.ratio);
        if (item.ratio == stored && index >= 0)
            selected = index;
    }
    m_AspectRatioCombo.SetCurSel(selected);
}

// Widescreen emulation letterboxes a narrow screen: it makes no sense on a wide ratio, and
// "Autodetect" asks the desktop of the chosen monitor. The box keeps its state either way.
void CSettingsDlg::ApplyWidescreenRule(int aspectRatio)
{
    // Ratios not listed here (5:4, 4:3 or unknown values) count as narrow. Autodetect also counts
    // as narrow when no monitor entry is current or the desktop height is 0.
    bool narrow = true;
    switch (aspectRatio) {
    case kAspectRatio16To9:
    case kAspectRatio16To10:
    case kAspectRatio21To9:
        narrow = false;
        break;
    case kAspectRatioAutodetect: {
        const int entry = CurrentEntry();
        if (entry >= 0) {
            const D3DDISPLAYMODE& desktop = m_Display.Adapter(entry).desktopMode;
            if (desktop.Height != 0)
                narrow = static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height) < kWideDesktopRatio;
        }
        break;
    }
    default:
        break;
    }
    m_WidescreenBox.Enable(narrow);
}

void CSettingsDlg::ApplyMusicRule()
{
    const bool music = Setting(kDisableMusic) == 0;
    m_MusicVolumeTrackbar.Enable(music);
    m_MusicVolumeLabel.Enable(music);
    m_PlayMyMusicBox.Enable(music);
    // The playlist button needs music to be on and the playlist flag to be set, whereas
    // OnPlayMyMusic enables it from the flag alone.
    m_PlaylistButton.Enable(music && Setting(kUsePlaylist) != 0);
}
