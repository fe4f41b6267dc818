/*
 * Supplies the screensaver's registry key, its default settings and its per-monitor setting names,
 * and judges whether an adapter is capable. Defaults go into a SettingsTree by assignment: values
 * loaded from the registry afterwards replace them, and defaults set after a load overwrite what
 * was read. A per-monitor setting is the base name with the monitor number appended.
 */
#include "Engine/Utils/ScreensaverSettings.h"

#include "Engine/Utils/Registry.h"

#include <d3d9types.h>

namespace {

constexpr DWORD kVendorNvidia = 0x10DE;
constexpr DWORD kVendorAmd = 0x1002;

std::string NumberedName(const char* name, int monitor)
{
    return name + std::to_string(monitor);
}

// "Language" as the dialog stores it: a string value of the tree.
struct CStoredLanguage {
    const char* stored;
    const char* tag;
};
// The stored texts carry the "3: " prefix that SettingsTree writes for string values.
constexpr CStoredLanguage kStoredLanguages[] = {{"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}};

} // namespace

std::string ProductSettingsKey(const std::string& screensaverName)
{
    return std::string(kMakerKey) + "\\" + screensaverName;
}

const char* ScreensaverSettingsKey()
{
    // Built once, on the first call; the returned pointer stays valid because the string is
    // static.
    static const std::string key = ProductSettingsKey(kScreensaverName);
    return key.c_str();
}

bool IsCapableAdapter(DWORD vendorId, DWORD pixelShaderVersion, DWORD maxSimultaneousTextures)
{
    // The major version sits in bits 8 to 15 and the minor in bits 0 to 7, folded to major * 10 +
    // minor: version 2.0 gives 20 and 1.4 gives 14.
    const DWORD shaderLevel = ((pixelShaderVersion >> 8) & 0xFF) * 10 + (pixelShaderVersion & 0xFF);
    const bool knownVendor = vendorId == kVendorNvidia || vendorId == kVendorAmd;
    // An adapter from an unlisted vendor needs a shader level above 14, and every adapter needs at
    // least four simultaneous textures.
    return (knownVendor || shaderLevel > 14) && maxSimultaneousTextures >= 4;
}

void DeclareCommonSettingDefaults(SettingsTree& settings)
{
    using namespace ScreensaverSetting;
    settings.At(kEnableMultiMonitorMode) = 1;
    settings.At(kShowBlackScreens) = 1;
    settings.At(kShowFps) = 0;
    settings.At(kGammaControl) = 50;
    settings.At(kDisableOnMouseActivate) = 1;
    settings.At(kSoundsVolumePercentage) = 100;
    settings.At(kMusicVolumePercentage) = 100;
    settings.At(kDisableSound) = 0;
    settings.At(kDisableMusic) = 0;
    settings.At(kMonitorAspectRatio) = static_cast<int>(kAspectRatioAutodetect);
    settings.At(kWidescreenMode) = 0;
    settings.At(kHighQualityTextures) = 1;
}

void DeclareDisplayModeDefaults(SettingsTree& settings, bool capableAdapter)
{
    using namespace ScreensaverSetting;
    settings.At(kModeWidth) = 800;
    settings.At(kModeHeight) = 600;
    settings.At(kModeFormat) = static_cast<int>(D3DFMT_X8R8G8B8);
    // For other adapters, the desktop-resolution setting is left as it is.
    if (capableAdapter)
        settings.At(kUseDesktopRes) = 1;
}

Node& PerMonitorSettingToRead(SettingsTree& settings, const char* name, int monitor)
{
    // For name "Gamma" and monitor 2, it tries "Gamma2" and falls back to "Gamma" when that node
    // has no value. Both lookups create any missing node.
    return settings.AtOr(NumberedName(name, monitor), name);
}

Node& PerMonitorSettingToWrite(SettingsTree& settings, const char* name, int monitor)
{
    // A monitor of 0 or below writes under the plain name.
    return monitor < 1 ? settings.At(name) : settings.At(NumberedName(name, monitor));
}

int ReadIntSetting(const SettingsTree& settings, const char* name)
{
    // Looks up only a top-level name, with no "/" path; a missing name reads as 0.
    const auto found = settings.Nodes().find(name);
    return found == settings.Nodes().end() ? 0 : found->second.GetInt();
}

bool WriteIntSetting(const std::string& productKey, const char* name, int value)
{
    SettingsTree single;
    single.At(name) = value;
    // A tree of one value writes only that value, as "2: " followed by the number, and leaves the
    // key's other values alone.
    return single.SaveToRegistry(HKEY_LOCAL_MACHINE, productKey.c_str());
}

std::string ReadUiLanguage(const std::string& productKey)
{
    std::string stored;
    // A missing or unreadable value leaves stored empty, and any text not in the table gives "en".
    RegReadString(HKEY_LOCAL_MACHINE, productKey.c_str(), ScreensaverSetting::kLanguage, stored, true);
    for (const CStoredLanguage& language : kStoredLanguages)
        if (stored == language.stored)
            return language.tag;
    return "en";
}
