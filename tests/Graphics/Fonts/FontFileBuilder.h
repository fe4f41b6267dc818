/*
 * Keeps every header field, glyph record, kerning record and image byte as public members that
 * tests set directly or append to with chained Glyph and Kerning calls. Build then lays them out
 * in the order the reader expects: magic, code form, three 0xCC bytes, six little-endian 32-bit
 * fields, raw glyph records, raw kerning records, then the image. SolidCellsImage reads the glyphs
 * and the texture size, so it belongs after both are final. A non-negative override replaces only
 * its own header field, never the records written after it.
 */
#pragma once
// Builds "fnt0" font file images in memory, field by field, for tests that need a font
// with chosen glyphs, kerning or damage.

#include "Engine/Graphics/FontFile.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct CFontFileBuilder {
    // Written as the single byte after the magic; '1' also makes Glyph keep a second code byte.
    char codeForm = '0';
    int32_t lineHeight = 16;
    int32_t textureWidth = 64;
    int32_t textureHeight = 64;
    std::vector<FontFile::CGlyphRecord> glyphs;
    std::vector<FontFile::CKerningRecord> kerning;
    std::vector<uint8_t> image;

    // Header counts written instead of the real ones, to describe damaged files.
    int64_t glyphCountOverride = -1;
    int64_t kerningCountOverride = -1;
    int64_t imageSizeOverride = -1;

    // An 8-bit glyph (or a UTF-16 one with code form 1) whose cell has the given corner,
    // size and advance.
    CFontFileBuilder& Glyph(uint16_t code, int32_t x, int32_t y, int32_t width, int32_t height, int32_t advance,
                            int32_t xOffset = 0, int32_t yOffset = 0)
    {
        FontFile::CGlyphRecord record = {};
        // Code bytes that are not written stay 0xCC; with code form '0' only the low byte is kept,
        // so 0x00E9 is stored as 0xE9.
        std::memset(record.code, 0xCC, sizeof(record.code));
        record.code[0] = uint8_t(code);
        // codeForm is read at call time, so glyphs added before it becomes '1' keep 0xCC in this
        // byte.
        if (codeForm == '1')
            record.code[1] = uint8_t(code >> 8);
        record.xOffset = xOffset;
        record.yOffset = yOffset;
        record.x = x;
        record.y = y;
        record.width = width;
        record.height = height;
        record.xAdvance = advance;
        glyphs.push_back(record);
        return *this;
    }

    CFontFileBuilder& Kerning(uint16_t first, uint16_t second, int32_t amount)
    {
        kerning.push_back({first, second, amount});
        return *this;
    }

    // A white 32-bit TGA, top row first, whose alpha is 255 inside the given cells.
    CFontFileBuilder& SolidCellsImage()
    {
        image.assign(18, 0);
        image[2] = 2;
        Put16(12, uint16_t(textureWidth));
        Put16(14, uint16_t(textureHeight));
        image[16] = 32;
        // 0x28 means 8 alpha bits and a top-left origin, so pixel row 0 is the top row.
        image[17] = 0x28;
        std::vector<uint8_t> pixels(size_t(textureWidth) * textureHeight * 4, 0xFF);
        for (size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 0;
        // Cells must lie inside the texture: a 10 by 16 cell at (0, 0) makes columns 0 to 9 of
        // rows 0 to 15 opaque.
        for (const FontFile::CGlyphRecord& g : glyphs)
            for (int32_t row = g.y; row < g.y + g.height; ++row)
                for (int32_t column = g.x; column < g.x + g.width; ++column)
                    pixels[(size_t(row) * textureWidth + column) * 4 + 3] = 0xFF;
        image.insert(image.end(), pixels.begin(), pixels.end());
        return *this;
    }

    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> file = {'f', 'n', 't', '0', uint8_t(codeForm), 0xCC, 0xCC, 0xCC};
        Append32(file, uint32_t(lineHeight));
        Append32(file, uint32_t(textureWidth));
        Append32(file, uint32_t(textureHeight));
        // Overrides are cast to 32 bits, so 0xFFFFFFFF describes far more data than the file
        // holds.
        Append32(file, uint32_t(imageSizeOverride >= 0 ? imageSizeOverride : int64_t(image.size())));
        Append32(file, uint32_t(glyphCountOverride >= 0 ? glyphCountOverride : int64_t(glyphs.size())));
        Append32(file, uint32_t(kerningCountOverride >= 0 ? kerningCountOverride : int64_t(kerning.size())));
        AppendBytes(file, glyphs.data(), glyphs.size() * sizeof(FontFile::CGlyphRecord));
        AppendBytes(file, kerning.data(), kerning.size() * sizeof(FontFile::CKerningRecord));
        AppendBytes(file, image.data(), image.size());
        return file;
    }

private:
    void Put16(size_t offset, uint16_t value)
    {
        image[offset] = uint8_t(value);
        image[offset + 1] = uint8_t(value >> 8);
    }
    static void Append32(std::vector<uint8_t>& file, uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(uint8_t(value >> shift));
    }
    static void AppendBytes(std::vector<uint8_t>& file, const void* data, size_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        file.insert(file.end(), bytes, bytes + size);
    }
};
