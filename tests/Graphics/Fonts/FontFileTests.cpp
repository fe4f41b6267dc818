// The "fnt0" reader on built and damaged files, and the two fonts the renderer ships,
// read from this program's own resources.
#include "FontFileBuilder.h"
#include "FontTestSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

// Two glyphs, one kerning pair and a 20-byte image of 0x5A filler that is not a TGA. With a
// 32-byte header, 32-byte glyph records and an 8-byte kerning record, it builds to 32 + 64 + 8 +
// 20 = 124 bytes.
CFontFileBuilder SmallFont()
{
    CFontFileBuilder font;
    font.Glyph('A', 0, 0, 10, 16, 10).Glyph('V', 10, 0, 12, 16, 12).Kerning('A', 'V', -3);
    font.image.assign(20, 0x5A);
    return font;
}

} // namespace

TEST(FontFileRead, ReadsHeaderRecordsAndImage)
{
    CFontFileBuilder font = SmallFont();
    // The code form changes after SmallFont has added A and V, so only the third glyph, 0xE9, is
    // stored with code[1] = 0; the first two keep 0xCC there.
    font.codeForm = '1';
    font.lineHeight = 17;
    font.textureWidth = 128;
    font.textureHeight = 32;
    font.Glyph(0x00E9, 22, 0, 9, 16, 9, -1, 2);
    const std::vector<uint8_t> file = font.Build();

    FontFile::CContents contents;
    ASSERT_TRUE(FontFile::Read(file.data(), uint32_t(file.size()), contents));
    EXPECT_EQ(contents.codeForm, 1);
    EXPECT_EQ(contents.lineHeight, 17);
    EXPECT_EQ(contents.textureWidth, 128);
    EXPECT_EQ(contents.textureHeight, 32);
    ASSERT_EQ(contents.glyphs.size(), 3u);
    const FontFile::CGlyphRecord& accented = contents.glyphs[2];
    EXPECT_EQ(accented.code[0], 0xE9);
    EXPECT_EQ(accented.code[1], 0x00);
    EXPECT_EQ(accented.xOffset, -1);
    EXPECT_EQ(accented.yOffset, 2);
    EXPECT_EQ(accented.x, 22);
    EXPECT_EQ(accented.width, 9);
    EXPECT_EQ(accented.xAdvance, 9);
    ASSERT_EQ(contents.kerning.size(), 1u);
    EXPECT_EQ(contents.kerning[0].first, 'A');
    EXPECT_EQ(contents.kerning[0].second, 'V');
    EXPECT_EQ(contents.kerning[0].amount, -3);
    // The image is not copied: contents.image points at the last 20 bytes of the caller's buffer,
    // so that buffer must outlive the contents.
    EXPECT_EQ(contents.image, file.data() + file.size() - 20);
    EXPECT_EQ(contents.imageSize, 20u);
}

TEST(FontFileRead, CodeFormIsOneDecimalDigit)
{
    const struct {
        char form;
        int expected;
    } cases[] = {{'0', 0}, {'1', 1}, {'7', 7}, {'x', 0}, {'\0', 0}};
    for (const auto& c : cases) {
        CFontFileBuilder font = SmallFont();
        font.codeForm = c.form;
        const std::vector<uint8_t> file = font.Build();
        FontFile::CContents contents;
        ASSERT_TRUE(FontFile::Read(file.data(), uint32_t(file.size()), contents)) << c.form;
        EXPECT_EQ(contents.codeForm, c.expected) << int(c.form);
    }
}

