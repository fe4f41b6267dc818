// The loading screen drawn while the scene and the sounds load (logo, percentage, progress bar
// and the help keys), and the help lines shown on request as screen messages.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include "Engine/D3DApplication/ScreenMessages.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/Log.h"

#include <cstdio>

namespace {

// The built-in logo, for when there is no "logo.jpg" beside the program.
constexpr WORD kLogoResource = 103;

// The loading screen's layout: the text and bar in an 800 x 600 layout of the window, the
// logo in a 1920 x 1080 one of the back buffer.
constexpr float kPercentageColour[4] = {107.0f / 255.0f, 35.0f / 255.0f, 35.0f / 255.0f, 1.0f};
// These are 800 x 600 layout units that DrawLoadingFrame multiplies by the window's scale factors;
// in a 1600 x 1200 window the percentage is anchored at (800, 940), at 1.5 times m_fTextScale.
constexpr float kPercentageX = 400, kPercentageY = 470, kPercentageScale = 1.5f;
constexpr D3DCOLOR kLoadingHelpColour = 0xFF2E5E93;
constexpr unsigned kLoadingHelpX = 37, kLoadingHelpY = 645, kLoadingHelpStep = 15;
constexpr D3DCOLOR kBarBackground = 0xFF0B2A49, kBarFill = 0xFFF21906;
// Left, width and top are 800 x 600 layout units, but the height is a share of the back buffer:
// 1080 lines give a bar 2.16 pixels high.
constexpr float kBarLeft = 330, kBarWidth = 140, kBarTop = 499, kBarHeightShare = 0.002f;
constexpr float kLogoBottomLimit = 450;

// The F1 help: where its lines start and how they follow one another.
constexpr unsigned kHelpX = 37, kHelpY = 100, kHelpStep = 15;
// Each help line starts 0.1 s after the one before and lasts 0.25 s less than it, counting down
// from 7 s; the third line gets delay 0.2 and duration 6.5.
constexpr float kHelpShownSeconds = 7.0f, kHelpLineDelay = 0.1f, kHelpLineShortening = 0.25f;

struct CBarVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

void DrawQuad(IDirect3DDevice9* device, float left, float top, float right, float bottom, D3DCOLOR colour)
{
    const CBarVertex corners[4] = {
        {left, top, 0, 1, colour}, {right, top, 0, 1, colour}, {right, bottom, 0, 1, colour}, {left, bottom, 0, 1, colour}};
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, corners, sizeof(CBarVertex));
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
        // Skips flag, width and precision characters; for "%.1i" the scan stops on the 'i', with
        // end - i equal to 3.
        size_t end = i + 1;
        while (end < format.size() && std::string("-+ #0123456789.").find(format[end]) != std::string::npos)
            ++end;
        const bool integer = end < format.size() && (format[end] == 'i' || format[end] == 'd');
        // A '%' that does not start the first integer conversion, or whose specification exceeds
        // eight characters, is copied bare and what follows is copied as text, so "%s" stays "%s".
        if (!integer || numberPlaced || end - i > 8) {
            text += '%';
            continue;
        }
        char number[32];
        // The specification is rebuilt ending in 'i' whether it had 'd' or 'i', and only the
        // percentage is passed: "%.1i" with 42 gives "42", "%03d" with 7 gives "007".
        std::snprintf(number, sizeof(number), (format.substr(i, end - i) + "i").c_str(), percentage);
        text += number;
        numberPlaced = true;
        i = end;
    }
    return text;
}

// Splits an ARGB D3DCOLOR into red, green, blue and alpha floats, the order kPercentageColour
// uses: 0xFF2E5E93 gives about 0.18, 0.37, 0.58 and 1.
void ColourToFloats(D3DCOLOR colour, float floats[4])
{
    floats[0] = float((colour >> 16) & 0xFF) / 255.0f;
    floats[1] = float((colour >> 8) & 0xFF) / 255.0f;
    floats[2] = float(colour & 0xFF) / 255.0f;
    floats[3] = float(colour >> 24) / 255.0f;
}

} // namespace

