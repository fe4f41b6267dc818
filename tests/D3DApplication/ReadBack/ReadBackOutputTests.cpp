// The read-back output on its own, on a test device without the framework: frames of any width
// reach the renderer row by row (a locked copy may be wider than the frame), a frame's failing
// step is named in the log, and before a renderer is ready the output's part of the
// wallpaper's life does nothing. Wine has no overlay, so the output's own renderer does not
// start and a recording one takes its place.
#include "ForwardingDevice.h"
#include "LogWatch.h"
#include "RecordingRenderer.h"
#include "TestDevice.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Wallpaper/ReadBackOutput.h"

#include <gtest/gtest.h>

namespace {

// Makes every texture of the frame's width wider, so that a locked copy's rows end in padding
// as on drivers whose pitch exceeds the width (Wine's pitch always equals it). The textures
// then hold the frame in their left columns.
class CPaddedTextureDevice : public CForwardingDevice {
public:
    CPaddedTextureDevice(IDirect3DDevice9* device, UINT frameWidth, UINT textureWidth)
        : CForwardingDevice(device), m_FrameWidth(frameWidth), m_TextureWidth(textureWidth)
    {
    }
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override
    {
        if (width == m_FrameWidth)
            width = m_TextureWidth;
        const HRESULT result = CForwardingDevice::CreateTexture(width, height, levels, usage, format, pool, texture, shared);
        if (SUCCEEDED(result) && pool == D3DPOOL_SYSTEMMEM)
            m_LockedPitch = LockedPitch(*texture);
        return result;
    }
    INT m_LockedPitch = 0; // of the system-memory copy

private:
    static INT LockedPitch(IDirect3DTexture9* texture)
    {
        D3DLOCKED_RECT locked = {};
        if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
            return 0;
        texture->UnlockRect(0);
        return locked.Pitch;
    }

    UINT m_FrameWidth, m_TextureWidth;
};

} // namespace

TEST(ReadBackOutput, FramesOfAnyWidthReachTheRendererRowByRow)
{
    struct CCase {
        UINT width;
        INT pitch; // of the locked copy
    };
    for (const CCase& c : {CCase{64, 256}, CCase{37, 148}, CCase{50, 200}, CCase{37, 160}}) {
        SCOPED_TRACE(testing::Message() << c.width << " pixels, pitch " << c.pitch);
        const UINT width = c.width, height = 24, textureWidth = UINT(c.pitch) / 4;
        CTestDevice real(textureWidth, height);
        ASSERT_TRUE(real.IsValid());
        CPaddedTextureDevice device(real.Device(), width, textureWidth);
        DeviceStateManager::GetInstance()->SetDevice(&device);
        {
            CReadBackOutput output;
            EXPECT_EQ(output.Init(&device, width, height), E_FAIL) << "Wine has no overlay";
            ASSERT_EQ(device.m_LockedPitch, c.pitch);
            ASSERT_TRUE(output.HasDesktop());
            auto record = std::make_shared<CRecordingRenderer::CRecord>();
            output.GetDesktop()->UseRenderer(std::make_unique<CRecordingRenderer>(record, width, height));

            // The frame: a blue background and a red block from column 5, rows 3 to 9; the
            // columns past the frame, where a copy has them, green.
            ASSERT_EQ(output.BindTarget(), S_OK);
            device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
            const D3DRECT block = {5, 3, LONG(width), 10};
            device.Clear(1, &block, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
            const D3DRECT padding = {LONG(width), 0, LONG(textureWidth), LONG(height)};
            if (textureWidth > width)
                device.Clear(1, &padding, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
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

namespace {

// Answers the depth-stencil calls with a failure while told to.
class CDepthStencilRefusingDevice : public CForwardingDevice {
public:
    using CForwardingDevice::CForwardingDevice;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** surface) override
    {
        return m_RefuseGet ? D3DERR_NOTFOUND : CForwardingDevice::GetDepthStencilSurface(surface);
    }
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* surface) override
    {
        return m_RefuseSet ? D3DERR_INVALIDCALL : CForwardingDevice::SetDepthStencilSurface(surface);
    }
    bool m_RefuseGet = false, m_RefuseSet = false;
};

} // namespace

TEST(ReadBackOutput, TheShaderPassNamesItsFailingStep)
{
    struct CCase {
        const char* name;
        bool refuseGet, refuseSet;
        HRESULT result;
        const char* line;
    };
    const CCase cases[] = {
        {"no depth-stencil surface", true, false, D3DERR_NOTFOUND,
         "Wallpaper render error: failed to get depth stencil surface.\n"},
        {"the depth-stencil surface refused", false, true, D3DERR_INVALIDCALL,
         "Wallpaper render error: failed to set render target or set depth stencil surface.\n"},
    };
    const UINT width = 40, height = 24;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestDevice real(width, height);
        ASSERT_TRUE(real.IsValid());
        CDepthStencilRefusingDevice device(real.Device());
        DeviceStateManager::GetInstance()->SetDevice(&device);
        {
            CReadBackOutput output;
            EXPECT_EQ(output.Init(&device, width, height), E_FAIL) << "Wine has no overlay";
            ASSERT_EQ(output.CreateOverlayShader(), S_OK);
            auto record = std::make_shared<CRecordingRenderer::CRecord>();
            output.GetDesktop()->UseRenderer(std::make_unique<CRecordingRenderer>(record, width, height));
            ASSERT_EQ(output.BindTarget(), S_OK);

            device.m_RefuseGet = c.refuseGet;
            device.m_RefuseSet = c.refuseSet;
            CLogWatch log;
            EXPECT_EQ(output.RenderFrame(), c.result);
            EXPECT_EQ(log.Text(), c.line);
            EXPECT_TRUE(record->frames.empty()) << "the frame is skipped";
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
