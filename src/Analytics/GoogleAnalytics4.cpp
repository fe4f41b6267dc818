/*
 * Builds analytics hits as URL query strings and posts them to /g/collect through an HttpClient.
 * The constructor fixes a base query with protocol version, measurement id and encoded client id,
 * which SetScreenResolution and SetUiLanguage extend. SetAppName and SetAppVersion store user
 * properties and rebuild the request headers. Every event goes through the two-argument SendEvent,
 * which adds session, hit-count and engagement keys, the current page and every user property,
 * sorts them by key and appends any pending query text. Page views send no parameters; they only
 * record the page that later hits report as dl and dt.
 */
#include "Engine/Analytics/GoogleAnalytics4.h"

#include <bcrypt.h>
#include <mmsystem.h>
#include <urlmon.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>

namespace {

// The C library generator is shared with the whole program and not seeded by every program
// that sends hits, so each client draws from a generator of its own.
std::function<uint32_t(uint32_t)> SystemSeededRandom()
{
    // The performance counter and process id are folded into the first two words on top of the
    // bytes from the system generator.
    std::array<uint32_t, 8> seed = {};
    BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(seed.data()), sizeof(seed), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    seed[0] ^= static_cast<uint32_t>(counter.QuadPart);
    seed[1] ^= GetCurrentProcessId();
    std::seed_seq sequence(seed.begin(), seed.end());
    // Held by a shared pointer so every copy of the returned function draws from one generator
    // state instead of each copy repeating the same sequence.
    auto generator = std::make_shared<std::mt19937>(sequence);
    // The range is inclusive: random(9) yields 0 through 9.
    return [generator](uint32_t maxValue) { return std::uniform_int_distribution<uint32_t>(0, maxValue)(*generator); };
}

// Fills only the hooks the caller left empty: a millisecond clock from the multimedia timer and a
// generator of this client's own.
CAnalyticsOptions WithDefaults(CAnalyticsOptions options)
{
    if (!options.clock)
        options.clock = [] { return static_cast<uint32_t>(timeGetTime()); };
    if (!options.random)
        options.random = SystemSeededRandom();
    return options;
}

// The wire name of an event parameter.
std::string ParameterKey(const std::string& name, const std::string& value)
{
    // Three names have short reserved keys. Any other name becomes epn.name when its value is all
    // digits and ep.name otherwise: level=12 gives epn.level, and level=12a gives ep.level.
    if (name == "engagement_time_msec")
        return "_et";
    if (name == "session_id")
        return "sid";
    if (name == "debug_mode")
        return "_dbg";
    return (IsAllDigits(value) ? "epn." : "ep.") + name;
}

} // namespace

// Keeps letters, digits and -._~ and writes every other byte as % followed by two upper-case hex
// digits: a space gives %20 and byte 0xE9 gives %E9. Each byte is escaped on its own, so a
// multi-byte UTF-8 character becomes one escape per byte.
std::string UrlEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

// Empty text counts as not numeric, so an empty value goes under an ep. or up. key. Signs and
// decimal points also fail, so -5 or 1.5 are sent as text.
bool IsAllDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

GoogleAnalytics4::GoogleAnalytics4(int32_t sessionCount, bool firstVisit, const std::string& clientId,
                                   CAnalyticsOptions options)
    : m_Options(WithDefaults(std::move(options)))
{
    // The session agent is taken now, while name and version are still empty.
    m_pHttpClient = new HttpClient(GetUserAgent().c_str(), m_Options.host.c_str(), m_Options.port, true);
    m_ClientId = clientId;
    // The id comes from the registry: encoded, it can add nothing to the query.
    m_BaseQuery = std::string("v=2&tid=") + kAnalyticsMeasurementId + "&cid=" + UrlEncode(clientId) + "&seg=1";
    m_AppName = "undefined";
    m_SessionCount = sessionCount;
    // An inclusive draw from 0 to kMaxSessionId, fixed for the object's life and sent as
    // session_id on every hit.
    m_SessionId = static_cast<int32_t>(m_Options.random(kMaxSessionId));
    m_HitCount = 0;
    m_FirstVisit = firstVisit;
    // Baseline for the first hit's engagement time, which therefore measures the time since
    // construction.
    m_LastHitTime = Now();
}

GoogleAnalytics4::~GoogleAnalytics4()
{
    // The closing hit takes the same path as any event, so it also counts as a hit and carries any
    // pending query text.
    SendEvent("end");
}

void GoogleAnalytics4::SetAppName(const std::string& name)
{
    m_AppName = name;
    SetUserProperty("app_name", name);
    // The user agent that RebuildHeaders reads falls back to name/version only when the system
    // agent string cannot be read.
    RebuildHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version)
{
    m_AppVersion = version;
    SetUserProperty("app_version", version);
    RebuildHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& resolution)
{
    m_ScreenResolution = resolution;
    // Appended unencoded to the base query, so every later hit carries it.
    m_BaseQuery += "&sr=" + resolution;
}

