// The wallpaper overlay's pixel shader as the renderer ships it: it assembles, and turns
// frame colours into the overlay's Y, V and U (in red, green and blue) by the studio-range
// formulas, with alpha 1.
#include "EffectBench.h"
#include "ProductDataSupport.h"

#include "Engine/Graphics/DeviceStateManager.h"

#include <cmath>

namespace {

class OverlayShader : public CEffectBench {};

} // namespace

TEST_F(OverlayShader, TurnsFrameColoursIntoYuv)
{
    const std::string source = ResourceBytes("OVERLAY.PSH");
    ASSERT_FALSE(source.empty());
    CComHolder<ID3DXBuffer> code, errors;
    ASSERT_EQ(D3DXAssembleShader(source.data(), UINT(source.size()), nullptr, nullptr, 0, code.Receive(),
                                 errors.Receive()),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    // The first token of assembled code is the version token, which pins the shader to pixel
    // shader 1.1.
    EXPECT_EQ(tokens[0], D3DPS_VERSION(1, 1));
    CComHolder<IDirect3DPixelShader9> shader;
    ASSERT_EQ(Device()->CreatePixelShader(tokens, shader.Receive()), D3D_OK);

    const std::vector<D3DCOLOR> colours = {
        D3DCOLOR_XRGB(0, 0, 0),   D3DCOLOR_XRGB(255, 255, 255), D3DCOLOR_XRGB(255, 0, 0),    D3DCOLOR_XRGB(0, 255, 0),
        D3DCOLOR_XRGB(0, 0, 255), D3DCOLOR_XRGB(128, 128, 128), D3DCOLOR_XRGB(200, 120, 40), D3DCOLOR_XRGB(16, 0, 16),
    };
    // An 8 by 1 texture, with one texel per test colour.
    IDirect3DTexture9* frame = MakeTexture(UINT(colours.size()), 1, colours);
    struct CVertex {
        float x, y, z, rhw, u, v;
    };
    const float w = float(Width()), h = float(Height());
    // Pre-transformed corners are offset by half a pixel so pixel centres meet texel centres. UVs
    // from 0 to 1 stretch the 8 texels across the full width.
    const CVertex quad[] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {w - 0.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, h - 0.5f, 0, 1, 0, 1},
                            {w - 0.5f, h - 0.5f, 0, 1, 1, 1}};
    // A magenta clear shows up in the results wherever the quad misses or its alpha falls below 1.
    Clear(D3DCOLOR_XRGB(255, 0, 255));
    Device()->BeginScene();
    Device()->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    Device()->SetTexture(0, frame);
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    // Point filtering makes each pixel take exactly one texel, with no mixing at band edges.
    states->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    states->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    states->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // Blended by its own alpha over the clear colour, which must not show through.
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    Device()->SetPixelShader(shader.Get());
    Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVertex));
    Device()->EndScene();
    // Unbinds the shader so the device is not left using it.
    Device()->SetPixelShader(nullptr);

    const std::vector<uint32_t> pixels = ReadBack();
    for (size_t i = 0; i < colours.size(); ++i) {
        const CPixel rgb = Unpack(colours[i]);
        // Samples the middle of band i. With a width of 640, i = 2 gives x = 2.5 * 640 / 8 = 200,
        // inside texel 2's span of 160 to 239.
        const UINT x = UINT((i + 0.5) * Width() / colours.size());
        const uint32_t pixel = pixels[(Height() / 2) * Width() + x];
        const CPixel yvu = Unpack(pixel);
        // Studio range. Black gives y = 0.062 * 255, about 15.8, and white gives (0.859 + 0.062) *
        // 255, about 234.9. Both chroma values sit at 127.5 for any grey.
        const double y = 0.257 * rgb.r + 0.504 * rgb.g + 0.098 * rgb.b + 0.062 * 255;
        const double v = 0.439 * rgb.r - 0.368 * rgb.g - 0.071 * rgb.b + 0.5 * 255;
        const double u = -0.148 * rgb.r - 0.291 * rgb.g + 0.439 * rgb.b + 0.5 * 255;
        SCOPED_TRACE("colour " + std::to_string(rgb.r) + ", " + std::to_string(rgb.g) + ", " + std::to_string(rgb.b));
        // A tolerance of 1.5 levels allows for 8-bit rounding in the texture, the shader and the
        // target.
        EXPECT_NEAR(yvu.r, y, 1.5);
        EXPECT_NEAR(yvu.g, v, 1.5);
        EXPECT_NEAR(yvu.b, u, 1.5);
    }
}