// Every damaged file is refused before anything is allocated from its counts or read past
// its size, and the caller's contents stay as they were.
TEST(FontFileRead, DamagedFilesAreRefused)
{
    const uint32_t realSize = uint32_t(SmallFont().Build().size());
    // Worked cases: cutting realSize - 31 leaves 31 bytes, one short of the 32-byte header, and
    // cutting realSize - 40 leaves the header plus 8 bytes of the first glyph record. A glyph
    // count of 0x08000000 times 32 bytes is 2^32, which wraps to 0, and 0x20000001 kerning records
    // of 8 bytes wrap to 8. An image size of 0xFFFFFFFF - 100 added to the other byte counts
    // passes 2^32.
    const struct {
        const char* what;
        int64_t glyphCount, kerningCount, imageSize;  // -1: the real count
        int64_t cutBytes;                             // bytes removed from the end
        const char* magic;
        bool accepted;
    } cases[] = {
        {"intact", -1, -1, -1, 0, "fnt0", true},
        {"no glyphs, kerning or image", 0, 0, 0, 0, "fnt0", true},
        {"other magic", -1, -1, -1, 0, "fnt1", false},
        {"magic in upper case", -1, -1, -1, 0, "FNT0", false},
        {"header only, 31 bytes", -1, -1, -1, realSize - 31, "fnt0", false},
        {"cut inside the image", -1, -1, -1, 1, "fnt0", false},
        {"cut inside the glyph records", -1, -1, -1, realSize - 40, "fnt0", false},
        {"image one byte longer than the file", -1, -1, 21, 0, "fnt0", false},
        {"one glyph more than the file holds", 3, -1, -1, 0, "fnt0", false},
        {"kerning records past the end", -1, 4, -1, 0, "fnt0", false},
        {"largest glyph count", 0xFFFFFFFF, -1, -1, 0, "fnt0", false},
        {"largest kerning count", -1, 0xFFFFFFFF, -1, 0, "fnt0", false},
        {"largest image size", -1, -1, 0xFFFFFFFF, 0, "fnt0", false},
        // Counts whose byte sizes wrap to small numbers in 32-bit arithmetic.
        {"glyph bytes wrap 32 bits", 0x08000000, -1, -1, 0, "fnt0", false},
        {"kerning bytes wrap 32 bits", -1, 0x20000001, -1, 0, "fnt0", false},
        {"image size wraps the sum", -1, -1, 0xFFFFFFFF - 100, 0, "fnt0", false},
    };
    for (const auto& c : cases) {
        CFontFileBuilder font = SmallFont();
        font.glyphCountOverride = c.glyphCount;
        font.kerningCountOverride = c.kerningCount;
        font.imageSizeOverride = c.imageSize;
        std::vector<uint8_t> file = font.Build();
        // The magic is replaced after Build, so the counts and records are still those of a good
        // file.
        std::memcpy(file.data(), c.magic, 4);
        // Cutting removes bytes from the end, so the image goes first, then the kerning records,
        // then the glyph records.
        file.resize(file.size() - size_t(c.cutBytes));
        // Asks the vector to drop spare capacity, so that no allocated bytes remain past the cut
        // end.
        file.shrink_to_fit();

        FontFile::CContents contents;
        // Sentinel values: a refused read must leave lineHeight at -99, five glyphs and a null
        // image, showing that nothing was written.
        contents.lineHeight = -99;
        contents.glyphs.resize(5);
        const bool read = FontFile::Read(file.data(), uint32_t(file.size()), contents);
        EXPECT_EQ(read, c.accepted) << c.what;
        if (!read) {
            EXPECT_EQ(contents.lineHeight, -99) << c.what;
            EXPECT_EQ(contents.glyphs.size(), 5u) << c.what;
            EXPECT_EQ(contents.image, nullptr) << c.what;
        }
    }

    FontFile::CContents contents;
    // A null buffer is refused even when its size is nonzero.
    EXPECT_FALSE(FontFile::Read(nullptr, 1000, contents));
}

TEST(FontFileRead, BytesAfterTheImageAreIgnored)
{
    std::vector<uint8_t> file = SmallFont().Build();
    // Seven 0xEE bytes follow the image. The image size comes from the header and so stays 20, and
    // the image starts 20 + 7 = 27 bytes before the new end.
    file.insert(file.end(), 7, 0xEE);
    FontFile::CContents contents;
    ASSERT_TRUE(FontFile::Read(file.data(), uint32_t(file.size()), contents));
    EXPECT_EQ(contents.imageSize, 20u);
    EXPECT_EQ(contents.image, file.data() + file.size() - 27);
}

namespace {

// The resource name of a shipped font and the Windows code page its 8-bit glyph codes are in: 1252
// for Western European, 1251 for Cyrillic.
struct ShippedFont {
    const char* resource;
    UINT codePage;
};
const ShippedFont kShippedFonts[] = {{"NEWFONT.FNT", 1252}, {"RUSFONT.FNT", 1251}};

// Codes 0x20 to 0x7E (95 of them), then 0xC0 to 0xFF (64 of them), 159 in all, in the order the
// shipped glyph records are stored; 0x7F to 0xBF are skipped.
std::vector<uint8_t> BakedCodes()
{
    std::vector<uint8_t> codes;
    for (int code = 0x20; code <= 0xFF; ++code)
        if (code <= 0x7E || code >= 0xC0)
            codes.push_back(uint8_t(code));
    return codes;
}

// Skips the 18-byte TGA header, then takes 4 bytes per texel with alpha in byte 3; rows are
// counted from the top, as the 0x28 descriptor sets.
uint8_t CellAlpha(const FontFile::CContents& font, int x, int y)
{
    return font.image[18 + (size_t(y) * font.textureWidth + x) * 4 + 3];
}

// Counts the texels in the glyph's cell whose alpha is above zero.
int CellInk(const FontFile::CContents& font, const FontFile::CGlyphRecord& glyph)
{
    int ink = 0;
    for (int y = glyph.y; y < glyph.y + glyph.height; ++y)
        for (int x = glyph.x; x < glyph.x + glyph.width; ++x)
            ink += CellAlpha(font, x, y) > 0;
    return ink;
}

} // namespace

