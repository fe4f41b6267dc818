// RGB to YUV packing of the overlay renderer: the integer conversion, the averaging of frames
// the overlay shader converted, the byte order of each overlay format, and odd widths.
#include "Engine/Wallpaper/RenderToDesktop.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using CBytes = std::array<int, 4>;

// One pair packed as UYVY.
CBytes Packed(void (*pack)(const uint32_t*, UINT, UINT, uint8_t*, LONG, EYuvLayout), uint32_t p0, uint32_t p1)
{
    const uint32_t pixels[2] = {p0, p1};
    uint8_t out[4] = {};
    pack(pixels, 2, 1, out, 4, kYuvLayoutUyvy);
    return {out[0], out[1], out[2], out[3]};
}

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

} // namespace

TEST(YuvPacking, ConvertedPairsGiveUYVYBytes)
{
    struct CCase {
        const char* name;
        uint32_t p0, p1;
        CBytes uyvy; // U, Y0, V, Y1
    };
    const CCase cases[] = {
        {"white", kWhite, kWhite, {129, 233, 129, 233}},
        {"black", kBlack, kBlack, {128, 16, 128, 16}},
        {"red", kRed, kRed, {91, 79, 239, 79}},
        // U and V come from both pixels, each Y from its own.
        {"blue then green", kBlue, kGreen, {147, 41, 73, 145}},
        {"grey 128", 0x808080, 0x808080, {128, 126, 128, 126}},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(Packed(PackConvertedYuv, c.p0, c.p1), c.uyvy) << c.name;
}

TEST(YuvPacking, PreconvertedPairsAverageUAndV)
{
    // The shader's output: Y in red, V in green, U in blue.
    EXPECT_EQ(Packed(PackPreconvertedYuv, 0x10C8F0, 0xEB2001),
              (CBytes{(0xF0 + 0x01) >> 1, 0x10, (0xC8 + 0x20) >> 1, 0xEB}));
    EXPECT_EQ(Packed(PackPreconvertedYuv, 0x508080, 0x508080), (CBytes{0x80, 0x50, 0x80, 0x50}));
}

TEST(YuvPacking, YUY2PutsLumaFirst)
{
    const uint32_t pixels[2] = {kRed, kWhite};
    uint8_t uyvy[4], yuy2[4];
    PackConvertedYuv(pixels, 2, 1, uyvy, 4, kYuvLayoutUyvy);
    PackConvertedYuv(pixels, 2, 1, yuy2, 4, kYuvLayoutYuy2);
    EXPECT_EQ((CBytes{yuy2[0], yuy2[1], yuy2[2], yuy2[3]}), (CBytes{uyvy[1], uyvy[0], uyvy[3], uyvy[2]}));
    EXPECT_EQ(yuy2[0], 79) << "Y0 of red";
    EXPECT_EQ(yuy2[2], 233) << "Y1 of white";
}

TEST(YuvPacking, RowsGoToThePitchAndOddWidthsPairTheLastPixelWithItself)
{
    // Three pixels a row, two rows, and a pitch wider than the two words a row needs. The frame
    // sits at the end of its buffer, so a read past its last pixel would leave it.
    std::vector<uint32_t> buffer(16, 0x123456);
    uint32_t* frame = buffer.data() + buffer.size() - 6;
    const uint32_t rows[6] = {kRed, kWhite, kBlack, kWhite, kWhite, kRed};
    std::copy(rows, rows + 6, frame);
    const LONG pitch = 12;
    std::vector<uint8_t> out(2 * pitch, 0xAA);
    PackConvertedYuv(frame, 3, 2, out.data(), pitch, kYuvLayoutUyvy);

    EXPECT_EQ((CBytes{out[0], out[1], out[2], out[3]}), Packed(PackConvertedYuv, kRed, kWhite));
    EXPECT_EQ((CBytes{out[4], out[5], out[6], out[7]}), Packed(PackConvertedYuv, kBlack, kBlack));
    EXPECT_EQ((CBytes{out[12], out[13], out[14], out[15]}), Packed(PackConvertedYuv, kWhite, kWhite));
    EXPECT_EQ((CBytes{out[16], out[17], out[18], out[19]}), Packed(PackConvertedYuv, kRed, kRed));
    for (LONG padding : {8, 9, 10, 11, 20, 21, 22, 23})
        EXPECT_EQ(out[padding], 0xAA) << "byte " << padding << " lies past the row's words";
}

TEST(YuvPacking, FlippedConversionWritesTheFirstRowLastWithFloatCoefficients)
{
    const uint32_t frame[4] = {kWhite, kWhite, kRed, kRed};
    uint8_t out[8] = {};
    PackConvertedYuvFlipped(frame, 2, 2, out, 4, kYuvLayoutUyvy);
    // Truncated: white Y 235.0 (234.99 in float) and U, V 128; red Y 81, U 90, V 239.
    EXPECT_NEAR(out[4 + 1], 235, 1) << "white in the last row";
    EXPECT_EQ((CBytes{out[0], out[1], out[2], out[3]}), (CBytes{90, 81, 239, 81})) << "red in the first row";
}
