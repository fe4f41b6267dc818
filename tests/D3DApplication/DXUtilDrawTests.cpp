// Screen rectangles of the framework's utilities on a real device: texel-exact placement,
// the modulate-2x fade to neutral, the alpha of the splash fade, and the one pooled quad they
// and the wallpaper read-back draw from.
#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DXUtil.h"
#include "GraphicsFixture.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Draws on the graphics fixture's real device and reads the back buffer back. Textures made here
// are held in m_Textures so they live until the fixture ends.
class DXUtilDraw : public GraphicsFixture {
protected:
    // A managed A8R8G8B8 texture of the given texels, rows top first.
    IDirect3DTexture9* MakeTexture(UINT width, UINT height, const std::vector<uint32_t>& texels)
    {
        // Creation failure returns null, which each test asserts against. The copy goes row by row
        // because the locked pitch can be wider than width*4 bytes.
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(Real()->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
            return nullptr;
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        for (UINT y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[y * width], width * 4);
        texture->UnlockRect(0);
        m_Textures.emplace_back(texture);
        return texture;
    }

    void Clear(D3DCOLOR colour) { Real()->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0); }

    // The read-back holds one 32-bit value per pixel, row-major, with the test device's width as
    // the stride.
    uint32_t Pixel(const std::vector<uint32_t>& pixels, UINT x, UINT y) const
    {
        return pixels[y * m_TestDevice.Width() + x];
    }

    // Direct3D 9 needs draw calls to sit between BeginScene and EndScene; this wraps each drawing
    // lambda in that pair.
    void Draw(const std::function<void()>& draw)
    {
        Real()->BeginScene();
        draw();
        Real()->EndScene();
    }

    std::vector<CComHolder<IDirect3DTexture9>> m_Textures;
};

// Compares the blue, green and red bytes within the tolerance. The alpha byte is ignored, so
// read-backs match whatever alpha they hold.
void ExpectNear(uint32_t actual, uint32_t expected, int tolerance)
{
    for (int shift : {0, 8, 16})
        EXPECT_LE(std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)), tolerance)
            << std::hex << "actual 0x" << actual << ", expected 0x" << expected;
}

// Counts live managed buffers with this name across the vertex and index buffer managers. Expired
// weak entries are skipped.
unsigned NamedEntries(const char* name)
{
    unsigned count = 0;
    auto countIn = [&](const auto& records) {
        for (const auto& record : records)
            for (const auto& entry : record->m_Entries)
                if (auto managed = entry.lock())
                    count += managed->GetName() == name;
    };
    countIn(CVertexBufferManager::GetInstance()->GetRecords());
    countIn(CIndexBufferManager::GetInstance()->GetRecords());
    return count;
}

} // namespace

TEST_F(DXUtilDraw, TexturedRectPutsEveryTexelOnItsPixel)
{
    // The 2x2 texture is drawn on the 2x2 rectangle {10,20,12,22}. Each texel must land on exactly
    // one pixel, with black left at x=9, x=12 and y=22.
    const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    IDirect3DTexture9* texture = MakeTexture(2, 2, texels);
    ASSERT_NE(texture, nullptr);
    // Linear filtering blends neighbours unless texel centres fall on pixel centres.
    m_Manager->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_Manager->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Clear(0xFF000000);
    Draw([&] {
        DXUtil::DrawTexturedRect(&m_Device, {10, 20, 12, 22}, texture, 255, D3DBLEND_ONE, D3DBLEND_ZERO, false,
                                 0xFFFFFFFF);
    });
    const std::vector<uint32_t> pixels = m_TestDevice.ReadBackBuffer();
    EXPECT_EQ(Pixel(pixels, 10, 20), 0xFF0000u);
    EXPECT_EQ(Pixel(pixels, 11, 20), 0x00FF00u);
    EXPECT_EQ(Pixel(pixels, 10, 21), 0x0000FFu);
    EXPECT_EQ(Pixel(pixels, 11, 21), 0xFFFFFFu);
    EXPECT_EQ(Pixel(pixels, 9, 20), 0u);
    EXPECT_EQ(Pixel(pixels, 12, 21), 0u);
    EXPECT_EQ(Pixel(pixels, 10, 22), 0u);
    // The utility must close every state scope it opens.
    EXPECT_EQ(m_Manager->GetScopeDepth(), 0u);
}

