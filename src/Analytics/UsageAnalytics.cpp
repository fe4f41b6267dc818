/*
 * Sets up the analytics client for a screensaver or wallpaper run and keeps it sending.
 * CreateAnalyticsClient reads the client id and raises the session count through the registry.
 * InitUsageAnalytics then gives the client the app name, version, resolution, language and machine
 * facts as user properties, sends the start timing and the first screen view, and stores the page
 * name and a time mark. KeepUsageAnalyticsAlive is called later with the current run time; it
 * sends a hit only once enough time has passed since the mark, then moves the mark.
 */
#include "Engine/Analytics/UsageAnalytics.h"

#include "Engine/Utils/FormatString.h"

#include <algorithm>

std::shared_ptr<GoogleAnalytics4> CreateAnalyticsClient(const CAnalyticsOptions& options, const char* registryKey)
{
    const CAnalyticsClientId client = GetAnalyticsClientId(registryKey);
    // No id means no client, and the session count is then left as it was.
    if (client.id.empty())
        return nullptr;
    const int32_t sessionCount = IncrementSessionCount(registryKey);
    return std::make_shared<GoogleAnalytics4>(sessionCount, client.firstVisit, client.id, options);
}

namespace {

void SetOsVersion(GoogleAnalytics4& client)
{
    // Loaded only for the lookup and freed again; a missing library or export leaves os_version
    // unset.
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll)
        return;
    // The extended record: Windows may fill it whole whatever the size field says it is.
    using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
    auto rtlGetVersion =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (rtlGetVersion) {
        RTL_OSVERSIONINFOEXW version = {};
        version.dwOSVersionInfoSize = sizeof(version);
        rtlGetVersion(&version);
        client.SetUserProperty("os_version",
                               FormatString("%i.%i.%i", static_cast<int>(version.dwMajorVersion),
                                            static_cast<int>(version.dwMinorVersion),
                                            static_cast<int>(version.dwBuildNumber)));
    }
    FreeLibrary(ntdll);
}

void SetCountry(GoogleAnalytics4& client)
{
    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    const int size = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
    // The size counts the terminating zero: a two-letter code gives 3, and c_str() below drops the
    // trailing zero, so the property holds just the two letters.
    if (size <= 0)
        return;
    std::string country(size, '\0');
    if (GetGeoInfoA(nation, GEO_ISO2, &country[0], size, 0) > 0)
        client.SetUserProperty("country", country.c_str());
}

void SetOsLanguage(GoogleAnalytics4& client)
{
    const LANGID language = GetUserDefaultUILanguage();
    // A custom UI default has no ISO name to report, so no property is set.
    if (language == LOCALE_CUSTOM_UI_DEFAULT)
        return;
    const int size = GetLocaleInfoA(language, LOCALE_SISO639LANGNAME, nullptr, 0);
    if (size <= 0)
        return;
    std::string name(size, '\0');
    if (GetLocaleInfoA(language, LOCALE_SISO639LANGNAME, &name[0], size) > 0)
        client.SetUserProperty("os_language", name.c_str());
}

} // namespace

void SetMachineUserProperties(GoogleAnalytics4& client, const std::vector<RECT>& monitors)
{
    SetOsVersion(client);
    client.SetUserProperty("screen_count", FormatString("%u", static_cast<unsigned>(monitors.size())));
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& rect = monitors[i];
        // The first monitor is screen_size and later ones are screen_size2, screen_size3 and so
        // on; a rect from 0,0 to 1920,1080 gives 1920x1080.
        const std::string name = i == 0 ? "screen_size" : FormatString("screen_size%i", static_cast<int>(i + 1));
        client.SetUserProperty(name, FormatString("%ix%i", static_cast<int>(rect.right - rect.left),
                                                  static_cast<int>(rect.bottom - rect.top)));
    }
    SetCountry(client);
    SetOsLanguage(client);
}

std::string AnalyticsAppName(const std::string& shortName)
{
    std::string name = shortName;
    // Spaces become underscores: My Saver gives My_Saver.
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

std::string AnalyticsVersionText(const std::string& version, const std::string& buildHash)
{
    // Only the part after the last underscore of the build hash is kept: 2.1 with release_ab12
    // gives 2.1.ab12. A hash without an underscore is used whole.
    const size_t underscore = buildHash.rfind('_');
    return version + "." + (underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1));
}

void InitUsageAnalytics(IAnalyticsHost& host, std::shared_ptr<GoogleAnalytics4>& client, std::string& page,
                        float& mark, const CAnalyticsOptions& options, const char* registryKey)
{
    const std::string buildHash = host.GetBuildHash();
    const std::string appName = AnalyticsAppName(host.GetShortName());
    const std::string version = host.GetVersion();

    // A null result returns here and leaves the page and the mark untouched.
    client = CreateAnalyticsClient(options, registryKey);
    if (!client)
        return;
    client->SetAppName(appName);
    client->SetAppVersion(AnalyticsVersionText(version, buildHash));
    client->SetScreenResolution(FormatString("%ux%u", host.GetBackBufferWidth(), host.GetBackBufferHeight()));
    const std::string language = host.GetLanguage();
    client->SetUiLanguage(language);
    client->SetUserProperty("language", language);
    client->SetUserProperty("is_wallpaper", host.IsWallpaper() ? "True" : "False");
    SetMachineUserProperties(*client, host.GetMonitorRects());

    // In wallpaper mode My_Saver gives My_Saver/Wallpaper; every later keep-alive screen view
    // reuses this page.
    page = FormatString("%s/%s", appName.c_str(), host.IsWallpaper() ? "Wallpaper" : "Screensaver");
    // The run time in seconds becomes milliseconds: 2.5 gives 2500.
    client->Timing(static_cast<uint32_t>(host.GetRunTime() * 1000));
    client->ScreenView(page);
    mark = static_cast<float>(host.GetRunTime());
}

void KeepUsageAnalyticsAlive(GoogleAnalytics4& client, const std::string& page, double now, float& mark)
{
    const double idle = now - mark;
    // Nothing goes out until the idle time exceeds the keep-alive period. Past the longer
    // screen-view period a full screen view (two hits) is sent; otherwise the lighter
    // supportSession page view is sent.
    if (idle <= kAnalyticsKeepAlivePeriod)
        return;
    if (idle > kAnalyticsScreenViewPeriod)
        client.ScreenView(page);
    else
        client.SendEvent("supportSession");
    // The mark moves only when a hit was sent.
    mark = static_cast<float>(now);
}
