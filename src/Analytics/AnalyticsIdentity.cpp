/*
 * Keeps the per-machine analytics identity under an HKLM key the caller names: the opt-out flag, a
 * client GUID made once and then kept, a session counter that saturates instead of wrapping, and
 * the OS version text. Each value is read and written as registry text, except the version
 * numbers, which are read as DWORDs.
 */
#include "Engine/Analytics/AnalyticsIdentity.h"

#include "Engine/Analytics/GoogleAnalytics4.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Registry.h"

#include <objbase.h>

#include <climits>

bool IsAnalyticsDisabled(const char* key)
{
    std::string value;
    // Only the value's presence counts: any text stored under "DisableAnalytics", even "0", reads
    // as disabled.
    return SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, key, "DisableAnalytics", value, true));
}

std::string NewGuidString()
{
    GUID guid = {};
    CoCreateGuid(&guid);
    // Upper-case hex in the 8-4-4-4-12 grouping, without braces; Data4's eight bytes are split two
    // and six.
    return FormatString("%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned long>(guid.Data1),
                        guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                        guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

CAnalyticsClientId GetAnalyticsClientId(const char* key)
{
    CAnalyticsClientId client;
    // A stored id is returned as it is, and firstVisit is not set.
    if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, key, "ClientGuid", client.id, true)))
        return client;
    const std::string id = NewGuidString();
    // The new id is returned, and firstVisit set, only when it could be stored; otherwise the next
    // run would make yet another id.
    if (SUCCEEDED(RegWriteString(HKEY_LOCAL_MACHINE, key, "ClientGuid", id, true))) {
        client.id = id;
        client.firstVisit = true;
    }
    return client;
}

namespace {

// The decimal value of a text of digits, saturated at the largest int.
int32_t SaturatedDecimal(const std::string& digits)
{
    int64_t value = 0;
    for (char digit : digits) {
        value = value * 10 + (digit - '0');
        // Checked after each digit, so the int64 never overflows: "2147483648" reaches the limit
        // at its tenth digit and stops there.
        if (value >= INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

} // namespace

int32_t IncrementSessionCount(const char* key)
{
    std::string stored;
    int32_t count = 1;
    // A missing or non-numeric value restarts the count at 1; "41" gives 42, and a saturated count
    // stays at INT32_MAX.
    if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, key, "SessionCount", stored, true)) && IsAllDigits(stored)) {
        const int32_t previous = SaturatedDecimal(stored);
        count = previous == INT32_MAX ? INT32_MAX : previous + 1;
    }
    RegWriteString(HKEY_LOCAL_MACHINE, key, "SessionCount", std::to_string(count), true);
    return count;
}

std::string GetOsVersionText()
{
    constexpr const char* kVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    DWORD major = 0;
    DWORD minor = 0;
    // Registry DWORDs 10 and 0 give "10.0"; a system without them falls back to the
    // "CurrentVersion" text, and then to "Unknown".
    if (SUCCEEDED(RegReadDword(HKEY_LOCAL_MACHINE, kVersionKey, "CurrentMajorVersionNumber", major, true)) &&
        SUCCEEDED(RegReadDword(kVersionKey, "CurrentMinorVersionNumber", minor)))
        return FormatString("%lu.%lu", static_cast<unsigned long>(major), static_cast<unsigned long>(minor));
    std::string version;
    if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kVersionKey, "CurrentVersion", version, true)))
        return version;
    return "Unknown";
}
