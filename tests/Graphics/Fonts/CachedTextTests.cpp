// Batched text and screen rectangles drawn on the real device and read back from the back
// buffer: where glyphs land, kerning, the build-once rule, capacities and the glyph limit,
// batches without a usable font, clipping, and rectangles filled exactly.
#include "FontFileBuilder.h"
#include "FontTestSupport.h"
#include "ForwardingDevice.h"

#include "Engine/Utils/ComHolder.h"

#include <d3dx9.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

namespace {

const float kWhite[4] = {1, 1, 1, 1};

// 'A': a 4-pixel cell with an advance of 10; 'V': a 12-pixel cell with an advance of 12.
std::vector<uint8_t> KerningFontFile(bool withKerning)
{
    CFontFileBuilder font;
    font.Glyph('A', 0, 0, 4, 16, 10).Glyph('V', 10, 0, 12, 16, 12);
    if (withKerning)
        font.Kerning('A', 'V', -3);
    return font.SolidCellsImage().Build();
}

struct CTestFont {
    BitmapFont font;
    explicit CTestFont(const std::vector<uint8_t>& file)
    {
        FontTestDevice();
        EXPECT_TRUE(font.LoadFromMemory(file.data(), uint32_t(file.size())));
    }
};

std::set<int> LitColumns(int row)
{
    const std::vector<uint32_t> pixels = FontTestDevice().ReadBackBuffer();
    std::set<int> columns;
    for (int x = 0; x < int(FontTestDevice().Width()); ++x)
        if (Pixel(pixels, x, row) != 0)
            columns.insert(x);
    return columns;
}

std::set<int> Range(int first, int last)
{
    std::set<int> columns;
    for (int x = first; x <= last; ++x)
        columns.insert(x);
    return columns;
}

std::set<int> Union(std::set<int> a, const std::set<int>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// The alpha of a texel of a shipped font's TGA image (top row first, after its 18-byte header).
int TextureAlpha(const FontFile::CContents& file, int x, int y)
{
    return file.image[18 + (size_t(y) * file.textureWidth + x) * 4 + 3];
}

} // namespace

TEST(CachedTextColour, FloatsToBytes)
{
    const struct {
        float r, g, b, a;
        D3DCOLOR expected;
    } cases[] = {
        {1, 0, 0, 1, 0xFFFF0000},      {0, 1, 0, 0, 0x0000FF00},      {0.5f, 0.2f, 0.999f, 1, 0xFF8033FF},
        {-1, 2, 0.0f, 0.5f, 0x8000FF00}, {0.001f, 0.003f, 0, 1, 0xFF000100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColourFromFloats(c.r, c.g, c.b, c.a), c.expected) << c.r << " " << c.g << " " << c.b << " " << c.a;
}

// Text "AV" at scale 2 with advances 10 and 12 and kerning A->V of -3: the V quad starts
// 2 × (10 - 3) = 14 pixels after the pen; a character without a glyph between them keeps
// the kerning in the drawing but not in the measured width.
TEST(CachedTextLayout, KerningMovesThePen)
{
    CTestFont kerned(KerningFontFile(true));
    CTestFont plain(KerningFontFile(false));
    // The pen starts at x 20.5: pixel 21 is the first inside a quad.
    const struct {
        const char* what;
        BitmapFont* font;
        std::string text;
        int width;
        std::set<int> lit;
    } cases[] = {
        {"kerned", &kerned.font, "AV", 38, Union(Range(21, 28), Range(35, 58))},
        {"no kerning", &plain.font, "AV", 44, Union(Range(21, 28), Range(41, 64))},
        {"glyphless character between", &kerned.font, std::string("A\x01V"), 44, Union(Range(21, 28), Range(35, 58))},
        {"only the glyphless character", &kerned.font, std::string("\x01"), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CachedText text;
        text.SetFont(c.font);
        text.SetPointFiltering();
        EXPECT_FLOAT_EQ(text.GetTextWidth(c.text.c_str(), 2.0f), float(c.width));
        EXPECT_EQ(text.AddText(c.text, 20.0f, 40.0f, kWhite, 2.0f), c.width);
        ClearBackBuffer(0);
        text.Draw();
        EXPECT_EQ(LitColumns(50), c.lit);
        // Rows: 41 to 72 inside the 32-pixel-high quads.
        EXPECT_EQ(LitColumns(40), std::set<int>());
        EXPECT_EQ(LitColumns(41).size(), c.lit.size());
        EXPECT_EQ(LitColumns(72).size(), c.lit.size());
        EXPECT_EQ(LitColumns(73), std::set<int>());
    }
}

TEST(CachedTextLayout, PositionSnapsToPixelCentreAndAlignment)
{
    CTestFont font(KerningFontFile(true));
    auto render = [&font](float x, float y, float alignX, float alignY) {
        CachedText text;
        text.SetFont(&font.font);
        text.SetPointFiltering();
        text.AddTextAligned("AV", x, y, alignX, alignY, kWhite, 1.0f);
        ClearBackBuffer(0);
        text.Draw();
        return FontTestDevice().ReadBackBuffer();
    };
    CachedText stored;
    stored.SetFont(&font.font);
    stored.AddText("AV", 10.7f, 20.2f, kWhite, 1.0f);
    ASSERT_EQ(stored.GetEntries().size(), 1u);
    EXPECT_EQ(stored.GetEntries()[0].x, 10.5f);
    EXPECT_EQ(stored.GetEntries()[0].y, 20.5f);
    EXPECT_EQ(stored.GetCharacterCount(), 2);

    const std::vector<uint32_t> reference = render(10.7f, 20.2f, 0, 0);
    EXPECT_EQ(render(10.0f, 20.9f, 0, 0), reference);
    EXPECT_NE(Pixel(reference, 11, 21), 0u);
    EXPECT_EQ(Pixel(reference, 10, 21), 0u);
    EXPECT_EQ(Pixel(reference, 11, 20), 0u);
    // "AV" is 19 pixels wide and the line 16 high: its bottom-right corner at the position.
    EXPECT_EQ(render(29.0f, 36.0f, 1, 1), reference);
    EXPECT_EQ(render(19.5f, 28.0f, 0.5f, 0.5f), reference);
}

// At scale 1 every glyph lands texel for texel: what is drawn is the font's own image, and
// linear filtering draws the same crisp pixels as point filtering.
TEST(CachedTextDraw, ShippedFontsDrawTheirGlyphCellsExactly)
{
    FontTestDevice();
    const struct {
        const char* resource;
        const char* text;
    } cases[] = {{"NEWFONT.FNT", "Hag AVo \xC4\xE9"}, {"RUSFONT.FNT", "\xC4\xEE\xEC \xDF\xF9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource);
        const std::vector<uint8_t> bytes = ResourceBytes(c.resource);
        FontFile::CContents file;
        ASSERT_TRUE(FontFile::Read(bytes.data(), uint32_t(bytes.size()), file));
        BitmapFont font;
        ASSERT_TRUE(font.LoadFromResource(c.resource));

        auto render = [&](bool linear) {
            CachedText text;
            text.SetFont(&font);
            if (!linear)
                text.SetPointFiltering();
            text.AddText(c.text, 100.0f, 50.0f, kWhite, 1.0f);
            ClearBackBuffer(0);
            text.Draw();
            return FontTestDevice().ReadBackBuffer();
        };
        const std::vector<uint32_t> pixels = render(true);
        EXPECT_EQ(render(false), pixels);

        // Every glyph's cell, at its pen position (kerning applied), against the image.
        float pen = 0;
        uint8_t previous = 0;
        int inked = 0;
        for (const char* p = c.text; *p; ++p) {
            const BitmapFont::Glyph& glyph = font.GetGlyph(*p);
            ASSERT_TRUE(glyph.defined);
            if (previous && font.GetGlyph(char(previous)).kerning.count(uint8_t(*p)))
                pen += float(font.GetGlyph(char(previous)).kerning.at(uint8_t(*p)));
            previous = uint8_t(*p);
            const int cellX = int(glyph.corners[0].u * 512 + 0.5f), cellY = int(glyph.corners[0].v * 512 + 0.5f);
            for (int y = 0; y < int(glyph.height); ++y) {
                for (int x = 0; x < int(glyph.width); ++x) {
                    const int alpha = TextureAlpha(file, cellX + x, cellY + y);
                    const uint32_t drawn = Pixel(pixels, 101 + int(pen) + x, 51 + y);
                    // Kerned neighbours may overlap: a texel of this glyph is at least as bright.
                    ASSERT_GE(Green(drawn) + 2, alpha) << "glyph " << int(uint8_t(*p)) << " at " << x << "," << y;
                    inked += alpha > 0;
                }
            }
            pen += glyph.xAdvance;
        }
        EXPECT_GT(inked, 300);
        // Nothing outside the line.
        for (int x = 0; x < int(FontTestDevice().Width()); ++x) {
            EXPECT_EQ(Pixel(pixels, x, 50), 0u) << x;
            EXPECT_EQ(Pixel(pixels, x, 51 + 43), 0u) << x;
        }
        // A glyph drawn alone is its cell exactly, texel for pixel.
        for (int y = 0; y < 43; ++y) {
            const BitmapFont::Glyph& first = font.GetGlyph(c.text[0]);
            const int cellX = int(first.corners[0].u * 512 + 0.5f), cellY = int(first.corners[0].v * 512 + 0.5f);
            for (int x = 0; x < 5; ++x)
                EXPECT_NEAR(Green(Pixel(pixels, 101 + x, 51 + y)), TextureAlpha(file, cellX + x, cellY + y), 2);
        }
    }
}

TEST(CachedTextDraw, BuiltOnceUntilCleared)
{
    CTestFont font(KerningFontFile(true));
    CachedText text;
    text.SetFont(&font.font);
    text.SetPointFiltering();
    text.AddText("A", 20.0f, 40.0f, kWhite, 1.0f);
    ClearBackBuffer(0);
    text.Draw();
    EXPECT_TRUE(text.IsBuilt());
    EXPECT_EQ(LitColumns(45), Range(21, 24));

    // Added after the build: not drawn until a clear, which removes the "A" as well.
    text.AddText("V", 100.0f, 40.0f, kWhite, 1.0f);
    ClearBackBuffer(0);
    text.Draw();
    EXPECT_EQ(LitColumns(45), Range(21, 24));

    text.Clear();
    EXPECT_FALSE(text.IsBuilt());
    text.AddText("V", 100.0f, 40.0f, kWhite, 1.0f);
    ClearBackBuffer(0);
    text.Draw();
    EXPECT_EQ(LitColumns(45), Range(101, 112));
}

TEST(CachedTextCapacity, GrowsWithTheTextAndStaysWithinItsBuffers)
{
    CTestFont font(KerningFontFile(true));
    CachedText text;
    text.SetFont(&font.font);
    const struct {
        int characters;
        int capacity;
    } steps[] = {{1500, 2500}, {2600, 3600}, {100, 3600}};
    for (const auto& step : steps) {
        text.Clear();
        text.AddText(std::string(size_t(step.characters), 'A'), 0.0f, 0.0f, kWhite, 1.0f);
        text.Draw();
        EXPECT_EQ(text.GetCapacity(), step.capacity) << step.characters;
        EXPECT_EQ(text.GetQuadCount(), step.characters);
    }

    // Smaller buffers after a build hold none of its quads: the next draw builds again into
    // buffers large enough.
    text.SetCapacity(10);
    EXPECT_FALSE(text.IsBuilt());
    text.Draw();
    EXPECT_GE(text.GetCapacity(), 100);
    EXPECT_EQ(text.GetQuadCount(), 100);

    // 16-bit indices address 16,384 glyphs: a longer text draws that many and no more.
    text.Clear();
    text.AddText(std::string(20000, 'V'), 0.0f, 100.0f, kWhite, 0.05f);
    ClearBackBuffer(0);
    text.Draw();
    EXPECT_EQ(text.GetCapacity(), 21000);
    EXPECT_EQ(text.GetQuadCount(), CachedText::kMaxGlyphs);
    // Reading the picture back waits for the long draw: a process that ends while the device
    // still renders it is killed under Wine.
    EXPECT_FALSE(FontTestDevice().ReadBackBuffer().empty());
}

TEST(CachedTextWithoutFont, NothingDrawnNothingBroken)
{
    CTestFont loaded(KerningFontFile(true));
    BitmapFont neverLoaded;
    BitmapFont released;
    ASSERT_TRUE(released.LoadFromResource("NEWFONT.FNT"));
    released.Release();
    const struct {
        const char* what;
        BitmapFont* font;
    } cases[] = {{"no font", nullptr}, {"never loaded", &neverLoaded}, {"released", &released}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CachedText text;
        text.SetFont(c.font);
        EXPECT_EQ(text.AddText("AV", 10.0f, 10.0f, kWhite, 1.0f), 0);
        text.AddTextAligned("AV", 10.0f, 10.0f, 0.5f, 0.5f, kWhite, 1.0f);
        EXPECT_EQ(text.GetTextWidth("AV", 1.0f), 0.0f);
        ClearBackBuffer(0);
        text.Draw();
        text.EnsureBuilt();
        EXPECT_EQ(text.GetQuadCount(), 0);
        EXPECT_EQ(DeviceStateManager::GetInstance()->GetScopeDepth(), 0u);
        EXPECT_EQ(LitColumns(15), std::set<int>());
    }
}

// A quad wholly outside the clip rectangle is dropped; one across its edge is kept only
// inside the inner rectangle.
TEST(CachedTextClip, QuadsAgainstClipAndInnerRectangles)
{
    CTestFont font(KerningFontFile(true));
    // 'V' quads are 12 × 16 pixels from the snapped position.
    const struct {
        const char* what;
        float x, y;
        bool clip, inner;
        int quads;
    } cases[] = {
        {"no clip rectangle", -500, -500, false, false, 1},
        {"inside the clip", 120, 120, true, false, 1},
        {"left of the clip", 20, 120, true, false, 0},
        {"below the clip", 120, 300, true, false, 0},
        {"across the clip edge, inside the inner", 95, 120, true, true, 1},
        {"across the clip edge, no inner", 95, 120, true, false, 0},
        {"across the clip edge, outside the inner", 95, 30, true, true, 0},
    };
    for (const auto& c : cases) {
        CachedText text;
        text.SetFont(&font.font);
        if (c.clip)
            text.SetClipRect(100, 100, 200, 200);
        if (c.inner)
            text.SetInnerClipRect(90, 90, 210, 210);
        text.AddText("V", c.x, c.y, kWhite, 1.0f);
        text.EnsureBuilt();
        EXPECT_EQ(text.GetQuadCount(), c.quads) << c.what;
    }
}

TEST(CachedTextDraw, StatesComeBackAfterTheDraw)
{
    CTestFont font(KerningFontFile(true));
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    IDirect3DDevice9* device = FontTestDevice().Device();
    manager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    manager->SetRenderState(D3DRS_LIGHTING, TRUE);
    manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    manager->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);

    CachedText text;
    text.SetFont(&font.font);
    text.AddText("AV", 10.0f, 10.0f, kWhite, 1.0f);
    text.Draw();

    EXPECT_EQ(manager->GetScopeDepth(), 0u);
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } renderStates[] = {{D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_LIGHTING, TRUE}, {D3DRS_ALPHATESTENABLE, FALSE}};
    for (const auto& s : renderStates) {
        DWORD onDevice = 0;
        device->GetRenderState(s.state, &onDevice);
        EXPECT_EQ(onDevice, s.value) << s.state;
        EXPECT_EQ(manager->GetRenderState(s.state), s.value) << s.state;
    }
    DWORD colourOp = 0, magFilter = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &colourOp);
    device->GetSamplerState(0, D3DSAMP_MAGFILTER, &magFilter);
    EXPECT_EQ(colourOp, DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(magFilter, DWORD(D3DTEXF_POINT));
    manager->SetRenderState(D3DRS_LIGHTING, FALSE);
    manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
}

// One draw call per batch whatever the number of strings; an empty batch reaches nothing.
TEST(CachedTextDraw, OneDrawCallPerBatchNoneWhenEmpty)
{
    CTestFont font(KerningFontFile(true));
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    CForwardingDevice counting(FontTestDevice().Device());
    manager->SetDevice(&counting);

    CachedText empty;
    empty.SetFont(&font.font);
    counting.ResetCounts();
    empty.Draw();
    for (int method = 0; method < CForwardingDevice::kMethodCount; ++method)
        EXPECT_EQ(counting.Calls(CForwardingDevice::EMethod(method)), 0u) << "method " << method;

    CachedText text;
    text.SetFont(&font.font);
    for (int line = 0; line < 3; ++line)
        text.AddText("AV", 10.0f, 20.0f * float(line), kWhite, 1.0f);
    text.Draw();
    text.Draw();
    EXPECT_EQ(counting.Calls(CForwardingDevice::kDrawIndexedPrimitive), 2u);
    EXPECT_EQ(text.GetQuadCount(), 6);
    manager->SetDevice(FontTestDevice().Device());
}

// Drawn without depth test or culling whatever the states in force, exactly on its
// pixels, blended by its alpha; the states are back afterwards.
TEST(FontDrawRect, FillsExactlyItsRectangle)
{
    FontTestDevice();
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    manager->SetRenderState(D3DRS_ZENABLE, TRUE);
    manager->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
    manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    const D3DCOLOR background = D3DCOLOR_XRGB(10, 10, 10);
    ClearBackBuffer(background);

    Font::DrawRect(nullptr, 10, 20, 110, 70, 0.2f, 0.4f, 0.6f, 1.0f);
    Font::DrawRect(FontTestDevice().Device(), 200, 20, 300, 70, 1.0f, 1.0f, 1.0f, 0.5f);
    const std::vector<uint32_t> pixels = FontTestDevice().ReadBackBuffer();
    for (int y = 15; y < 75; ++y) {
        for (int x = 5; x < 115; ++x) {
            const bool inside = x >= 10 && x < 110 && y >= 20 && y < 70;
            ASSERT_EQ(Pixel(pixels, x, y), inside ? 0x336699u : 0x0A0A0Au) << x << "," << y;
        }
    }
    // Half of white over the background.
    EXPECT_NEAR(Red(Pixel(pixels, 250, 40)), 10 + (255 - 10) / 2, 2);
    EXPECT_EQ(Pixel(pixels, 199, 40), 0x0A0A0Au);
    EXPECT_EQ(Pixel(pixels, 300, 40), 0x0A0A0Au);

    EXPECT_EQ(manager->GetScopeDepth(), 0u);
    EXPECT_EQ(manager->GetRenderState(D3DRS_ZENABLE), DWORD(TRUE));
    EXPECT_EQ(manager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    DWORD zEnable = 0;
    FontTestDevice().Device()->GetRenderState(D3DRS_ZENABLE, &zEnable);
    EXPECT_EQ(zEnable, DWORD(TRUE));
    manager->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// A pixel shader a scene left bound does not colour the rectangle.
TEST(FontDrawRect, DrawnWithItsOwnColourWhateverShaderIsBound)
{
    IDirect3DDevice9* device = FontTestDevice().Device();
    const char source[] = "ps_1_1\ndef c0, 0, 1, 0, 1\nmov r0, c0\n";
    CComHolder<ID3DXBuffer> code;
    ASSERT_EQ(D3DXAssembleShader(source, sizeof source - 1, nullptr, nullptr, 0, code.Receive(), nullptr), D3D_OK);
    CComHolder<IDirect3DPixelShader9> green;
    ASSERT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), green.Receive()), D3D_OK);
    ClearBackBuffer(0);
    device->SetPixelShader(green.Get());
    Font::DrawRect(nullptr, 10, 10, 50, 50, 1.0f, 0.0f, 0.0f, 1.0f);
    device->SetPixelShader(nullptr);
    EXPECT_EQ(Pixel(FontTestDevice().ReadBackBuffer(), 30, 30), 0xFF0000u);
}

TEST(FontDrawRect, NothingWithoutAnyDevice)
{
    FontTestDevice();
    ClearBackBuffer(0);
    DeviceStateManager::GetInstance()->SetDevice(nullptr);
    Font::DrawRect(nullptr, 0, 0, 100, 100, 1, 1, 1, 1);
    DeviceStateManager::GetInstance()->SetDevice(FontTestDevice().Device());
    EXPECT_EQ(Pixel(FontTestDevice().ReadBackBuffer(), 50, 50), 0u);
}

// Across a device reset the font's managed texture stays and the batch's default-pool
// buffers come back from their CPU copies: the same text draws the same pixels, unbuilt.
TEST(CachedTextDraw, SameTextAfterADeviceReset)
{
    FontTestDevice();
    BitmapFont font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    CachedText& text = font.GetText();
    text.AddText("Reset: AVo", 30.0f, 30.0f, kWhite, 1.0f);
    auto render = [&text] {
        ClearBackBuffer(0);
        text.Draw();
        Font::DrawRect(nullptr, 30, 100, 90, 120, 0.2f, 0.4f, 0.6f, 1.0f);
        return FontTestDevice().ReadBackBuffer();
    };
    const std::vector<uint32_t> before = render();

    D3DPRESENT_PARAMETERS parameters = {};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferWidth = FontTestDevice().Width();
    parameters.BackBufferHeight = FontTestDevice().Height();
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.hDeviceWindow = FontTestDevice().Window();
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_TRUE(DeviceStateManager::GetInstance()->ResetDevice(&parameters));

    EXPECT_TRUE(text.IsBuilt());
    const std::vector<uint32_t> after = render();
    EXPECT_EQ(after, before);
    EXPECT_EQ(Pixel(after, 60, 110), 0x336699u);
    EXPECT_NE(std::count(after.begin(), after.end(), 0u), std::ptrdiff_t(after.size()));
}

namespace {

int ColourDistance(uint32_t pixel, D3DCOLOR colour)
{
    return std::max({std::abs(Red(pixel) - int(colour >> 16 & 0xFF)), std::abs(Green(pixel) - int(colour >> 8 & 0xFF)),
                     std::abs(Blue(pixel) - int(colour & 0xFF))});
}

} // namespace

// A picture of both fonts, also saved for looking at (FontSample.bmp in the test's working
// directory): every line's glyphs stand in the text's colour from its first character to its
// last, and outside the lines there is only the background and the panel behind the top lines.
TEST(CachedTextDraw, SamplePicture)
{
    FontTestDevice();
    BitmapFont latin, cyrillic;
    ASSERT_TRUE(latin.LoadFromResource("NEWFONT.FNT"));
    ASSERT_TRUE(cyrillic.LoadFromResource("RUSFONT.FNT"));
    const float yellow[4] = {1.0f, 0.85f, 0.3f, 1.0f};
    const float sky[4] = {0.6f, 0.8f, 1.0f, 1.0f};
    const D3DCOLOR clearColour = D3DCOLOR_XRGB(24, 28, 40);
    // The panel (0.1, 0.15, 0.25) at alpha 0.8 over the clear colour, worked out by hand.
    const D3DCOLOR panelColour = D3DCOLOR_XRGB(26, 36, 59);
    const RECT panel = {10, 10, 630, 150};
    struct CLine {
        BitmapFont* font;
        std::string text;
        float x, y, scale;
        const float* colour;
    };
    const CLine lines[] = {
        {&latin, "The quick brown fox jumps over", 20, 14, 1.0f, kWhite},
        {&latin, "AVATAR Toast \xC4rger \xE9t\xE9 \xD8re na\xEFve", 20, 57, 1.0f, yellow},
        {&latin, "Scaled 0.5: frames per second 59.94, tuning editor", 20, 104, 0.5f, sky},
        {&cyrillic, "\xD1\xFA\xE5\xF8\xFC \xE6\xE5 \xFD\xF2\xE8\xF5 \xEC\xFF\xE3\xEA\xE8\xF5", 20, 170, 1.0f, kWhite},
        {&cyrillic, "\xD4\xF0\xE0\xED\xF6\xF3\xE7\xF1\xEA\xE8\xF5 \xE1\xF3\xEB\xEE\xEA", 20, 215, 1.0f, yellow},
        {&cyrillic, "Latin too: Lirabelle 3D", 20, 260, 1.0f, sky},
    };
    ClearBackBuffer(clearColour);
    Font::DrawRect(nullptr, float(panel.left), float(panel.top), float(panel.right), float(panel.bottom), 0.1f, 0.15f,
                   0.25f, 0.8f);
    for (BitmapFont* font : {&latin, &cyrillic})
        font->GetText().Clear();
    for (const CLine& line : lines)
        line.font->GetText().AddText(line.text, line.x, line.y, line.colour, line.scale);
    latin.GetText().Draw();
    cyrillic.GetText().Draw();
    const std::vector<uint32_t> pixels = FontTestDevice().ReadBackBuffer();
    SaveBackBuffer("FontSample.bmp");
    ASSERT_EQ(pixels.size(), size_t(FontTestDevice().Width()) * FontTestDevice().Height());

    // Each line's box: from its position by its measured width and its scaled line height,
    // with a few pixels for glyphs that reach past their advance.
    constexpr int kMargin = 4;
    std::vector<RECT> boxes;
    for (const CLine& line : lines) {
        SCOPED_TRACE(line.text);
        const float width = line.font->GetText().GetTextWidth(line.text.c_str(), line.scale);
        const RECT box = {int(line.x) - kMargin, int(line.y), int(line.x + width) + kMargin,
                          int(line.y + line.font->GetLineHeight() * line.scale) + 1};
        boxes.push_back(box);
        const D3DCOLOR colour = ColourFromFloats(line.colour[0], line.colour[1], line.colour[2], 1.0f);
        int inked = 0, firstInked = INT_MAX, lastInked = INT_MIN;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                if (ColourDistance(Pixel(pixels, x, y), colour) <= 8) {
                    ++inked;
                    firstInked = std::min(firstInked, x);
                    lastInked = std::max(lastInked, x);
                }
        EXPECT_GT(inked, int(line.text.size() * 20 * line.scale * line.scale)) << "glyph pixels in the text's colour";
        EXPECT_LE(firstInked, int(line.x) + 6) << "the first character is drawn";
        EXPECT_GE(lastInked, int(line.x + width) - 12 * line.scale) << "the last character is drawn";
    }
    int stray = 0;
    for (int y = 0; y < int(FontTestDevice().Height()); ++y) {
        for (int x = 0; x < int(FontTestDevice().Width()); ++x) {
            const POINT point = {x, y};
            if (std::any_of(boxes.begin(), boxes.end(), [&](const RECT& box) { return PtInRect(&box, point); }))
                continue;
            const D3DCOLOR background = PtInRect(&panel, point) ? panelColour : clearColour;
            if (ColourDistance(Pixel(pixels, x, y), background) > 1 && ++stray <= 5)
                ADD_FAILURE() << "not background at " << x << "," << y << ": " << std::hex << Pixel(pixels, x, y);
        }
    }
    EXPECT_EQ(stray, 0);
}
