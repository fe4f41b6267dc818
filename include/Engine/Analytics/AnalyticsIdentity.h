#pragma once
// The installation's analytics identity in the registry, shared by the renderer and the
// screensaver module: "ClientGuid" (written once per machine), "SessionCount" (grown by one at
// every start of either program) and the off switch "DisableAnalytics". All are REG_SZ values
// under HKEY_LOCAL_MACHINE, in the 64-bit view on 64-bit Windows. Every function takes the key
// below HKEY_LOCAL_MACHINE; the product's is the default, tests pass their own.

#include "Engine/Utils/ScreensaverSettings.h"

#include <cstdint>
#include <string>

// The maker's key, where the plain switches live.
constexpr const char* kAnalyticsRegistryKey = kMakerKey;

// True when "DisableAnalytics" exists as REG_SZ, whatever it holds.
bool IsAnalyticsDisabled(const char* key = kAnalyticsRegistryKey);

struct CAnalyticsClientId {
    std::string id; // empty: no analytics this run
    bool firstVisit = false;
};

// The stored client id; a missing one is created and written, and then this is the first
// visit. When it cannot be written the id is empty (tried again at the next start).
CAnalyticsClientId GetAnalyticsClientId(const char* key = kAnalyticsRegistryKey);

// The stored start count plus one, written back (a failed write is ignored). A value that is
// not all digits counts as 0; a count at or above the largest int stays there.
int32_t IncrementSessionCount(const char* key = kAnalyticsRegistryKey);

// A new GUID as upper-case hexadecimal groups without braces.
std::string NewGuidString();

// The Windows version from the registry: "major.minor", else "CurrentVersion", else "Unknown".
std::string GetOsVersionText();
