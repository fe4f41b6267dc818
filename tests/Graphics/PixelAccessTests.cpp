// Pixel conversion of every listed format, and the colour copy between real textures.
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/PixelAccess.h"
#include "Engine/Graphics/TextureFormat.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One format the pixel layer converts. The test stores sample as pixel 1 of a row and expects it
// to read as colour; writing that colour into zeroed bytes must give sample without the
// keptByBlack bits, and writing black over all-ones bytes must leave exactly keptByBlack.
struct CFormatCase {
    D3DFORMAT format;
    unsigned bytes;
    uint32_t sample;       // a pixel as a little-endian integer
    CPixelColour colour;     // what the sample reads as
    uint32_t keptByBlack;  // the all-ones pixel after writing black: the bits a write must keep
    unsigned smallestMax;  // largest value of the narrowest colour field
};

// Worked rows: A8R3G3B2 0x12E3 has low byte 111 000 11, read as red 7/7, green 0, blue 3/3, with
// the 0x12 alpha byte under keptByBlack 0xFF00; L6V5U5 0xFC1F holds 31, 0 and 63 in its 5-, 5- and
// 6-bit fields, read as 1, 0, 1.
const CFormatCase kFormats[] = {
    {D3DFMT_R8G8B8, 3, 0x00FF8000, {1.0f, 128 / 255.0f, 0.0f}, 0x000000, 255},
    {D3DFMT_A8R8G8B8, 4, 0x7F0080FF, {0.0f, 128 / 255.0f, 1.0f}, 0xFF000000, 255},
    {D3DFMT_X8R8G8B8, 4, 0xAA336699, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f}, 0xFF000000, 255},
    {D3DFMT_R5G6B5, 2, 0xF800, {1.0f, 0.0f, 0.0f}, 0x0000, 31},
    {D3DFMT_X1R5G5B5, 2, 0x03E0, {0.0f, 1.0f, 0.0f}, 0x8000, 31},
    {D3DFMT_A1R5G5B5, 2, 0x801F, {0.0f, 0.0f, 1.0f}, 0x8000, 31},
    {D3DFMT_A4R4G4B4, 2, 0x5F08, {1.0f, 0.0f, 8 / 15.0f}, 0xF000, 15},
    {D3DFMT_X4R4G4B4, 2, 0x00F0, {0.0f, 1.0f, 0.0f}, 0xF000, 15},
    {D3DFMT_A8R3G3B2, 2, 0x12E3, {1.0f, 0.0f, 1.0f}, 0xFF00, 3},
    {D3DFMT_V8U8, 2, 0x40FF, {1.0f, 64 / 255.0f, 0.0f}, 0x0000, 255},
    {D3DFMT_L6V5U5, 2, 0xFC1F, {1.0f, 0.0f, 1.0f}, 0x0000, 31},
};

// Reads count bytes as a little-endian integer, so the bytes 00 F8 give 0xF800 whatever the host's
// byte order; count is 2, 3 or 4 here.
uint32_t Load(const uint8_t* bytes, unsigned count)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        value |= uint32_t(bytes[i]) << (8 * i);
    return value;
}

