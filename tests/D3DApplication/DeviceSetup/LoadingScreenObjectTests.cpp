// The loading screen object on its own, on the device and window of a started application
// (1024 x 768): frames it draws and presents, read back, and its pacing on a clock of the test.
// Windows of other shapes are hidden windows of their own over render targets of their size.
#include "DeviceSetupFixture.h"
#include "TestFiles.h"

namespace {

constexpr uint32_t kBarFill = 0xF21906;
// The bar's row on 768 lines, and where it starts and how wide it is on 1024 columns.
constexpr UINT kBarRow = 639;
constexpr double kBarLeft = 330.0 * 1024 / 800, kBarWidth = 140.0 * 1024 / 800;

class LoadingScreenObject : public DeviceSetupFixture {
protected:
    CLoadingScreen::CTarget Target(CDeviceSetupTestApp& application)
    {
        CLoadingScreen::CTarget target;
        target.device = application.m_pd3dDevice.Get();
        target.window = application.m_hWnd;
        target.backBufferWidth = application.m_d3dsdBackBuffer.Width;
        target.backBufferHeight = application.m_d3dsdBackBuffer.Height;
        target.aspectRatio = application.m_fAspectRatio;
        return target;
    }
    // One frame of the screen at the percentage, presented; the frame as presented.
    const CFrame& Present(CDeviceSetupTestApp& application, CLoadingScreen& screen, int percentage)
    {
        screen.DrawFrame(Target(application), percentage,
                         {application.m_TextBatch, application.m_fTextScale, "Loading... %i%%", nullptr, nullptr});
        EXPECT_EQ(application.m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return Device().m_LastPresented;
    }
};

// A white "logo.jpg" of the given size in the folder.
void WriteWhiteLogo(IDirect3DDevice9* device, const CTempFolder& folder, UINT width, UINT height)
{
    const CFrame white = {width, height, std::vector<uint32_t>(size_t(width) * height, 0xFFFFFFFF)};
    ASSERT_EQ(SaveFrame(device, white, folder.Path("logo.jpg")), D3D_OK);
}

// The columns of the bar's row in the fill colour: [first, end), end 0 when none.
std::pair<UINT, UINT> FilledColumns(const CFrame& frame)
{
    UINT first = frame.width, end = 0;
    for (UINT x = 0; x < frame.width; ++x)
        if (frame.At(x, kBarRow) == kBarFill) {
            first = std::min(first, x);
            end = x + 1;
        }
    return {first, end};
}

} // namespace

TEST_F(LoadingScreenObject, FilledWidthFollowsThePercentage)
{
    CDeviceSetupTestApp& application = StartApplication();
    CLoadingScreen screen;
    for (const int percentage : {1, 25, 50, 99, 100}) {
        SCOPED_TRACE(percentage);
        const std::pair<UINT, UINT> filled = FilledColumns(Present(application, screen, percentage));
        EXPECT_NEAR(double(filled.first), kBarLeft, 1.0);
        EXPECT_NEAR(double(filled.second), kBarLeft + kBarWidth * percentage / 100.0, 1.5);
    }
    EXPECT_EQ(FilledColumns(Present(application, screen, 0)).second, 0u) << "nothing filled at 0 %";
}

TEST_F(LoadingScreenObject, LogoIsDrawnWhenThereIsOneAndItsAbsenceLeavesTheRest)
{
    CDeviceSetupTestApp& application = StartApplication();
    CLoadingScreen screen;
    screen.SetUp(Target(application));
    ASSERT_TRUE(screen.HasLogo()) << "the built-in logo";
    const CFrame withLogo = Present(application, screen, 50);
    const RECT logo = LitBox(withLogo, 0, 580);
    EXPECT_GT(logo.bottom - logo.top, 150);
    EXPECT_LE(logo.bottom, 576);

    screen.Release();
    EXPECT_FALSE(screen.HasLogo());
    screen.SetUp(Target(application));
    EXPECT_FALSE(screen.HasLogo()) << "the logo is tried once only";
    const CFrame withoutLogo = Present(application, screen, 50);
    EXPECT_EQ(LitBox(withoutLogo, 0, 580).right, -1) << "nothing drawn where the logo was";
    EXPECT_EQ(FilledColumns(withoutLogo), FilledColumns(withLogo));
    const RECT text = LitBox(withoutLogo, 585, 620);
    EXPECT_GE(text.right, 0) << "the percentage is still drawn";
    EXPECT_NEAR((text.left + text.right) / 2.0, 512.0, 16.0);
}

TEST_F(LoadingScreenObject, PacingFollowsItsClock)
{
    CDeviceSetupTestApp& application = StartApplication();
    CLoadingScreen screen;
    double now = 0;
    screen.SetClock([&now] { return now; });
    screen.SetUp(Target(application));
    ASSERT_TRUE(screen.HasLogo());

    struct CCase {
        int steps;
        double now;
        bool due;
        int percentage;
    };
    const CCase cases[] = {
        {1, 100.00, true, 10},
        {1, 100.03, false, 0}, // 20 %, too soon after the last frame
        {1, 100.10, true, 30},
        {0, 100.30, false, 0}, // no new percentage, however late
        {7, 100.31, true, 100}, // 100 % is never too soon
        {0, 100.31, true, 100}, // and draws again
    };
    unsigned loaded = 0;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.now);
        now = c.now;
        int percentage = 0;
        EXPECT_EQ(screen.FrameDue(loaded, 10, c.steps, percentage), c.due);
        if (c.due) {
            EXPECT_EQ(percentage, c.percentage);
        }
    }
    EXPECT_TRUE(screen.HasLogo());
    // Past a drawn 100 % frame the screen is over and lets its logo go.
    int percentage = 0;
    EXPECT_FALSE(screen.FrameDue(loaded, 10, 100000, percentage));
    EXPECT_FALSE(screen.HasLogo());
}

