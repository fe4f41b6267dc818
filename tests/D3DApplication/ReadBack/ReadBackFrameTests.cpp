// Frames of an application's real device read back for the desktop renderer: what the renderer
// receives with and without the overlay shader's pass, the key colour on the second frame, and
// frame errors logged once. Wine has no overlay, so the output's own set-up stops at the
// renderer and a recording renderer takes its place.
#include "ApplicationFixture.h"
#include "LogWatch.h"
#include "RecordingRenderer.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Clears the frame to a background, then vertical stripes of the given colours from the left.
class CStripeApplication : public CTestApplication {
public:
    using CTestApplication::CTestApplication;

    HRESULT RenderScene() override
    {
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_Background, 1.0f, 0);
        for (size_t i = 0; i < m_Stripes.size(); ++i) {
            const D3DRECT stripe = {LONG(i * kStripeWidth), 0, LONG((i + 1) * kStripeWidth), m_StripeHeight};
            m_pd3dDevice->Clear(1, &stripe, D3DCLEAR_TARGET, m_Stripes[i], 1.0f, 0);
        }
        return S_OK;
    }

    static constexpr UINT kStripeWidth = 20;
    D3DCOLOR m_Background = 0xFF2040C0;
    std::vector<D3DCOLOR> m_Stripes;
    LONG m_StripeHeight = 300;
};

class ReadBackFrame : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        m_Application = std::make_unique<CStripeApplication>(m_Direct3D.Get());
        ASSERT_EQ(m_Application->Create(GetModuleHandleA(nullptr)), S_OK) << LogSince();
        m_Application->m_bWallpaper = true;
        EXPECT_EQ(m_Application->InitWallpaperOutput(), E_FAIL) << "Wine has no overlay";
        ASSERT_TRUE(m_Application->m_ReadBackOutput.HasDesktop());
        m_Application->m_ReadBackOutput.GetDesktop()->UseRenderer(
            std::make_unique<CRecordingRenderer>(m_Record, Width(), Height()));
        m_Application->m_bWallpaperOutputReady = true;
    }

    void TearDown() override
    {
        if (m_Application && m_Application->m_ReadBackOutput.HasDesktop())
            m_Application->m_ReadBackOutput.GetDesktop()->RestoreDesktop(); // the key colour goes
    }

    UINT Width() const { return m_Application->m_d3dsdBackBuffer.Width; }
    UINT Height() const { return m_Application->m_d3dsdBackBuffer.Height; }

    void Frame()
    {
        ASSERT_EQ(m_Application->RenderFrame(), S_OK);
        m_Application->PresentFrame();
    }

    // The shipped overlay shader: from the program's resources when no file of its name lies in
    // the current folder.
    HRESULT CreateShader()
    {
        CTempFolder folder("overlay-shader");
        char previous[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, previous);
        SetCurrentDirectoryA(folder.Path().c_str());
        const HRESULT result = m_Application->CreateOverlayShader();
        SetCurrentDirectoryA(previous);
        return result;
    }

    uint32_t Pixel(const std::vector<uint32_t>& frame, UINT x, UINT y) const
    {
        return frame[y * Width() + x] & 0xFFFFFF;
    }

    std::shared_ptr<CRecordingRenderer::CRecord> m_Record = std::make_shared<CRecordingRenderer::CRecord>();
    std::unique_ptr<CStripeApplication> m_Application;
};

bool Near(uint32_t pixel, int r, int g, int b, int tolerance)
{
    const auto within = [tolerance](uint32_t channel, int expected) {
        return std::abs(int(channel & 0xFF) - expected) <= tolerance;
    };
    return within(pixel >> 16, r) && within(pixel >> 8, g) && within(pixel, b);
}

} // namespace

