/*
 * Prepares texture files and textures around D3DX loading. It picks a texture format from a
 * per-rule list that the adapter accepts, checks DDS bytes against their header before they are
 * passed on, bounds requested sizes, cuts top mip levels out of plain DXT files, and rewrites
 * pixels through per-format channel masks. IsTextureFormatSupported keeps one function-local cache
 * of the device, its Direct3D object and the display format, and the later checks in
 * ChooseTextureFormat reuse it. ReadDdsLayout is the only header parser, and both CheckTextureFile
 * and DropDdsMipLevels use it. DeriveAlphaFromColour and CopyColourIntoTexture lock one level at a
 * time, work through GetPixelFormatMasks, and unlock before moving to the next level.
 */
#include "TextureLoading.h"

#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

#include <d3dx9.h>

#include <algorithm>
#include <cctype>
#include <cstring>

const char* const kTexMapSourcePath = "src\\Graphics\\TexMap";

// Prints kTexMapSourcePath with the ETexMapLine value the caller passes.
void LogTexMapPlace(unsigned line) { LogPrint("Error in %s, line %u\n", kTexMapSourcePath, line); }

// ---- Format choice ----

namespace {

// Holds one rule's candidate formats for one display depth, tried in order; only the first count
// entries of formats are read.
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
    // Compared by address only, to tell when a different device is asked about; nothing is called
    // through it.
    const IDirect3DDevice9* device = nullptr;
    // Empty until GetDirect3D succeeds, and an empty holder forces a re-read on the next call.
    CComHolder<IDirect3D9> direct3D;
    // Reset to D3DFMT_UNKNOWN before each re-read, and left that way when GetAdapterDisplayMode
    // fails.
    D3DFORMAT displayFormat = D3DFMT_UNKNOWN;
};

// A function-local static, built on first use and shared by every caller; alternating between two
// devices re-reads it on each switch.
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
    // Re-reads when asked to, when the device differs from the cached one, or when no Direct3D
    // object was obtained before; otherwise the earlier display format is reused.
    if (refresh || cache.device != device || !cache.direct3D) {
        cache.device = device;
        cache.displayFormat = D3DFMT_UNKNOWN;
        D3DDISPLAYMODE mode;
        if (SUCCEEDED(device->GetDirect3D(cache.direct3D.Receive())) &&
            SUCCEEDED(cache.direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)))
            cache.displayFormat = mode.Format;
    }
    // Checks for the HAL device with no usage flags on the default adapter, the same adapter whose
    // mode was read; it answers false when no Direct3D object is held.
    return cache.direct3D && SUCCEEDED(cache.direct3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL,
                                                                         cache.displayFormat, 0, D3DRTYPE_TEXTURE,
                                                                         format));
}

D3DFORMAT ChooseTextureFormat(IDirect3DDevice9* device, ETextureFormatRule rule)
{
    D3DDISPLAYMODE mode;
    // A null device or a failed GetDisplayMode counts as not 16-bit. Only an R5G6B5 mode counts as
    // 16-bit; X1R5G5B5 does not.
    const bool sixteenBit = device && SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format == D3DFMT_R5G6B5;
    // Rows follow the order of ETextureFormatRule, so the rule indexes kFormatLists directly. For
    // kFormatRuleOpaque on an R5G6B5 display the list is X8R8G8B8, R5G6B5, X1R5G5B5, R3G3B2.
    const CFormatList& list = kFormatLists[rule][sixteenBit ? 0 : 1];
    for (unsigned i = 0; i < list.count; ++i) {
        // Only the first check may refresh the cache. Example: if X8R8G8B8 is refused, R5G6B5 is
        // checked next against the display format just read, and it is returned if accepted.
        if (IsTextureFormatSupported(device, list.formats[i], i == 0 && list.refreshFirst))
            return list.formats[i];
    }
    return D3DFMT_UNKNOWN;
}

// ---- Pixel masks ----

PixelFormatMasks GetPixelFormatMasks(D3DFORMAT format)
{
    // Fields go in struct order: bits, then mask and shift for alpha, red, green and blue.
    // Example: an A4R4G4B4 pixel 0xF8C4 gives alpha 0xF, red 0x8, green 0xC and blue 0x4.
    switch (format) {
    case D3DFMT_A8R8G8B8:
    // X8R8G8B8 shares the A8R8G8B8 layout, so the pixel code treats its unused top byte as alpha.
    case D3DFMT_X8R8G8B8:
        return {32, 0xFF000000, 24, 0x00FF0000, 16, 0x0000FF00, 8, 0x000000FF, 0};
    // R5G6B5 and X1R5G5B5 have an alpha mask of 0, so writing alpha into them changes no bits.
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
    // Any other format gets bitsPerPixel 0, which the callers take as unsupported.
    default:
        return {};
    }
}