// A run ended while loading (the logo still held) lets the logo go with its other resources,
// before its device is released.
TEST_F(LoadingScreenObject, TheApplicationLetsTheLogoGoWithItsResources)
{
    CDeviceSetupTestApp& application = StartApplication();
    application.m_LoadingScreen.Restart(); // as when loading again
    application.m_LoadingScreen.SetUp(Target(application));
    ASSERT_TRUE(application.m_LoadingScreen.HasLogo());
    application.DeleteResources();
    EXPECT_FALSE(application.m_LoadingScreen.HasLogo());
}

// The logo's bottom stops at 450 of the window's 600 layout lines. A logo taller than the
// screen, on a 4:3 window and on a 16:9 one, where the window's horizontal factor (1.6) would
// put the limit below the logo's centred bottom.
TEST_F(LoadingScreenObject, TallLogoStopsAtTheLimitOfTheWindowHeight)
{
    CDeviceSetupTestApp& application = StartApplication();
    IDirect3DDevice9* device = application.m_pd3dDevice.Get();
    CTempFolder folder("loading-screen-tall-logo");
    WriteWhiteLogo(device, folder, 200, 1000);

    struct CCase {
        LONG width, height;
        LONG bottomLimit;
    };
    const CCase cases[] = {{1024, 768, 576}, {1280, 720, 540}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, c.width, c.height, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(window);
        RECT rect = {};
        GetWindowRect(window, &rect);
        ASSERT_EQ(rect.right - rect.left, c.width);
        ASSERT_EQ(rect.bottom - rect.top, c.height);
        CLoadingScreen::CTarget target;
        target.device = device;
        target.window = window;
        target.backBufferWidth = UINT(c.width);
        target.backBufferHeight = UINT(c.height);
        target.aspectRatio = float(c.width) / float(c.height);

        // The logo is read from the current folder.
        CLoadingScreen screen;
        char saved[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, saved);
        SetCurrentDirectoryA(folder.Path().c_str());
        screen.SetUp(target);
        SetCurrentDirectoryA(saved);
        ASSERT_TRUE(screen.HasLogo());

        // Drawn without text and without depth into a target of the window's size.
        CComHolder<IDirect3DSurface9> picture, backBuffer, depth;
        ASSERT_EQ(device->CreateRenderTarget(UINT(c.width), UINT(c.height), D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                             FALSE, picture.Receive(), nullptr),
                  D3D_OK);
        device->GetRenderTarget(0, backBuffer.Receive());
        device->GetDepthStencilSurface(depth.Receive());
        device->SetRenderTarget(0, picture.Get());
        device->SetDepthStencilSurface(nullptr);
        screen.DrawFrame(target, 50, {application.m_TextBatch, application.m_fTextScale, "", nullptr, nullptr});
        device->SetRenderTarget(0, backBuffer.Get());
        device->SetDepthStencilSurface(depth.Get());
        DestroyWindow(window);

        const CFrame frame = ReadSurface(Device().Real(), picture.Get());
        const UINT barTop = UINT(c.height * 499 / 600);
        const RECT logo = LitBox(frame, 0, barTop - 2);
        EXPECT_EQ(logo.top, 0) << "the logo is taller than the room above the limit";
        EXPECT_LE(logo.bottom, c.bottomLimit);
        EXPECT_GE(logo.bottom, c.bottomLimit - 2);
        EXPECT_NEAR((logo.left + logo.right) / 2.0, c.width / 2.0, 2.0);
    }
}

// The percentage goes into the text's first integer conversion only; "%%" is a percent sign
// and every other conversion stays as written.
TEST_F(LoadingScreenObject, PercentageTakesTheFirstIntegerConversionOnly)
{
    CDeviceSetupTestApp& application = StartApplication();
    CLoadingScreen screen;
    struct CCase {
        const char* format;
        const char* text;
    };
    const CCase cases[] = {
        {"Loading... %.1i%%", "Loading... 42%"},
        {"Loading %i of %i%%", "Loading 42 of %i%"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.format);
        screen.DrawFrame(Target(application), 42,
                         {application.m_TextBatch, application.m_fTextScale, c.format, nullptr, nullptr});
        const std::vector<CachedText::CEntry>& entries = application.m_TextBatch.GetEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().text, c.text);
    }
}
