// Hardware cursors: cursor pictures read from Windows cursors and set on a device.
#include "Engine/Graphics/DeviceCursor.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A 32 x 32 black-and-white cursor: the left half transparent, the top-right quarter white
// (inverted screen where the AND mask is set would be transparent; here AND 0, XOR 1), the
// bottom-right quarter black.
HCURSOR MakeBlackAndWhiteCursor()
{
    BYTE andPlane[32 * 4], xorPlane[32 * 4];
    for (int y = 0; y < 32; ++y) {
        for (int byte = 0; byte < 4; ++byte) {
            andPlane[y * 4 + byte] = byte < 2 ? 0xFF : 0x00;
            xorPlane[y * 4 + byte] = byte >= 2 && y < 16 ? 0xFF : 0x00;
        }
    }
    return CreateCursor(GetModuleHandleA(nullptr), 5, 7, 32, 32, andPlane, xorPlane);
}

} // namespace

TEST(DeviceCursors, BlackAndWhiteCursorBecomesA32By32Picture)
{
    HCURSOR cursor = MakeBlackAndWhiteCursor();
    ASSERT_NE(cursor, nullptr);
    CCursorImage image;
    ASSERT_EQ(ReadCursorImage(cursor, image), S_OK);
    EXPECT_EQ(image.width, 32u);
    EXPECT_EQ(image.height, 32u);
    EXPECT_EQ(image.hotSpot.x, 5);
    EXPECT_EQ(image.hotSpot.y, 7);
    auto at = [&](int x, int y) { return image.pixels[y * 32 + x]; };
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(15, 31), 0u);
    EXPECT_EQ(at(16, 0), 0xFFFFFFFFu);
    EXPECT_EQ(at(31, 15), 0xFFFFFFFFu);
    EXPECT_EQ(at(16, 16), 0xFF000000u);
    EXPECT_EQ(at(31, 31), 0xFF000000u);

    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    EXPECT_EQ(SetDeviceCursor(device.Device(), cursor), D3D_OK);
    DestroyCursor(cursor);
}

TEST(DeviceCursors, ColourCursorKeepsItsColoursAndRows)
{
    // Colour bitmap: top rows red, bottom rows blue; the mask makes column 0 transparent.
    const int size = 32;
    std::vector<uint32_t> colour(size * size);
    std::vector<uint8_t> mask(size * size / 8, 0); // 1 bit per pixel, 4 bytes per row
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            colour[y * size + x] = y < size / 2 ? 0x00FF0000 : 0x000000FF;
    for (int y = 0; y < size; ++y)
        mask[y * 4] = 0x80;
    ICONINFO info = {};
    info.fIcon = FALSE;
    info.xHotspot = 1;
    info.yHotspot = 2;
    info.hbmColor = CreateBitmap(size, size, 1, 32, colour.data());
    info.hbmMask = CreateBitmap(size, size, 1, 1, mask.data());
    HCURSOR cursor = CreateIconIndirect(&info);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    ASSERT_NE(cursor, nullptr);
    CCursorImage image;
    ASSERT_EQ(ReadCursorImage(cursor, image), S_OK);
    ASSERT_EQ(image.width, 32u);
    ASSERT_EQ(image.height, 32u);
    EXPECT_EQ(image.pixels[0], 0u);
    EXPECT_EQ(image.pixels[1], 0xFFFF0000u);
    EXPECT_EQ(image.pixels[31 * 32 + 0], 0u);
    EXPECT_EQ(image.pixels[31 * 32 + 5], 0xFF0000FFu);
    DestroyCursor(cursor);

    EXPECT_EQ(ReadCursorImage(nullptr, image), E_FAIL);
}
