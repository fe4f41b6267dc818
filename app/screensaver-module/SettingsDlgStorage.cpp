// The settings dialog's settings: the defaults by adapter 0's capability, the stored values
// over them, the save on "OK", and the interface language.
#include "SettingsDlg.h"

#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/Registry.h"

namespace {

struct CStoredLanguage {
    const char* stored;
    const char* tag;
};
constexpr CStoredLanguage kStoredLanguages[] = {{"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}};

} // namespace

std::string ReadUiLanguage(const char* settingsKey)
{
    std::string stored;
    RegReadString(HKEY_LOCAL_MACHINE, settingsKey, ScreensaverSetting::kLanguage, stored, true);
    for (const CStoredLanguage& language : kStoredLanguages)
        if (stored == language.stored)
            return language.tag;
    return "en";
}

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
