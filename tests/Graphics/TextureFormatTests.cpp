// Format names, the render-target format choice and the power-of-two size rules.
#include "Engine/Graphics/TextureFormat.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

TEST(TextureFormatNames, NamesListedFormatsAndRefusesOthers)
{
    // Each format is paired with the name it must get; A2R10G10B10, A8B8G8R8 and the unlisted
    // value 12345 must fall back to "UNKNOWN FORMAT", so only formats on the name list are named.
    const std::pair<D3DFORMAT, const char*> names[] = {
        {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},
        {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
        {D3DFMT_DXT5, "D3DFMT_DXT5"},
        {D3DFMT_D24S8, "D3DFMT_D24S8"},
        {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},
        {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"},
        {D3DFMT_A2R10G10B10, "UNKNOWN FORMAT"},
        {D3DFMT_A8B8G8R8, "UNKNOWN FORMAT"},
        {D3DFORMAT(12345), "UNKNOWN FORMAT"},
    };
    // Streaming int(format) tags a failing row with its numeric format, since the expected name
    // alone does not tell the fallback rows apart.
    for (const auto& [format, name] : names)
        EXPECT_STREQ(GetD3DFormatName(format), name) << int(format);
}

TEST(TextureSizeRounding, PowersOfTwoAndNearestPowers)
{
    struct CCase {
        unsigned n, nearest, down;
        bool power;
    };
    // Nearest is judged on a log scale: the split between 512 and 1024 lies at 512·√2 ≈ 724.1, so
    // 724 rounds down while 725 and 768 round up; down gives the power at or below n, as 8191
    // giving 4096 shows.
    const CCase cases[] = {
        {1, 1, 1, true},          {2, 2, 2, true},         {3, 4, 2, false},        {5, 4, 4, false},
        {720, 512, 512, false},   {724, 512, 512, false},  {725, 1024, 512, false}, {768, 1024, 512, false},
        {800, 1024, 512, false},  {1024, 1024, 1024, true}, {1280, 1024, 1024, false},
        // log2 of these lies just below the whole number in single precision
        {8192, 8192, 8192, true}, {32768, 32768, 32768, true},
        // just above a power stays with it
        {8193, 8192, 8192, false}, {16385, 16384, 16384, false}, {8191, 8192, 4096, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(RoundToPowerOfTwo(c.n), c.nearest);
        EXPECT_EQ(RoundDownToPowerOfTwo(c.n), c.down);
        EXPECT_EQ(IsPowerOfTwo(c.n), c.power);
    }
}

TEST(RenderTargetFormat, DeviceAcceptsTheFirstCandidate)
{
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    // A null device gets D3DFMT_UNKNOWN rather than a guessed format.
    EXPECT_EQ(ChooseRenderTargetFormat(device.Device()), D3DFMT_X8R8G8B8);
    EXPECT_EQ(ChooseRenderTargetFormat(nullptr), D3DFMT_UNKNOWN);
}