TEST_F(DXUtilDraw, ModulateTwiceWithAlphaZeroLeavesTheTarget)
{
    IDirect3DTexture9* texture = MakeTexture(2, 2, {0xFF102030, 0xFFF0E0D0, 0xFF808080, 0xFF00FF00});
    ASSERT_NE(texture, nullptr);
    const D3DCOLOR target = 0xFF4080C0;
    Clear(target);
    Draw([&] {
        // DESTCOLOR/SRCCOLOR blending gives dest*src + src*dest = 2*src*dest. Alpha 0 is expected
        // to fade the source to neutral 0x80, and 2 * 0x80/255 is about 1.004, which returns the
        // target within one step.
        DXUtil::DrawTexturedRect(&m_Device, {0, 0, 64, 64}, texture, 0, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, true,
                                 0xFFFFFFFF);
    });
    const std::vector<uint32_t> pixels = m_TestDevice.ReadBackBuffer();
    for (UINT y : {0u, 31u, 63u})
        for (UINT x : {0u, 31u, 63u})
            ExpectNear(Pixel(pixels, x, y), target & 0x00FFFFFF, 1);
}

TEST_F(DXUtilDraw, AlphaRectFadesByTheGivenAlpha)
{
    IDirect3DTexture9* black = MakeTexture(1, 1, {0xFF000000});
    ASSERT_NE(black, nullptr);
    struct CCase {
        int alpha;
        uint32_t expected;
    };
    // Black drawn over white at alpha 255, 127 and 0 gives black, 255 - 127 = 128 (0x80) grey, and
    // white.
    for (const CCase& c : {CCase{255, 0x000000}, CCase{127, 0x808080}, CCase{0, 0xFFFFFF}}) {
        SCOPED_TRACE(c.alpha);
        Clear(0xFFFFFFFF);
        Draw([&] { DXUtil::DrawTexturedRectAlpha(&m_Device, {0, 0, 32, 32}, black, c.alpha, true, 0xFFFFFFFF); });
        ExpectNear(Pixel(m_TestDevice.ReadBackBuffer(), 16, 16), c.expected, 1);
    }
}

namespace {

// Refuses vertex buffers while told to.
class CRefusingDevice : public CForwardingDevice {
public:
    using CForwardingDevice::CForwardingDevice;
    // While m_Refuse is set, vertex buffer creation answers out of video memory; otherwise the
    // call goes to the real device.
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** buffer, HANDLE* shared) override
    {
        if (m_Refuse)
            return D3DERR_OUTOFVIDEOMEMORY;
        return CForwardingDevice::CreateVertexBuffer(length, usage, fvf, pool, buffer, shared);
    }
    bool m_Refuse = false;
};

} // namespace

TEST_F(DXUtilDraw, RectanglesShareOneQuadThatTriesAgainAfterAFailure)
{
    // The state manager is pointed at the refusing device for this test and set back to the
    // fixture's device at the end.
    CRefusingDevice device(Real());
    m_Manager->SetDevice(&device);
    IDirect3DTexture9* texture = MakeTexture(1, 1, {0xFF336699});
    ASSERT_NE(texture, nullptr);

    device.m_Refuse = true;
    // While buffer creation is refused, the rectangle is not drawn at all.
    Draw([&] { DXUtil::DrwaRect(&device, 16, 16, texture); });
    EXPECT_EQ(device.Calls(CForwardingDevice::kDrawIndexedPrimitive), 0u);

    device.m_Refuse = false;
    Clear(0xFF000000);
    // Once refusal ends the quad is created again. All three draws from both routines reuse it:
    // three indexed draws, no user-pointer draws, and one vertex and one index buffer of that
    // name.
    Draw([&] { DXUtil::DrwaRect(&device, 16, 16, texture); });
    Draw([&] { DXUtil::DrwaRect(&device, 8, 8, texture); });
    Draw([&] { DXUtil::DrawTexturedRectAlpha(&device, {20, 20, 24, 24}, texture, 255, true, 0xFFFFFFFF); });
    EXPECT_EQ(device.Calls(CForwardingDevice::kDrawIndexedPrimitive), 3u);
    EXPECT_EQ(device.Calls(CForwardingDevice::kDrawPrimitiveUP), 0u);
    EXPECT_EQ(NamedEntries("DXUtil textured rectangle"), 2u) << "one vertex and one index buffer for both routines";
    // DrwaRect with 16 and 16 covers pixels 0 to 15 from the top-left, and the later 8 by 8 draws
    // the same texture over part of it. The alpha rectangle fills 20 to 23 on both axes.
    const std::vector<uint32_t> pixels = m_TestDevice.ReadBackBuffer();
    EXPECT_EQ(Pixel(pixels, 0, 0), 0x336699u);
    EXPECT_EQ(Pixel(pixels, 15, 15), 0x336699u);
    EXPECT_EQ(Pixel(pixels, 16, 16), 0u);
    EXPECT_EQ(Pixel(pixels, 20, 20), 0x336699u);
    EXPECT_EQ(Pixel(pixels, 23, 23), 0x336699u);
    EXPECT_EQ(Pixel(pixels, 24, 24), 0u);
    m_Manager->SetDevice(&m_Device);
}
