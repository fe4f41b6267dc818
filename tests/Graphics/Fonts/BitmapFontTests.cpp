// BitmapFont on the real device: the shipped fonts through the resource path, glyph tables,
// kerning, code forms, failed loads that leave the font as it was, and the shared panel.
#include "FontFileBuilder.h"
#include "FontTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Glyphs 'A' and 'V' with A-to-V kerning of -3. Code form '1' also adds U+00E9, which the tests
// expect to find at code 0xE9.
std::vector<uint8_t> SmallFontFile(char codeForm = '0')
{
    CFontFileBuilder font;
    font.codeForm = codeForm;
    font.Glyph('A', 0, 0, 10, 16, 10).Glyph('V', 10, 0, 12, 16, 12).Kerning('A', 'V', -3);
    if (codeForm == '1')
        font.Glyph(0x00E9, 22, 0, 9, 16, 9);
    return font.SolidCellsImage().Build();
}

void WriteFile(const char* path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path, "wb");
    // An ASSERT in a void helper returns from the helper only. The calling test goes on and fails
    // later, when the file is missing.
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

int DefinedGlyphs(const BitmapFont& font)
{
    int defined = 0;
    // Each of the 256 codes passes through char, so codes 128 to 255 arrive as negative chars.
    for (int code = 0; code < 256; ++code)
        defined += font.GetGlyph(char(code)).defined;
    return defined;
}

} // namespace

TEST(BitmapFontLoad, ShippedFontsFromResources)
{
    FontTestDevice();
    // Both shipped fonts must meet the same expectations.
    for (const char* name : {"NEWFONT.FNT", "rusfont.fnt"}) {
        SCOPED_TRACE(name);
        DeviceStateManager* manager = DeviceStateManager::GetInstance();
        const uint32_t loadedBefore = manager->GetLoadedTextureMemory();
        const uint32_t totalBefore = manager->GetTotalMemory();

        BitmapFont font;
        ASSERT_TRUE(font.LoadFromResource(name));
        EXPECT_EQ(font.GetLineHeight(), 43);
        EXPECT_EQ(font.GetGlyphTableSize(), 256u);
        EXPECT_EQ(DefinedGlyphs(font), 159);
        // Codes 0x7F to 0xBF are all left undefined.
        for (int code = 0x7F; code <= 0xBF; ++code)
            EXPECT_FALSE(font.GetGlyph(char(code)).defined) << code;

        const BitmapFont::Glyph& space = font.GetGlyph(' ');
        ASSERT_EQ(space.corners.size(), 4u);
        // The space cell is 11 × 43 texels in the 512 × 512 texture, so u runs to 11 / 512 ≈
        // 0.0215. Its corners go top-left, top-right, bottom-right, bottom-left.
        const float w = 11.0f / 512, h = 43.0f / 512;
        const float expected[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(space.corners[i].u, expected[i][0]) << i;
            EXPECT_FLOAT_EQ(space.corners[i].v, expected[i][1]) << i;
        }
        EXPECT_EQ(space.width, 11.0f);
        EXPECT_EQ(space.height, 43.0f);
        EXPECT_EQ(space.xAdvance, 11.0f);

        // Kerning from the file: "AV" closes up.
        const auto av = font.GetGlyph('A').kerning.find('V');
        ASSERT_NE(av, font.GetGlyph('A').kerning.end());
        EXPECT_LT(av->second, 0);

        ASSERT_NE(font.GetTexture(), nullptr);
        D3DSURFACE_DESC description;
        ASSERT_EQ(font.GetTexture()->GetLevelDesc(0, &description), D3D_OK);
        EXPECT_EQ(description.Width, 512u);
        EXPECT_EQ(description.Height, 512u);
        EXPECT_EQ(font.GetTexture()->GetLevelCount(), 1u);
        const uint32_t size = GetTextureMemorySize(font.GetTexture());
        EXPECT_GT(size, 0u);
        // The texture's size is added to both memory counters.
        EXPECT_EQ(manager->GetLoadedTextureMemory(), loadedBefore + size);
        EXPECT_EQ(manager->GetTotalMemory(), totalBefore + size);
    }
}

TEST(BitmapFontLoad, CodeFormsAndKerning)
{
    FontTestDevice();
    BitmapFont font;
    const std::vector<uint8_t> file = SmallFontFile('1');
    ASSERT_TRUE(font.LoadFromMemory(file.data(), uint32_t(file.size())));
    // U+00E9 is 0xE9 in the system's code page 1252.
    EXPECT_TRUE(font.GetGlyph(char(0xE9)).defined);
    EXPECT_EQ(font.GetGlyph(char(0xE9)).width, 9.0f);
    EXPECT_EQ(font.GetGlyph('A').kerning.at('V'), -3);
    // The kerning pair appears both in the glyph's own map and in the font's list.
    ASSERT_EQ(font.GetKerning().size(), 1u);
    EXPECT_EQ(font.GetKerning()[0].amount, -3);
    // Three codes are defined: 'A', 'V' and 0xE9.
    EXPECT_EQ(DefinedGlyphs(font), 3);
}

