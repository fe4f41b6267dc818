#pragma once
// The loading screen drawn while the scene and the sounds load: its clock and pacing, the
// logo, the percentage text and the progress bar.
//
// Ownership: the screensaver application owns one CLoadingScreen for the run and decides where
// each frame goes (screen, wallpaper or splash target). The loading screen holds the logo
// texture: loaded on the first drawn frame, let go once loading is over or on Release. The
// logo sits in the managed pool, so a device reset keeps it; the device going must not, so
// Release comes before the device is released. Nothing else it holds belongs to the device.

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Screensaver/DeviceSetupRules.h"
#include "Engine/Utils/ComHolder.h"

#include <d3d9.h>

#include <functional>
#include <string>

class CLoadingScreen {
public:
    // What a frame fills: the window gives the layout of the text and bar, the back buffer
    // that of the logo and the bar's height.
    struct CTarget {
        IDirect3DDevice9* device = nullptr;
        HWND window = nullptr;
        UINT backBufferWidth = 0, backBufferHeight = 0;
        float aspectRatio = 1.0f;
    };
    // The application's part of a frame: its text batch and text scale, the percentage text
    // (translated, with one integer conversion), the lines it adds to the batch, and what it
    // draws after the bar.
    struct CApplicationParts {
        CachedText& texts;
        float textScale;
        std::string percentageFormat;
        std::function<void()> addLines;
        std::function<void()> drawExtras;
    };

    // Counts the steps on the clock; true when a frame is due, with its percentage. The first
    // step past a drawn 100 % frame ends the loading screen and lets the logo go.
    bool FrameDue(unsigned& loaded, unsigned total, int steps, int& percentage);
    // The logo, loaded and placed on the first frame only ("logo.jpg", else the built-in one).
    void SetUp(const CTarget& target);
    // One frame into the current render target.
    void DrawFrame(const CTarget& target, int percentage, const CApplicationParts& parts);
    void Release() { m_Logo.Reset(); }
    // From the start again: no frame drawn, no logo tried.
    void Restart();

    // Seconds; timeGetTime (testing clock aware) unless given.
    void SetClock(std::function<double()> clock) { m_Clock = std::move(clock); }
    bool LogoTried() const { return m_LogoTried; }
    bool HasLogo() const { return bool(m_Logo); }

private:
    double Now() const;
    void DrawBar(IDirect3DDevice9* device, int percentage, float sx, float sy, UINT backBufferHeight);

    std::function<double()> m_Clock;
    CLoadingPacing m_Pacing;
    CComHolder<IDirect3DTexture9> m_Logo;
    bool m_LogoTried = false;
    RECT m_LogoRect = {};
};
