#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Timer.h"

#include "TestRegistryKey.h"

#include <gtest/gtest.h>

#include <x86intrin.h>

using namespace std::string_literals;

TEST(RegistryStrings, WriteCreatesTheKeyPathAndStoresATerminatedText)
{
    CTestRegistryKey key("Strings");
    std::string path = key.Path("Deep\\Er");
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, path.c_str(), "Language", "de", true), S_OK);

    CTestRegistryKey::CRawValue raw = key.ReadRaw("Language", "Deep\\Er");
    ASSERT_TRUE(raw.found);
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw.bytes, "de\0"s);

    std::string text = "old";
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, path.c_str(), "Language", text, true), S_OK);
    EXPECT_EQ(text, "de");
}

TEST(RegistryStrings, StoredFormsReadBack)
{
    CTestRegistryKey key("StoredForms");
    struct CCase {
        const char* what;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"without terminator", "C:\\Music\\a.ogg", "C:\\Music\\a.ogg"},
        {"with terminator", "abc\0"s, "abc"},
        {"zero inside", "ab\0cd"s, "ab"},
        {"empty value keeps the text", "", "unchanged"},
        {"only a terminator", "\0"s, ""},
    };
    for (const CCase& c : cases) {
        key.WriteRaw("Value", c.stored);
        std::string text = "unchanged";
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key.Path().c_str(), "Value", text, false), S_OK) << c.what;
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

// Wine always hands REG_SZ data back with a closing zero, so the registry cannot show data
// that ends without one; the step is tried on buffers that hold more beyond the returned size.
TEST(RegistryStrings, ReturnedBytesBecomeTextUpToTheReturnedSize)
{
    struct CCase {
        std::string buffer;
        DWORD returned;
        std::string expected;
    } cases[] = {
        {"abcdefgh\0"s, 3, "abc"},
        {"abcdefgh\0"s, 8, "abcdefgh"},
        {"ab\0cdefgh\0"s, 6, "ab"},
        {"\0bcdefgh\0"s, 4, ""},
        {"abcdefgh\0"s, 0, ""},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(RegistryText(reinterpret_cast<const BYTE*>(c.buffer.data()), c.returned), c.expected)
            << c.buffer << " / " << c.returned;
}

TEST(RegistryReadFailures, LeaveTheOutValueUntouched)
{
    CTestRegistryKey key("ReadFailures");
    key.WriteRaw("Text", "2: 5");
    key.WriteRaw("Dword", "\x07\0\0\0"s, REG_DWORD);
    key.WriteRaw("ShortDword", "\x07\0"s, REG_DWORD);
    key.WriteRaw("LongDword", "\x07\0\0\0\0\0\0\0"s, REG_DWORD);
    key.WriteRaw("Qword", "\x07\0\0\0\0\0\0\0"s, REG_QWORD);
    const std::string path = key.Path();

    for (const char* name : {"Dword", "Missing"}) {
        std::string text = "kept";
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, path.c_str(), name, text, true), E_FAIL) << name;
        EXPECT_EQ(text, "kept") << name;
    }
    for (const char* name : {"Text", "ShortDword", "LongDword", "Qword", "Missing"}) {
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, path.c_str(), name, value, true), E_FAIL) << name;
        EXPECT_EQ(value, 0xDEADBEEFu) << name;
    }
    std::string text = "kept";
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key.Path("NoSuchKey").c_str(), "Text", text, true), E_FAIL);
    EXPECT_EQ(text, "kept");
}

TEST(RegistryDwords, ReadBothForms)
{
    CTestRegistryKey key("Dwords");
    key.WriteRaw("DisableAnalytics", "\x01\x02\x03\x04"s, REG_DWORD);
    DWORD value = 0;
    EXPECT_EQ(RegReadDword(key.Path().c_str(), "DisableAnalytics", value), S_OK);
    EXPECT_EQ(value, 0x04030201u);
    value = 0;
    EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, key.Path().c_str(), "DisableAnalytics", value, false), S_OK);
    EXPECT_EQ(value, 0x04030201u);
}

TEST(RegistryView, NativeProcessNeedsNoViewFlag)
{
    // This build is a 64-bit program: it is never a WOW64 process, so no view flag is added.
    EXPECT_FALSE(IsWow64());
    EXPECT_EQ(RegistryViewFlag(true), 0u);
    EXPECT_EQ(RegistryViewFlag(false), 0u);
}

namespace {

struct CTestingClockOn {
    CTestingClockOn() { g_TestingClock = 1; }
    ~CTestingClockOn() { g_TestingClock = 0; }
};

} // namespace

// The measurement counts time-stamp ticks over 50 ms of the real performance counter; the test
// counts the same ticks against the same counter around the whole call. A thread held up in
// the call's short second pass (the cost it subtracts) reads low, so on a loaded machine the
// call is repeated until one measurement agrees with the rate seen around it; a measurement
// that is wrong never agrees. One that waited on the testing clock, which stands still, would
// never end, and the test's time limit stops it.
TEST(ProcessorClock, MeasuresWhileTheTestingClockStandsStill)
{
    CTestingClockOn testing;
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    int32_t mhz = 0;
    double aroundMhz = 0;
    bool agreed = false;
    for (int attempt = 0; attempt < 20 && !agreed; ++attempt) {
        QueryPerformanceCounter(&before);
        const uint64_t ticksBefore = __rdtsc();
        mhz = MeasureCpuMhz();
        const uint64_t ticks = __rdtsc() - ticksBefore;
        QueryPerformanceCounter(&after);
        const double microseconds = double(after.QuadPart - before.QuadPart) * 1e6 / double(frequency.QuadPart);
        aroundMhz = double(ticks) / microseconds;
        agreed = mhz > 0.9 * aroundMhz && mhz < 1.1 * aroundMhz;
    }
    EXPECT_TRUE(agreed) << mhz << " MHz measured, " << aroundMhz << " MHz around the call";
    EXPECT_GT(mhz, 100);
}
