// The screensaver's one-time set-up after the device exists: viewports of widescreen
// emulation, font, gamma, texture quality and filtering, help lines, frame limit, the
// wallpaper's desktop watch, the splash target, then the scene and the sounds under the
// loading screen.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/GammaRamp.h"
#include "Engine/Scene/DebugInfo.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Screensaver/LogFilePath.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundDevice.h"
#include "Engine/Utils/Log.h"

namespace {

// The depth bias of multi-pass materials when the parameter file has none.
constexpr float kDefaultMultipassDepthBias = -0.00001f;
// Monitors this wide or wider are offered no widescreen emulation.
constexpr float kWideMonitorAspect = 1.599999f;
// Desktops narrower than this count as 4:3 or 5:4 for the emulation's default.
constexpr float kNarrowDesktopAspect = 1.59f;

} // namespace

HRESULT CScreensaverApp::InitDeviceObjects()
{
    CDebugInfo::Instance(); // the debug overlay, made once for the whole run
    m_Tuning.BindVector3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                         [](float x, float y, float lineHeight) {
                             CDebugInfo::Instance()->SetConsoleLayout(int(x), int(y), int(lineHeight));
                         });
    m_Tuning.BindFloat("Debug.VectorsLength", [](float length) { SetDebugVectorsLength(length); });
    m_Tuning.BindFloat("Debug.TimerSpeed", [this](float speed) {
        if (m_bDebugKeys && m_pGlobalTimer)
            m_pGlobalTimer->SetSpeed(speed);
    });
    m_Tuning.GetFloatOr("MultipassDepthBias", kDefaultMultipassDepthBias);
    m_Tuning.BindFloat("MultipassDepthBias", [](float bias) { SetMultipassDepthBias(bias); });
    SetSoundLoadingProgressHandler(this); // loading sounds keeps the loading screen moving

    ComputeViewports();
    ChooseFont();
    m_pStateManager = DeviceStateManager::GetInstance();
    ApplyGamma();
    if (m_Settings.HasType(ScreensaverSetting::kGraphicsQuality, Node::kInt))
        m_bHighQualityTextures = ReadIntSetting(m_Settings, ScreensaverSetting::kGraphicsQuality) >= 2 ? 1 : 0;
    else
        m_bHighQualityTextures = ReadIntSetting(m_Settings, ScreensaverSetting::kHighQualityTextures);
    Map::SetTextureSizeModifier(this);
    if (!m_bWallpaper && !m_bWindowed)
        SetCursor(nullptr);
    ApplyTextureFiltering();
    AddSystemHelpLines();
    if (!m_bWallpaper)
        ApplyCustomFrameLimit();
    SetUpWallpaperMode(); // wallpaper mode with its output ready: desktop, Run value, tray, watch
    CreateSplashTarget();

    LoadScene(); // the loader calls OnLoadingProgress after every item
    if (m_bSoundInitPending || m_bMusicInitPending) {
        LogPrint("Sound initialization...\n");
        InitSound();
        LogPrint("Sound initialization completed\n");
    }
    MuteSoundsForWallpaper();
    m_bShowFPS = !m_bFPSKeyLocked && ReadIntSetting(m_Settings, ScreensaverSetting::kShowFps) != 0 ? 1 : 0;
    if (m_nLoadedItems != m_nTotalItems)
        LogPrint("Loading index: %u of %u (diff. %i)\n", m_nLoadedItems, m_nTotalItems,
                 int(m_nLoadedItems) - int(m_nTotalItems));
    DrawLoadingScreen(100000); // past the total: the 100 % frame, kept in the splash target

    // A close request during loading is carried out now, through the normal clean-up.
    if (m_CloseAfterLoading)
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    return S_OK;
}

float CScreensaverApp::GetMonitorAspectRatio()
{
    if (!m_Settings.HasType(ScreensaverSetting::kMonitorAspectRatio, Node::kInt))
        return m_fAspectRatio;
    switch (ReadIntSetting(m_Settings, ScreensaverSetting::kMonitorAspectRatio)) {
    case kAspectRatio5To4:
        return 1.25f;
    case kAspectRatio4To3:
        return 4.0f / 3.0f;
    case kAspectRatio16To9:
        return 16.0f / 9.0f;
    case kAspectRatio16To10:
        return 1.6f;
    case kAspectRatioAutodetect: {
        const D3DDISPLAYMODE& desktop = m_Adapters[m_dwCurMonitor < m_dwNumAdapters ? m_dwCurMonitor : 0].desktopMode;
        return desktop.Height ? float(desktop.Width) / float(desktop.Height) : m_fAspectRatio;
    }
    case kAspectRatio21To9:
        return 7.0f / 3.0f;
    default:
        return m_fAspectRatio;
    }
}

