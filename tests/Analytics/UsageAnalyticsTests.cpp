#include "Engine/Analytics/UsageAnalytics.h"

#include "../Utils/TestRegistryKey.h"
#include "HitRecorder.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the renderer's application object.
class CStandInApplication : public IAnalyticsHost {
public:
    // The first test's expectations come from these defaults. The name becomes the page prefix and
    // app_name, the version and the build hash's tail give "1.2.13", and the one 1024x768 monitor
    // gives sr and screen_size.
    std::string m_ShortName = "Lirabelle";
    std::string m_Version = "1.2";
    std::string m_BuildHash = "lirabelle_13";
    std::string m_Language = "de";
    bool m_Wallpaper = false;
    UINT m_Width = 1024;
    UINT m_Height = 768;
    std::vector<RECT> m_Monitors = {{0, 0, 1024, 768}};
    // The first start stores this as the mark (1.5) and sends it as a timing value of 1500, so the
    // run time is in seconds and the hit value in milliseconds.
    double m_RunTime = 1.5;

    std::string GetShortName() override { return m_ShortName; }
    std::string GetVersion() override { return m_Version; }
    std::string GetBuildHash() override { return m_BuildHash; }
    std::string GetLanguage() override { return m_Language; }
    bool IsWallpaper() override { return m_Wallpaper; }
    UINT GetBackBufferWidth() override { return m_Width; }
    UINT GetBackBufferHeight() override { return m_Height; }
    std::vector<RECT> GetMonitorRects() override { return m_Monitors; }
    double GetRunTime() override { return m_RunTime; }
};

// What the application keeps of its analytics.
struct CApplicationAnalytics {
    std::shared_ptr<GoogleAnalytics4> m_Client;
    std::string m_Page;
    float m_Mark = -1;
};

// Builds the major.minor.build text expected in up.os_version from the same GetVersionExW query,
// so the expectation follows whatever this system reports to this process.
std::string OsVersionOfThisSystem()
{
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(&version);
    return std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
           std::to_string(version.dwBuildNumber);
}

} // namespace

// The start-up with the identity in a registry key of the test's.
class UsageAnalyticsStart : public CHitRecorderTest {
protected:
    // Runs one start-up against the given key with the recorder's options. Each call returns a
    // fresh CApplicationAnalytics, so assigning it over an earlier one drops the earlier client
    // pointer.
    CApplicationAnalytics Start(const std::string& registryKey)
    {
        CApplicationAnalytics analytics;
        InitUsageAnalytics(m_Application, analytics.m_Client, analytics.m_Page, analytics.m_Mark, RecorderOptions(),
                           registryKey.c_str());
        return analytics;
    }

    // The test's own registry key. Path() is passed as the identity location, and Path(sub) names
    // a key beneath it.
    CTestRegistryKey m_Key{"UsageAnalytics"};
    CStandInApplication m_Application;
};

