/*
 * Parses a font held in memory. After checking the "fnt0" tag, it reads header fields at fixed
 * offsets. Glyph records, kerning records and an image follow the header back to back. Read copies
 * the glyph and kerning records into vectors, but returns the image as a pointer into the caller's
 * buffer, so that buffer must outlive the contents.
 */
#include "Engine/Graphics/FontFile.h"

#include <cstring>

namespace FontFile {

namespace {

template <typename T>
T ReadAt(const uint8_t* bytes, uint32_t offset)
{
    // memcpy reads a field at any offset without alignment assumptions.
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

template <typename Record>
std::vector<Record> ReadRecords(const uint8_t* bytes, uint64_t offset, uint32_t count)
{
    std::vector<Record> records(count);
    // With count 0 the copy is skipped and the vector is empty.
    if (count)
        std::memcpy(records.data(), bytes + offset, sizeof(Record) * size_t(count));
    return records;
}

} // namespace

bool Read(const void* data, uint32_t size, CContents& contents)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < kHeaderSize || std::memcmp(bytes, "fnt0", 4) != 0)
        return false;

    const uint32_t imageSize = ReadAt<uint32_t>(bytes, 20);
    const uint32_t glyphCount = ReadAt<uint32_t>(bytes, 24);
    const uint32_t kerningCount = ReadAt<uint32_t>(bytes, 28);
    // The counts come from the file: nothing is allocated or read before they are known to
    // lie within it.
    const uint64_t kerningOffset = kHeaderSize + uint64_t(glyphCount) * sizeof(CGlyphRecord);
    const uint64_t imageOffset = kerningOffset + uint64_t(kerningCount) * sizeof(CKerningRecord);
    // The offsets are 64-bit, so large counts cannot wrap around and pass this size check.
    if (imageOffset + imageSize > size)
        return false;

    const char codeForm = char(bytes[4]);
    // The fifth byte is a digit character: '3' gives codeForm 3, and anything outside '0' to '9'
    // gives 0.
    contents.codeForm = (codeForm >= '0' && codeForm <= '9') ? codeForm - '0' : 0;
    contents.lineHeight = ReadAt<int32_t>(bytes, 8);
    contents.textureWidth = ReadAt<int32_t>(bytes, 12);
    contents.textureHeight = ReadAt<int32_t>(bytes, 16);
    contents.glyphs = ReadRecords<CGlyphRecord>(bytes, kHeaderSize, glyphCount);
    contents.kerning = ReadRecords<CKerningRecord>(bytes, kerningOffset, kerningCount);
    // The image is not copied; this pointer is valid only as long as data is.
    contents.image = bytes + imageOffset;
    contents.imageSize = imageSize;
    return true;
}

} // namespace FontFile
