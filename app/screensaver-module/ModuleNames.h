#pragma once
// Names the screensaver module shares with the renderer and the installers.

// The renderer program, looked for in the installation folders.
constexpr const char* kRendererFileName = "Lirabelle 3D Screensaver.exe";

// HKEY_LOCAL_MACHINE keys besides the settings key (ScreensaverSettingsKey(), which also holds
// "AppPath" and "PlayList"): the uninstall entries of the screensaver installer and of the
// screensaver-and-wallpaper one.
constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lirabelle 3D Screensaver_is1";
constexpr const char* kWallpaperUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lirabelle 3D Screensaver and Animated Wallpaper_is1";

// Resources of the module.
constexpr int kSettingsDialogTemplate = 2003;
constexpr int kPlaylistDialogTemplate = 162;
constexpr int kModuleIcon = 100;
constexpr int kPreviewPicture = 150;
constexpr const char* kPreviewPictureType = "JPEGFILE";

// The version the settings dialog's title shows.
constexpr const char* kProductVersion = "1.2";