namespace {

uint32_t Channel(uint32_t pixel, uint32_t mask, uint32_t shift) { return (pixel & mask) >> shift; }

// Copies the pixel's bytes into the low-order bytes of value; on a little-endian machine this
// lines them up with the masks. bytes must be at most 4.
uint32_t ReadPixelBits(const uint8_t* row, unsigned x, unsigned bytes)
{
    uint32_t value = 0;
    std::memcpy(&value, row + x * bytes, bytes);
    return value;
}

// Writes only the low-order bytes the pixel occupies, so the neighbouring pixels stay untouched.
void WritePixelBits(uint8_t* row, unsigned x, unsigned bytes, uint32_t value)
{
    std::memcpy(row + x * bytes, &value, bytes);
}

// Leaves out A8. DeriveAlphaFromColour skips A8 levels, and CopyColourIntoTexture fills them only
// from a source of the same layout.
bool IsWidePixel(const PixelFormatMasks& masks) { return masks.bitsPerPixel == 32 || masks.bitsPerPixel == 16; }

} // namespace

// ---- DDS files ----

namespace {

// These offsets count from the start of the file, so they include the four magic bytes.
constexpr uint32_t kDdsHeaderSize = 128; // "DDS " and the 124-byte header
constexpr uint32_t kDdsHeightOffset = 12;
constexpr uint32_t kDdsWidthOffset = 16;
constexpr uint32_t kDdsDepthOffset = 24;
constexpr uint32_t kDdsMipCountOffset = 28;
constexpr uint32_t kDdsPixelFlagsOffset = 80;
constexpr uint32_t kDdsFourCCOffset = 84;
constexpr uint32_t kDdsBitCountOffset = 88;
constexpr uint32_t kDdsCaps2Offset = 112;
constexpr uint32_t kDdsPixelFourCC = 0x4;
constexpr uint32_t kDdsCaps2Cube = 0x200;
constexpr uint32_t kDdsCaps2CubeFaces = 0xFC00;
constexpr uint32_t kDdsCaps2Volume = 0x200000;

// Uses memcpy so unaligned offsets are allowed; ReadDdsLayout reads fields only after confirming
// the whole header is present.
uint32_t ReadUint32(const uint8_t* bytes, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

void WriteUint32(uint8_t* bytes, uint32_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, sizeof value); }

// Checks only the magic; ReadDdsLayout judges the rest.
bool IsDdsFile(const uint8_t* bytes, uint32_t size) { return bytes && size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0; }

// What a DDS header says its data holds.
struct CDdsLayout {
    // depth, levels and faces default to 1, so a flat single-level non-cube file needs no special
    // case.
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t levels = 1;
    uint32_t faces = 1;
    uint32_t blockSize = 1;  // 4 for the DXT formats: 4 x 4 pixels per block
    uint32_t blockBytes = 0; // bytes of one block (or pixel)
    bool dxt = false;
};

// Bytes per block of the fourCC formats D3DX reads; 0 for any other.
uint32_t FourCCBlockBytes(const uint8_t* fourCC, bool& dxt)
{
    // Example: DXT1 gives 8 bytes per 4 x 4 block, while DXT3 or DXT5 gives 16.
    dxt = std::memcmp(fourCC, "DXT", 3) == 0 && fourCC[3] >= '1' && fourCC[3] <= '5';
    if (dxt)
        return fourCC[3] == '1' ? 8 : 16;
    // Formats without a name of their own carry their D3DFORMAT number.
    switch (ReadUint32(fourCC, 0)) {
    // For these formats the value is bytes per pixel, since blockSize stays 1.
    case D3DFMT_R16F:
        return 2;
    case D3DFMT_G16R16F:
    case D3DFMT_R32F:
        return 4;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_Q16W16V16U16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
        return 8;
    case D3DFMT_A32B32G32R32F:
        return 16;
    default:
        return 0;
    }
}

// A fourCC as its four letters when it has them, else as a number.
std::string FourCCText(const uint8_t* fourCC)
{
    // Falls back to hexadecimal as soon as any byte is unprintable, so messages never carry
    // control bytes.
    for (int i = 0; i < 4; ++i) {
        if (!std::isprint(fourCC[i]))
            return FormatString("0x%08X", ReadUint32(fourCC, 0));
    }
    return "\"" + std::string(reinterpret_cast<const char*>(fourCC), 4) + "\"";
}

// a x b, or limit + 1 when that is more than limit (never wraps).
uint64_t ProductUpTo(uint64_t a, uint64_t b, uint64_t limit) { return b && a > limit / b ? limit + 1 : a * b; }

// Bytes of one level of one face: whole blocks at the edges, every slice of a volume.
uint64_t LevelBytes(const CDdsLayout& layout, uint32_t level, uint64_t limit)
{
    // Each side halves per level but stops at 1, so a 10 x 6 image at level 3 is 1 x 1.
    const uint64_t width = std::max(1u, layout.width >> level);
    const uint64_t height = std::max(1u, layout.height >> level);
    const uint64_t depth = std::max(1u, layout.depth >> level);
    // Rounds up to whole blocks. Example: DXT1 10 x 6 at level 1 is 5 x 3, giving 2 columns x 1
    // row x 8 = 16 bytes.
    const uint64_t columns = (width + layout.blockSize - 1) / layout.blockSize;
    const uint64_t rows = (height + layout.blockSize - 1) / layout.blockSize;
    // Each product saturates at limit + 1, so a huge header size cannot wrap round to a small byte
    // count.
    return ProductUpTo(ProductUpTo(ProductUpTo(columns, rows, limit), depth, limit), layout.blockBytes, limit);
}

// Levels down to one pixel in the largest direction.
uint32_t LevelsOfSize(uint32_t largest)
{
    // Example: 300 shifts through 150, 75, 37, 18, 9, 4, 2, 1, giving 9 levels; a size of 1 gives
    // 1 level.
    uint32_t levels = 1;
    while (largest >>= 1)
        ++levels;
    return levels;
}

// Reads the header of a DDS file and checks that the file holds every level of every face the
// header claims; problem says what is wrong otherwise.
bool ReadDdsLayout(const uint8_t* bytes, uint32_t size, CDdsLayout& layout, std::string& problem)
{
    // Every fixed offset read below lies within these 128 bytes, so this check must come first.
    if (size < kDdsHeaderSize) {
        problem = FormatString("its DDS header is cut short at %u bytes", size);
        return false;
    }
    layout.height = ReadUint32(bytes, kDdsHeightOffset);
    layout.width = ReadUint32(bytes, kDdsWidthOffset);
    const uint32_t caps2 = ReadUint32(bytes, kDdsCaps2Offset);
    // Depth is read only for a volume; otherwise it stays 1.
    if (caps2 & kDdsCaps2Volume)
        layout.depth = std::max(1u, ReadUint32(bytes, kDdsDepthOffset));
    if (caps2 & kDdsCaps2Cube)
        layout.faces = std::max(1u, unsigned(__builtin_popcount(caps2 & kDdsCaps2CubeFaces)));
    // A mip count of 0 means a single level.
    layout.levels = std::max(1u, ReadUint32(bytes, kDdsMipCountOffset));
    if (layout.width == 0 || layout.height == 0) {
        problem = FormatString("its size is %u x %u", layout.width, layout.height);
        return false;
    }

    const uint8_t* fourCC = bytes + kDdsFourCCOffset;
    // With the fourCC flag set, the format comes from the fourCC; otherwise only the bit count is
    // used.
    if (ReadUint32(bytes, kDdsPixelFlagsOffset) & kDdsPixelFourCC) {
        layout.blockBytes = FourCCBlockBytes(fourCC, layout.dxt);
        layout.blockSize = layout.dxt ? 4 : 1;
        if (layout.blockBytes == 0) {
            problem = "its pixel format " + FourCCText(fourCC) + " is unknown";
            return false;
        }
    } else {
        const uint32_t bits = ReadUint32(bytes, kDdsBitCountOffset);
        // Example: 24 bits gives 3 bytes per pixel, while 12 bits gives 0 and is refused.
        layout.blockBytes = bits == 8 || bits == 16 || bits == 24 || bits == 32 ? bits / 8 : 0;
        if (layout.blockBytes == 0) {
            problem = FormatString("its pixels of %u bits are unknown", bits);
            return false;
        }
    }

    // The largest side sets the possible chain length. Example: 256 x 64 allows 9 levels, so a
    // header claiming 10 is refused.
    const uint32_t possibleLevels = LevelsOfSize(std::max({layout.width, layout.height, layout.depth}));
    if (layout.levels > possibleLevels) {
        problem = FormatString("its header claims %u mip levels, a %u x %u image has %u", layout.levels,
                               layout.width, layout.height, possibleLevels);
        return false;
    }
    const uint64_t available = size - kDdsHeaderSize;
    uint64_t needed = 0;
    // Both loops stop once needed passes available, and each term is capped at available + 1, so
    // needed cannot wrap. Example: a DXT1 256 x 256 file with 9 levels needs 32768 + 8192 + 2048 +
    // 512 + 128 + 32 + 8 + 8 + 8 = 43704 bytes after the header.
    for (uint32_t face = 0; face < layout.faces && needed <= available; ++face) {
        for (uint32_t level = 0; level < layout.levels && needed <= available; ++level)
            needed += LevelBytes(layout, level, available);
    }
    // Extra bytes after the last level are accepted; only a shortfall is refused.
    if (needed > available) {
        problem = FormatString("it holds %u bytes of image data, fewer than its header claims", unsigned(available));
        return false;
    }
    return true;
}

} // namespace