void CScreensaverApp::ComputeViewports()
{
    m_pd3dDevice->GetViewport(&m_FullViewport);
    const CLetterbox band = ComputeLetterbox(m_FullViewport, GetMonitorAspectRatio(), m_fWideAspectRatio);
    m_LetterboxViewport = band.viewport;
    m_fWideAspectRatio = band.wideAspectRatio;
    m_bLetterboxForced = band.forced;

    // Emulation is on by default on 5:4 and 4:3 monitors, and on a narrow desktop when the
    // monitor's shape is taken from it.
    m_bWidescreen = false;
    if (!m_bWallpaper && ReadIntSetting(m_Settings, ScreensaverSetting::kWidescreenMode) != 0) {
        const int monitorSetting = ReadIntSetting(m_Settings, ScreensaverSetting::kMonitorAspectRatio);
        if (monitorSetting == kAspectRatio5To4 || monitorSetting == kAspectRatio4To3)
            m_bWidescreen = true;
        if (monitorSetting == kAspectRatioAutodetect) {
            // A monitor number outside the table means the first adapter.
            const DWORD number = DWORD(ReadIntSetting(m_Settings, ScreensaverSetting::kCurMonitor));
            const D3DDISPLAYMODE& desktop = m_Adapters[number < m_dwNumAdapters ? number : 0].desktopMode;
            if (desktop.Height && float(desktop.Width) / float(desktop.Height) < kNarrowDesktopAspect)
                m_bWidescreen = true;
        }
    }
    m_fAspectRatio = m_bWidescreen || m_bLetterboxForced ? m_fWideAspectRatio : GetMonitorAspectRatio();
    m_bWidescreenKeyLocked = GetMonitorAspectRatio() > kWideMonitorAspect;
}

void CScreensaverApp::ApplyGamma()
{
    const int gammaControl = ReadIntSetting(m_Settings, ScreensaverSetting::kGammaControl);
    m_fGamma = float(gammaControl) / 100.0f + 0.5f;
    if (gammaControl == 50)
        return;
    ApplyGammaRamp(m_pd3dDevice.Get(), m_fGamma <= 1.0f ? GammaScaleLinear : GammaPowerCurve, m_fGamma);
}

void CScreensaverApp::AddSystemHelpLines()
{
    struct CRow {
        int key;
        const char* label;
        const char* description;
        bool added;
    };
    const CRow rows[] = {
        {VK_F1, "F1", "- Help", true},
        {'W', "W", "- Widescreen emulation", !m_bWidescreenKeyLocked},
        {'F', "F", "- Show FPS", !m_bFPSKeyLocked},
        {'M', "M", "- Mute", !m_bMuteKeyLocked},
        {'P', "P", "- Take a screenshot to My Pictures", true},
        {'S', "S", "- Open settings", !m_bWallpaper},
        {VK_F9, "F9", "- Start/stop video recording", ReadRendererSwitch("EnableVideoRecording") == "1"},
    };
    for (const CRow& row : rows)
        if (row.added)
            AddHelpLine(row.key, 0, WM_KEYDOWN, row.label, GetText(row.description),
                        [this](int key) { return OnCommandKey(key); }, row.key);
}

void CScreensaverApp::ApplyCustomFrameLimit()
{
    long value = 0;
    if (ParseFrameLimit(ReadRendererSwitch("CustomFPSLimit"), value))
        m_fFrameLimit = CustomFrameLimit(value, m_fRefreshRate, m_fFrameLimit);
}

void CScreensaverApp::CreateSplashTarget()
{
    if (!m_bFadeSplash)
        return;
    m_pSplash = std::make_unique<CRenderToTexture>();
    if (FAILED(m_pSplash->Init(m_pd3dDevice.Get(), m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height)))
        m_pSplash.reset(); // the start then fades in without the loading picture
}
