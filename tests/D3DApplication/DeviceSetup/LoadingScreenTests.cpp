// The loading screen on the test display (1024 x 768), read back: the 50 % frame as presented
// and the 100 % frame from the splash target, in each interface language; and the F1 help as
// screen messages on the testing clock, drawn over the application's frames.
#include "DeviceSetupFixture.h"

#include <cstdlib>

namespace {

constexpr uint32_t kBarFill = 0xF21906, kBarBackground = 0x0B2A49;

} // namespace

TEST_F(LoadingScreen, FramesInEveryLanguage)
{
    for (const char* language : {"en", "de", "fr", "ru"}) {
        SCOPED_TRACE(language);
        m_LogMark = g_Log.GetText().size();
        SetMachineValue(kDeviceSetupKey, "Language", (std::string("3: ") + language).c_str());
        // Two items on a clock that makes every step due: the 50 % frame is presented, the
        // 100 % frame goes into the splash target.
        CDeviceSetupTestApp& application = MakeApplication();
        double now = 0;
        application.m_LoadingScreen.SetClock([&now] { return now += 1.0; });
        Start(application);
        EXPECT_FALSE(Contains(LogSince(), "Can't translate string")) << LogSince();

        const CFrame& half = Device().m_LastPresented;
        ASSERT_EQ(half.width, 1024u);
        ASSERT_EQ(half.height, 768u);
        SaveFrame(Device().Real(), half, std::string("LoadingScreen-") + language + ".jpg");
        EXPECT_EQ(half.At(430, 639), kBarFill);
        EXPECT_EQ(half.At(590, 639), kBarBackground);
        EXPECT_TRUE(IsDark(half.At(430, 641))) << "the bar is two pixels high";
        for (const POINT corner : {POINT{3, 3}, POINT{1020, 3}, POINT{3, 765}, POINT{1020, 765}, POINT{512, 120}})
            EXPECT_EQ(half.At(UINT(corner.x), UINT(corner.y)), 0u) << corner.x << ", " << corner.y;
        // The logo: centred, above the text, its bottom at most 576.
        const RECT logo = LitBox(half, 0, 580);
        EXPECT_LE(logo.bottom, 576);
        EXPECT_GT(logo.bottom - logo.top, 150);
        EXPECT_NEAR((logo.left + logo.right) / 2.0, 512.0, 40.0) << logo.left << " to " << logo.right;
        // The percentage and the help lines are lit below the logo.
        EXPECT_GE(LitBox(half, 585, 620).right, 0);
        EXPECT_GE(LitBox(half, 645, 768).right, 0);

        ASSERT_TRUE(application.m_pSplash && application.m_pSplash->IsReady());
        CComHolder<IDirect3DSurface9> splash;
        ASSERT_EQ(application.m_pSplash->GetTexture()->GetSurfaceLevel(0, splash.Receive()), D3D_OK);
        const CFrame full = ReadSurface(Device().Real(), splash.Get());
        ASSERT_EQ(full.width, 1024u);
        EXPECT_EQ(full.At(430, 639), kBarFill);
        EXPECT_EQ(full.At(590, 639), kBarFill);
        EXPECT_EQ(full.At(3, 3), 0u);
        EXPECT_EQ(Device().m_Presents, 1u) << "only the 50 % frame reached the screen";
    }
    SetMachineValue(kDeviceSetupKey, "Language", nullptr);
}

TEST_F(LoadingScreen, WallpaperFrameHasNoHelpLines)
{
    CDeviceSetupTestApp& application = MakeApplication();
    double now = 0;
    application.m_LoadingScreen.SetClock([&now] { return now += 1.0; });
    Start(application);
    const RECT withHelp = LitBox(Device().m_LastPresented, 645, 768);
    EXPECT_GE(withHelp.right, 0);

    // The same frame as the wallpaper would draw it.
    application.m_bWallpaper = true;
    application.m_LoadingScreen.Restart();
    application.m_nLoadedItems = 0;
    application.m_nTotalItems = 2;
    application.DrawLoadingScreen(1);
    EXPECT_EQ(LitBox(Device().m_LastPresented, 645, 768).right, -1);
    application.m_bWallpaper = false;
}

// ---- F1 help ----

class HelpDisplay : public DeviceSetupFixture {
protected:
    void SetUp() override
    {
        DeviceSetupFixture::SetUp();
        g_TestingClock = 1;
    }
    void TearDown() override
    {
        ScreenMessages::DestroyInstance();
        m_Application.reset();
        g_TestingClock = 0;
    }
    void Advance(double seconds) { GetGlobalTimer()->SetTime(float(GetGlobalTimer()->GetTime() + seconds)); }
};