void Store(uint8_t* bytes, unsigned count, uint32_t value)
{
    for (unsigned i = 0; i < count; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

std::string LogSince(size_t start) { return g_Log.GetText().substr(start); }

} // namespace

TEST(PixelConversion, ReadsAndWritesEveryListedFormat)
{
    for (const CFormatCase& c : kFormats) {
        SCOPED_TRACE(GetD3DFormatName(c.format));
        ASSERT_TRUE(IsPixelFormatConvertible(c.format));
        // Pixel 1 of a row, so the pixel size is applied.
        uint8_t row[8] = {};
        // Placing the sample at byte c.bytes makes it pixel 1, with pixel 0 left at zero, so
        // ReadPixel must multiply the index by the format's size to find it.
        Store(row + c.bytes, c.bytes, c.sample);
        CPixelColour colour;
        ReadPixel(row, c.format, 1, colour);
        EXPECT_FLOAT_EQ(colour.r, c.colour.r);
        EXPECT_FLOAT_EQ(colour.g, c.colour.g);
        EXPECT_FLOAT_EQ(colour.b, c.colour.b);

        uint8_t written[8] = {};
        WritePixel(written, c.format, 1, colour);
        // The round trip drops the bits outside the colour: for X8R8G8B8 the 0xAA top byte of
        // 0xAA336699 is not written, leaving 0x00336699.
        EXPECT_EQ(Load(written + c.bytes, c.bytes), c.sample & ~c.keptByBlack) << "colour bits written back";
        EXPECT_EQ(Load(written, c.bytes), 0u) << "pixel 0 untouched";

        uint8_t ones[8];
        std::memset(ones, 0xFF, sizeof(ones));
        // Writing the default colour over all-ones bytes must clear every colour field; for
        // A4R4G4B4 only the alpha nibble 0xF000 survives.
        WritePixel(ones, c.format, 0, CPixelColour{});
        EXPECT_EQ(Load(ones, c.bytes), c.keptByBlack) << "bits outside the colour kept";
        EXPECT_EQ(ones[c.bytes], 0xFF) << "next pixel untouched";
    }
}

TEST(PixelConversion, EveryStoredValueSurvivesReadAndWrite)
{
    for (const CFormatCase& c : kFormats) {
        SCOPED_TRACE(GetD3DFormatName(c.format));
        // Every 16-bit pattern, or every byte in each channel position of the wider formats.
        std::vector<uint32_t> patterns;
        // Two-byte formats try all 65536 values; wider ones try 256 patterns that repeat one byte
        // in the three low bytes and put its complement in the top byte, so the top byte never
        // equals the others.
        if (c.bytes == 2) {
            for (uint32_t v = 0; v < 0x10000; ++v)
                patterns.push_back(v);
        } else {
            for (uint32_t v = 0; v < 256; ++v)
                patterns.push_back(v | (v << 8) | (v << 16) | ((255 - v) << 24));
        }
        for (uint32_t pattern : patterns) {
            // Masks to the pixel's own bytes, 0xFFFF for two and 0xFFFFFF for three; four bytes
            // are special-cased because shifting 1u by 32 is undefined.
            const uint32_t pixelMask = c.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * c.bytes)) - 1;
            // Only the colour bits can be expected back, so the kept bits are cleared before the
            // value is stored; for A8R8G8B8 and v = 0x10 the pattern 0xEF101010 becomes
            // 0x00101010.
            const uint32_t colourBits = pattern & ~c.keptByBlack & pixelMask;
            uint8_t source[4] = {};
            Store(source, c.bytes, colourBits);
            CPixelColour colour;
            ReadPixel(source, c.format, 0, colour);
            uint8_t copy[4] = {};
            WritePixel(copy, c.format, 0, colour);
            // V8U8 has no third channel, so its bits are all colour; no other format may lose a value.
            ASSERT_EQ(Load(copy, c.bytes), colourBits) << std::hex << "pattern 0x" << pattern;
        }
    }
}

TEST(PixelConversion, WritingTruncatesAndClampsToTheField)
{
    uint8_t pixel[4] = {};
    // 0.5 becomes 0x7F, not 0x80: 0.5 x 255 = 127.5 is truncated, and the alpha byte stays at the
    // 0 the buffer held.
    WritePixel(pixel, D3DFMT_A8R8G8B8, 0, CPixelColour{0.5f, 0.5f, 0.5f});
    EXPECT_EQ(Load(pixel, 4), 0x007F7F7Fu);
    // In R5G6B5, 0.5 x 31 = 15.5 truncates to 15 for red and blue, and 0.5 x 63 = 31.5 to 31 for
    // green.
    WritePixel(pixel, D3DFMT_R5G6B5, 0, CPixelColour{0.5f, 0.5f, 0.5f});
    EXPECT_EQ(Load(pixel, 2), (15u << 11) | (31u << 5) | 15u);
    // Out-of-range channels stay inside their field instead of spilling into the next one.
    std::memset(pixel, 0, sizeof(pixel));
    // Red 2.0 clamps to 31 in bits 10 to 14 and green -1.0 to 0, so only 31 << 10 = 0x7C00 is set
    // and the alpha bit keeps its zero.
    WritePixel(pixel, D3DFMT_A1R5G5B5, 0, CPixelColour{2.0f, -1.0f, 0.0f});
    EXPECT_EQ(Load(pixel, 2), 31u << 10);
}

TEST(PixelConversion, FormatsOutsideTheTableAreLeftAlone)
{
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_L8, D3DFMT_A8, D3DFMT_A16B16G16R16F, D3DFMT_UNKNOWN}) {
        SCOPED_TRACE(GetD3DFormatName(format));
        EXPECT_FALSE(IsPixelFormatConvertible(format));
        uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        CPixelColour colour{0.25f, 0.5f, 0.75f};
        // For formats outside the table ReadPixel leaves the colour it was given unchanged and
        // WritePixel leaves every byte of the row as it was.
        ReadPixel(row, format, 0, colour);
        EXPECT_EQ(colour.r, 0.25f);
        EXPECT_EQ(colour.b, 0.75f);
        WritePixel(row, format, 0, CPixelColour{});
        EXPECT_EQ(row[0], 1);
        EXPECT_EQ(row[7], 8);
    }
}

