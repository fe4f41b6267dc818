/*
 * Tests the GoogleAnalytics4 client's URL text helpers and the hits it sends to the recording
 * server of CHitRecorderTest. Each hit test builds a client and moves the fixed clock between
 * calls. It then resets the client, which sends a final end hit, before Hits(n) collects n
 * recorded hits in order. Keys are checked by name, with <absent> marking a key the hit must not
 * carry.
 */
#include "Engine/Analytics/GoogleAnalytics4.h"

#include "HitRecorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// Letters, digits and -._~ are kept, and every other byte becomes %XX in upper case. A two-byte
// UTF-8 character gives two escapes, and bytes above 0x7F are treated as unsigned.
TEST(AnalyticsText, UrlEncodeKeepsOnlyUnreservedBytes)
{
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {" /-._~\xC3\xA9", "%20%2F-._~%C3%A9"},
        {"AZaz09", "AZaz09"},
        {"a&b=c?d%e+f#", "a%26b%3Dc%3Fd%25e%2Bf%23"},
        {"\x01\x7F\xFF", "%01%7F%FF"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
}

// Leading zeros pass; a sign, a blank or a decimal point fails, and so does the empty string.
TEST(AnalyticsText, IsAllDigitsWantsAtLeastOneDigitAndNothingElse)
{
    const struct {
        const char* text;
        bool digits;
    } cases[] = {{"0042", true}, {"7", true}, {"", false}, {"12a", false}, {"-1", false}, {" 1", false}, {"1.5", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsAllDigits(c.text), c.digits) << '"' << c.text << '"';
}

// Hits with a clock and random numbers of the test's.
class AnalyticsHits : public CHitRecorderTest {
protected:
    static constexpr uint32_t kSessionId = 123456789;
    static constexpr uint32_t kPageRandom = 4242;

    std::unique_ptr<GoogleAnalytics4> Client(int32_t sessionCount, bool firstVisit, const std::string& id)
    {
        CAnalyticsOptions options = RecorderOptions();
        options.clock = [this] { return m_Now; };
        // Each maximum the client asks for gets a fixed answer, so sid and _p are known; any other
        // maximum gets ~0u.
        options.random = [](uint32_t maxValue) {
            return maxValue == GoogleAnalytics4::kMaxSessionId ? kSessionId
                   : maxValue == GoogleAnalytics4::kMaxPageRandom ? kPageRandom
                                                                  : ~0u;
        };
        return std::make_unique<GoogleAnalytics4>(sessionCount, firstVisit, id, options);
    }

    uint32_t m_Now = 1000;
};

// _et is the clock difference from the previous hit or from construction: 1250 - 1000 = 250, then
// 1300 - 1250 = 50. _s numbers the hits, and _fv and _ss come only on the first hit.
TEST_F(AnalyticsHits, FirstHitOpensTheSessionAndLaterOnesAreCounted)
{
    auto client = Client(7, true, "CLIENT-1");
    m_Now = 1250;
    client->SendEvent("alpha");
    m_Now = 1300;
    client->SendEvent("beta");
    client.reset();
    const std::vector<CHit> hits = Hits(3);

    EXPECT_EQ(EventNames(hits), (std::vector<std::string>{"alpha", "beta", "end"}));
    ExpectKeys(hits[0], {{"_fv", "1"}, {"_ss", "1"}, {"_s", "1"}, {"_et", "250"}});
    ExpectKeys(hits[1], {{"_fv", "<absent>"}, {"_ss", "<absent>"}, {"_s", "2"}, {"_et", "50"}});
    for (const CHit& hit : hits)
        ExpectKeys(hit, {{"cid", "CLIENT-1"},
                         {"sct", "7"},
                         {"sid", std::to_string(kSessionId)},
                         {"_p", std::to_string(kPageRandom)}});
}

TEST_F(AnalyticsHits, OnlyAFirstVisitCarriesTheFirstVisitKey)
{
    // The only hit is end, which carries _ss as the session's first hit but has no _fv without
    // firstVisit.
    Client(1, false, "CLIENT-2").reset();
    ExpectKeys(Hits(1)[0], {{"_fv", "<absent>"}, {"_ss", "1"}});
}

// Every part of a hit in its place: setters in the order they ran, then the keys in byte order.
TEST_F(AnalyticsHits, QueryHoldsTheBaseAndEveryKeyInByteOrder)
{
    auto client = Client(3, false, "ID-1");
    client->SetAppName("App Name");
    client->SetAppVersion("1.2.3");
    client->SetScreenResolution("1024x768");
    client->SetUiLanguage("de");
    client->SetScreenResolution("800x600");
    client->SetUserProperty("screen_count", "3");
    client->SetUserProperty("language", "fr");
    client->SetUserProperty("language", "de");
    m_Now = 1100;
    client->ScreenView("Lirabelle/Screensaver");
    m_Now = 1175;
    client->SendEvent("custom", {{"zeta", "0042"},
                                 {"alpha", ""},
                                 {"debug_mode", "0"},
                                 {"text", "a b/\xC3\xA9"},
                                 {"session_id", "given"},
                                 {"engagement_time_msec", "given"}});
    client.reset();
    // ScreenView gives page_view and ScreenView, then come custom and end, so hits[2] is the
    // custom event.
    const std::vector<CHit> hits = Hits(4);

    const std::string page = "dl=Lirabelle%2FScreensaver&dt=Lirabelle%2FScreensaver";
    // Both sr values appear in setter order, while a repeated user property keeps its last value.
    // debug_mode becomes _dbg=1 even for 0. The given session_id and engagement_time_msec are
    // dropped in favour of sid and the clock's _et of 1175 - 1100 = 75. Digit-only values go under
    // epn. and upn., and underscore sorts below lower-case letters, so _dbg comes before dl.
    EXPECT_EQ(hits[2].query, std::string("v=2&tid=") + kAnalyticsMeasurementId +
                                 "&cid=ID-1&seg=1&sr=1024x768&ul=de&sr=800x600"
                                 "&_dbg=1&_et=75&_p=4242&_s=3&" +
                                 page +
                                 "&en=custom&ep.alpha=&ep.text=a%20b%2F%C3%A9&epn.zeta=0042&sct=3&sid=123456789"
                                 "&up.app_name=App%20Name&up.app_version=1.2.3&up.language=de&upn.screen_count=3");
}

TEST_F(AnalyticsHits, PageViewSendsNoParametersButRestartsTheEngagementClock)
{
    auto client = Client(1, false, "CLIENT-3");
    m_Now = 1500;
    client->SendEvent("page_view", {{"page_location", "Home"}, {"number", "5"}});
    m_Now = 1800;
    client->SendEvent("after");
    client->SendEvent("page_view", {{"page_title", "Elsewhere"}});
    client->SendEvent("supportSession");
    client.reset();
    // supportSession is sent under the name page_view, so there are three page views.
    const std::vector<CHit> hits = Hits(5);

    EXPECT_EQ(EventNames(hits), (std::vector<std::string>{"page_view", "after", "page_view", "page_view", "end"}));
    // Page views carry no sid, no _et and none of their parameters.
    for (size_t i : {0, 2, 3})
        ExpectKeys(hits[i], {{"sid", "<absent>"}, {"_et", "<absent>"}, {"epn.number", "<absent>"},
                             {"ep.page_title", "<absent>"}});
    // The page view at 1500 restarted the clock: 1800 - 1500 = 300.
    EXPECT_EQ(hits[1]["_et"], "300");
    // A page view without page_location keeps the page.
    for (const CHit& hit : hits)
        ExpectKeys(hit, {{"dl", "Home"}, {"dt", "Home"}});
}

TEST_F(AnalyticsHits, ScreenViewSendsAPageViewAndThenTheScreenView)
{
    auto client = Client(1, false, "CLIENT-4");
    client->ScreenView("Lirabelle/Wallpaper mode");
    client.reset();
    const std::vector<CHit> hits = Hits(3);

    EXPECT_EQ(EventNames(hits), (std::vector<std::string>{"page_view", "ScreenView", "end"}));
    const std::string page = "Lirabelle%2FWallpaper%20mode";
    // The page view sets dl without the page parameter. The ScreenView event then carries the page
    // as dl, dt and both parameters, with sid and _et.
    ExpectKeys(hits[0], {{"ep.page_location", "<absent>"}, {"dl", page}});
    ExpectKeys(hits[1], {{"dl", page}, {"dt", page}, {"ep.page_location", page}, {"ep.page_title", page}});
    EXPECT_TRUE(hits[1].Has("sid"));
    EXPECT_TRUE(hits[1].Has("_et"));
    EXPECT_EQ(hits[2]["dl"], page);
}

TEST_F(AnalyticsHits, TimingSendsItsMillisecondsAsANumber)
{
    auto client = Client(1, false, "CLIENT-5");
    client->Timing(4000000000u);
    client.reset();
    // 4000000000 is above the signed 32-bit range, so the exact digits show the value is kept
    // unsigned.
    ExpectKeys(Hits(2)[0], {{"en", "timing"}, {"epn.value", "4000000000"}});
}

// A POST with an empty body and the client's header lines in order. Wine's WinINet writes
// its own "Connection" line for a keep-alive request in place of the one given.
TEST_F(AnalyticsHits, EveryHitIsAnEmptyPostWithTheHeaderLinesInOrder)
{
    auto client = Client(1, false, "CLIENT-6");
    client->SetAppName("App");
    client->SetAppVersion("1.0");
    const std::string agent = client->GetUserAgent();
    client->SendEvent("one");
    client.reset();
    const CRecording recording = s_Recorder->WaitFor(2);
    ASSERT_EQ(recording.requests.size(), 2u);

    const std::vector<std::string> expected = {
        "User-Agent: " + agent,
        "Content-Length: 0",
        "Content-Type: text/plain; charset=utf-8",
        std::string("Origin: ") + kAnalyticsOrigin,
        "sec-fetch-site: cross-site",
        "sec-fetch-mode: no-cors",
        "sec-fetch-dest: empty",
    };
    for (const CRecordedRequest& request : recording.requests) {
        // Every request line starts with the collect path, with v=2 as the first key.
        EXPECT_EQ(request.requestLine.rfind("POST /g/collect?v=2&", 0), 0u) << request.requestLine;
        EXPECT_EQ(request.body, "");
        std::vector<std::string> ours;
        // Other header lines are filtered out, so only the order of the client's own lines is
        // compared. Exactly one Connection line must remain, whoever wrote it.
        for (const std::string& line : request.headers)
            if (std::find(expected.begin(), expected.end(), line) != expected.end())
                ours.push_back(line);
        EXPECT_EQ(ours, expected);
        EXPECT_EQ(std::count_if(request.headers.begin(), request.headers.end(),
                                [](const std::string& line) { return line.rfind("Connection: ", 0) == 0; }),
                  1);
    }
}

// The C library generator may be left unseeded (or seeded alike) by the program: the session
// id must not follow it.
TEST_F(AnalyticsHits, SessionIdsComeFromTheClientsOwnGenerator)
{
    const CAnalyticsOptions options = RecorderOptions();
    // Both clients start from the same C library seed and use the default random numbers, yet they
    // must get different session ids, each within its bound.
    srand(1);
    auto first = std::make_unique<GoogleAnalytics4>(1, false, "CLIENT-7", options);
    srand(1);
    auto second = std::make_unique<GoogleAnalytics4>(1, false, "CLIENT-7", options);
    first.reset();
    second.reset();
    const std::vector<CHit> hits = Hits(2);
    EXPECT_NE(hits[0]["sid"], hits[1]["sid"]);
    for (const CHit& hit : hits) {
        const long long sid = std::atoll(hit["sid"].c_str());
        const long long page = std::atoll(hit["_p"].c_str());
        EXPECT_TRUE(sid >= 0 && sid <= GoogleAnalytics4::kMaxSessionId) << sid;
        EXPECT_TRUE(page >= 0 && page <= GoogleAnalytics4::kMaxPageRandom) << page;
    }
}