TEST_F(ReadBackFrame, TheRendererReceivesTheFrameTopRowFirst)
{
    m_Application->m_Stripes = {0xFFFFFF00};
    m_Application->m_StripeHeight = 10; // a yellow block in the top-left corner
    Frame();
    ASSERT_EQ(m_Record->frames.size(), 1u);
    const std::vector<uint32_t>& frame = m_Record->frames[0];
    ASSERT_EQ(frame.size(), size_t(Width()) * Height());
    EXPECT_EQ(Pixel(frame, 0, 0), 0xFFFF00u);
    EXPECT_EQ(Pixel(frame, 19, 9), 0xFFFF00u);
    EXPECT_EQ(Pixel(frame, 20, 0), 0x2040C0u);
    EXPECT_EQ(Pixel(frame, 0, 10), 0x2040C0u);
    EXPECT_EQ(Pixel(frame, Width() - 1, Height() - 1), 0x2040C0u);
    EXPECT_FALSE(m_Record->shaderInput);
}

TEST_F(ReadBackFrame, TheShaderPassConvertsAsTheProcessorDoes)
{
    const std::vector<D3DCOLOR> colours = {0xFFFFFFFF, 0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080,
                                           0xFFFFFF00, 0xFF00FFFF, 0xFFC06030, 0xFF3A7F11, 0xFF101010, 0xFFF0E0D0};
    m_Application->m_Stripes = colours;
    Frame(); // without the shader: the frame as rendered

    ASSERT_EQ(CreateShader(), S_OK) << LogSince();
    EXPECT_TRUE(m_Record->shaderInput);
    Frame();
    ASSERT_EQ(m_Record->frames.size(), 2u);
    const std::vector<uint32_t>& plain = m_Record->frames[0];
    const std::vector<uint32_t>& converted = m_Record->frames[1];

    // Y in red, V in green, U in blue.
    EXPECT_TRUE(Near(Pixel(converted, 5, 5), 235, 128, 128, 1)) << std::hex << Pixel(converted, 5, 5) << " white";
    EXPECT_TRUE(Near(Pixel(converted, 25, 5), 16, 128, 128, 1)) << std::hex << Pixel(converted, 25, 5) << " black";
    EXPECT_TRUE(Near(Pixel(converted, 45, 5), 81, 239, 90, 1)) << std::hex << Pixel(converted, 45, 5) << " red";

    // Every stripe packs within 4 of the processor's conversion of the plain frame.
    const LONG pitch = LONG(Width() / 2 * 4);
    std::vector<uint8_t> cpu(size_t(pitch) * Height()), shader(cpu.size());
    PackConvertedYuv(plain.data(), Width(), Height(), cpu.data(), pitch, kYuvLayoutUyvy);
    PackPreconvertedYuv(converted.data(), Width(), Height(), shader.data(), pitch, kYuvLayoutUyvy);
    for (size_t stripe = 0; stripe < colours.size(); ++stripe) {
        const size_t at = size_t(5) * pitch + (stripe * CStripeApplication::kStripeWidth + 8) / 2 * 4;
        for (size_t byte = 0; byte < 4; ++byte)
            EXPECT_NEAR(cpu[at + byte], shader[at + byte], 4)
                << "colour " << std::hex << colours[stripe] << " byte " << byte;
    }
}

TEST_F(ReadBackFrame, TheKeyColourComesWithTheSecondFrameOnly)
{
    Frame();
    EXPECT_TRUE(m_Record->keys.empty());
    Frame();
    EXPECT_EQ(m_Record->keys, std::vector<COLORREF>{kDesktopKeyColour});
    EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), kDesktopKeyColour);
    Frame();
    EXPECT_EQ(m_Record->keys.size(), 1u);
    EXPECT_EQ(m_Record->frames.size(), 3u);
}

TEST_F(ReadBackFrame, FrameErrorsAreLoggedOnce)
{
    CLogWatch log;
    m_Record->answer = E_FAIL;
    Frame();
    Frame();
    EXPECT_EQ(m_Record->frames.size(), 2u);
    m_Application->m_ReadBackOutput.GetDesktop()->UseRenderer(nullptr);
    EXPECT_EQ(m_Application->RenderToDesktopFrame(), E_FAIL);
    const std::string text = log.Text();
    EXPECT_EQ(text, "Wallpaper render error: the desktop renderer failed.\n") << text;
}
