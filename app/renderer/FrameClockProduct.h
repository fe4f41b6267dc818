#pragma once
// A light product for the framework's test programs, on the screensaver application: the
// product's names and settings defaults, and a frame that clears to a colour following the
// frame clock, so a testing run's shots show which frame they hold. "/w" runs it as the wallpaper: its frames
// read back to the desktop.

#include "Engine/Screensaver/ScreensaverApp.h"

// The clear colour at a frame-clock time in seconds.
D3DCOLOR FrameClockColour(double seconds);

class CFrameClockProduct : public CScreensaverApp {
public:
    explicit CFrameClockProduct(std::string commandLine);

    HRESULT InitDeviceObjects() override;
    HRESULT UpdateFrame() override;
    void LoadScene() override {}
    // The product's defaults: the video mode, and the desktop's resolution and full-size
    // textures on a capable adapter.
    void DeclareSettingDefaults() override;
    void ReleaseProductObjects() override {}
    void AnimateScene() override {}
};
