#pragma once
// The settings tree both programs keep under one registry key: the screensaver module's
// settings dialog writes it, the renderer reads it at start and on the reload message. The
// key, the value names, the defaults, the per-monitor naming, the writer of single values and
// the reading of the interface language live here once, so the two programs cannot disagree
// about them: neither spells a key, a value name or a stored text of its own.
//
// Ownership: nothing here holds state; each program owns its SettingsTree.

#include "Engine/Utils/SettingsTree.h"

#include <windows.h>

#include <string>

// Below HKEY_LOCAL_MACHINE: the maker's key holds the plain switches ("EnableShowFPS",
// "LogsRootDir" and the like); below it the product key, named by the screensaver's name, holds
// the tree and, beside it, plain values such as "AppPath" and "PlayList".
constexpr const char* kMakerKey = "Software\\Quillbyte";
std::string ProductSettingsKey(const std::string& screensaverName);
// The shipped screensaver's name, and its product key where the module keeps the settings.
constexpr const char* kScreensaverName = "Lirabelle 3D Screensaver";
const char* ScreensaverSettingsKey();

// The module registers this window message and broadcasts it after a save; the renderer
// registers it too and reads the tree again when it arrives.
constexpr const char* kReloadSettingsMessage = "QuillbyteReloadRegInfoMessage";

// Start with Windows: below HKEY_CURRENT_USER, the value holding the wallpaper's command line.
constexpr const char* kAutorunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kAutorunValueName = "QuillbyteAnimatedWallpaper";

// Plain REG_SZ values under the same key, outside the tree: the installation folder and the
// user's playlist.
constexpr const char* kAppPathValueName = "AppPath";
constexpr const char* kPlaylistValueName = "PlayList";

// The values of the tree; all are ints except "Language" (a string).
namespace ScreensaverSetting {
constexpr const char* kEnableMultiMonitorMode = "EnableMultiMonitorMode";
constexpr const char* kShowBlackScreens = "ShowBlackScreens";
constexpr const char* kCurMonitor = "CurMonitor";
constexpr const char* kShowFps = "ShowFPS";
constexpr const char* kGammaControl = "GammaControl";
constexpr const char* kDisableOnMouseActivate = "DisableOnMouseActivate";
constexpr const char* kSoundsVolumePercentage = "SoundsVolumePercentage";
constexpr const char* kMusicVolumePercentage = "MusicVolumePercentage";
constexpr const char* kDisableSound = "DisableSound";
constexpr const char* kDisableMusic = "DisableMusic";
constexpr const char* kMonitorAspectRatio = "MonitorAspectRatio";
constexpr const char* kWidescreenMode = "WidescreenMode";
constexpr const char* kHighQualityTextures = "HighQualityTextures";
constexpr const char* kUsePlaylist = "UsePlaylist";
constexpr const char* kLanguage = "Language";
// Set by hand only, never by either program.
constexpr const char* kGraphicsQuality = "GraphicsQuality";
constexpr const char* kAntialisingLevel = "AntialisingLevel";
constexpr const char* kEnableAntialiasing = "EnableAntialiasing";
constexpr const char* kAntialiasingQualityLevel = "AntialiasingQualityLevel";
constexpr const char* kDisableMonitorSleep = "DisableMonitorSleep";
constexpr const char* kDisableAnisotropicFiltering = "DisableAnisotropicFiltering";
// Written by the renderer's tray menu in wallpaper mode.
constexpr const char* kSoundsInWallpaper = "SoundsInWallpaper";
constexpr const char* kMusicInWallpaper = "MusicInWallpaper";
// Per monitor (see PerMonitorSettingToRead).
constexpr const char* kUseDesktopRes = "UseDesktopRes";
constexpr const char* kModeWidth = "ModeWidth";
constexpr const char* kModeHeight = "ModeHeight";
constexpr const char* kModeFormat = "ModeFormat";
} // namespace ScreensaverSetting

// "MonitorAspectRatio": the shape of the monitor the scene is framed for.
enum EMonitorAspectRatio {
    kAspectRatio5To4 = 0,
    kAspectRatio4To3 = 1,
    kAspectRatio16To9 = 2,
    kAspectRatio16To10 = 3,
    kAspectRatioAutodetect = 4, // the desktop mode's width / height
    kAspectRatio21To9 = 5,
};

// Adapter 0 is capable when its vendor is NVIDIA (0x10DE) or AMD (0x1002), or its pixel-shader
// version (major * 10 + minor from the two low bytes) is above 14, and it blends at least four
// textures at once. Only a capable adapter gets the "UseDesktopRes" default.
bool IsCapableAdapter(DWORD vendorId, DWORD pixelShaderVersion, DWORD maxSimultaneousTextures);

// The defaults every adapter gets, "HighQualityTextures" 1 among them.
void DeclareCommonSettingDefaults(SettingsTree& settings);
// The display-mode defaults: 800 x 600 in X8R8G8B8, and on a capable adapter the desktop's
// own mode ("UseDesktopRes" 1).
void DeclareDisplayModeDefaults(SettingsTree& settings, bool capableAdapter);

// "UseDesktopRes", "ModeWidth", "ModeHeight" and "ModeFormat" exist once per monitor, named by
// the plain name and the monitor's adapter ordinal. Reading takes the numbered value and falls
// back to the plain one; writing uses the plain name for monitor 0, so monitor 0's choice and
// the defaults share one value.
Node& PerMonitorSettingToRead(SettingsTree& settings, const char* name, int monitor);
Node& PerMonitorSettingToWrite(SettingsTree& settings, const char* name, int monitor);

// An int value of the tree, or 0 when it is missing or of another type; creates no node.
int ReadIntSetting(const SettingsTree& settings, const char* name);

// Stores one int value under the product key in the tree's own form ("2: 1"), creating the key
// when missing: the values the renderer writes back itself. False when the registry refuses.
bool WriteIntSetting(const std::string& productKey, const char* name, int value);

// "Language" as the settings dialog stores it, read from the registry as stored: exactly
// "3: de", "3: fr" or "3: ru" gives the tag; anything else, a missing value included, "en".
std::string ReadUiLanguage(const std::string& productKey);
