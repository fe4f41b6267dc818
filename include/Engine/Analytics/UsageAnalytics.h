#pragma once
// Usage analytics of both programs: the client (GoogleAnalytics4) over its asynchronous HTTP
// client, the installation's identity in the registry, and the renderer's start-up and
// keep-alive, written as functions the application framework calls. The subsystem's crash
// path has headers of its own: CrashFilter.h (the minidump filter and the application's hooks),
// CrashReport.h (dialog 199 and the report mail) and MapiMail.h (the Simple MAPI way).
//
// Ownership: each program holds its one client through a shared pointer (the renderer's
// application object, the module's settings dialog) and the renderer also the page text and
// the keep-alive mark. Releasing the client sends "end"; a process that ends through the
// crash path sends none. Nothing here owns device resources: a device reset drops nothing.
// Everything runs on the creating thread, apart from WinINet's completion notices.

#include "Engine/Analytics/AnalyticsIdentity.h"
#include "Engine/Analytics/GoogleAnalytics4.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// What the renderer's analytics start-up reads of its application.
class IAnalyticsHost {
public:
    virtual ~IAnalyticsHost() = default;
    virtual std::string GetShortName() = 0;
    virtual std::string GetVersion() = 0;
    virtual std::string GetBuildHash() = 0;
    virtual std::string GetLanguage() = 0;
    virtual bool IsWallpaper() = 0;
    virtual UINT GetBackBufferWidth() = 0;
    virtual UINT GetBackBufferHeight() = 0;
    // The monitor table's rectangles, in table order.
    virtual std::vector<RECT> GetMonitorRects() = 0;
    // Seconds of the application's multimedia timer, running since the application was built.
    virtual double GetRunTime() = 0;
};

// Keep-alive periods in seconds: a page view after the first, a full screen view after the
// second (the loop did not get round to it for that long).
constexpr float kAnalyticsKeepAlivePeriod = 300;
constexpr float kAnalyticsScreenViewPeriod = 1800;

// The client for this installation, with the start count already raised; none when there is
// no client id. Both programs start their analytics through it.
std::shared_ptr<GoogleAnalytics4> CreateAnalyticsClient(const CAnalyticsOptions& options = CAnalyticsOptions(),
                                                        const char* registryKey = kAnalyticsRegistryKey);

// The user properties that describe the machine: "os_version", "screen_count", one
// "screen_size", "screen_size2", ... per monitor, "country" and "os_language" (each left out
// when Windows does not give it).
void SetMachineUserProperties(GoogleAnalytics4& client, const std::vector<RECT>& monitors);

// The name the analytics know the application by: its short name, blanks as underscores.
std::string AnalyticsAppName(const std::string& shortName);
// The version text followed by "." and the build hash's part after its last underscore.
std::string AnalyticsVersionText(const std::string& version, const std::string& buildHash);

// The renderer's analytics start-up, once the device exists: creates and sets up the client
// (left empty when there is no client id), sets the page text, sends the start-up timing and
// the first screen view, and sets the keep-alive mark.
void InitUsageAnalytics(IAnalyticsHost& host, std::shared_ptr<GoogleAnalytics4>& client, std::string& page,
                        float& mark, const CAnalyticsOptions& options = CAnalyticsOptions(),
                        const char* registryKey = kAnalyticsRegistryKey);

// The main loop's keep-alive, given the multimedia timer's seconds.
void KeepUsageAnalyticsAlive(GoogleAnalytics4& client, const std::string& page, double now, float& mark);
