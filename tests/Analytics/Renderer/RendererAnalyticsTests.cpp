// The framework's analytics on a real device: the start-up once the device exists, the main
// loop's keep-alive, and the session's end when the application goes.

#include "Engine/D3DApplication/D3DApp.h"

#include "../../Utils/TestRegistryKey.h"
#include "../HitRecorder.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Timer.h"

#include <gtest/gtest.h>

namespace {

class CAnalyticsApplication : public CD3DApplication {
public:
    CAnalyticsApplication() : CD3DApplication("") {}

    std::string GetShortName() override { return "Lirabelle 3D"; }
    std::string GetVersion() override { return "1.2"; }
    std::string GetBuildHash() override { return "lirabelle_13"; }
    std::string GetLanguage() override { return "fr"; }
    // One idle pass of the loop, then the loop ends.
    void CheckEvents() override { PostQuitMessage(0); }
};

} // namespace

class RendererAnalytics : public CHitRecorderTest {
protected:
    // An application whose analytics go to the recorder, with the identity in the test's key.
    std::unique_ptr<CAnalyticsApplication> CreateApplication()
    {
        auto application = std::make_unique<CAnalyticsApplication>();
        application->m_AnalyticsOptions = RecorderOptions();
        application->m_AnalyticsRegistryKey = m_Key.Path();
        EXPECT_EQ(application->Create(GetModuleHandleA(nullptr)), S_OK);
        return application;
    }

    // What WinMain does at the end; the screensaver's flag in the session, which the window's
    // close would clear, goes back too.
    static void Close(std::unique_ptr<CAnalyticsApplication>& application)
    {
        application->FinalCleanup();
        application->ReleaseDeviceAndWindow();
        application.reset();
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    }

    CTestRegistryKey m_Key{"RendererAnalytics"};
};

TEST_F(RendererAnalytics, StartUpReportsTheDeviceAndMonitorsAndTheEndGoesWithTheApplication)
{
    auto application = CreateApplication();
    ASSERT_TRUE(application->m_pAnalytics);
    EXPECT_EQ(application->m_strAnalyticsPage, "Lirabelle_3D/Screensaver");
    const std::string resolution = FormatString("%ux%u", application->m_d3dsdBackBuffer.Width,
                                                application->m_d3dsdBackBuffer.Height);
    const RECT screen = application->m_Monitors[0].rect;
    const std::string screenSize = FormatString("%ix%i", int(screen.right - screen.left), int(screen.bottom - screen.top));
    const std::string screenCount = std::to_string(application->m_dwNumMonitors);
    Close(application);

    const std::vector<CHit> hits = Hits(4);
    EXPECT_EQ(EventNames(hits), (std::vector<std::string>{"timing", "page_view", "ScreenView", "end"}));
    EXPECT_TRUE(IsAllDigits(hits[0]["epn.value"])) << hits[0]["epn.value"];
    for (const CHit& hit : hits)
        ExpectKeys(hit, {{"_fv", hit.Number() == 1 ? "1" : "<absent>"},
                         {"sct", "1"},
                         {"sr", resolution},
                         {"ul", "fr"},
                         {"up.app_name", "Lirabelle_3D"},
                         {"up.app_version", "1.2.13"},
                         {"up.is_wallpaper", "False"},
                         {"upn.screen_count", screenCount},
                         {"up.screen_size", screenSize}});
}

// A stored "DisableAnalytics" keeps the whole run silent: no identity is written either.
TEST_F(RendererAnalytics, DisabledAnalyticsMakeNoClient)
{
    m_Key.WriteRaw("DisableAnalytics", std::string("0", 2));
    auto application = CreateApplication();
    EXPECT_FALSE(application->m_pAnalytics);
    Close(application);
    EXPECT_FALSE(m_Key.ReadRaw("ClientGuid").found);
    EXPECT_TRUE(s_Recorder->WaitFor(0).requests.empty());
}

// The loop's idle pass sends a page view after 300 s of silence and a screen view after 1800 s.
TEST_F(RendererAnalytics, MainLoopKeepsTheSessionAlive)
{
    auto application = CreateApplication();
    ASSERT_TRUE(application->m_pAnalytics);
    for (double silence : {301.0, 1801.0}) {
        application->m_fLastAnalyticsMark = float(application->m_pRunTimer->GetTime() - silence);
        EXPECT_EQ(application->Run(), 0);
    }
    Close(application);

    const std::vector<CHit> hits = Hits(7);
    EXPECT_EQ(EventNames(hits), (std::vector<std::string>{"timing", "page_view", "ScreenView", "page_view",
                                                           "page_view", "ScreenView", "end"}));
    EXPECT_EQ(hits[6].Number(), 7);
    EXPECT_EQ(hits[3]["dl"], "Lirabelle_3D%2FScreensaver");
}