namespace {

// A managed texture on the test device whose pixels are filled and read through the pixel layer.
class CChannelCopy : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_Device.IsValid()); }

    // Returns null when the device refuses the size, format or pool, and callers check for that; a
    // texture that is made is kept so TearDown releases it once.
    IDirect3DTexture9* Create(UINT size, UINT levels, D3DFORMAT format, D3DPOOL pool = D3DPOOL_MANAGED)
    {
        IDirect3DTexture9* texture = nullptr;
        HRESULT hr = m_Device.Device()->CreateTexture(size, size, levels, 0, format, pool, &texture, nullptr);
        if (FAILED(hr))
            return nullptr;
        m_Textures.push_back(texture);
        return texture;
    }

    // Asks the adapter whether the format can be a texture while the display runs in X8R8G8B8,
    // before the test tries to create one.
    bool Supports(D3DFORMAT format)
    {
        return SUCCEEDED(m_Device.Direct3D()->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                                                 D3DRTYPE_TEXTURE, format));
    }

    // Calls visit(row, x, y) for every pixel of a level while it is locked.
    template <typename Visit>
    void ForEachPixel(IDirect3DTexture9* texture, UINT level, Visit visit)
    {
        D3DSURFACE_DESC description;
        ASSERT_EQ(texture->GetLevelDesc(level, &description), D3D_OK);
        D3DLOCKED_RECT locked;
        // Rows are reached through locked.Pitch, not width times pixel size, because a locked
        // level's rows may be padded. A failing ASSERT here returns only from this helper, not
        // from the test.
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < description.Height; ++y)
            for (UINT x = 0; x < description.Width; ++x)
                visit(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, x, y);
        texture->UnlockRect(level);
    }

    void FillArgb(IDirect3DTexture9* texture, UINT level, uint32_t value)
    {
        // Treats each pixel as one 32-bit word, so it is only used on four-byte formats.
        ForEachPixel(texture, level, [&](uint8_t* row, UINT x, UINT) { reinterpret_cast<uint32_t*>(row)[x] = value; });
    }

    uint32_t ArgbAt(IDirect3DTexture9* texture, UINT level, UINT px, UINT py)
    {
        uint32_t value = 0;
        ForEachPixel(texture, level, [&](uint8_t* row, UINT x, UINT y) {
            if (x == px && y == py)
                value = reinterpret_cast<uint32_t*>(row)[x];
        });
        return value;
    }

    void TearDown() override
    {
        for (IDirect3DTexture9* texture : m_Textures)
            texture->Release();
    }

    CTestDevice m_Device{64, 64};
    std::vector<IDirect3DTexture9*> m_Textures;
};

// On the 16 x 16 test textures x and y run 0 to 15, so red and green step from 0 to 1 by 1/15;
// blue wraps, e.g. (10, 9) gives 19 % 16 = 3, read as 3/15.
CPixelColour GradientAt(UINT x, UINT y) { return CPixelColour{x / 15.0f, y / 15.0f, ((x + y) % 16) / 15.0f}; }

} // namespace