TEST_F(UsageAnalyticsStart, FirstStartCreatesTheIdentityAndSendsTimingAndScreenView)
{
    CApplicationAnalytics analytics = Start(m_Key.Path());
    ASSERT_TRUE(analytics.m_Client);
    EXPECT_EQ(analytics.m_Page, "Lirabelle/Screensaver");
    EXPECT_FLOAT_EQ(analytics.m_Mark, 1.5f);
    const CTestRegistryKey::CRawValue guid = m_Key.ReadRaw("ClientGuid");
    ASSERT_TRUE(guid.found);
    // The stored value is read raw with its terminator. Cutting at the first NUL leaves the
    // 36-character dashed GUID text.
    const std::string clientId = guid.bytes.substr(0, guid.bytes.find('\0'));
    EXPECT_EQ(clientId.size(), 36u);
    // std::string("1", 2) is the digit plus its NUL, the raw bytes of the count stored as text.
    EXPECT_EQ(m_Key.ReadRaw("SessionCount").bytes, std::string("1", 2));
    analytics.m_Client.reset();

    const CRecording recording = s_Recorder->WaitFor(4);
    for (const CRecordedRequest& request : recording.requests) {
        // Every request is a collect call that carries all parameters in its query string and has
        // an empty body.
        EXPECT_EQ(request.requestLine.rfind("POST /g/collect?v=2&", 0), 0u) << request.requestLine;
        EXPECT_EQ(request.body, "");
    }
    const std::vector<CHit> hits = Hits(4);
    EXPECT_EQ(EventNames(hits), (std::vector<std::string>{"timing", "page_view", "ScreenView", "end"}));
    // Only the first hit carries the first-visit and session-start flags. Its timing value is the
    // 1.5 s run time in milliseconds.
    ExpectKeys(hits[0], {{"_fv", "1"}, {"_ss", "1"}, {"epn.value", "1500"}});
    // The page location is URL-encoded, so the slash arrives as %2F.
    EXPECT_EQ(hits[2]["dl"], "Lirabelle%2FScreensaver");
    for (const CHit& hit : hits) {
        // These keys are on every hit. up.app_version joins the version and the build hash's part
        // after its last underscore: "1.2" and "lirabelle_13" give "1.2.13".
        ExpectKeys(hit, {{"cid", clientId},
                         {"sct", "1"},
                         {"sr", "1024x768"},
                         {"ul", "de"},
                         {"up.app_name", "Lirabelle"},
                         {"up.app_version", "1.2.13"},
                         {"up.language", "de"},
                         {"up.is_wallpaper", "False"},
                         {"up.os_version", OsVersionOfThisSystem()},
                         {"upn.screen_count", "1"},
                         {"up.screen_size", "1024x768"}});
        // Page views are exempt from the session check; every other hit must share the timing
        // hit's session id.
        if (hit["en"] != "page_view") {
            EXPECT_EQ(hit["sid"], hits[0]["sid"]) << "one session";
        }
    }

    // The next start of either program counts on and is no first visit.
    s_Recorder->Clear();
    analytics = Start(m_Key.Path());
    // The second start reuses the stored GUID and raises the stored count from 1 to 2.
    EXPECT_EQ(m_Key.ReadRaw("SessionCount").bytes, std::string("2", 2));
    analytics.m_Client.reset();
    // The expectation "<absent>" asks that the hit lack _fv, so the second start is a session
    // start without the first-visit flag.
    ExpectKeys(Hits(4)[0], {{"cid", clientId}, {"sct", "2"}, {"_ss", "1"}, {"_fv", "<absent>"}});
}

TEST_F(UsageAnalyticsStart, WallpaperModeAndEveryMonitorAreReported)
{
    // The space in the short name becomes an underscore in the page and app_name, and wallpaper
    // mode changes the page suffix from Screensaver to Wallpaper.
    m_Application.m_ShortName = "Lirabelle 3D";
    m_Application.m_Wallpaper = true;
    // The sizes come from each rectangle's width and height. {1920,0,3200,1024} gives 3200-1920 by
    // 1024, that is 1280x1024, and {-1280,-200,0,824} gives 0-(-1280) by 824-(-200), also
    // 1280x1024.
    m_Application.m_Monitors = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {-1280, -200, 0, 824}};
    CApplicationAnalytics analytics = Start(m_Key.Path());
    ASSERT_TRUE(analytics.m_Client);
    EXPECT_EQ(analytics.m_Page, "Lirabelle_3D/Wallpaper");
    analytics.m_Client.reset();

    // Hit 2 is the ScreenView. It names the first monitor's size as screen_size and the others as
    // screen_size2 and screen_size3, and no fourth key is sent.
    ExpectKeys(Hits(4)[2], {{"en", "ScreenView"},
                            {"dl", "Lirabelle_3D%2FWallpaper"},
                            {"up.app_name", "Lirabelle_3D"},
                            {"up.is_wallpaper", "True"},
                            {"upn.screen_count", "3"},
                            {"up.screen_size", "1920x1080"},
                            {"up.screen_size2", "1280x1024"},
                            {"up.screen_size3", "1280x1024"},
                            {"up.screen_size4", "<absent>"}});
}

