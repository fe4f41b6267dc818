// The settings dialog's monitors and video modes: the enumeration when it opens, the monitor
// and mode combo boxes, and "Use desktop settings". Everything the dialog stores speaks of
// adapter ordinals (the renderer's monitor numbers); the tables are reached through the entry
// of the ordinal, and an item or value that names no entry is ignored.
#include "SettingsDlg.h"

#include "ModuleAnalytics.h"

#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/StringCatalogue.h"

#include <vector>

namespace {

using namespace ScreensaverSetting;

// Monitor items carry the adapter ordinal; the multi-monitor ("master") items add this.
constexpr LPARAM kMasterItem = 1000;

std::wstring AnsiToWide(const char* text)
{
    return CodepageToWide(text, CP_ACP);
}

std::wstring ModeText(const ModeEntry& mode)
{
    return std::to_wstring(static_cast<long>(mode.width)) + L" x " + std::to_wstring(static_cast<long>(mode.height));
}

} // namespace

HRESULT CSettingsDlg::EnumerateAdapters()
{
    CComHolder<IDirect3D9> direct3D(CreateDirect3D());
    if (!direct3D)
        return E_FAIL;
    direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Adapter0Caps);
    const HRESULT result = m_Display.Enumerate(
        direct3D.Get(), m_Settings,
        [this](const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format) { return CheckDeviceCaps(caps, behavior, format); });
    direct3D.Reset();
    if (FAILED(result))
        return result;

    std::vector<RECT> monitors;
    for (DWORD k = 0; k < m_Display.MonitorCount(); ++k)
        monitors.push_back(m_Display.Monitor(k).rect);
    StartSettingsAnalytics(m_Options.analytics, m_Options.analyticsKey.c_str(),
                           ReadUiLanguage(m_Options.settingsKey), monitors);
    return S_OK;
}

std::vector<CDisplayTables::MonitorEntry> CSettingsDlg::EnumerateMonitors() const
{
    return m_Display.EnumerateMonitors(SystemDisplayDevices());
}

int CSettingsDlg::FindAdapterByDeviceName(const char* deviceName) const
{
    return m_Display.FindAdapterByDeviceName(deviceName);
}

int CSettingsDlg::CurrentMonitor()
{
    return Setting(kCurMonitor);
}

int CSettingsDlg::CurrentEntry()
{
    return m_Display.EntryOfOrdinal(CurrentMonitor());
}

D3DDISPLAYMODE CSettingsDlg::CurrentDesktopMode(int monitor) const
{
    D3DDISPLAYMODE mode = {};
    CComHolder<IDirect3D9> direct3D(CreateDirect3D());
    if (direct3D && monitor >= 0 && FAILED(direct3D->GetAdapterDisplayMode(static_cast<UINT>(monitor), &mode)))
        mode = {};
    return mode;
}

// One item per monitor, and with several monitors of one adapter group one "master" item per
// monitor for the multi-monitor mode, which needs no blank screens.
void CSettingsDlg::FillMonitorCombo()
{
    m_MonitorCombo.ResetContent();
    m_BlankScreensBox.SetCheck(Setting(kShowBlackScreens) != 0);
    const bool several = m_Display.MonitorCount() > 1;
    m_BlankScreensBox.Enable(several);
    m_MonitorCombo.Enable(several);

    const int current = CurrentMonitor();
    for (DWORD k = 0; k < m_Display.MonitorCount(); ++k) {
        const int ordinal = static_cast<int>(m_Display.Adapter(k).ordinal);
        const int index = m_MonitorCombo.AddItem(AnsiToWide(m_Display.Monitor(k).name), ordinal);
        if (ordinal == current && index >= 0)
            m_MonitorCombo.SetCurSel(index);
    }
    if (!several || m_Adapter0Caps.NumberOfAdaptersInGroup <= 1)
        return;
    const bool multiMonitor = Setting(kEnableMultiMonitorMode) != 0;
    for (DWORD k = 0; k < m_Display.MonitorCount(); ++k) {
        const int ordinal = static_cast<int>(m_Display.Adapter(k).ordinal);
        const int index = m_MonitorCombo.AddItem(
            FormatTranslated(EModuleText::kMultiMonitorMasterFormat, AnsiToUtf8(m_Display.Monitor(k).name).c_str()),
            kMasterItem + ordinal);
        if (multiMonitor && ordinal == current && index >= 0) {
            m_MonitorCombo.SetCurSel(index);
            m_BlankScreensBox.Enable(false);
        }
    }
}

