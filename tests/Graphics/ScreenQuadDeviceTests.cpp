// The pooled screen quad behind Font::DrawRect across devices: the program makes a new device
// after releasing one (a failed device start), and rectangles must draw on the new one too.
#include "TestDevice.h"

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceStateManager.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ScreenQuadDevices, DrawRectDrawsOnADeviceMadeAfterTheFirstWasReleased)
{
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    for (int made = 1; made <= 2; ++made) {
        CTestDevice device;
        ASSERT_TRUE(device.IsValid());
        manager->SetDevice(device.Device());
        device.Device()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        Font::DrawRect(nullptr, 10, 20, 50, 60, 1.0f, 1.0f, 1.0f, 1.0f);
        const std::vector<uint32_t> pixels = device.ReadBackBuffer();
        // Released as the program releases its device: the manager's device cleared first.
        manager->SetDevice(nullptr);
        EXPECT_EQ(pixels[30 * device.Width() + 30] & 0xFFFFFFu, 0xFFFFFFu) << "device " << made;
        EXPECT_EQ(pixels[30 * device.Width() + 60] & 0xFFFFFFu, 0u) << "device " << made;
    }
}

// The program's release of its device resources destroys the buffer pools; a rectangle drawn by
// the next application of the process (the tests' way) comes from new pool buffers.
TEST(ScreenQuadDevices, DrawRectDrawsAfterTheBufferPoolsWereDestroyed)
{
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    manager->SetDevice(device.Device());
    for (int round = 1; round <= 2; ++round) {
        device.Device()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        Font::DrawRect(nullptr, 10, 20, 50, 60, 1.0f, 1.0f, 1.0f, 1.0f);
        EXPECT_EQ(device.ReadBackBuffer()[30 * device.Width() + 30] & 0xFFFFFFu, 0xFFFFFFu) << "round " << round;
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
    }
    manager->SetDevice(nullptr);
}
