#pragma once
// The module's usage analytics: one client per process, created when the settings dialog
// opens and held until the process ends, when releasing it sends the session's "end".

#include "Engine/Analytics/GoogleAnalytics4.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// The process's client; empty while analytics are off or before the settings dialog opened.
std::shared_ptr<GoogleAnalytics4>& ModuleAnalyticsClient();

// Unless analytics are switched off under the identity key (below HKEY_LOCAL_MACHINE), creates
// the client (replacing any earlier one), describes the application, the screen, the
// interface language and the monitors, and reports the settings screen.
void StartSettingsAnalytics(const CAnalyticsOptions& options, const char* identityKey, const std::string& language,
                            const std::vector<RECT>& monitors);