TEST_F(CChannelCopy, EverySupportedFormatRoundTripsThroughTheDeviceAndCopiesIntoArgb)
{
    int supported = 0;
    for (const CFormatCase& c : kFormats) {
        SCOPED_TRACE(GetD3DFormatName(c.format));
        if (!Supports(c.format))
            continue;
        ++supported;
        IDirect3DTexture9* source = Create(16, 1, c.format);
        ASSERT_NE(source, nullptr);
        ForEachPixel(source, 0, [&](uint8_t* row, UINT x, UINT y) { WritePixel(row, c.format, x, GradientAt(x, y)); });
        // The gradient's steps of 1/15 are exact in 4- and 8-bit fields; others hold them within a step.
        const float tolerance = c.smallestMax % 15 == 0 ? 1e-6f : 1.0f / c.smallestMax;
        ForEachPixel(source, 0, [&](uint8_t* row, UINT x, UINT y) {
            CPixelColour colour;
            ReadPixel(row, c.format, x, colour);
            const CPixelColour expected = GradientAt(x, y);
            ASSERT_NEAR(colour.r, expected.r, tolerance);
            ASSERT_NEAR(colour.g, expected.g, tolerance);
            if (c.format != D3DFMT_V8U8) {
                ASSERT_NEAR(colour.b, expected.b, tolerance);
            }
        });

        IDirect3DTexture9* destination = Create(16, 1, D3DFMT_A8R8G8B8);
        // Alpha 0x40 with white colour gives a known start, so kept alpha and replaced colour can
        // be told apart.
        FillArgb(destination, 0, 0x40FFFFFF);
        EXPECT_TRUE(TextureChannelCopy(destination, source));
        ForEachPixel(destination, 0, [&](uint8_t* row, UINT x, UINT y) {
            const uint32_t pixel = reinterpret_cast<uint32_t*>(row)[x];
            ASSERT_EQ(pixel >> 24, 0x40u) << "alpha kept";
            CPixelColour expected;
            ReadPixel(row, D3DFMT_A8R8G8B8, x, expected);
            const CPixelColour wanted = GradientAt(x, y);
            ASSERT_NEAR(expected.r, wanted.r, tolerance + 1.0f / 255);
            ASSERT_NEAR(expected.g, wanted.g, tolerance + 1.0f / 255);
            ASSERT_NEAR(expected.b, c.format == D3DFMT_V8U8 ? 0.0f : wanted.b, tolerance + 1.0f / 255);
        });
    }
    EXPECT_GE(supported, 3) << "the device offers the common formats";
}

