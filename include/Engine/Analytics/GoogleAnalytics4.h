#pragma once
// The usage-analytics client: every event is one HTTPS POST to the collection service whose
// whole content is the query string of the path (measurement protocol of Google Analytics 4).
// The client carries the installation's client id, the start count, a random session id, a
// hit counter, the current page and the user properties, and puts them into every hit.
// Sending never waits and never reports failure: a hit that cannot be sent is lost.
//
// Ownership: the client creates its HttpClient and never deletes it, because the "end" hit
// sent by the destructor is still in flight when the client goes. Every operation runs on the
// thread that created the client; only HttpClient's completion notice runs elsewhere.

#include "Engine/Analytics/HttpClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// The analytics property the product reports to.
constexpr const char* kAnalyticsCollectionHost = "www.google-analytics.com";
constexpr INTERNET_PORT kAnalyticsCollectionPort = INTERNET_DEFAULT_HTTPS_PORT;
constexpr const char* kAnalyticsMeasurementId = "G-Q7LB3RW5KX";
// The maker's web site, named in every hit's "Origin" header.
constexpr const char* kAnalyticsOrigin = "https://www.quillbyte.com";

// Where a client sends its hits and where it takes its times and random numbers from.
// The defaults are the product's; tests pass a local server, a clock and a generator of theirs.
struct CAnalyticsOptions {
    std::string host = kAnalyticsCollectionHost;
    INTERNET_PORT port = kAnalyticsCollectionPort;
    // Milliseconds of a wrapping 32-bit clock (timeGetTime).
    std::function<uint32_t()> clock;
    // A uniform draw from 0 to the given largest value; by default a generator of the
    // client's own, seeded from the system's random source.
    std::function<uint32_t(uint32_t)> random;
};

// Percent-encodes every byte but ASCII letters, digits and "-", ".", "_", "~".
std::string UrlEncode(const std::string& text);
// True when the text is not empty and every byte is a decimal digit.
bool IsAllDigits(const std::string& text);

class GoogleAnalytics4 {
public:
    using Parameters = std::map<std::string, std::string>;

    // Largest session id drawn, and largest "_p" value.
    static constexpr uint32_t kMaxSessionId = 1000000000;
    static constexpr uint32_t kMaxPageRandom = 32767;

    GoogleAnalytics4(int32_t sessionCount, bool firstVisit, const std::string& clientId,
                     CAnalyticsOptions options = CAnalyticsOptions());
    // Sends "end"; nothing waits for it.
    virtual ~GoogleAnalytics4();
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    // Each call appends its part to every later hit, also when called again.
    void SetScreenResolution(const std::string& resolution);
    void SetUiLanguage(const std::string& language);
    void SetUserProperty(const std::string& name, const std::string& value);

    // "supportSession" is the keep-alive: a page view of the current page.
    void SendEvent(const std::string& name);
    void SendEvent(const std::string& name, Parameters parameters);
    // A "page_view" that makes the page current, then "ScreenView" for it.
    void ScreenView(const std::string& page);
    void Timing(uint32_t milliseconds);
    void PostPath(const std::string& path);
    void AppendPendingQuery(std::string& query);

    std::string GetUserAgent() const;
    void RebuildHeaders();

    HttpClient& GetHttpClient() { return *m_pHttpClient; }

private:
    uint32_t Now() const { return m_Options.clock(); }

    CAnalyticsOptions m_Options;
    HttpClient* m_pHttpClient;
    std::string m_ClientId;
    std::string m_BaseQuery;
    std::string m_ScreenResolution;
    std::string m_UiLanguage;
    std::string m_AppVersion;
    std::string m_AppName;
    std::string m_PendingQuery;
    uint32_t m_LastHitTime = 0;
    std::string m_CurrentPage;
    int32_t m_SessionCount = 0;
    int32_t m_SessionId = 0;
    int32_t m_HitCount = 0;
    bool m_FirstVisit = false;
    std::map<std::string, std::string> m_UserProperties;
};
