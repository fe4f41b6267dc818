#pragma once
// The renderer's product for now: a window on the primary monitor whose device clears to a
// colour that follows the frame clock, so a testing run's shots show which frame they hold.
// "/w" runs it as the wallpaper: windowed, its frames read back to the desktop.

#include "Engine/D3DApplication/D3DApp.h"

// The clear colour at a frame-clock time in seconds.
D3DCOLOR FrameClockColour(double seconds);

class CFrameClockProduct : public CD3DApplication {
public:
    explicit CFrameClockProduct(std::string commandLine);

    // Opens the log (unless it is open already or disabled), then the framework's start-up.
    HRESULT Create(HINSTANCE instance) override;
    HRESULT PrepareDisplay() override;
    HRESULT InitDeviceObjects() override;
    int Run() override;
    HRESULT UpdateFrame() override;
    HRESULT RenderScene() override;
    std::string GetShortName() override { return "Lirabelle"; }
    std::string GetLowerCaseName() override { return "lirabelle"; }

protected:
    D3DCOLOR m_ClearColour = 0;
};