TEST(BitmapFontLoad, RepeatedCodeKeepsFirstCornersAndLastMetrics)
{
    FontTestDevice();
    CFontFileBuilder builder;
    // The second 'A' reads as width 6, advance 7 and offsets 1 and 2. Its corners are appended to
    // the first definition's corners, making eight. corners[2].u = 10 / 64 is the first cell's
    // right edge (x 0 plus width 10) on a 64-wide image.
    builder.Glyph('A', 0, 0, 10, 16, 10).Glyph('A', 32, 16, 6, 8, 7, 1, 2);
    const std::vector<uint8_t> file = builder.SolidCellsImage().Build();
    BitmapFont font;
    ASSERT_TRUE(font.LoadFromMemory(file.data(), uint32_t(file.size())));
    const BitmapFont::Glyph& glyph = font.GetGlyph('A');
    ASSERT_EQ(glyph.corners.size(), 8u);
    EXPECT_FLOAT_EQ(glyph.corners[0].u, 0.0f);
    EXPECT_FLOAT_EQ(glyph.corners[2].u, 10.0f / 64);
    EXPECT_EQ(glyph.width, 6.0f);
    EXPECT_EQ(glyph.xAdvance, 7.0f);
    EXPECT_EQ(glyph.xOffset, 1.0f);
    EXPECT_EQ(glyph.yOffset, 2.0f);
}

// A load that fails its checks leaves a loaded font exactly as it was.
TEST(BitmapFontLoad, RefusedDataLeavesTheFontUnchanged)
{
    FontTestDevice();
    BitmapFont font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    IDirect3DTexture9* texture = font.GetTexture();

    std::vector<uint8_t> otherMagic = SmallFontFile();
    // Four ways to fail: the fourth byte altered, one byte missing from the end, the file cut to
    // 31 bytes, and a null pointer with a nonzero size.
    otherMagic[3] = '1';
    std::vector<uint8_t> truncated = SmallFontFile();
    truncated.resize(truncated.size() - 1);
    std::vector<uint8_t> header31 = SmallFontFile();
    header31.resize(31);
    const struct {
        const char* what;
        const std::vector<uint8_t>* data;
    } cases[] = {{"null", nullptr}, {"31 bytes", &header31}, {"fourth byte not 0", &otherMagic},
                 {"image past the end", &truncated}};
    for (const auto& c : cases) {
        const bool loaded = c.data ? font.LoadFromMemory(c.data->data(), uint32_t(c.data->size()))
                                   : font.LoadFromMemory(nullptr, 1000);
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_EQ(font.GetLineHeight(), 43) << c.what;
        EXPECT_EQ(DefinedGlyphs(font), 159) << c.what;
        EXPECT_EQ(font.GetTexture(), texture) << c.what;
    }
}

// An image D3DX cannot read: the tables are filled, there is no texture, and every loader
// answers false, the resource loader included.
TEST(BitmapFontLoad, UnreadableImageFillsTablesWithoutTexture)
{
    FontTestDevice();
    CFontFileBuilder builder;
    builder.Glyph('A', 0, 0, 10, 16, 10).Kerning('A', 'A', 1);
    // 64 bytes that D3DX cannot read as an image.
    builder.image.assign(64, 0x11);
    const std::vector<uint8_t> file = builder.Build();

    BitmapFont fromMemory;
    EXPECT_FALSE(fromMemory.LoadFromMemory(file.data(), uint32_t(file.size())));
    EXPECT_TRUE(fromMemory.GetGlyph('A').defined);
    EXPECT_EQ(fromMemory.GetGlyph('A').kerning.at('A'), 1);
    EXPECT_EQ(fromMemory.GetTexture(), nullptr);

    BitmapFont fromResource;
    EXPECT_FALSE(fromResource.LoadFromResource("BADIMAGE.FNT"));
    EXPECT_EQ(fromResource.GetTexture(), nullptr);
    // Even with the image refused, the resource's line height of 43 is kept.
    EXPECT_EQ(fromResource.GetLineHeight(), 43);

    BitmapFont shortResource;
    EXPECT_FALSE(shortResource.LoadFromResource("SHORTFONT.FNT"));
    // The short resource leaves no glyph table at all.
    EXPECT_EQ(shortResource.GetGlyphTableSize(), 0u);
    EXPECT_FALSE(shortResource.LoadFromResource("NOSUCHFONT.FNT"));
}

TEST(BitmapFontLoad, FromFileAndRelease)
{
    FontTestDevice();
    const char* path = "BitmapFontLoad.fnt";
    WriteFile(path, SmallFontFile());
    BitmapFont font;
    // A missing file fails first; the same object then loads normally.
    EXPECT_FALSE(font.LoadFromFile("no such font.fnt"));
    ASSERT_TRUE(font.LoadFromFile(path));
    // The file is deleted right after loading; the font keeps what it read.
    std::remove(path);
    EXPECT_EQ(font.GetLineHeight(), 16);
    EXPECT_NE(font.GetTexture(), nullptr);

    font.Release();
    EXPECT_EQ(font.GetTexture(), nullptr);
    EXPECT_EQ(font.GetGlyphTableSize(), 0u);
    EXPECT_TRUE(font.GetKerning().empty());
    // Release empties the texture, the glyph table and the kerning, but keeps the line height.
    EXPECT_EQ(font.GetLineHeight(), 16);
    // A released font answers undefined glyphs for every code.
    EXPECT_FALSE(font.GetGlyph('A').defined);
    EXPECT_FALSE(font.GetGlyph(char(0xFF)).defined);
}

TEST(BitmapFontShared, OneFontReadOnce)
{
    FontTestDevice();
    // The font file is written to the working directory, where GetShared finds it, and deleted as
    // soon as the first call returns.
    WriteFile("NewFont.fnt", ResourceBytes("NEWFONT.FNT"));
    BitmapFont* font = BitmapFont::GetShared();
    std::remove("NewFont.fnt");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetLineHeight(), 43);
    EXPECT_NE(font->GetTexture(), nullptr);
    EXPECT_EQ(font->GetText().GetFont(), font);

    // The file is gone: the second call answers the same font without reading.
    EXPECT_EQ(BitmapFont::GetShared(), font);
    EXPECT_NE(font->GetTexture(), nullptr);
}
