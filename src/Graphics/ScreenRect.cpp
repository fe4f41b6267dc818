/*
 * Draws a solid screen-space rectangle in one colour, alpha blended, through the fixed-function
 * pipeline. DrawRect builds four pre-transformed corners and pushes the manager's states. It binds
 * one shared quad, clears the textures and pixel shader, and sets stage 0 to pass the vertex
 * colour through. It then draws and pops the states.
 */
#include "Engine/Graphics/BitmapFont.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/ScreenQuad.h"

namespace {

// Pre-transformed vertex: x and y are pixel positions, z is 0 and rhw is 1, followed by one packed
// colour. The layout must match kRectFvf and the 20-byte stride given to the quad.
struct CRectVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(CRectVertex) == 20, "rectangle vertices are 20 bytes");

constexpr DWORD kRectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

void SetRectStates(DeviceStateManager& m)
{
    // Stage 0 takes colour and alpha straight from the vertices. Stages 1 and 2 are disabled so
    // nothing set by earlier drawing mixes in, and blending is source alpha over inverse source
    // alpha.
    m.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        m.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    m.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    SetScreenQuadStates(m, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
}

} // namespace

namespace Font {

void DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, float red, float green, float blue,
              float alpha)
{
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    // With no device passed, the manager's device is used; if that is null too, nothing is drawn.
    if (!device)
        device = manager->GetDevice();
    if (!device)
        return;
    // The one quad every rectangle is drawn from: made on first use, rewritten per call.
    static CScreenQuad quad(kRectFvf, sizeof(CRectVertex), "Font::DrawRect");

    const D3DCOLOR colour = ColourFromFloats(red, green, blue, alpha);
    const float l = float(left), t = float(top), r = float(right), b = float(bottom);
    // Corners run top-left, top-right, bottom-left, bottom-right. For example, left 10, top 20,
    // right 110, bottom 70 gives a 100 × 50 pixel rectangle.
    const CRectVertex corners[4] = {
        {l, t, 0.0f, 1.0f, colour}, {r, t, 0.0f, 1.0f, colour}, {l, b, 0.0f, 1.0f, colour}, {r, b, 0.0f, 1.0f, colour}};

    // The push and pop bracket every state change below, and the pop runs whether or not Bind
    // succeeds.
    manager->PushStates();
    if (quad.Bind(device, corners)) {
        for (DWORD stage = 0; stage <= 2; ++stage)
            device->SetTexture(stage, nullptr);
        device->SetPixelShader(nullptr); // the fixed stages below colour it, not a scene's shader
        SetRectStates(*manager);
        quad.Draw(device);
    }
    manager->PopStates();
}

} // namespace Font