// ---- Loading screen ----

void CScreensaverApp::OnLoadingProgress(int, int)
{
    DrawLoadingScreen(1);
    // A close request must not cut the set-up short: what it changed (the desktop, the tray
    // icon) is only undone by the normal clean-up, so the close waits until loading is over.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // WM_CLOSE is only recorded, never dispatched, so the window procedure does not receive it
        // from this loop.
        if (message.message == WM_CLOSE) {
            m_bCloseAfterLoading = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void CScreensaverApp::DrawLoadingScreen(int steps)
{
    if (!m_pd3dDevice)
        return;
    // A device that needs a reset is restored and drawn this frame; any other failure, such as a
    // lost device, is logged and the frame is skipped.
    const HRESULT state = m_pd3dDevice->TestCooperativeLevel();
    if (state == D3DERR_DEVICENOTRESET) {
        LogPrint("DrawLoadingScreen: RestoreDeviceObjects\n");
        RestoreDeviceObjects();
    } else if (FAILED(state)) {
        LogPrint("DrawLoadingScreen FAILED: %s\n", DXGetErrorString(state));
        return;
    }

    const double now = m_LoadingClock ? m_LoadingClock() : double(TimeGetTimeTestable()) / 1000.0;
    int percentage = 0;
    switch (m_LoadingPacing.Step(m_nLoadedItems, m_nTotalItems, steps, now, percentage)) {
    case CLoadingPacing::kSkip:
        return;
    case CLoadingPacing::kFinish:
        // Releasing the logo texture ends the loading screen; m_bLoadingLogoTried stays set, so
        // this file's code does not load the logo again.
        m_pLoadingLogo.Reset(); // loading is over
        return;
    case CLoadingPacing::kDraw:
        break;
    }
    // At 100 % the last frame goes into the splash, provided it exists and is ready; the && order
    // means BeginRender is called only then, and a successful BeginRender is paired with EndRender
    // in PresentLoadingFrame.
    const bool intoSplash = percentage == 100 && m_pSplash && m_pSplash->IsReady() && SUCCEEDED(m_pSplash->BeginRender());
    if (!m_bLoadingLogoTried)
        LoadLoadingLogo();
    DrawLoadingFrame(percentage);
    PresentLoadingFrame(intoSplash);
}

void CScreensaverApp::LoadLoadingLogo()
{
    m_bLoadingLogoTried = true;
    DeviceStateManager& m = *DeviceStateManager::GetInstance();
    D3DXIMAGE_INFO info = {};
    // logo.jpg beside the program is tried first and the built-in resource only if it fails; if
    // both fail the logo stays empty and is not drawn. The width and height in info size the logo
    // below.
    if (FAILED(m.D3DXCreateTextureFromFileExA("logo.jpg", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, &info,
                                              m_pLoadingLogo.Receive())) &&
        FAILED(m.CreateTextureFromResourceEx(MAKEINTRESOURCEA(kLogoResource), D3DX_DEFAULT_NONPOW2,
                                             D3DX_DEFAULT_NONPOW2, &info, m_pLoadingLogo.Receive())))
        return;

    RECT window = {};
    GetWindowRect(m_hWnd, &window);
    const float bottomLimit = float(window.bottom - window.top) / 600.0f * kLogoBottomLimit;
    const UINT width = m_d3dsdBackBuffer.Width, height = m_d3dsdBackBuffer.Height;
    // Wide screens scale by height against 1080, others by width against 1920: a 1280 x 720 buffer
    // gives 0.667, so a 600 x 400 logo becomes 400 x 266.
    const float scale = m_fAspectRatio > 1.0f ? float(height) / 1080.0f : float(width) / 1920.0f;
    const LONG w = LONG(float(info.Width) * scale), h = LONG(float(info.Height) * scale);
    RECT& logo = m_LoadingLogoRect;
    logo.left = LONG(float(LONG(width) - w) * 0.5f);
    logo.right = logo.left + w;
    logo.top = LONG(float(LONG(height) - h) * 0.5f);
    logo.bottom = logo.top + h;
    if (float(logo.bottom) > bottomLimit) {
        logo.bottom = LONG(bottomLimit);
        logo.top = logo.bottom - h;
    }
}

// Draws one loading frame into the current render target.
void CScreensaverApp::DrawLoadingFrame(int percentage)
{
    IDirect3DDevice9* device = m_pd3dDevice.Get();
    DeviceStateManager& m = *DeviceStateManager::GetInstance();
    RECT window = {};
    GetWindowRect(m_hWnd, &window);
    const float sx = float(window.right - window.left) / 800.0f, sy = float(window.bottom - window.top) / 600.0f;

    // The clear writes all four channels, leaving alpha opaque; afterwards only red, green and
    // blue are writable (0x7), so the logo, text and bar leave the back buffer's alpha as cleared.
    m.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    m.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    device->BeginScene();
    if (m_pLoadingLogo)
        DXUtil::DrawTexturedRectAlpha(device, m_LoadingLogoRect, m_pLoadingLogo.Get(), 0, false, 0xFFFFFFFF);

    m_TextBatch.Clear();
    const std::string text = FormatPercentage(GetText("Loading... %.1i%%"), percentage);
    m_TextBatch.AddTextAligned(text.c_str(), sx * kPercentageX, sy * kPercentageY, 0.5f, 0.5f, kPercentageColour,
                               m_fTextScale * kPercentageScale);
    if (!m_bWallpaper)
        DrawHelpLines(kLoadingHelpColour, kLoadingHelpX, kLoadingHelpY, kLoadingHelpStep);

    // States are saved here, after the logo, so DrawLoadingBar's state changes are undone by
    // PopStates once the scene has ended.
    m.PushStates();
    DrawLoadingBar(percentage, sx, sy);
    DrawLoadingExtras();
    m_TextBatch.Draw();
    device->EndScene();
    m.PopStates();
}

void CScreensaverApp::DrawLoadingBar(int percentage, float sx, float sy)
{
    IDirect3DDevice9* device = m_pd3dDevice.Get();
    DeviceStateManager& m = *DeviceStateManager::GetInstance();
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    m.SetRenderState(D3DRS_ZENABLE, FALSE);
    m.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);

    // With an 800 x 600 window and a 1080-line back buffer the bar spans x 330 to 470 and y 499 to
    // 501.16, and at 50 % the fill stops at x 400.
    const float top = sy * kBarTop, bottom = top + float(m_d3dsdBackBuffer.Height) * kBarHeightShare;
    const float left = sx * kBarLeft;
    DrawQuad(device, left, top, left + sx * kBarWidth, bottom, kBarBackground);
    DrawQuad(device, left, top, left + float(percentage) / 100.0f * sx * kBarWidth, bottom, kBarFill);
}

void CScreensaverApp::PresentLoadingFrame(bool intoSplash)
{
    if (intoSplash)
        m_pSplash->EndRender(); // kept for the fade into the scene, not shown
    else if (UsesReadBackOutput())
        RenderToDesktopFrame();
    else {
        if (m_wNumSwapChains)
            PresentOtherHeads();
        m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

void CScreensaverApp::DrawHelpLines(D3DCOLOR colour, unsigned x, unsigned y, unsigned lineStep)
{
    // Positions are cut to whole pixels by the int casts, and the line step grows by twice the
    // font scaling: step 15, m_fScaleY 1.5 and factor 1 give int(22.5 + 2) = 24.
    const float factor = GetFontScaling();
    const float left = float(int(float(x) * m_fScaleX));
    const float descriptionLeft = float(int(m_fScaleX * 20.0f + left));
    float top = float(int(float(y) * m_fScaleY));
    const float step = float(int(float(lineStep) * m_fScaleY + 2.0f * factor));
    float colours[4];
    ColourToFloats(colour, colours);
    for (const HelpLine& line : m_HelpLines) {
        if (line.label.empty() || line.description.empty())
            continue;
        m_TextBatch.AddTextAligned(line.label.c_str(), left, top, 0.0f, 1.0f, colours, m_fTextScale);
        m_TextBatch.AddTextAligned(line.description.c_str(), descriptionLeft, top, 0.0f, 1.0f, colours, m_fTextScale);
        top += step;
    }
}

// ---- F1 help ----

void CScreensaverApp::ShowHelp()
{
    ScreenMessages& messages = *ScreenMessages::GetInstance();
    if (!m_pHelpClock)
        m_pHelpClock = std::make_unique<CLocalTimer>(1.0f, 0.0, GetGlobalTimer());
    const float fadeIn = messages.GetFadeIn(), fadeOut = messages.GetFadeOut();
    const float now = float(m_pHelpClock->GetTime());

    // The first call, or any call more than 7 s after the last reset, queues a fresh set of help
    // messages; other calls may hide the help that is showing early.
    if (m_bHelpNeverShown || now > kHelpShownSeconds) {
        m_bHelpNeverShown = false;
        const float factor = GetFontScaling();
        const float left = float(int(float(kHelpX) * m_fScaleX));
        const float descriptionLeft = float(int(m_fScaleX * 20.0f + left));
        float top = float(int(float(kHelpY) * m_fScaleY));
        const float step = float(int(m_fScaleY * float(kHelpStep) + 2.0f * factor));
        // A tuning value is cut to int, then to its low 8 bits, then scaled to 0..1: 200 gives
        // 0.78, and 300 wraps to 44, giving 0.17.
        const auto channel = [this](const char* name) { return float(BYTE(int(*m_Tuning.GetFloat(name)))) / 255.0f; };
        const float colour[4] = {channel("LogoColorR"), channel("LogoColorG"), channel("LogoColorB"), 1.0f};
        // After the loop these hold one step past the last line: with four lines the last line has
        // delay 0.3 and duration 6.25, while m_fHelpDelay becomes 0.4 and m_fHelpDuration 6.0.
        float delay = 0.0f, duration = kHelpShownSeconds;
        for (const HelpLine& line : m_HelpLines) {
            if (line.label.empty() || line.description.empty())
                continue;
            messages.Add(line.label, left, top, colour, m_fTextScale, delay, duration);
            messages.Add(line.description, descriptionLeft, top, colour, m_fTextScale, delay, duration);
            delay += kHelpLineDelay;
            top += step;
            duration -= kHelpLineShortening;
        }
        m_fHelpDelay = delay;
        m_fHelpDuration = duration;
        m_pHelpClock->SetTime(0.0f);
        return;
    }
    const bool appearing = now <= fadeIn + m_fHelpDelay;
    const bool fading = m_fHelpDuration + m_fHelpDelay - fadeOut <= now;
    if (appearing || fading)
        return;
    // Hide early: every message moves on to where the last help line starts fading out.
    const float shift = m_fHelpDuration - (now - (fadeIn + m_fHelpDelay)) - fadeOut;
    for (ScreenMessage& message : messages.GetMessages())
        message.start -= shift;
    // The clock jumps by the same amount, to 6.4 in the example, so later presses fall into the
    // fading test above until 7 s pass and a fresh set is queued.
    m_pHelpClock->SetTime(now + shift);
}

int CScreensaverApp::GetScreenMessageAlpha()
{
    const std::list<ScreenMessage>& messages = ScreenMessages::GetInstance()->GetMessages();
    return messages.empty() ? 0 : messages.front().alpha;
}