TEST(ShippedFonts, LayoutGlyphsAndImage)
{
    for (const ShippedFont& shipped : kShippedFonts) {
        SCOPED_TRACE(shipped.resource);
        const std::vector<uint8_t> file = ResourceBytes(shipped.resource);
        ASSERT_FALSE(file.empty());
        FontFile::CContents font;
        ASSERT_TRUE(FontFile::Read(file.data(), uint32_t(file.size()), font));

        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 4, file.begin() + 8), (std::vector<uint8_t>{'0', 0xCC, 0xCC, 0xCC}));
        EXPECT_EQ(font.codeForm, 0);
        EXPECT_EQ(font.lineHeight, 43);
        EXPECT_EQ(font.textureWidth, 512);
        EXPECT_EQ(font.textureHeight, 512);
        // 1048594 = 18 header bytes + 512 * 512 texels * 4 bytes.
        EXPECT_EQ(font.imageSize, 1048594u);
        // The parts add up to the whole file, so no bytes are left after the image.
        EXPECT_EQ(file.size(), FontFile::kHeaderSize + 32 * font.glyphs.size() + 8 * font.kerning.size() + font.imageSize);

        // The image: an uncompressed 32-bit TGA with 8 alpha bits, top row first.
        const uint8_t* tga = font.image;
        EXPECT_EQ(tga[2], 2);
        EXPECT_EQ(tga[12] | tga[13] << 8, 512);
        EXPECT_EQ(tga[14] | tga[15] << 8, 512);
        EXPECT_EQ(tga[16], 32);
        EXPECT_EQ(tga[17], 0x28);

        const std::vector<uint8_t> codes = BakedCodes();
        ASSERT_EQ(font.glyphs.size(), codes.size());
        ASSERT_EQ(codes.size(), 159u);
        // Counts how many cells claim each texel; the post-increment check below fails as soon as
        // a second cell claims one.
        std::vector<uint8_t> texelOwner(512 * 512, 0);
        for (size_t i = 0; i < codes.size(); ++i) {
            const FontFile::CGlyphRecord& glyph = font.glyphs[i];
            SCOPED_TRACE(testing::Message() << "glyph " << std::hex << int(codes[i]));
            EXPECT_EQ(glyph.code[0], codes[i]);
            EXPECT_EQ(std::vector<uint8_t>(glyph.code + 1, glyph.code + 4), std::vector<uint8_t>(3, 0xCC));
            EXPECT_EQ(glyph.xOffset, 0);
            EXPECT_EQ(glyph.yOffset, 0);
            EXPECT_EQ(glyph.height, 43);
            // Cells are drawn at their own width with no offset, so the advance is exactly the
            // cell width.
            EXPECT_EQ(glyph.width, glyph.xAdvance);
            EXPECT_GE(glyph.width, 5);
            EXPECT_LE(glyph.width, 50);
            ASSERT_GE(glyph.x, 0);
            ASSERT_GE(glyph.y, 0);
            ASSERT_LE(glyph.x + glyph.width, 512);
            ASSERT_LE(glyph.y + glyph.height, 512);
            for (int y = glyph.y; y < glyph.y + glyph.height; ++y)
                for (int x = glyph.x; x < glyph.x + glyph.width; ++x)
                    ASSERT_EQ(texelOwner[y * 512 + x]++, 0) << "cells overlap at " << x << "," << y;
            // The space must be blank, and every other glyph needs more than 10 inked texels.
            if (codes[i] == ' ')
                EXPECT_EQ(CellInk(font, glyph), 0);
            else
                EXPECT_GT(CellInk(font, glyph), 10);
        }
        // Index 0 is the space, since BakedCodes starts at 0x20.
        const FontFile::CGlyphRecord& space = font.glyphs[0];
        EXPECT_EQ(space.x, 0);
        EXPECT_EQ(space.y, 0);
        EXPECT_EQ(space.width, 11);
        EXPECT_EQ(space.xAdvance, 11);

        // No ink outside the cells, so nothing bleeds into a drawn glyph.
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 512; ++x) {
                if (!texelOwner[y * 512 + x]) {
                    ASSERT_EQ(CellAlpha(font, x, y), 0) << x << "," << y;
                }
            }
        }
    }
}

