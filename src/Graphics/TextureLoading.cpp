#include "TextureLoading.h"

#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cstring>

const char* const kTexMapSourcePath = "src\\Graphics\\TexMap";

void LogTexMapPlace(unsigned line) { LogPrint("Error in %s, line %u\n", kTexMapSourcePath, line); }

// ---- Format choice ----

namespace {

struct CFormatList {
    D3DFORMAT formats[5];
    unsigned count;
    bool refreshFirst; // the display mode is read again before the first check
};

// Per rule: the list on a 16-bit display, then on any other.
const CFormatList kFormatLists[][2] = {
    {{{D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8}, 3, false},
     {{D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4}, 3, false}},
    {{{D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}, 2, false},
     {{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}, 3, false}},
    {{{D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2}, 4, true},
     {{D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2}, 5, false}},
    {{{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2}, 5, true},
     {{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, 2, false}},
};

// What the format checks read once. The device is only compared; the Direct3D object is held,
// so it stays valid whatever becomes of the device.
struct CFormatCheckCache {
    const IDirect3DDevice9* device = nullptr;
    CComHolder<IDirect3D9> direct3D;
    D3DFORMAT displayFormat = D3DFMT_UNKNOWN;
};

CFormatCheckCache& FormatCheckCache()
{
    static CFormatCheckCache cache;
    return cache;
}

} // namespace

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh)
{
    if (!device)
        return false;
    CFormatCheckCache& cache = FormatCheckCache();
    if (refresh || cache.device != device || !cache.direct3D) {
        cache.device = device;
        cache.displayFormat = D3DFMT_UNKNOWN;
        D3DDISPLAYMODE mode;
        if (SUCCEEDED(device->GetDirect3D(cache.direct3D.Receive())) &&
            SUCCEEDED(cache.direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)))
            cache.displayFormat = mode.Format;
    }
    return cache.direct3D && SUCCEEDED(cache.direct3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL,
                                                                         cache.displayFormat, 0, D3DRTYPE_TEXTURE,
                                                                         format));
}

D3DFORMAT ChooseTextureFormat(IDirect3DDevice9* device, ETextureFormatRule rule)
{
    D3DDISPLAYMODE mode;
    const bool sixteenBit = device && SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format == D3DFMT_R5G6B5;
    const CFormatList& list = kFormatLists[rule][sixteenBit ? 0 : 1];
    for (unsigned i = 0; i < list.count; ++i) {
        if (IsTextureFormatSupported(device, list.formats[i], i == 0 && list.refreshFirst))
            return list.formats[i];
    }
    return D3DFMT_UNKNOWN;
}

// ---- Pixel masks ----

PixelFormatMasks GetPixelFormatMasks(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return {32, 0xFF000000, 24, 0x00FF0000, 16, 0x0000FF00, 8, 0x000000FF, 0};
    case D3DFMT_R5G6B5:
        return {16, 0, 0, 0xF800, 11, 0x07E0, 5, 0x001F, 0};
    case D3DFMT_X1R5G5B5:
        return {16, 0, 0, 0x7C00, 10, 0x03E0, 5, 0x001F, 0};
    case D3DFMT_A4R4G4B4:
        return {16, 0xF000, 12, 0x0F00, 8, 0x00F0, 4, 0x000F, 0};
    case D3DFMT_A8:
        return {8, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
        return {16, 0xFF00, 8, 0x00E0, 5, 0x001C, 2, 0x0003, 0};
    default:
        return {};
    }
}

namespace {

uint32_t Channel(uint32_t pixel, uint32_t mask, uint32_t shift) { return (pixel & mask) >> shift; }

uint32_t ReadPixelBits(const uint8_t* row, unsigned x, unsigned bytes)
{
    uint32_t value = 0;
    std::memcpy(&value, row + x * bytes, bytes);
    return value;
}

void WritePixelBits(uint8_t* row, unsigned x, unsigned bytes, uint32_t value)
{
    std::memcpy(row + x * bytes, &value, bytes);
}

bool IsWidePixel(const PixelFormatMasks& masks) { return masks.bitsPerPixel == 32 || masks.bitsPerPixel == 16; }

} // namespace

