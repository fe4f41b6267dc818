#pragma once
// The rules of the screensaver's device set-up and loading screen that need no device: the
// letterbox band of widescreen emulation, the text factor of a screen width, the custom frame
// limit's text and the loading screen's pacing. Plain values and functions; nothing here owns
// anything.

#include <d3d9.h>

#include <string>

// ---- Widescreen emulation ----

struct CLetterbox {
    D3DVIEWPORT9 viewport;  // the band (letterbox) or the pillar box inside the full viewport
    float wideAspectRatio;  // the emulated aspect ratio, 32:9 on pictures wider than that
    bool forced;            // the picture is wider than 32:9: the band is always used
};

// The band of the emulated aspect ratio inside the full viewport, on a monitor of the given
// physical aspect ratio (its pixels need not be square).
CLetterbox ComputeLetterbox(const D3DVIEWPORT9& full, float monitorAspect, float wideAspect);

// ---- Texts ----

// The text factor of a back-buffer width: the first of the four factors whose width (640, 800,
// 1024, 1280) is not below it, 1.0 above 1280.
float FontWidthFactor(const float scaling[4], UINT width);

// ---- Frame limit ----

// The number at the start of "CustomFPSLimit" (blanks skipped, a sign allowed, reading stops at
// the first non-digit); false when the text does not start with one.
bool ParseFrameLimit(const std::string& text, long& value);

// The frame limit for a custom value: a positive value is the limit; 0 or below means the
// refresh rate, unless the display reports none (0 or 1, the hardware default), when the
// limit chosen at window creation stays.
float CustomFrameLimit(long value, float refreshRate, float currentLimit);

// ---- Loading screen pacing ----

// Counts the loader's steps and says which of them draw a frame: at most one frame per 0.05 s
// and only for a new percentage, except 100 %, which always draws; once a 100 % frame was
// drawn, steps past the end finish the loading screen. A scene of no items counts as 100 %.
class CLoadingPacing {
public:
    enum EAction { kSkip, kDraw, kFinish };

    // Adds the steps to the loaded count and decides at the time now (seconds); with kDraw,
    // percentage holds the percentage to show.
    EAction Step(unsigned& loaded, unsigned total, int steps, double now, int& percentage);
    int GetLastPercentage() const { return m_LastPercentage; }

    static constexpr double kMinimumInterval = 0.05;

private:
    int m_LastPercentage = -1; // none drawn yet
    double m_LastDrawTime = 0;
    bool m_Started = false;
};
