/*
 * Pure display-setup rules: a letterboxed viewport for a wide picture, a font factor by screen
 * width, frame-limit parsing and choice, and the loading pacing. Only CLoadingPacing keeps state
 * between its Step calls: whether it started, the last draw time and the last percentage.
 */
#include "Engine/Screensaver/DeviceSetupRules.h"

#include <cctype>
#include <cstdlib>

CLetterbox ComputeLetterbox(const D3DVIEWPORT9& full, float monitorAspect, float wideAspect)
{
    CLetterbox result = {full, wideAspect, false};
    const float width = float(full.Width), height = float(full.Height);
    const float ratio = width / height;
    if (ratio > 32.0f / 9.0f) {
        result.wideAspectRatio = 32.0f / 9.0f;
        result.forced = true;
    }
    // The monitor's shape over the picture's: 1 for square pixels.
    const float pixelShape = monitorAspect * (height / width);
    const float wide = result.wideAspectRatio;
    // Example: 1920x1080 on a 16:9 monitor gives pixelShape 1, and with wide 2.0 the height
    // becomes 960 and Y becomes 60. A 5760x1080 span is clamped to 32:9, so the width becomes 3840
    // and X becomes 960.
    if (wide > ratio) {
        result.viewport.Height = DWORD(width / wide * pixelShape);
        result.viewport.Y = DWORD((height - float(result.viewport.Height)) * 0.5f);
    } else {
        result.viewport.Width = DWORD(height * wide / pixelShape);
        result.viewport.X = DWORD((width - float(result.viewport.Width)) * 0.5f);
    }
    return result;
}

float FontWidthFactor(const float scaling[4], UINT width)
{
    const UINT widths[4] = {640, 800, 1024, 1280};
    // A width of 900 picks scaling[2]; anything wider than 1280 gets 1.
    for (int i = 0; i < 4; ++i)
        if (width <= widths[i])
            return scaling[i];
    return 1.0f;
}

bool ParseFrameLimit(const std::string& text, long& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    value = std::strtol(start, &end, 10);
    // False only when no digits were read; "30fps" gives 30 and true.
    return end != start;
}

float CustomFrameLimit(long value, float refreshRate, float currentLimit)
{
    if (value > 0)
        return float(value);
    return refreshRate > 1.0f ? refreshRate : currentLimit;
}

CLoadingPacing::EAction CLoadingPacing::Step(unsigned& loaded, unsigned total, int steps, double now,
                                             int& percentage)
{
    loaded += unsigned(steps);
    // 45 of 200 loaded gives 22; a total of 0 counts as done.
    int p = total ? int(unsigned(float(loaded) / float(total) * 100.0f)) & 0xFF : 100;
    if (loaded > total) {
        // Past the total, a frame at 100 is drawn once, and the next call finishes.
        if (m_LastPercentage >= 100)
            return kFinish;
        p = 100;
    }
    if (!m_Started) {
        m_Started = true;
        m_LastDrawTime = now - 1.0;
    }
    const bool due = p == 100 || (now - m_LastDrawTime > kMinimumInterval && p != m_LastPercentage && p <= 100);
    if (!due)
        return kSkip;
    m_LastDrawTime = now;
    m_LastPercentage = p;
    percentage = p;
    return kDraw;
}
