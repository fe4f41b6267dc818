// One frame of the screensaver application: the clear with the widescreen bars, the product's
// scene, the sound listener, and the overlay of the tuning editor, the frames-per-second line
// and the screen messages, all texts in one batch drawn once.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Screensaver/ScreenMessages.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

#include <cstdint>

namespace {

// Overlay texts are placed in a 1024 x 768 frame and scaled to the back buffer.
constexpr float kFramesPerSecondX = 8.0f;
constexpr float kFramesPerSecondY = 8.0f;
constexpr float kBlackShadow[4] = {0.0f, 0.0f, 0.0f, 1.0f};

float Mebibytes(uint32_t bytes) { return float(bytes) * (1.0f / 1048576.0f); }

// A tuning value truncated to an integer whose low byte is a colour channel.
float ChannelFromTuning(float value) { return float(uint8_t(int(value))) / 255.0f; }

} // namespace

HRESULT CScreensaverApp::RenderScene()
{
    if (m_AwaitingFirstFrame)
        m_fFirstFrameTime = float(m_AppClock.GetTime());
    // A lost device fails BeginScene: nothing is drawn or counted, and input stays unarmed.
    if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
        ClearWithLetterbox();             // bars outside the band stay black
        m_bInputArmed = true;             // input closes the program from the first frame on
        if (m_bWidescreen || m_bLetterboxForced)
            m_pd3dDevice->SetViewport(&m_LetterboxViewport);
        AnimateScene();                   // the product's animation and scene
        if (m_bWidescreen)                // a forced band keeps the overlay inside it
            m_pd3dDevice->SetViewport(&m_FullViewport);
        if (m_bSoundReady)
            UpdateSoundListener();        // sound follows the camera just applied
        DrawOverlay();                    // FPS, editor, screen messages on top
        m_pd3dDevice->EndScene();
        CountFrameStatistics();
    }
    if (m_AwaitingFirstFrame) {
        m_AwaitingFirstFrame = false;
        LogVideoMemoryUse();
    }
    if (m_bWallpaper && m_bWallpaperOutputReady)
        CheckDesktopWallpaperChange(); // a new desktop picture stops the wallpaper
    return S_OK;
}

void CScreensaverApp::ClearWithLetterbox()
{
    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    states.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    const DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (m_dwMinStencilBits ? D3DCLEAR_STENCIL : 0);
    if ((m_bWidescreen || m_bLetterboxForced) && m_ClearColour != 0) {
        m_pd3dDevice->Clear(0, nullptr, flags, 0, 1.0f, 0);
        m_pd3dDevice->SetViewport(&m_LetterboxViewport);
        m_pd3dDevice->Clear(0, nullptr, flags, m_ClearColour, 1.0f, 0);
        m_pd3dDevice->SetViewport(&m_FullViewport);
    } else {
        m_pd3dDevice->Clear(0, nullptr, flags, m_ClearColour, 1.0f, 0);
    }
    // The frame's alpha stays as cleared: the scene writes colour only.
    states.SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                      D3DCOLORWRITEENABLE_BLUE);
}

const CScreensaverApp::COverlayLook& CScreensaverApp::OverlayLook()
{
    if (m_OverlayLookRead)
        return m_OverlayLook;
    m_OverlayLookRead = true;
    m_OverlayLook.editorDrawn = *m_Tuning.GetFloat("Tuning.EnableDraw") > 0.5f;
    m_OverlayLook.editorControlled = *m_Tuning.GetFloat("EnableControl") > 0.5f;
    m_OverlayLook.shadowShiftX = *m_Tuning.GetFloat("NamesTextShadowShiftX");
    m_OverlayLook.shadowShiftY = *m_Tuning.GetFloat("NamesTextShadowShiftY");
    m_OverlayLook.logoColour[0] = ChannelFromTuning(*m_Tuning.GetFloat("LogoColorR"));
    m_OverlayLook.logoColour[1] = ChannelFromTuning(*m_Tuning.GetFloat("LogoColorG"));
    m_OverlayLook.logoColour[2] = ChannelFromTuning(*m_Tuning.GetFloat("LogoColorB"));
    return m_OverlayLook;
}

void CScreensaverApp::DrawOverlay()
{
    if (OverlayLook().editorDrawn && OverlayLook().editorControlled)
        DrawTuningEditor();
    if (m_bShowFPS)
        DrawFramesPerSecond();
    DrawScreenMessages();
    m_TextBatch.Draw();
    m_TextBatch.Clear();
}

void CScreensaverApp::DrawTuningEditor()
{
    m_pd3dDevice->SetPixelShader(nullptr);
    TuningControl::CEditorStyle style = TuningControl::CEditorStyle::Read(m_Tuning, "Tuning");
    style.m_EnableBackground = *m_Tuning.GetFloat("Tuning.EnableBackground") > 0.5f;
    style.m_FontScale *= m_fTextScale;
    m_Tuning.DrawEditor(m_TextBatch, style);
}

// The shadow lies below and to the right of the text by the shadow shift.
void CScreensaverApp::DrawFramesPerSecond()
{
    const COverlayLook& look = OverlayLook();
    const std::string text = FormatString("FPS: %4.1f", m_fFPS);
    const float x = kFramesPerSecondX * m_fScaleX, y = kFramesPerSecondY * m_fScaleY;
    m_TextBatch.AddText(text, x, y, kBlackShadow, m_fTextScale);
    m_TextBatch.AddText(text, x - look.shadowShiftX * m_fScaleX, y - look.shadowShiftY * m_fScaleY, look.logoColour,
                        m_fTextScale);
}

// Messages cast the same shadow as the frames-per-second line.
void CScreensaverApp::DrawScreenMessages()
{
    const COverlayLook& look = OverlayLook();
    ScreenMessages& messages = *ScreenMessages::GetInstance();
    messages.SetTextOffset(look.shadowShiftX * m_fScaleX, look.shadowShiftY * m_fScaleY);
    messages.Draw(m_TextBatch);
}

void CScreensaverApp::CountFrameStatistics()
{
    ++m_nFrameCount;
    if (m_fFPS <= 1.0f)
        return;
    if (m_AwaitingFirstRate) {
        m_AwaitingFirstRate = false;
        m_fLowestFPS = m_fHighestFPS = m_fFPS;
    }
    if (m_fFPS < m_fLowestFPS)
        m_fLowestFPS = m_fFPS;
    if (m_fFPS > m_fHighestFPS)
        m_fHighestFPS = m_fFPS;
}

void CScreensaverApp::LogVideoMemoryUse()
{
    const DeviceStateManager* states = m_pStateManager ? m_pStateManager : DeviceStateManager::GetInstance();
    LogPrint("Total video memory used: %.1f\n", Mebibytes(states->GetTotalMemory()));
    LogPrint(" vertex buffers: %.1f\n", Mebibytes(states->GetVertexBufferMemory()));
    LogPrint(" index buffers: %.1f\n", Mebibytes(states->GetIndexBufferMemory()));
    LogPrint(" created textures: %.1f\n", Mebibytes(states->GetCreatedTextureMemory()));
    LogPrint(" loaded textures: %.1f\n", Mebibytes(states->GetLoadedTextureMemory()));
}
