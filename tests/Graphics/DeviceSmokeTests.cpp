// The whole chain later graphics work relies on: a window and a HAL device on the test
// display, a clear, and the back buffer read back.
#include "TestDevice.h"

#include "Engine/Utils/DxErr.h"

#include <gtest/gtest.h>

// Clears colour and depth, checks every pixel of the 320x200 back buffer, then clears only the
// left half red and checks pixels on both sides of the split.
TEST(DeviceSmoke, ClearReachesEveryBackBufferPixel)
{
    CTestDevice device(320, 200);
    ASSERT_TRUE(device.IsValid());

    D3DDEVICE_CREATION_PARAMETERS creation;
    ASSERT_EQ(device.Device()->GetCreationParameters(&creation), D3D_OK);
    EXPECT_EQ(creation.DeviceType, D3DDEVTYPE_HAL);

    // The expected pixel drops the top byte of this colour, so each read-back value is compared as
    // 0x00RRGGBB.
    const D3DCOLOR colour = D3DCOLOR_XRGB(0x12, 0x9A, 0xE4);
    ASSERT_EQ(device.Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK);
    std::vector<uint32_t> pixels = device.ReadBackBuffer();
    ASSERT_EQ(pixels.size(), 320u * 200u);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], colour & 0x00FFFFFF) << "pixel " << i;

    // The rect's right edge is exclusive, so columns 0 to 159 of every row turn red; 159 is the
    // last red index in row 0 and 160 the first untouched one.
    D3DRECT half = {0, 0, 160, 200};
    ASSERT_EQ(device.Device()->Clear(1, &half, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
    pixels = device.ReadBackBuffer();
    EXPECT_EQ(pixels[0], 0xFF0000u);
    EXPECT_EQ(pixels[159], 0xFF0000u);
    EXPECT_EQ(pixels[160], colour & 0x00FFFFFF);
    // 199 * 320 + 319 is the last pixel of the last row, well right of the red rect.
    EXPECT_EQ(pixels[199 * 320 + 319], colour & 0x00FFFFFF);
}

TEST(DeviceSmoke, ErrorNames)
{
    EXPECT_STREQ(DXGetErrorString(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    EXPECT_STREQ(DXGetErrorString(E_OUTOFMEMORY), "E_OUTOFMEMORY");
    // Only checks that some description exists, not its wording.
    EXPECT_STRNE(DXGetErrorDescription(D3DERR_INVALIDCALL), "");
}
