/*
 * Converts pixels between a fixed set of RGB and bump formats through float channels, and copies
 * one texture into another level by level, translating formats on the way. TextureChannelCopy
 * checks the source first. Then, for each shared mip level, CopyLevel locks both surfaces and
 * CopyPixels pairs ReadPixel with WritePixel. Only the three colour fields move: WritePixel starts
 * from the destination's existing bits. Alpha, X bits and anything outside the copied rectangle
 * therefore stay as they were.
 */
#include "Engine/Graphics/PixelAccess.h"

#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/TextureFormat.h"

#include <algorithm>
#include <cstdint>

namespace {

// A colour channel: a bit field of the pixel read as a little-endian integer.
struct CChannelField {
    unsigned shift, bits;
};

struct CPixelLayout {
    // Bytes per pixel, from 2 to 4; used both to step along a row and to load or store the pixel.
    unsigned bytes;
    CChannelField red, green, blue; // bits 0: the format has no such channel
};

const CPixelLayout* FindLayout(D3DFORMAT format)
{
    static const CPixelLayout k888 = {3, {16, 8}, {8, 8}, {0, 8}};
    static const CPixelLayout k8888 = {4, {16, 8}, {8, 8}, {0, 8}};
    static const CPixelLayout k565 = {2, {11, 5}, {5, 6}, {0, 5}};
    static const CPixelLayout k555 = {2, {10, 5}, {5, 5}, {0, 5}};
    static const CPixelLayout k444 = {2, {8, 4}, {4, 4}, {0, 4}};
    static const CPixelLayout k332 = {2, {5, 3}, {2, 3}, {0, 2}};
    // The bump layouts map U to red and V to green; L6V5U5 puts its six-bit L in blue, and V8U8
    // has no blue.
    static const CPixelLayout kV8U8 = {2, {0, 8}, {8, 8}, {0, 0}};
    static const CPixelLayout kL6V5U5 = {2, {0, 5}, {5, 5}, {10, 6}};
    // A format not listed yields null. ReadPixel and WritePixel then do nothing, and
    // IsPixelFormatConvertible returns false.
    switch (format) {
    case D3DFMT_R8G8B8: return &k888;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return &k8888;
    case D3DFMT_R5G6B5: return &k565;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return &k555;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: return &k444;
    case D3DFMT_A8R3G3B2: return &k332;
    case D3DFMT_V8U8: return &kV8U8;
    case D3DFMT_L6V5U5: return &kL6V5U5;
    default: return nullptr;
    }
}

uint32_t LoadPixel(const uint8_t* pixel, unsigned bytes)
{
    uint32_t value = 0;
    // Little-endian: bytes 0x34, 0x12 load as 0x1234; the three-byte format fills only the low 24
    // bits.
    for (unsigned i = 0; i < bytes; ++i)
        value |= uint32_t(pixel[i]) << (8 * i);
    return value;
}

void StorePixel(uint8_t* pixel, unsigned bytes, uint32_t value)
{
    for (unsigned i = 0; i < bytes; ++i)
        pixel[i] = uint8_t(value >> (8 * i));
}

unsigned FieldMax(const CChannelField& field) { return (1u << field.bits) - 1; }

float ReadField(uint32_t pixel, const CChannelField& field)
{
    if (field.bits == 0)
        return 0.0f;
    // Normalises the field to 0..1. For an R5G6B5 pixel 0xF800, red is (0xF800 >> 11) & 31 = 31,
    // read as 1.0.
    return float((pixel >> field.shift) & FieldMax(field)) / float(FieldMax(field));
}

uint32_t WriteField(uint32_t pixel, const CChannelField& field, float channel)
{
    if (field.bits == 0)
        return pixel;
    // Truncates max x channel; the small bias keeps a value read from the same field exact
    // where the float quotient lies just below it.
    const double scaled = double(FieldMax(field)) * std::clamp(double(channel), 0.0, 1.0) + 1e-4;
    // Example: a 6-bit green field with channel 0.5 gives 63 × 0.5 + 0.0001 = 31.5001, stored as
    // 31. Out-of-range channels are clamped first.
    const uint32_t mask = FieldMax(field) << field.shift;
    return (pixel & ~mask) | ((uint32_t(scaled) << field.shift) & mask);
}

bool IsDxtFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

bool CanReadSource(IDirect3DTexture9* source)
{
    D3DSURFACE_DESC description;
    if (FAILED(source->GetLevelDesc(0, &description))) {
        LogPrint("FAILED to read info from texture!\n");
        return false;
    }
    // DXT gets its own log message here; those formats would also fail the convertible check
    // below.
    if (IsDxtFormat(description.Format)) {
        LogPrint("FAILED to read info from DXT texture!\n");
        return false;
    }
    if (!IsPixelFormatConvertible(description.Format)) {
        LogPrint("FAILED to read pixels of %s texture!\n", GetD3DFormatName(description.Format));
        return false;
    }
    return true;
}

void CopyPixels(const D3DLOCKED_RECT& destination, D3DFORMAT destinationFormat, const D3DLOCKED_RECT& source,
                D3DFORMAT sourceFormat, UINT width, UINT height)
{
    for (UINT y = 0; y < height; ++y) {
        // Rows are addressed by each surface's own pitch, so padded rows work. x is stepped by the
        // format's pixel size inside ReadPixel and WritePixel.
        const uint8_t* sourceRow = static_cast<const uint8_t*>(source.pBits) + size_t(y) * source.Pitch;
        uint8_t* destinationRow = static_cast<uint8_t*>(destination.pBits) + size_t(y) * destination.Pitch;
        for (UINT x = 0; x < width; ++x) {
            CPixelColour colour;
            ReadPixel(sourceRow, sourceFormat, x, colour);
            WritePixel(destinationRow, destinationFormat, x, colour);
        }
    }
}

// Copies the top-left part both surfaces share; true when they have the same size and both locked.
bool CopyLevel(IDirect3DSurface9* destination, IDirect3DSurface9* source)
{
    D3DSURFACE_DESC destinationDesc, sourceDesc;
    if (FAILED(destination->GetDesc(&destinationDesc)) || FAILED(source->GetDesc(&sourceDesc)))
        return false;
    D3DLOCKED_RECT destinationBits, sourceBits;
    // The destination is locked first and unlocked again if the source lock fails, so neither
    // surface stays locked on return.
    if (FAILED(destination->LockRect(&destinationBits, nullptr, 0))) {
        LogPrint("FAILED to lock destination texture!\n");
        return false;
    }
    if (FAILED(source->LockRect(&sourceBits, nullptr, 0))) {
        LogPrint("FAILED to lock source texture!\n");
        destination->UnlockRect();
        return false;
    }
    CopyPixels(destinationBits, destinationDesc.Format, sourceBits, sourceDesc.Format,
               std::min(destinationDesc.Width, sourceDesc.Width), std::min(destinationDesc.Height, sourceDesc.Height));
    source->UnlockRect();
    destination->UnlockRect();
    // Pixels are copied even when the sizes differ; the return value only reports the mismatch.
    return destinationDesc.Width == sourceDesc.Width && destinationDesc.Height == sourceDesc.Height;
}

} // namespace