bool CheckTextureFile(const std::string& name, const void* data, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // A file without the DDS magic passes, and D3DX judges it.
    if (!IsDdsFile(bytes, size))
        return true;
    CDdsLayout layout;
    std::string problem;
    if (ReadDdsLayout(bytes, size, layout, problem))
        return true;
    LogPrint("Texture %s refused: %s\n", name.c_str(), problem.c_str());
    return false;
}

void BoundRequestedSize(IDirect3DDevice9* device, const void* data, uint32_t size, unsigned& width, unsigned& height)
{
    // If either side is 0, both sides are left as they are, including the non-zero one.
    if (width == 0 || height == 0)
        return; // the file's own size
    D3DXIMAGE_INFO picture;
    // If D3DX cannot read the picture's info, only the device limits apply. Example: a 2048 x 2048
    // request for a 512 x 256 picture, with 4096 limits, becomes 512 x 256.
    if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data, size, &picture))) {
        width = std::min<unsigned>(width, picture.Width);
        height = std::min<unsigned>(height, picture.Height);
    }
    D3DCAPS9 caps;
    // Limits of 0 are ignored, so they cannot shrink a side to 0.
    if (device && SUCCEEDED(device->GetDeviceCaps(&caps)) && caps.MaxTextureWidth && caps.MaxTextureHeight) {
        width = std::min<unsigned>(width, caps.MaxTextureWidth);
        height = std::min<unsigned>(height, caps.MaxTextureHeight);
    }
}

