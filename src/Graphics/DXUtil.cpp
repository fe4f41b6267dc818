/*
 * Keeps a pausable stopwatch and draws screen-space textured rectangles through one shared quad.
 * The stopwatch is a single static record that DXUtil::Timer sets up on its first call and then
 * starts, stops or reads. To draw, the code builds four pre-transformed corners and writes them
 * into the shared quad. It then sets sampler, render and texture-stage states through the
 * DeviceStateManager cache, binds the texture and draws. DrawTexturedRect wraps this in a
 * PushStates/PopStates scope so the cached states come back afterwards, while DrwaRect leaves the
 * states it set in place.
 */
#include "Engine/Graphics/DXUtil.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/ScreenQuad.h"
#include "Engine/Utils/Timer.h"


namespace {

// ---- Stopwatch ----

struct CStopwatch {
    // Set by the first Timer call; until then useCounter and ticksPerSecond keep their defaults.
    bool initialised = false;
    // True only when the performance frequency could be read and is above zero; otherwise time
    // comes from the millisecond timer.
    bool useCounter = false;
    double ticksPerSecond = 1;
    bool stopped = false;
    // Start time moved forward by every paused span, so app time is now minus base; it stays 0
    // until the first start, so reads before that give raw clock seconds.
    double base = 0;     // seconds
    double stopTime = 0; // seconds; 0 while running
};

CStopwatch g_Stopwatch;

// Seconds of the performance counter, or of the multimedia timer where there is none.
double StopwatchNow()
{
    if (g_Stopwatch.useCounter) {
        LARGE_INTEGER count;
        QueryPerformanceCounterTestable(&count);
        // Ticks divided by ticks per second: 3,000,000 ticks at 1,000,000 per second give 3.0 s.
        return double(count.QuadPart) / g_Stopwatch.ticksPerSecond;
    }
    // Milliseconds scaled to seconds: 1500 becomes 1.5.
    return TimeGetTimeTestable() * 0.001;
}

// ---- Textured rectangle ----

struct CTexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
// Four position floats, one colour and two texture floats give 16 + 4 + 8 = 28 bytes, in the order
// the FVF flags below require.
static_assert(sizeof(CTexturedVertex) == 28, "textured rectangle vertices are 28 bytes");
constexpr DWORD kTexturedFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

void SetModulate2xStages(DeviceStateManager& m, int alpha)
{
    // Alpha goes in the top byte and mid grey in the colour bytes; alpha is meant as 0..255, and
    // only its low 8 bits survive the shift.
    m.SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR(DWORD(alpha) << 24 | 0x7F7F7F));
    m.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Stage 0 multiplies texture colour by the vertex colour and texture alpha by the factor's
    // alpha: texture alpha 255 with alpha 128 leaves about 0.5.
    m.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    m.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    // A lower alpha moves the picture towards grey 0x7F, which the 2x blend leaves unchanged.
    m.SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    m.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    // Blends the stage-0 colour with the grey factor by the stage-0 alpha a: result = current × a
    // + grey × (1 − a).
    m.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
    m.SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    m.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Disabling stage 2 ends the cascade after stage 1.
    m.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m.SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void SetTextureAlphaStages(DeviceStateManager& m, int alpha)
{
    m.SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR(DWORD(alpha) << 24));
    m.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // The texture's colour passes unchanged and the vertex colour is ignored; only alpha is
    // scaled, by alpha / 255.
    m.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    m.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    // With stage 1 off, only stage 0 contributes.
    m.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// A textured rectangle's states besides the screen quad's: clamped texels, no depth bias, the
// vertex colour as diffuse.
void SetTexturedRectStates(DeviceStateManager& m, bool alphaBlend, D3DBLEND sourceBlend, D3DBLEND destinationBlend)
{
    SetScreenQuadStates(m, alphaBlend, sourceBlend, destinationBlend);
    // Clamping stops filtering at the borders from pulling in texels from the opposite edge.
    m.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    m.SetRenderState(D3DRS_DEPTHBIAS, 0);
    m.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
}

// The one quad every textured rectangle is drawn from, made on first use and rewritten per
// call.
CScreenQuad& TexturedQuad()
{
    // Built on the first call, so the vertex format and the 28-byte stride are fixed for every
    // later use.
    static CScreenQuad quad(kTexturedFvf, sizeof(CTexturedVertex), "DXUtil textured rectangle");
    return quad;
}

// The quad bound over the pixels of rect (texel centres on pixel centres); false while its
// buffers are not there.
bool BindTexturedQuad(IDirect3DDevice9* device, const RECT& rect, D3DCOLOR colour)
{
    // The half-pixel shift lines texel centres up with pixel centres: rect {10, 20, 110, 70} gives
    // x 9.5..109.5 and y 19.5..69.5.
    const float l = float(rect.left) - 0.5f, t = float(rect.top) - 0.5f;
    const float r = float(rect.right) - 0.5f, b = float(rect.bottom) - 0.5f;
    // The corners run top-left, top-right, bottom-left, bottom-right and map the whole texture (u,
    // v 0..1) onto the rectangle; z 0 and rhw 1 mark them as already transformed.
    const CTexturedVertex corners[4] = {
        {l, t, 0, 1, colour, 0, 0}, {r, t, 0, 1, colour, 1, 0}, {l, b, 0, 1, colour, 0, 1}, {r, b, 0, 1, colour, 1, 1}};
    // Returns false, and nothing is drawn, when the quad's buffers cannot be bound.
    return TexturedQuad().Bind(device, corners);
}

} // namespace

