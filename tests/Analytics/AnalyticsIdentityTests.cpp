/*
 * Tests the registry-backed analytics identity against a scratch key from CTestRegistryKey, which
 * sits under HKEY_LOCAL_MACHINE as the raw delete below shows. The tests cover the disable switch,
 * the session counter, creating and reading the client GUID, the GUID text form and the OS version
 * text. Values are written and read as raw bytes, so stored types and terminators are checked
 * exactly.
 */
#include "Engine/Analytics/AnalyticsIdentity.h"

#include "../Utils/TestRegistryKey.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>

namespace {

// "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X": upper-case hexadecimal, no braces.
bool IsGuidText(const std::string& text)
{
    // 36 characters: 32 hex digits plus dashes at 8, 13, 18 and 23; lower-case letters fail.
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (dash ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

std::string StoredText(const CTestRegistryKey& key, const char* name)
{
    // The text up to the first NUL, or <absent> when the value is missing, so absence compares
    // like a string.
    const CTestRegistryKey::CRawValue value = key.ReadRaw(name);
    if (!value.found)
        return "<absent>";
    return value.bytes.substr(0, value.bytes.find('\0'));
}

} // namespace

// Only the presence of a REG_SZ value counts, whatever it holds.
TEST(AnalyticsIdentity, DisableSwitchIsAStringValueOfAnyContent)
{
    const struct {
        const char* name;
        DWORD type;
        std::string bytes;
        bool disabled;
    } cases[] = {
        {"text 0", REG_SZ, std::string("0", 2), true},
        {"empty text", REG_SZ, "", true},
        {"dword 1", REG_DWORD, std::string("\1\0\0\0", 4), false},
        {"binary", REG_BINARY, "1", false},
    };
    CTestRegistryKey key("AnalyticsIdentity");
    EXPECT_FALSE(IsAnalyticsDisabled(key.Path().c_str())) << "no key at all";
    for (const auto& c : cases) {
        key.WriteRaw("DisableAnalytics", c.bytes, c.type);
        EXPECT_EQ(IsAnalyticsDisabled(key.Path().c_str()), c.disabled) << c.name;
    }
}

// A stored plain decimal count is raised by one, and anything else restarts at 1; 0041 reads as
// 41. The sum saturates: 2147483646 + 1 is INT_MAX, and INT_MAX or more stays there. The result is
// always rewritten as decimal REG_SZ text.
TEST(AnalyticsIdentity, SessionCountGrowsByOneAndStaysAtTheLargestInt)
{
    const struct {
        const char* stored; // nullptr: no value
        int32_t count;
    } cases[] = {
        {"41", 42},
        {"0", 1},
        {"0041", 42},
        {"41a", 1},
        {"", 1},
        {"-5", 1},
        {" 41", 1},
        {nullptr, 1},
        {"2147483646", INT_MAX},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"99999999999999999999999999999999", INT_MAX},
    };
    CTestRegistryKey key("AnalyticsIdentity");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        // Keeps the key present, so the nullptr case tests a missing value and not a missing key.
        key.WriteRaw("Other", "keeps the key");
        if (c.stored)
            key.WriteRaw("SessionCount", std::string(c.stored) + '\0');
        else
            RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, key.Path().c_str(), "SessionCount");
        EXPECT_EQ(IncrementSessionCount(key.Path().c_str()), c.count);
        EXPECT_EQ(key.ReadRaw("SessionCount").type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(StoredText(key, "SessionCount"), std::to_string(c.count));
    }
}

TEST(AnalyticsIdentity, ClientIdIsCreatedOnceAndThenRead)
{
    CTestRegistryKey key("AnalyticsIdentity");
    const CAnalyticsClientId created = GetAnalyticsClientId(key.Path().c_str());
    EXPECT_TRUE(IsGuidText(created.id)) << created.id;
    // The first call creates and stores the id and marks a first visit; the second reads it back
    // and does not mark one.
    EXPECT_TRUE(created.firstVisit);
    EXPECT_EQ(StoredText(key, "ClientGuid"), created.id);
    EXPECT_EQ(key.ReadRaw("ClientGuid").type, static_cast<DWORD>(REG_SZ));

    const CAnalyticsClientId read = GetAnalyticsClientId(key.Path().c_str());
    EXPECT_EQ(read.id, created.id);
    EXPECT_FALSE(read.firstVisit);
}

// An empty stored id is an id: analytics stay off and nothing new is written.
TEST(AnalyticsIdentity, EmptyStoredClientIdIsKept)
{
    CTestRegistryKey key("AnalyticsIdentity");
    // A single NUL byte is an empty REG_SZ string.
    key.WriteRaw("ClientGuid", std::string(1, '\0'));
    const CAnalyticsClientId client = GetAnalyticsClientId(key.Path().c_str());
    EXPECT_EQ(client.id, "");
    EXPECT_FALSE(client.firstVisit);
    EXPECT_EQ(StoredText(key, "ClientGuid"), "");
}

// A key that cannot be written (below a volatile key no lasting key can be made): no id.
TEST(AnalyticsIdentity, UnwritableClientIdGivesNoId)
{
    CTestRegistryKey key("AnalyticsIdentity");
    key.CreateVolatile("Volatile");
    const CAnalyticsClientId client = GetAnalyticsClientId(key.Path("Volatile\\Identity").c_str());
    EXPECT_EQ(client.id, "");
    EXPECT_FALSE(client.firstVisit);
    // The failed write leaves no key behind.
    EXPECT_FALSE(key.KeyExists("Volatile\\Identity"));
}

TEST(AnalyticsIdentity, NewGuidStringsAreDistinctGuids)
{
    const std::string first = NewGuidString();
    const std::string second = NewGuidString();
    EXPECT_TRUE(IsGuidText(first)) << first;
    EXPECT_TRUE(IsGuidText(second)) << second;
    EXPECT_NE(first, second);
}

TEST(AnalyticsIdentity, OsVersionTextFromTheRegistry)
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_TRUE(GetVersionExA(&version));
    // The text is major.minor, as GetVersionExA reports them.
    EXPECT_EQ(GetOsVersionText(),
              std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion));
}
