// The application's side of the loading screen (the progress callbacks, the help keys on it and
// where each frame goes), and the help lines shown on request as screen messages.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Screensaver/ScreenMessages.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/Log.h"

namespace {

// The help keys on the loading screen, in the 1024 x 768 layout.
constexpr D3DCOLOR kLoadingHelpColour = 0xFF2E5E93;
constexpr unsigned kLoadingHelpX = 37, kLoadingHelpY = 645, kLoadingHelpStep = 15;

// The F1 help: where its lines start and how they follow one another.
constexpr unsigned kHelpX = 37, kHelpY = 100, kHelpStep = 15;
constexpr float kHelpShownSeconds = 7.0f, kHelpLineDelay = 0.1f, kHelpLineShortening = 0.25f;

void ColourToFloats(D3DCOLOR colour, float floats[4])
{
    // Unpacks an ARGB value into red, green, blue and alpha in the 0 to 1 range: 0x80FF0000 gives
    // 1, 0, 0 and about 0.502.
    floats[0] = float((colour >> 16) & 0xFF) / 255.0f;
    floats[1] = float((colour >> 8) & 0xFF) / 255.0f;
    floats[2] = float(colour & 0xFF) / 255.0f;
    floats[3] = float(colour >> 24) / 255.0f;
}

} // namespace

// ---- Loading screen ----

void CScreensaverApp::OnLoadingProgress(int, int)
{
    // The two progress arguments are not used. The percentage comes from m_nLoadedItems and
    // m_nTotalItems, which DrawLoadingScreen reads, and it may also decide that no frame is due.
    DrawLoadingScreen(1);
    // A close request must not cut the set-up short: what it changed (the desktop, the tray
    // icon) is only undone by the normal clean-up, so the close waits until loading is over.
    MSG message;
    // Drains every queued message on each progress call, so the window keeps answering while
    // loading runs. Every message except WM_CLOSE is translated and dispatched as usual.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_CLOSE) {
            m_CloseAfterLoading = true;
            // Skipping the dispatch keeps the window procedure from seeing the close;
            // m_CloseAfterLoading records it instead.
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
    // D3DERR_DEVICENOTRESET means a lost device can be reset now, so objects are restored and the
    // frame goes on. Any other failure, such as a device that is still lost, skips this frame, and
    // the next progress call tries again.
    const HRESULT state = m_pd3dDevice->TestCooperativeLevel();
    if (state == D3DERR_DEVICENOTRESET) {
        LogPrint("DrawLoadingScreen: RestoreDeviceObjects\n");
        RestoreDeviceObjects();
    } else if (FAILED(state)) {
        LogPrint("DrawLoadingScreen FAILED: %s\n", DXGetErrorString(state));
        return;
    }

    int percentage = 0;
    // FrameDue fills percentage and says whether a frame is due; when it is not, nothing is set
    // up, drawn or presented.
    if (!m_LoadingScreen.FrameDue(m_nLoadedItems, m_nTotalItems, steps, percentage))
        return;
    // Only the 100 % frame can go into the splash. The && order calls BeginRender last, so a true
    // result means BeginRender succeeded, and PresentLoadingFrame's EndRender is paired with it.
    const bool intoSplash = percentage == 100 && m_pSplash && m_pSplash->IsReady() && SUCCEEDED(m_pSplash->BeginRender());
    // One target is built and passed to both SetUp and DrawFrame, so both see the same device,
    // window, back-buffer size and aspect ratio.
    const CLoadingScreen::CTarget target = LoadingTarget();
    m_LoadingScreen.SetUp(target);
    // Wallpaper mode shows no help keys on its loading screen.
    const auto addHelpLines = [this] {
        if (!m_bWallpaper)
            DrawHelpLines(kLoadingHelpColour, kLoadingHelpX, kLoadingHelpY, kLoadingHelpStep);
    };
    m_LoadingScreen.DrawFrame(target, percentage,
                              {m_TextBatch, m_fTextScale, GetText("Loading... %.1i%%"), addHelpLines,
                               [this] { DrawLoadingExtras(); }});
    PresentLoadingFrame(intoSplash);
}