void GoogleAnalytics4::SetUiLanguage(const std::string& language)
{
    m_UiLanguage = language;
    m_BaseQuery += "&ul=" + language;
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value)
{
    m_UserProperties[name] = value;
}

void GoogleAnalytics4::SendEvent(const std::string& name)
{
    // The keep-alive name supportSession is sent as a page_view with no parameters, which only
    // repeats the last recorded page in dl and dt.
    SendEvent(name == "supportSession" ? "page_view" : name, Parameters());
}

void GoogleAnalytics4::SendEvent(const std::string& name, Parameters parameters)
{
    std::string query = m_BaseQuery;
    const uint32_t now = Now();
    // These two overwrite any caller values of the same name. The unsigned subtraction gives the
    // right gap even when the millisecond clock wraps past zero between hits.
    parameters["session_id"] = std::to_string(m_SessionId);
    parameters["engagement_time_msec"] = std::to_string(now - m_LastHitTime);
    m_LastHitTime = now;

    // Keys in byte order: the query's order is the map's.
    std::map<std::string, std::string> keys;
    // _fv goes only on the first hit of an object built with firstVisit set.
    if (m_FirstVisit) {
        keys["_fv"] = "1";
        m_FirstVisit = false;
    }
    // _ss marks the session's first hit, and _s then counts the hits as 1, 2, 3 and so on.
    if (m_HitCount == 0) {
        keys["_ss"] = "1";
        m_HitCount = 1;
    } else {
        ++m_HitCount;
    }
    keys["sct"] = std::to_string(m_SessionCount);
    keys["_s"] = std::to_string(m_HitCount);
    // A fresh random value on every hit.
    keys["_p"] = std::to_string(m_Options.random(kMaxPageRandom));
    keys["en"] = name;

    if (name == "page_view") {
        // A page view only names the page; it sends no parameter.
        auto page = parameters.find("page_location");
        // A page_view without page_location leaves the previous page in place.
        if (page != parameters.end())
            m_CurrentPage = page->second;
    } else {
        // debug_mode is sent as _dbg=1 whatever its value.
        for (const auto& [parameter, value] : parameters)
            keys[ParameterKey(parameter, value)] = parameter == "debug_mode" ? "1" : value;
    }
    // Location and title both take the page text; with no page recorded yet, neither key is sent.
    if (!m_CurrentPage.empty())
        keys["dl"] = keys["dt"] = m_CurrentPage;
    for (const auto& [property, value] : m_UserProperties)
        keys[(IsAllDigits(value) ? "upn." : "up.") + property] = value;

    // Byte order puts underscore keys before lower-case ones, for example _et, _p, _s, dl, dt, en,
    // ep.x, sct, sid, up.app_name.
    for (const auto& [key, value] : keys)
        query += "&" + key + "=" + UrlEncode(value);
    // The pending text is appended raw after the encoded keys and then cleared, so it rides on
    // exactly one hit.
    AppendPendingQuery(query);
    PostPath("/g/collect?" + query);
}

void GoogleAnalytics4::ScreenView(const std::string& page)
{
    // Two hits: the page_view records the page, and the ScreenView event then sends page_location
    // and page_title as ep. parameters, with that page as dl and dt.
    const Parameters parameters = {{"page_location", page}, {"page_title", page}};
    SendEvent("page_view", parameters);
    SendEvent("ScreenView", parameters);
}

void GoogleAnalytics4::Timing(uint32_t milliseconds)
{
    // An all-digit value, so it goes out as epn.value.
    SendEvent("timing", {{"value", std::to_string(milliseconds)}});
}

void GoogleAnalytics4::PostPath(const std::string& path)
{
    // Post sends an empty body; the whole hit travels in the path.
    m_pHttpClient->Post(path.c_str());
}

void GoogleAnalytics4::AppendPendingQuery(std::string& query)
{
    query += m_PendingQuery;
    m_PendingQuery.clear();
}

std::string GoogleAnalytics4::GetUserAgent() const
{
    char agent[1024];
    DWORD size = sizeof(agent);
    // strnlen keeps the copy inside the buffer even if the returned text has no terminator.
    if (ObtainUserAgentString(0, agent, &size) == S_OK)
        return std::string(agent, strnlen(agent, sizeof(agent)));
    return m_AppName + "/" + m_AppVersion;
}

void GoogleAnalytics4::RebuildHeaders()
{
    // Each header ends in a newline. The client keeps its own copy, so this local string may go
    // away when the method returns.
    const std::string headers = "User-Agent: " + GetUserAgent() +
                                "\n"
                                "Content-Length: 0\n"
                                "Content-Type: text/plain; charset=utf-8\n"
                                "Origin: " +
                                std::string(kAnalyticsOrigin) +
                                "\n"
                                "sec-fetch-site: cross-site\n"
                                "sec-fetch-mode: no-cors\n"
                                "sec-fetch-dest: empty\n"
                                "Connection: close\n";
    m_pHttpClient->SetHeaders(headers.c_str());
}
