/*
 * Starts the module's usage analytics when the settings dialog opens. Unless analytics are off
 * under the identity key, it creates a client and stores it in a function-local shared pointer
 * that lasts for the whole process. It then fills in the application, screen, language and monitor
 * details and reports the settings screen view.
 */
#include "ModuleAnalytics.h"

#include "Engine/Analytics/UsageAnalytics.h"
#include "Engine/Utils/FormatString.h"

namespace {

constexpr const char* kAppName = "Lirabelle";
constexpr const char* kAppVersion = "1.2.13";
constexpr const char* kSettingsPage = "Settings";

} // namespace

std::shared_ptr<GoogleAnalytics4>& ModuleAnalyticsClient()
{
    // Built on the first call, so the slot exists whatever the global construction order, and it
    // lives until process exit.
    static std::shared_ptr<GoogleAnalytics4> client;
    return client;
}

void StartSettingsAnalytics(const CAnalyticsOptions& options, const char* identityKey, const std::string& language,
                            const std::vector<RECT>& monitors)
{
    if (IsAnalyticsDisabled(identityKey))
        return;
    // A null client leaves any earlier client in place and reports nothing.
    std::shared_ptr<GoogleAnalytics4> client = CreateAnalyticsClient(options, identityKey);
    if (!client)
        return;
    ModuleAnalyticsClient() = client;
    client->SetAppName(kAppName);
    client->SetAppVersion(kAppVersion);
    // The primary screen's size in pixels, for example "1920x1080".
    client->SetScreenResolution(FormatString("%ux%u", static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)),
                                             static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN))));
    client->SetUiLanguage(language);
    client->SetUserProperty("language", language);
    SetMachineUserProperties(*client, monitors);
    // The view's name is the application name, a slash, then the page name.
    client->ScreenView(FormatString("%s/%s", kAppName, kSettingsPage));
}