bool DropDdsMipLevels(const void* data, uint32_t size, unsigned levels, std::vector<uint8_t>& reduced)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    CDdsLayout layout;
    std::string problem;
    // Only a whole plain DXT image: a cube or volume keeps its top levels inside every face.
    if (!IsDdsFile(bytes, size) || !ReadDdsLayout(bytes, size, layout, problem) || !layout.dxt ||
        layout.faces != 1 || layout.depth != 1)
        return false;

    // The whole-file check above leaves every level of the chain in the file, so the levels
    // kept always follow the cut ones.
    uint64_t skipped = 0;
    // The condition cut + 1 < layout.levels keeps at least one level. Example: DXT1 256 x 256 with
    // 9 levels and levels 2 skips 32768 + 8192 = 40960 bytes.
    uint32_t cut = 0;
    for (; cut < levels && cut + 1 < layout.levels; ++cut)
        skipped += LevelBytes(layout, cut, size);
    // When there is nothing to cut (levels 0 or a single-level file), reduced is left untouched.
    if (cut == 0)
        return false;

    reduced.assign(bytes, bytes + kDdsHeaderSize);
    reduced.insert(reduced.end(), bytes + kDdsHeaderSize + skipped, bytes + size);
    // Only width, height and mip count are rewritten; the example gives 64 x 64 with 7 levels.
    WriteUint32(reduced.data(), kDdsHeightOffset, std::max(1u, layout.height >> cut));
    WriteUint32(reduced.data(), kDdsWidthOffset, std::max(1u, layout.width >> cut));
    WriteUint32(reduced.data(), kDdsMipCountOffset, layout.levels - cut);
    return true;
}