// ---- DXT mip cut ----

namespace {

constexpr uint32_t kDdsHeaderSize = 128; // "DDS " and the 124-byte header
constexpr uint32_t kDdsHeightOffset = 12;
constexpr uint32_t kDdsWidthOffset = 16;
constexpr uint32_t kDdsMipCountOffset = 28;
constexpr uint32_t kDdsFourCCOffset = 84;

uint32_t ReadUint32(const uint8_t* bytes, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

void WriteUint32(uint8_t* bytes, uint32_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, sizeof value); }

// Bytes of one level of a block-compressed image: 4 × 4 blocks, whole blocks at the edges.
uint64_t DxtLevelBytes(uint32_t width, uint32_t height, uint32_t blockBytes)
{
    const uint64_t columns = std::max<uint64_t>(1, (uint64_t(width) + 3) / 4);
    const uint64_t rows = std::max<uint64_t>(1, (uint64_t(height) + 3) / 4);
    return columns * rows * blockBytes;
}

} // namespace

bool DropDdsMipLevels(const void* data, uint32_t size, unsigned levels, std::vector<uint8_t>& reduced)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < kDdsHeaderSize || std::memcmp(bytes, "DDS ", 4) != 0 ||
        std::memcmp(bytes + kDdsFourCCOffset, "DXT", 3) != 0)
        return false;
    uint32_t height = ReadUint32(bytes, kDdsHeightOffset);
    uint32_t width = ReadUint32(bytes, kDdsWidthOffset);
    uint32_t mipCount = ReadUint32(bytes, kDdsMipCountOffset);
    if (width == 0 || height == 0)
        return false;
    const uint32_t blockBytes = bytes[kDdsFourCCOffset + 3] == '1' ? 8 : 16;

    uint64_t skipped = 0;
    for (unsigned cut = 0; cut < levels && mipCount > 1; ++cut) {
        skipped += DxtLevelBytes(width, height, blockBytes);
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        --mipCount;
    }
    if (skipped == 0 || kDdsHeaderSize + skipped >= size)
        return false;

    reduced.assign(bytes, bytes + kDdsHeaderSize);
    reduced.insert(reduced.end(), bytes + kDdsHeaderSize + skipped, bytes + size);
    WriteUint32(reduced.data(), kDdsHeightOffset, height);
    WriteUint32(reduced.data(), kDdsWidthOffset, width);
    WriteUint32(reduced.data(), kDdsMipCountOffset, mipCount);
    return true;
}

// ---- Alpha from colour ----

void DeriveAlphaFromColour(IDirect3DTexture9* texture, bool threshold)
{
    if (!texture)
        return;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc;
        if (FAILED(texture->GetLevelDesc(level, &desc)))
            continue;
        const PixelFormatMasks masks = GetPixelFormatMasks(desc.Format);
        if (masks.bitsPerPixel == 0) {
            LogTexMapPlace(kLineAlphaNoMasks);
            return;
        }
        D3DLOCKED_RECT locked;
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) {
            LogTexMapPlace(kLineAlphaLock);
            continue;
        }
        if (IsWidePixel(masks)) {
            const unsigned bytes = masks.bitsPerPixel / 8;
            const uint32_t fullAlpha = masks.alphaMask >> masks.alphaShift;
            for (UINT y = 0; y < desc.Height; ++y) {
                uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
                for (UINT x = 0; x < desc.Width; ++x) {
                    const uint32_t pixel = ReadPixelBits(row, x, bytes);
                    const uint32_t average = (Channel(pixel, masks.redMask, masks.redShift) +
                                              Channel(pixel, masks.greenMask, masks.greenShift) +
                                              Channel(pixel, masks.blueMask, masks.blueShift)) /
                                             3;
                    const uint32_t alpha = threshold ? (average < 5 ? 0 : fullAlpha) : average;
                    WritePixelBits(row, x, bytes,
                                   (pixel & ~masks.alphaMask) | ((alpha << masks.alphaShift) & masks.alphaMask));
                }
            }
        }
        texture->UnlockRect(level);
    }
}

