// The loading screen's frame: the logo, the percentage, the progress bar, and the pacing that
// says when one is due.
#include "Engine/Screensaver/LoadingScreen.h"

#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/Timer.h"

#include <cmath>
#include <cstdio>

namespace {

// The built-in logo, for when there is no "logo.jpg" beside the program.
constexpr WORD kLogoResource = 103;

// The layout: the text and bar in an 800 x 600 layout of the window, the logo in a
// 1920 x 1080 one of the back buffer.
constexpr float kPercentageColour[4] = {107.0f / 255.0f, 35.0f / 255.0f, 35.0f / 255.0f, 1.0f};
constexpr float kPercentageX = 400, kPercentageY = 470, kPercentageScale = 1.5f;
constexpr float kBarBackground[4] = {11.0f / 255.0f, 42.0f / 255.0f, 73.0f / 255.0f, 1.0f};
constexpr float kBarFill[4] = {242.0f / 255.0f, 25.0f / 255.0f, 6.0f / 255.0f, 1.0f};
constexpr float kBarLeft = 330, kBarWidth = 140, kBarTop = 499, kBarHeightShare = 0.002f;
constexpr float kLogoBottomLimit = 450;

// A rectangle of the layout's fractional edges: each edge taken up to the next whole pixel
// covers the pixels whose centres the fractional edges cover.
void FillLayoutRect(IDirect3DDevice9* device, float left, float top, float right, float bottom, const float colour[4])
{
    const auto edge = [](float at) { return int(std::ceil(at)); };
    Font::DrawRect(device, edge(left), edge(top), edge(right), edge(bottom), colour[0], colour[1], colour[2],
                   colour[3]);
}

// The percentage put into the (translated) loading text. The text comes from a catalogue that
// may be a file beside the program, so it is never handed to printf as a format: "%%" becomes
// "%", the first integer conversion takes the number, anything else stays as written.
std::string FormatPercentage(const std::string& format, int percentage)
{
    std::string text;
    bool numberPlaced = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            text += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            text += '%';
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < format.size() && std::string("-+ #0123456789.").find(format[end]) != std::string::npos)
            ++end;
        const bool integer = end < format.size() && (format[end] == 'i' || format[end] == 'd');
        if (!integer || numberPlaced || end - i > 8) {
            text += '%';
            continue;
        }
        char number[32];
        std::snprintf(number, sizeof(number), (format.substr(i, end - i) + "i").c_str(), percentage);
        text += number;
        numberPlaced = true;
        i = end;
    }
    return text;
}

// The window's size over the 800 x 600 layout.
void LayoutScale(HWND window, float& sx, float& sy)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    sx = float(rect.right - rect.left) / 800.0f;
    sy = float(rect.bottom - rect.top) / 600.0f;
}

} // namespace

double CLoadingScreen::Now() const
{
    return m_Clock ? m_Clock() : double(TimeGetTimeTestable()) / 1000.0;
}

bool CLoadingScreen::FrameDue(unsigned& loaded, unsigned total, int steps, int& percentage)
{
    switch (m_Pacing.Step(loaded, total, steps, Now(), percentage)) {
    case CLoadingPacing::kSkip:
        return false;
    case CLoadingPacing::kFinish:
        Release(); // loading is over
        return false;
    case CLoadingPacing::kDraw:
        break;
    }
    return true;
}

void CLoadingScreen::Restart()
{
    m_Pacing = CLoadingPacing();
    Release();
    m_LogoTried = false;
}

void CLoadingScreen::SetUp(const CTarget& target)
{
    if (m_LogoTried)
        return;
    m_LogoTried = true;
    DeviceStateManager& m = *DeviceStateManager::GetInstance();
    D3DXIMAGE_INFO info = {};
    if (FAILED(m.D3DXCreateTextureFromFileExA("logo.jpg", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, &info,
                                              m_Logo.Receive())) &&
        FAILED(m.CreateTextureFromResourceEx(MAKEINTRESOURCEA(kLogoResource), D3DX_DEFAULT_NONPOW2,
                                             D3DX_DEFAULT_NONPOW2, &info, m_Logo.Receive())))
        return;

    float sx = 0, sy = 0;
    LayoutScale(target.window, sx, sy);
    const float bottomLimit = sy * kLogoBottomLimit;
    const UINT width = target.backBufferWidth, height = target.backBufferHeight;
    const float scale = target.aspectRatio > 1.0f ? float(height) / 1080.0f : float(width) / 1920.0f;
    const LONG w = LONG(float(info.Width) * scale), h = LONG(float(info.Height) * scale);
    RECT& logo = m_LogoRect;
    logo.left = LONG(float(LONG(width) - w) * 0.5f);
    logo.right = logo.left + w;
    logo.top = LONG(float(LONG(height) - h) * 0.5f);
    logo.bottom = logo.top + h;
    if (float(logo.bottom) > bottomLimit) {
        logo.bottom = LONG(bottomLimit);
        logo.top = logo.bottom - h;
    }
}

void CLoadingScreen::DrawFrame(const CTarget& target, int percentage, const CApplicationParts& parts)
{
    IDirect3DDevice9* device = target.device;
    DeviceStateManager& m = *DeviceStateManager::GetInstance();
    float sx = 0, sy = 0;
    LayoutScale(target.window, sx, sy);

    m.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    m.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    device->BeginScene();
    if (m_Logo)
        DXUtil::DrawTexturedRectAlpha(device, m_LogoRect, m_Logo.Get(), 0, false, 0xFFFFFFFF);

    parts.texts.Clear();
    const std::string text = FormatPercentage(parts.percentageFormat, percentage);
    parts.texts.AddTextAligned(text.c_str(), sx * kPercentageX, sy * kPercentageY, 0.5f, 0.5f, kPercentageColour,
                               parts.textScale * kPercentageScale);
    if (parts.addLines)
        parts.addLines();

    m.PushStates();
    m.SetRenderState(D3DRS_ZENABLE, FALSE); // the frame clears no depth: nothing after this tests it
    DrawBar(device, percentage, sx, sy, target.backBufferHeight);
    if (parts.drawExtras)
        parts.drawExtras();
    parts.texts.Draw();
    device->EndScene();
    m.PopStates();
}

void CLoadingScreen::DrawBar(IDirect3DDevice9* device, int percentage, float sx, float sy, UINT backBufferHeight)
{
    const float top = sy * kBarTop, bottom = top + float(backBufferHeight) * kBarHeightShare;
    const float left = sx * kBarLeft;
    FillLayoutRect(device, left, top, left + sx * kBarWidth, bottom, kBarBackground);
    FillLayoutRect(device, left, top, left + float(percentage) / 100.0f * sx * kBarWidth, bottom, kBarFill);
}