TEST_F(HelpDisplay, LinesAppearOneAfterAnotherAndASecondF1HidesThem)
{
    CDeviceSetupTestApp& application = MakeApplication();
    application.m_Tuning.LoadControlResource();
    for (int key : {int(VK_F1), int('M'), int('P'), int('S')})
        application.AddHelpLine(key, 0, WM_KEYDOWN, "K", "- key", nullptr, key);
    application.AddHelpLine('X', 0, WM_KEYDOWN, "X", "", nullptr, 'X'); // no description: not shown
    GetGlobalTimer()->SetTime(10.0f);

    application.ShowHelp();
    std::list<ScreenMessage>& messages = ScreenMessages::GetInstance()->GetMessages();
    ASSERT_EQ(messages.size(), 8u) << "a label and a description per line";
    const float shownAt = messages.front().start;
    const float starts[] = {0.0f, 0.1f, 0.2f, 0.3f}, durations[] = {7.0f, 6.75f, 6.5f, 6.25f};
    auto message = messages.begin();
    for (int line = 0; line < 4; ++line)
        for (int part = 0; part < 2; ++part, ++message) {
            EXPECT_NEAR(message->start - shownAt, starts[line], 1e-4) << line;
            EXPECT_FLOAT_EQ(message->duration, durations[line]) << line;
            EXPECT_EQ(message->colour[0], 192.0f / 255.0f) << "the logo colour of the parameter file";
        }

    // While the lines still appear, F1 does nothing.
    Advance(0.2);
    application.ShowHelp();
    EXPECT_FLOAT_EQ(messages.front().start, shownAt);

    // Once all are shown, F1 moves the last line to the start of its fade-out.
    Advance(2.8);
    application.ShowHelp();
    ScreenMessages& screen = *ScreenMessages::GetInstance();
    const float now = float(screen.GetClock().GetTime());
    const ScreenMessage& last = messages.back();
    const float elapsed = now - last.start;
    EXPECT_GT(elapsed, last.duration - screen.GetFadeOut() - 0.2f);
    EXPECT_LT(elapsed, last.duration);
    // Everything is gone within the fades.
    Advance(0.75);
    CachedText batch;
    screen.Draw(batch);
    EXPECT_TRUE(messages.empty());

    // Hidden: F1 shows them again.
    application.ShowHelp();
    EXPECT_EQ(messages.size(), 8u);
}

TEST_F(HelpDisplay, MessagesAreDrawnOverTheFrameUntilTheyEnd)
{
    CDeviceSetupTestApp& application = MakeApplication();
    double now = 0;
    application.m_LoadingScreen.SetClock([&now] { return now += 1.0; });
    Start(application);
    // A grey frame, on which the black shadows show.
    constexpr uint32_t kGrey = 0x808080;
    application.m_ClearColour = 0xFF000000 | kGrey;
    // Pixels of the help lines' area (left, from row 90) in the logo colour and in black.
    const auto count = [](const CFrame& frame, uint32_t colour) {
        int found = 0;
        for (UINT y = 90; y < 200; ++y)
            for (UINT x = 30; x < 400; ++x) {
                const uint32_t pixel = frame.At(x, y);
                bool matches = true;
                for (int shift : {0, 8, 16})
                    matches = matches && std::abs(int((pixel >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) <= 8;
                found += matches;
            }
        return found;
    };
    constexpr uint32_t kLogo = 0xC03D1A, kBlack = 0;
    const CFrame before = DrawFrame();
    EXPECT_EQ(count(before, kLogo), 0);
    EXPECT_EQ(count(before, kBlack), 0);

    EXPECT_FALSE(KeyCloses(VK_F1));
    Advance(1.0); // every line has faded in
    const CFrame shown = DrawFrame();
    SaveFrame(Device().Real(), shown, "HelpMessages.jpg");
    EXPECT_GT(count(shown, kLogo), 200);
    EXPECT_GT(count(shown, kBlack), 200) << "each text has its shadow";

    Advance(7.0);
    const CFrame after = DrawFrame();
    EXPECT_TRUE(ScreenMessages::GetInstance()->GetMessages().empty());
    EXPECT_EQ(count(after, kLogo), 0);
    EXPECT_EQ(count(after, kBlack), 0);
}