CLoadingScreen::CTarget CScreensaverApp::LoadingTarget() const
{
    CLoadingScreen::CTarget target;
    target.device = m_pd3dDevice.Get();
    target.window = m_hWnd;
    target.backBufferWidth = m_d3dsdBackBuffer.Width;
    target.backBufferHeight = m_d3dsdBackBuffer.Height;
    target.aspectRatio = m_fAspectRatio;
    return target;
}

void CScreensaverApp::PresentLoadingFrame(bool intoSplash)
{
    // Each frame goes to exactly one place: the splash, the desktop through read-back, or the
    // device's own Present, with any extra heads presented first.
    if (intoSplash)
        m_pSplash->EndRender(); // kept for the fade into the scene, not shown
    else if (UsesReadBackOutput())
        RenderToDesktopFrame();
    else {
        if (m_SwapChainCount)
            PresentOtherHeads();
        m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

// Each line's label sits at x and its description 20 layout units further right, on the same row.
// A line with an empty label or description is skipped and takes no row, and the int casts cut
// every position to whole pixels.
void CScreensaverApp::DrawHelpLines(D3DCOLOR colour, unsigned x, unsigned y, unsigned lineStep)
{
    const float factor = GetFontScaling();
    const float left = float(int(float(x) * m_fScaleX));
    const float descriptionLeft = float(int(m_fScaleX * 20.0f + left));
    float top = float(int(float(y) * m_fScaleY));
    // With lineStep 15, m_fScaleY 1.5 and a font scaling of 1, the step is int(22.5 + 2) = 24
    // pixels.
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
    if (!m_HelpClock)
        m_HelpClock = std::make_unique<CLocalTimer>(1.0f, 0.0, GetGlobalTimer());
    const float fadeIn = messages.GetFadeIn(), fadeOut = messages.GetFadeOut();
    const float now = float(m_HelpClock->GetTime());

    // The first call, or any call after the clock has passed 7 seconds, adds a fresh set of lines.
    // A call while they are still up is taken as a request to hide them early.
    if (m_HelpNeverShown || now > kHelpShownSeconds) {
        m_HelpNeverShown = false;
        const float factor = GetFontScaling();
        const float left = float(int(float(kHelpX) * m_fScaleX));
        const float descriptionLeft = float(int(m_fScaleX * 20.0f + left));
        float top = float(int(float(kHelpY) * m_fScaleY));
        const float step = float(int(m_fScaleY * float(kHelpStep) + 2.0f * factor));
        const auto channel = [this](const char* name) { return float(BYTE(int(*m_Tuning.GetFloat(name)))) / 255.0f; };
        const float colour[4] = {channel("LogoColorR"), channel("LogoColorG"), channel("LogoColorB"), 1.0f};
        // Each further line starts 0.1 s later and lasts 0.25 s less, so the lines end close
        // together: the first runs from 0 to 7 s, the second from 0.1 to 6.85 s.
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
        // These hold one step past the last line, because the loop advances both after adding each
        // line: after four lines m_HelpDelay is 0.4 and m_HelpDuration is 6.0.
        m_HelpDelay = delay;
        m_HelpDuration = duration;
        // Restarting the clock at 0 makes now count from the moment these messages were added, the
        // same origin their delays use.
        m_HelpClock->SetTime(0.0f);
        return;
    }
    // A press while lines are still fading in, or once the fade-out point has been reached, is
    // ignored.
    const bool appearing = now <= fadeIn + m_HelpDelay;
    const bool fading = m_HelpDuration + m_HelpDelay - fadeOut <= now;
    if (appearing || fading)
        return;
    // Hide early: every message moves on to where the last help line starts fading out.
    const float shift = m_HelpDuration - (now - (fadeIn + m_HelpDelay)) - fadeOut;
    for (ScreenMessage& message : messages.GetMessages())
        message.start -= shift;
    m_HelpClock->SetTime(now + shift);
}

int CScreensaverApp::GetScreenMessageAlpha()
{
    const std::list<ScreenMessage>& messages = ScreenMessages::GetInstance()->GetMessages();
    // The alpha of the message at the front of the list, or 0 when there are none.
    return messages.empty() ? 0 : messages.front().alpha;
}