// ---- Colour copy into an alpha texture ----

namespace {

// A channel rescaled from one field width to another; a channel the source lacks is 0.
uint32_t Rescale(uint32_t value, uint32_t sourceMax, uint32_t destinationMax)
{
    if (sourceMax == 0)
        return 0;
    return static_cast<uint32_t>(float(value) / float(sourceMax) * float(destinationMax));
}

void CopyLevelPixels(const D3DLOCKED_RECT& source, const PixelFormatMasks& from, const D3DLOCKED_RECT& destination,
                     const PixelFormatMasks& to, UINT width, UINT height)
{
    const unsigned fromBytes = from.bitsPerPixel / 8;
    const unsigned toBytes = to.bitsPerPixel / 8;
    const bool sameLayout = from == to;
    for (UINT y = 0; y < height; ++y) {
        const uint8_t* sourceRow = static_cast<const uint8_t*>(source.pBits) + size_t(y) * source.Pitch;
        uint8_t* destinationRow = static_cast<uint8_t*>(destination.pBits) + size_t(y) * destination.Pitch;
        for (UINT x = 0; x < width; ++x) {
            const uint32_t in = ReadPixelBits(sourceRow, x, fromBytes);
            const uint32_t own = ReadPixelBits(destinationRow, x, toBytes);
            uint32_t out;
            if (sameLayout) {
                out = (in & ~from.alphaMask) | (own & to.alphaMask);
            } else {
                const auto field = [&](uint32_t fromMask, uint32_t fromShift, uint32_t toMask, uint32_t toShift) {
                    const uint32_t value =
                        Rescale(Channel(in, fromMask, fromShift), fromMask >> fromShift, toMask >> toShift);
                    return (value << toShift) & toMask;
                };
                out = (own & to.alphaMask) | field(from.redMask, from.redShift, to.redMask, to.redShift) |
                      field(from.greenMask, from.greenShift, to.greenMask, to.greenShift) |
                      field(from.blueMask, from.blueShift, to.blueMask, to.blueShift);
            }
            WritePixelBits(destinationRow, x, toBytes, out);
        }
    }
}

} // namespace

void CopyColourIntoTexture(const std::string& diffuseName, const std::string& alphaName,
                           IDirect3DTexture9* destination, IDirect3DTexture9* source)
{
    if (!destination || !source)
        return;
    const DWORD levels = source->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC from, to;
        if (FAILED(source->GetLevelDesc(level, &from)) || FAILED(destination->GetLevelDesc(level, &to)) ||
            from.Width != to.Width || from.Height != to.Height) {
            LogPrint("Error: Diffuse and alpha surfaces has not equal size!\n");
            LogPrint("\tAlpha: %s\n", alphaName.c_str());
            LogPrint("\tDiffuse: %s\n", diffuseName.c_str());
            return;
        }
        const PixelFormatMasks fromMasks = GetPixelFormatMasks(from.Format);
        const PixelFormatMasks toMasks = GetPixelFormatMasks(to.Format);
        if (fromMasks.bitsPerPixel == 0 || toMasks.bitsPerPixel == 0) {
            LogTexMapPlace(kLineCopyNoMasks);
            return;
        }
        D3DLOCKED_RECT sourceRect, destinationRect;
        if (FAILED(source->LockRect(level, &sourceRect, nullptr, D3DLOCK_READONLY))) {
            LogTexMapPlace(kLineCopyLockSource);
            continue;
        }
        if (FAILED(destination->LockRect(level, &destinationRect, nullptr, 0))) {
            LogTexMapPlace(kLineCopyLockDestination);
            source->UnlockRect(level);
            continue;
        }
        if (fromMasks == toMasks || IsWidePixel(toMasks))
            CopyLevelPixels(sourceRect, fromMasks, destinationRect, toMasks, to.Width, to.Height);
        destination->UnlockRect(level);
        source->UnlockRect(level);
    }
}