// No client id (an empty stored one, or one that cannot be written): no client, no hit, and
// the start count stays as it was.
TEST_F(UsageAnalyticsStart, WithoutAClientIdNothingStarts)
{
    // A stored GUID of a lone NUL reads as an empty id. The start-up must stop before it makes a
    // client or writes a session count.
    m_Key.WriteRaw("ClientGuid", std::string(1, '\0'));
    CApplicationAnalytics analytics = Start(m_Key.Path());
    EXPECT_FALSE(analytics.m_Client);
    EXPECT_FALSE(m_Key.ReadRaw("SessionCount").found);

    // The registry lets no non-volatile key be created under a volatile one, so the Identity key
    // below cannot be written and the start-up again has no id.
    m_Key.CreateVolatile("Volatile");
    analytics = Start(m_Key.Path("Volatile\\Identity"));
    EXPECT_FALSE(analytics.m_Client);

    // No client was made, so nothing can be in flight.
    EXPECT_TRUE(s_Recorder->WaitFor(0).requests.empty());
}

// Nothing 299 s after the mark, a page view after 301 s, a full screen view after 1801 s.
TEST_F(UsageAnalyticsStart, KeepAliveFollowsTheTimeSinceTheMark)
{
    // The client is made directly, without the start-up, so no timing or first-visit hits come
    // before the keep-alive ones.
    auto client = std::make_shared<GoogleAnalytics4>(1, false, "KEEP-ALIVE", RecorderOptions());
    const std::string page = "Lirabelle/Screensaver";
    const struct {
        double now;
        float markAfter;
    } steps[] = {
        {100 + 299, 100},
        {100 + 301, 401},
        {401 + 1801, 2202},
    };
    // The mark moves only when a hit is sent. The step at 399 (299 s after 100) leaves it at 100,
    // the step at 401 (301 s) sets it to 401, and the step at 2202 (1801 s after 401) sets it to
    // 2202.
    float mark = 100;
    for (const auto& step : steps) {
        KeepUsageAnalyticsAlive(*client, page, step.now, mark);
        EXPECT_FLOAT_EQ(mark, step.markAfter) << step.now;
    }
    client.reset();

    const std::vector<CHit> hits = Hits(4);
    // The two sending steps produce two page views and one ScreenView, and releasing the client
    // adds the end hit.
    EXPECT_EQ(EventNames(hits), (std::vector<std::string>{"page_view", "page_view", "ScreenView", "end"}));
    EXPECT_EQ(hits[3].Number(), 4) << "no hit before the first page view";
    EXPECT_FALSE(hits[0].Has("dl")) << "the keep-alive views the current page, and there was none";
    // The screen view carries the page, URL-encoded, as the ep.page_location event parameter.
    EXPECT_EQ(hits[2]["ep.page_location"], "Lirabelle%2FScreensaver");
}

TEST(UsageAnalyticsNames, VersionTextTakesTheBuildHashAfterItsLastUnderscore)
{
    const struct {
        const char* hash;
        const char* version;
    } cases[] = {
        {"abc_1f2e", "1.2.1f2e"}, {"lirabelle_13", "1.2.13"}, {"a_b_c", "1.2.c"},
        {"1f2e", "1.2.1f2e"},     {"abc_", "1.2."},           {"", "1.2."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnalyticsVersionText("1.2", c.hash), c.version) << c.hash;
    // Every space becomes an underscore, the leading one and the doubled ones included; nothing is
    // trimmed.
    EXPECT_EQ(AnalyticsAppName(" Lirabelle 3D  Screensaver"), "_Lirabelle_3D__Screensaver");
}