TEST(ShippedFonts, KerningComesFromTheFontInItsCodePage)
{
    for (const ShippedFont& shipped : kShippedFonts) {
        SCOPED_TRACE(shipped.resource);
        const std::vector<uint8_t> file = ResourceBytes(shipped.resource);
        FontFile::CContents font;
        ASSERT_TRUE(FontFile::Read(file.data(), uint32_t(file.size()), font));

        // The UTF-16 characters that the 159 baked codes become in this font's code page; kerning
        // records name characters by these values, not by the 8-bit codes.
        std::set<uint16_t> characters;
        for (uint8_t code : BakedCodes()) {
            wchar_t wide = 0;
            ASSERT_EQ(MultiByteToWideChar(shipped.codePage, 0, reinterpret_cast<const char*>(&code), 1, &wide, 1), 1);
            characters.insert(uint16_t(wide));
        }
        ASSERT_GT(font.kerning.size(), 100u);
        std::set<std::pair<uint16_t, uint16_t>> pairs;
        // Each pair must name baked characters, appear once and have a nonzero amount from -10 to
        // 10.
        for (const FontFile::CKerningRecord& k : font.kerning) {
            EXPECT_TRUE(characters.count(k.first)) << k.first;
            EXPECT_TRUE(characters.count(k.second)) << k.second;
            EXPECT_NE(k.amount, 0);
            EXPECT_GE(k.amount, -10);
            EXPECT_LE(k.amount, 10);
            EXPECT_TRUE(pairs.insert({k.first, k.second}).second) << "pair twice: " << k.first << "," << k.second;
        }
        EXPECT_TRUE(pairs.count({'A', 'V'}));
        EXPECT_TRUE(pairs.count({'T', 'o'}));
    }
}

TEST(ShippedFonts, AsciiSharedUpperHalfInItsOwnAlphabet)
{
    FontFile::CContents fonts[2];
    std::vector<uint8_t> files[2];
    for (int i = 0; i < 2; ++i) {
        files[i] = ResourceBytes(kShippedFonts[i].resource);
        ASSERT_TRUE(FontFile::Read(files[i].data(), uint32_t(files[i].size()), fonts[i]));
    }
    // The 95 glyphs for codes 0x20 to 0x7E lead both fonts in the same order, so index i is the
    // same ASCII character in both.
    const size_t ascii = 0x7F - 0x20;
    for (size_t i = 0; i < ascii; ++i)
        EXPECT_EQ(fonts[0].glyphs[i].xAdvance, fonts[1].glyphs[i].xAdvance) << "glyph " << i;

    // 0xC4: A with diaeresis in one, Cyrillic De in the other. The De has a descender below
    // the baseline; the A has none.
    auto lowestInkRow = [](const FontFile::CContents& font, const FontFile::CGlyphRecord& glyph) {
        // Rows are scanned from the top down, so the last match is the lowest row with alpha above
        // 128, counted from the cell top; the result is -1 if there is no such row.
        int lowest = -1;
        for (int y = glyph.y; y < glyph.y + glyph.height; ++y)
            for (int x = glyph.x; x < glyph.x + glyph.width; ++x)
                if (CellAlpha(font, x, y) > 128)
                    lowest = y - glyph.y;
        return lowest;
    };
    // 95 + (0xC4 - 0xC0) = 99, the fifth code of the upper half.
    const size_t index = ascii + (0xC4 - 0xC0);
    ASSERT_EQ(fonts[0].glyphs[index].code[0], 0xC4);
    EXPECT_LT(lowestInkRow(fonts[0], fonts[0].glyphs[index]), lowestInkRow(fonts[1], fonts[1].glyphs[index]));

    // Both come from one face: the pairs of two ASCII characters are the same in both.
    auto asciiPairs = [](const FontFile::CContents& font) {
        // Keeps only pairs of two characters below 0x80, with their amounts; the rest differ with
        // the code page.
        std::set<std::tuple<uint16_t, uint16_t, int32_t>> pairs;
        for (const FontFile::CKerningRecord& k : font.kerning)
            if (k.first < 0x80 && k.second < 0x80)
                pairs.insert({k.first, k.second, k.amount});
        return pairs;
    };
    EXPECT_FALSE(asciiPairs(fonts[0]).empty());
    EXPECT_EQ(asciiPairs(fonts[0]), asciiPairs(fonts[1]));
}

TEST(ShippedFonts, ResourceNamesMatchWithoutCase)
{
    // Lower-case and mixed-case names find the same resources as NEWFONT.FNT and RUSFONT.FNT.
    for (const char* name : {"newfont.fnt", "RusFont.Fnt"})
        EXPECT_FALSE(ResourceBytes(name).empty()) << name;
}
