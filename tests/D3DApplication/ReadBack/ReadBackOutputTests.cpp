// The read-back output on its own, on a test device without the framework: frames of any width
// reach the renderer row by row (a locked copy may be wider than the frame), and before a
// renderer is ready the output's part of the wallpaper's life does nothing. Wine has no
// overlay, so the output's own renderer does not start and a recording one takes its place.
#include "RecordingRenderer.h"
#include "TestDevice.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Wallpaper/ReadBackOutput.h"

#include <gtest/gtest.h>

TEST(ReadBackOutput, FramesOfAnyWidthReachTheRendererRowByRow)
{
    for (const UINT width : {64u, 37u, 50u}) {
        SCOPED_TRACE(width);
        const UINT height = 24;
        CTestDevice device(width, height);
        ASSERT_TRUE(device.IsValid());
        DeviceStateManager::GetInstance()->SetDevice(device.Device());
        {
            CReadBackOutput output;
            EXPECT_EQ(output.Init(device.Device(), width, height), E_FAIL) << "Wine has no overlay";
            ASSERT_TRUE(output.HasDesktop());
            auto record = std::make_shared<CRecordingRenderer::CRecord>();
            output.GetDesktop()->UseRenderer(std::make_unique<CRecordingRenderer>(record, width, height));

            // The frame: a blue background and a red block from column 5, rows 3 to 9.
            ASSERT_EQ(output.BindTarget(), S_OK);
            device.Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
            const D3DRECT block = {5, 3, LONG(width), 10};
            device.Device()->Clear(1, &block, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
            ASSERT_EQ(output.RenderFrame(), S_OK);

            ASSERT_EQ(record->frames.size(), 1u);
            const std::vector<uint32_t>& frame = record->frames[0];
            for (UINT y = 0; y < height; ++y)
                for (UINT x = 0; x < width; ++x) {
                    const bool inBlock = x >= 5 && y >= 3 && y < 10;
                    ASSERT_EQ(frame[y * width + x] & 0xFFFFFF, inBlock ? 0xFF0000u : 0x0000FFu)
                        << "x " << x << " y " << y;
                }
        }
        DeviceStateManager::GetInstance()->SetDevice(nullptr);
    }
}

TEST(ReadBackOutput, BeforeARendererIsReadyTheWallpapersStepsDoNothing)
{
    CReadBackOutput output;
    EXPECT_FALSE(output.HasDesktop());
    EXPECT_FALSE(output.ApplyDesktop());
    EXPECT_FALSE(output.Start());
    EXPECT_FALSE(output.Stop());
    EXPECT_FALSE(output.End());
    EXPECT_EQ(output.BindTarget(), E_FAIL);
}