bool IsPixelFormatConvertible(D3DFORMAT format) { return FindLayout(format) != nullptr; }

void ReadPixel(const void* row, D3DFORMAT format, unsigned x, CPixelColour& colour)
{
    const CPixelLayout* layout = FindLayout(format);
    if (!layout)
        return;
    const uint32_t pixel = LoadPixel(static_cast<const uint8_t*>(row) + size_t(x) * layout->bytes, layout->bytes);
    colour.r = ReadField(pixel, layout->red);
    colour.g = ReadField(pixel, layout->green);
    colour.b = ReadField(pixel, layout->blue);
}

void WritePixel(void* row, D3DFORMAT format, unsigned x, const CPixelColour& colour)
{
    const CPixelLayout* layout = FindLayout(format);
    if (!layout)
        return;
    uint8_t* address = static_cast<uint8_t*>(row) + size_t(x) * layout->bytes;
    uint32_t pixel = LoadPixel(address, layout->bytes);
    pixel = WriteField(pixel, layout->red, colour.r);
    pixel = WriteField(pixel, layout->green, colour.g);
    pixel = WriteField(pixel, layout->blue, colour.b);
    StorePixel(address, layout->bytes, pixel);
}

bool TextureChannelCopy(IDirect3DTexture9* destination, IDirect3DTexture9* source)
{
    // Only the source format is vetted here; for the destination, WritePixel skips unsupported
    // formats without a message.
    if (!CanReadSource(source))
        return false;
    const DWORD destinationLevels = destination->GetLevelCount();
    const DWORD sourceLevels = source->GetLevelCount();
    // result is false when the level counts differ, though the shared levels are still copied. A
    // failed level also clears it without stopping the loop.
    bool result = destinationLevels == sourceLevels;
    const DWORD levels = std::min(destinationLevels, sourceLevels);
    for (DWORD level = 0; level < levels; ++level) {
        CComHolder<IDirect3DSurface9> destinationSurface;
        CComHolder<IDirect3DSurface9> sourceSurface;
        bool copied = SUCCEEDED(destination->GetSurfaceLevel(level, destinationSurface.Receive())) &&
                      SUCCEEDED(source->GetSurfaceLevel(level, sourceSurface.Receive())) &&
                      CopyLevel(destinationSurface.Get(), sourceSurface.Get());
        result = result && copied;
    }
    return result;
}