// The chosen monitor's modes, widest first; the desktop's mode or the stored one selected.
void CSettingsDlg::FillModeCombo()
{
    m_ModeCombo.ResetContent();
    const int monitor = CurrentMonitor();
    const int entry = CurrentEntry();
    const int useDesktop = PerMonitorSettingToRead(m_Settings, kUseDesktopRes, monitor).GetInt();
    D3DDISPLAYMODE target = {};
    if (useDesktop != 0) {
        target = CurrentDesktopMode(monitor);
    } else {
        target.Width = static_cast<UINT>(PerMonitorSettingToRead(m_Settings, kModeWidth, monitor).GetInt());
        target.Height = static_cast<UINT>(PerMonitorSettingToRead(m_Settings, kModeHeight, monitor).GetInt());
        target.Format = static_cast<D3DFORMAT>(PerMonitorSettingToRead(m_Settings, kModeFormat, monitor).GetInt());
    }
    const DWORD selection = m_Display.FindModeIndex(entry, target);
    m_UseDesktopResBox.SetCheck(useDesktop != 0);
    m_ModeCombo.Enable(useDesktop == 0);

    const DeviceEntry* device = m_Display.Device(entry);
    for (DWORD i = 0; device && i < device->numModes; ++i) {
        const int index = m_ModeCombo.AddItem(ModeText(device->modes[i]), static_cast<LPARAM>(i));
        if (i == selection && index >= 0)
            m_ModeCombo.SetCurSel(index);
    }
}

void CSettingsDlg::OnMonitorSelected()
{
    const int selected = m_MonitorCombo.GetCurSel();
    if (selected < 0)
        return;
    const LPARAM data = m_MonitorCombo.GetItemData(selected);
    if (data == CB_ERR || data < 0)
        return;
    const bool multiMonitor = data >= kMasterItem;
    const int ordinal = static_cast<int>(multiMonitor ? data - kMasterItem : data);
    if (m_Display.EntryOfOrdinal(ordinal) < 0)
        return;
    m_Settings.At(kEnableMultiMonitorMode) = multiMonitor ? 1 : 0;
    m_Settings.At(kCurMonitor) = ordinal;
    FillModeCombo();
    m_BlankScreensBox.Enable(!multiMonitor);
}

void CSettingsDlg::OnModeSelected()
{
    const int selected = m_ModeCombo.GetCurSel();
    DeviceEntry* device = m_Display.Device(CurrentEntry());
    if (selected < 0 || !device)
        return;
    const LPARAM data = m_ModeCombo.GetItemData(selected);
    if (data == CB_ERR || data < 0 || static_cast<DWORD>(data) >= device->numModes)
        return;
    device->currentMode = static_cast<DWORD>(data);
    const ModeEntry& mode = device->modes[device->currentMode];
    const int monitor = CurrentMonitor();
    PerMonitorSettingToWrite(m_Settings, kModeWidth, monitor) = static_cast<int>(mode.width);
    PerMonitorSettingToWrite(m_Settings, kModeHeight, monitor) = static_cast<int>(mode.height);
    PerMonitorSettingToWrite(m_Settings, kModeFormat, monitor) = static_cast<int>(mode.format);
}

// Checked: the list shows the desktop's mode and is locked; unchecked: the mode chosen last
// for this monitor. The stored mode itself is left alone.
void CSettingsDlg::OnUseDesktopRes()
{
    const int checked = m_UseDesktopResBox.GetCheck() == BST_CHECKED ? 1 : 0;
    const int monitor = CurrentMonitor();
    const int entry = CurrentEntry();
    PerMonitorSettingToWrite(m_Settings, kUseDesktopRes, monitor) = checked;
    m_UseDesktopResBox.SetCheck(checked);
    m_ModeCombo.Enable(checked == 0);
    DWORD selection = 0;
    if (checked)
        selection = entry >= 0 ? m_Display.FindModeIndex(entry, m_Display.Adapter(entry).desktopMode) : 0;
    else if (const DeviceEntry* device = m_Display.Device(entry))
        selection = device->currentMode;
    m_ModeCombo.SetCurSel(static_cast<int>(selection));
}
