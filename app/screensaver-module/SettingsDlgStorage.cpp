// The settings dialog's settings: the defaults by adapter 0's capability, the stored values
// over them, and the save on "OK".
#include "SettingsDlg.h"

#include "Engine/Utils/ComHolder.h"

void CSettingsDlg::LoadSettings()
{
    m_Adapter0Caps = {};
    m_Adapter0Identifier = {};
    CComHolder<IDirect3D9> direct3D(CreateDirect3D());
    if (direct3D) {
        direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Adapter0Caps);
        direct3D->GetAdapterIdentifier(0, 0, &m_Adapter0Identifier);
    }
    direct3D.Reset();
    SetDefaultSettings();
    m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, m_Options.settingsKey.c_str());
}

void CSettingsDlg::SetDefaultSettings()
{
    DeclareCommonSettingDefaults(m_Settings);
    DeclareDisplayModeDefaults(m_Settings,
                               IsCapableAdapter(m_Adapter0Identifier.VendorId, m_Adapter0Caps.PixelShaderVersion,
                                                m_Adapter0Caps.MaxSimultaneousTextures));
}

void CSettingsDlg::SaveSettings()
{
    if (!m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, m_Options.settingsKey.c_str()))
        ShowErrorBox(m_hWnd, TranslateWide(EModuleText::kRegistryWriteFailed));
}