TEST_F(CChannelCopy, CopyKeepsDestinationAlphaAcrossFormats)
{
    IDirect3DTexture9* destination = Create(4, 1, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* source = Create(4, 1, D3DFMT_R5G6B5);
    ASSERT_TRUE(destination && source);
    FillArgb(destination, 0, 0x80FFFFFF);
    // Pure red in R5G6B5 is 31 << 11; copied into the 0x80FFFFFF destination it gives 0x80FF0000,
    // the alpha kept and the white replaced.
    ForEachPixel(source, 0, [](uint8_t* row, UINT x, UINT) { reinterpret_cast<uint16_t*>(row)[x] = 31u << 11; });
    EXPECT_TRUE(TextureChannelCopy(destination, source));
    EXPECT_EQ(ArgbAt(destination, 0, 3, 3), 0x80FF0000u);
}

TEST_F(CChannelCopy, DifferentLevelCountsCopyTheSharedLevelsAndReportFalse)
{
    // Zero levels asks for the full chain, 512 down to 1, which is the 10 levels asserted below.
    IDirect3DTexture9* destination = Create(512, 0, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* source = Create(512, 1, D3DFMT_X8R8G8B8);
    ASSERT_TRUE(destination && source);
    ASSERT_EQ(destination->GetLevelCount(), 10u);
    for (UINT level = 0; level < 10; ++level)
        FillArgb(destination, level, 0xFF000000);
    FillArgb(source, 0, 0x00123456);
    EXPECT_FALSE(TextureChannelCopy(destination, source));
    // Only level 0 is shared and copied, and the differing level counts make the result false; the
    // source's 0x00 unused byte is not copied, so the destination's 0xFF alpha stays, and level 1
    // keeps its fill.
    EXPECT_EQ(ArgbAt(destination, 0, 511, 511), 0xFF123456u);
    EXPECT_EQ(ArgbAt(destination, 1, 0, 0), 0xFF000000u);
}

TEST_F(CChannelCopy, SmallerSourceFillsTheTopLeftOfEveryLevelAndReportsFalse)
{
    IDirect3DTexture9* destination = Create(256, 3, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* source = Create(128, 3, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(destination && source);
    for (UINT level = 0; level < 3; ++level) {
        FillArgb(destination, level, 0x11000000);
        FillArgb(source, level, 0xFFABCDEF);
    }
    // The 128-square source fills only the top-left of each 256-square level, and the unequal
    // sizes make the result false.
    EXPECT_FALSE(TextureChannelCopy(destination, source));
    for (UINT level = 0; level < 3; ++level) {
        // Level by level the copied square is 128, 64 and 32 wide; half - 1 is its last pixel and
        // half the first one outside it, where the fill 0x11000000 remains.
        const UINT half = 128 >> level;
        SCOPED_TRACE(level);
        EXPECT_EQ(ArgbAt(destination, level, half - 1, half - 1), 0x11ABCDEFu);
        EXPECT_EQ(ArgbAt(destination, level, half, 0), 0x11000000u);
        EXPECT_EQ(ArgbAt(destination, level, 0, half), 0x11000000u);
    }
}

TEST_F(CChannelCopy, UnreadableSourcesAreRefusedBeforeAnythingIsWritten)
{
    struct CRefusal {
        D3DFORMAT format;
        const char* message;
    };
    const CRefusal refusals[] = {
        {D3DFMT_DXT1, "FAILED to read info from DXT texture!\n"},
        {D3DFMT_DXT5, "FAILED to read info from DXT texture!\n"},
        {D3DFMT_L8, "FAILED to read pixels of D3DFMT_L8 texture!\n"},
        {D3DFMT_A16B16G16R16F, "FAILED to read pixels of D3DFMT_A16B16G16R16F texture!\n"},
    };
    IDirect3DTexture9* destination = Create(8, 1, D3DFMT_A8R8G8B8);
    ASSERT_NE(destination, nullptr);
    for (const CRefusal& refusal : refusals) {
        SCOPED_TRACE(GetD3DFormatName(refusal.format));
        IDirect3DTexture9* source = Create(8, 1, refusal.format);
        if (!source)
            continue;
        FillArgb(destination, 0, 0x2200FF00);
        const size_t logStart = g_Log.GetText().size();
        EXPECT_FALSE(TextureChannelCopy(destination, source));
        const std::string log = LogSince(logStart);
        EXPECT_NE(log.find(refusal.message), std::string::npos) << log;
        // No lock message means the source format was refused before any texture was locked.
        EXPECT_EQ(log.find("lock"), std::string::npos) << log;
        EXPECT_EQ(ArgbAt(destination, 0, 7, 7), 0x2200FF00u);
    }
}

// Only the source's format is checked: a compressed destination locks, takes no pixel, and the
// result follows the level counts and sizes alone.
TEST_F(CChannelCopy, CompressedDestinationIsLockedButNotWritten)
{
    IDirect3DTexture9* destination = Create(8, 1, D3DFMT_DXT1);
    IDirect3DTexture9* source = Create(8, 1, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* larger = Create(16, 1, D3DFMT_A8R8G8B8);
    if (!destination) {
        GTEST_SKIP() << "the device makes no DXT1 texture";
    }
    ASSERT_TRUE(source && larger);
    FillArgb(source, 0, 0xFFFFFFFF);
    // 8 x 8 pixels are two rows of two 8-byte blocks; fill them, or read them back.
    auto blocks = [&](bool fill) {
        std::vector<uint8_t> bytes;
        D3DLOCKED_RECT locked;
        EXPECT_EQ(destination->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int blockRow = 0; blockRow < 2; ++blockRow) {
            uint8_t* row = static_cast<uint8_t*>(locked.pBits) + blockRow * locked.Pitch;
            if (fill)
                std::memset(row, 0x5A, 16);
            bytes.insert(bytes.end(), row, row + 16);
        }
        destination->UnlockRect(0);
        return bytes;
    };
    const std::vector<uint8_t> before = blocks(true);
    const size_t logStart = g_Log.GetText().size();
    // Matching sizes and level counts make the copy succeed and log nothing, though no block
    // changes.
    EXPECT_TRUE(TextureChannelCopy(destination, source));
    EXPECT_EQ(LogSince(logStart), "");
    EXPECT_EQ(blocks(false), before);
    // A 16-square source differs in size, so the result is false, and the blocks still stay as
    // they were.
    EXPECT_FALSE(TextureChannelCopy(destination, larger)) << "sizes differ";
    EXPECT_EQ(blocks(false), before);
}

TEST_F(CChannelCopy, UnlockableLevelsAreLoggedAndLeftAsTheyWere)
{
    IDirect3DTexture9* destination = Create(8, 1, D3DFMT_A8R8G8B8);
    // A default-pool texture made without dynamic usage cannot be locked, so it serves as a level
    // that fails to lock.
    IDirect3DTexture9* unlockable = Create(8, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    ASSERT_TRUE(destination && unlockable);
    FillArgb(destination, 0, 0x33445566);
    size_t logStart = g_Log.GetText().size();
    // Locking the source fails, the failure is logged, and the destination keeps 0x33445566.
    EXPECT_FALSE(TextureChannelCopy(destination, unlockable));
    EXPECT_NE(LogSince(logStart).find("FAILED to lock source texture!\n"), std::string::npos);
    EXPECT_EQ(ArgbAt(destination, 0, 0, 0), 0x33445566u);

    logStart = g_Log.GetText().size();
    EXPECT_FALSE(TextureChannelCopy(unlockable, destination));
    EXPECT_NE(LogSince(logStart).find("FAILED to lock destination texture!\n"), std::string::npos);
}