namespace DXUtil {

float Timer(int command)
{
    CStopwatch& s = g_Stopwatch;
    // The one-time set-up runs even for commands that are then rejected.
    if (!s.initialised) {
        s.initialised = true;
        LARGE_INTEGER frequency;
        s.useCounter = QueryPerformanceFrequencyTestable(&frequency) && frequency.QuadPart > 0;
        if (s.useCounter)
            s.ticksPerSecond = double(frequency.QuadPart);
    }
    // Any other command returns −1 and changes nothing.
    if (command != kTimerStart && command != kTimerStop && command != kTimerGetAppTime)
        return -1.0f;
    // While stopped, a read or a repeated stop sees the frozen stop time instead of the clock;
    // only a start reads the clock.
    const double now = s.stopped && command != kTimerStart ? s.stopTime : StopwatchNow();
    switch (command) {
    case kTimerGetAppTime:
        return float(now - s.base);
    case kTimerStart:
        // Moves base by the paused span: stopped at 10 s and restarted at 14 s, base rises by 4
        // and app time resumes where it stopped. On the first start stopTime is 0, so base becomes
        // now and app time starts at zero.
        s.base += now - s.stopTime;
        s.stopTime = 0;
        s.stopped = false;
        return 0.0f;
    default: // kTimerStop
        s.stopTime = now;
        s.stopped = true;
        return 0.0f;
    }
}

void DrawTexturedRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DTexture9* texture, int alpha,
                      D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend, D3DCOLOR vertexColour)
{
    DeviceStateManager& m = *DeviceStateManager::GetInstance();
    // The scope opens before the bind, so PopStates runs on both paths and every cached state set
    // below is undone.
    m.PushStates();
    if (BindTexturedQuad(device, rect, vertexColour)) {
        SetTexturedRectStates(m, alphaBlend, sourceBlend, destinationBlend);
        // Source DESTCOLOR with destination SRCCOLOR blends to 2 × src × dst, so the modulate-2x
        // stages are used; every other pair takes the texture-alpha stages.
        if (sourceBlend == D3DBLEND_DESTCOLOR && destinationBlend == D3DBLEND_SRCCOLOR)
            SetModulate2xStages(m, alpha);
        else
            SetTextureAlphaStages(m, alpha);
        // The texture and pixel shader go straight to the device, outside the manager's caches, so
        // PopStates does not restore them.
        device->SetTexture(0, texture);
        device->SetPixelShader(nullptr);
        TexturedQuad().Draw(device);
    }
    m.PopStates();
}

void DrawTexturedRectAlpha(IDirect3DDevice9* device, const RECT& rect, IDirect3DTexture9* texture, int alpha,
                           bool alphaBlend, D3DCOLOR vertexColour)
{
    // Ordinary alpha blending: src × a + dst × (1 − a).
    DrawTexturedRect(device, rect, texture, alpha, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, alphaBlend, vertexColour);
}

void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DTexture9* texture)
{
    // Covers pixels 0..width by 0..height with a white vertex colour; a null device or a failed
    // bind draws nothing.
    if (!device || !BindTexturedQuad(device, {0, 0, width, height}, 0xFFFFFFFF))
        return;
    DeviceStateManager& m = *DeviceStateManager::GetInstance();
    // There is no PushStates here, so the states set below stay in the cache and on the device
    // after the call.
    SetTexturedRectStates(m, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    // 255 leaves the texture's own alpha unchanged.
    SetTextureAlphaStages(m, 255);
    device->SetTexture(0, texture);
    // Clears the textures on stages 1 and 2 directly on the device.
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    TexturedQuad().Draw(device);
}

} // namespace DXUtil
