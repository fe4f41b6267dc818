#pragma once
// The "fnt0" bitmap font file: a 32-byte header, fixed-size little-endian glyph and kerning
// records, then the texture as an image file that D3DX reads from memory.

#include <cstdint>
#include <vector>

namespace FontFile {

constexpr uint32_t kHeaderSize = 32;

struct CGlyphRecord {
    uint8_t code[4];   // code form 1: a UTF-16 code unit in bytes 0-1; otherwise byte 0
    int32_t xOffset;   // added to the pen position
    int32_t yOffset;   // added to the top of the line
    int32_t x, y;      // top-left corner of the cell in the texture
    int32_t width, height;
    int32_t xAdvance;  // how far the pen moves after the glyph
};
static_assert(sizeof(CGlyphRecord) == 32, "glyph records are 32 bytes");

struct CKerningRecord {
    uint16_t first;  // UTF-16 code units, whatever the code form
    uint16_t second;
    int32_t amount;  // pixels added to the pen between the two characters
};
static_assert(sizeof(CKerningRecord) == 8, "kerning records are 8 bytes");

struct CContents {
    int codeForm = 0;  // 1: glyph codes are UTF-16; anything else: 8-bit codes
    int32_t lineHeight = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    std::vector<CGlyphRecord> glyphs;
    std::vector<CKerningRecord> kerning;
    const uint8_t* image = nullptr;  // points into the data that was read
    uint32_t imageSize = 0;
};

// Reads a font file image of size bytes. False, with contents untouched, when the data is
// missing, shorter than the header, not "fnt0", or when its records or image run past size.
bool Read(const void* data, uint32_t size, CContents& contents);

} // namespace FontFile