// ---- Alpha from colour ----

void DeriveAlphaFromColour(IDirect3DTexture9* texture, bool threshold)
{
    if (!texture)
        return;
    // Each level is handled on its own, and a level whose description fails is skipped.
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc;
        if (FAILED(texture->GetLevelDesc(level, &desc)))
            continue;
        const PixelFormatMasks masks = GetPixelFormatMasks(desc.Format);
        // A level without masks ends the whole call and leaves later levels unchanged; no lock is
        // held at this point.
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
            // The alpha field's largest value, used with threshold; A4R4G4B4 gives 0xF.
            const uint32_t fullAlpha = masks.alphaMask >> masks.alphaShift;
            for (UINT y = 0; y < desc.Height; ++y) {
                uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
                for (UINT x = 0; x < desc.Width; ++x) {
                    const uint32_t pixel = ReadPixelBits(row, x, bytes);
                    // Raw channel values are averaged without rescaling. Example: A4R4G4B4 0x0963
                    // has channels 9, 6 and 3, so the average is 6; alpha becomes 6, or 0xF with
                    // threshold.
                    const uint32_t average = (Channel(pixel, masks.redMask, masks.redShift) +
                                              Channel(pixel, masks.greenMask, masks.greenShift) +
                                              Channel(pixel, masks.blueMask, masks.blueShift)) /
                                             3;
                    const uint32_t alpha = threshold ? (average < 5 ? 0 : fullAlpha) : average;
                    // Colour bits are kept. The new alpha is masked so it cannot spill into red,
                    // and with an alpha mask of 0 the pixel is written back unchanged.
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
    // Example: a 5-bit 16 into an 8-bit field gives 16 / 31 x 255 = 131.6, truncated to 131, while
    // 31 gives 255.
    if (sourceMax == 0)
        return 0;
    return static_cast<uint32_t>(float(value) / float(sourceMax) * float(destinationMax));
}

void CopyLevelPixels(const D3DLOCKED_RECT& source, const PixelFormatMasks& from, const D3DLOCKED_RECT& destination,
                     const PixelFormatMasks& to, UINT width, UINT height)
{
    const unsigned fromBytes = from.bitsPerPixel / 8;
    const unsigned toBytes = to.bitsPerPixel / 8;
    // Shifts are not compared, but in the mask table equal masks always have equal shifts.
    const bool sameLayout = from == to;
    for (UINT y = 0; y < height; ++y) {
        const uint8_t* sourceRow = static_cast<const uint8_t*>(source.pBits) + size_t(y) * source.Pitch;
        uint8_t* destinationRow = static_cast<uint8_t*>(destination.pBits) + size_t(y) * destination.Pitch;
        for (UINT x = 0; x < width; ++x) {
            const uint32_t in = ReadPixelBits(sourceRow, x, fromBytes);
            // The destination pixel is read first so that its alpha can be kept.
            const uint32_t own = ReadPixelBits(destinationRow, x, toBytes);
            uint32_t out;
            if (sameLayout) {
                // With the same layout, every non-alpha bit of the source is copied as is.
                out = (in & ~from.alphaMask) | (own & to.alphaMask);
            } else {
                const auto field = [&](uint32_t fromMask, uint32_t fromShift, uint32_t toMask, uint32_t toShift) {
                    const uint32_t value =
                        Rescale(Channel(in, fromMask, fromShift), fromMask >> fromShift, toMask >> toShift);
                    return (value << toShift) & toMask;
                };
                // Destination bits outside the four masks end up 0. Example: A8R8G8B8 red 0xFF
                // becomes 0xF in A4R4G4B4.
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
    // Levels follow the source. If the destination has fewer levels, its GetLevelDesc fails and
    // the copy ends with the size message.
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
        // An unknown format on either side stops the copy for this level and all later ones.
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
            // Releases the source lock so the level is not left locked when the destination cannot
            // be locked.
            source->UnlockRect(level);
            continue;
        }
        // An A8 destination takes colour only from a source of the same layout; otherwise both
        // surfaces are unlocked without copying.
        if (fromMasks == toMasks || IsWidePixel(toMasks))
            CopyLevelPixels(sourceRect, fromMasks, destinationRect, toMasks, to.Width, to.Height);
        destination->UnlockRect(level);
        source->UnlockRect(level);
    }
}
