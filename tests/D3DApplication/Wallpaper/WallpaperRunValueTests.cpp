// Wallpaper mode's start with Windows, in this process: the Run value read and written.
#include "WallpaperTestSupport.h"

#include "Engine/Utils/Registry.h"

#include <gtest/gtest.h>

class WallpaperRunValue : public testing::Test {
protected:
    // The tests write the real Run value under the current user. SetUp saves any existing value so
    // that TearDown can restore it, or delete the value if none existed.
    void SetUp() override { m_Had = SUCCEEDED(RegReadString(HKEY_CURRENT_USER, kAutorunKey, g_strAutorunValueName.c_str(), m_Saved, true)); }
    void TearDown() override
    {
        if (m_Had)
            RegWriteString(HKEY_CURRENT_USER, kAutorunKey, g_strAutorunValueName.c_str(), m_Saved, true);
        else
            RegDeleteKeyValueA(HKEY_CURRENT_USER, kAutorunKey, g_strAutorunValueName.c_str());
    }
    // A null value deletes the entry, which models a missing value. Any other text is written as a
    // string.
    static void Write(const char* value)
    {
        if (value)
            RegWriteString(HKEY_CURRENT_USER, kAutorunKey, g_strAutorunValueName.c_str(), value, true);
        else
            RegDeleteKeyValueA(HKEY_CURRENT_USER, kAutorunKey, g_strAutorunValueName.c_str());
    }
    // The value's text as stored, and whether it exists.
    static std::string StoredText(bool& present)
    {
        // A stored value larger than 2048 bytes makes RegQueryValueExA fail, and present then
        // stays false.
        char data[2048];
        DWORD size = sizeof(data), type = 0;
        HKEY key;
        present = false;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kAutorunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return std::string();
        present = RegQueryValueExA(key, g_strAutorunValueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data),
                                   &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return present ? RegistryText(reinterpret_cast<const BYTE*>(data), size) : std::string();
    }

    bool m_Had = false;
    std::string m_Saved;
};

TEST_F(WallpaperRunValue, ReadComparesTheCommandLineWithoutCase)
{
    CWallpaperTestApp application;
    const std::string own = application.GetAutorunCommandLine();
    // The product's own entry is the quoted path of the test program followed by the /w switch.
    ASSERT_EQ(own, "\"" + ProgramFolder() + "WallpaperControlTests.exe\" /w");
    std::string upper = own;
    for (char& ch : upper)
        ch = char(toupper(static_cast<unsigned char>(ch)));

    struct CCase {
        const char* name;
        const char* value; // none: missing
        bool before;
        bool after;
    };
    const std::string otherPath = "\"C:\\Other\\Lirabelle 3D Screensaver.exe\" /w";
    // A match that is exact or differs only in case turns startup on. Another path or an empty
    // value turns it off. A missing value leaves the flag as it was.
    const CCase cases[] = {
        {"exact", own.c_str(), false, true},
        {"other case", upper.c_str(), false, true},
        {"other path", otherPath.c_str(), true, false},
        {"empty", "", true, false},
        {"missing: unchanged when on", nullptr, true, true},
        {"missing: unchanged when off", nullptr, false, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: store the value, preset the flag, then read. Only then does the
        // result show whether the read overrode the flag.
        Write(c.value);
        application.SetRunAtStartup(c.before);
        application.ReadAutorunValue();
        EXPECT_EQ(application.GetRunAtStartup(), c.after);
    }
}

TEST_F(WallpaperRunValue, WriteOnlyAfterAChangeAndEmptyWhenOff)
{
    // The value is deleted first, so any write at all would show up as a present value.
    Write(nullptr);
    CWallpaperTestApp application;
    application.SetRunAtStartup(true);
    // SetRunAtStartup alone does not mark the setting as changed, so WriteAutorunValue stores
    // nothing.
    application.WriteAutorunValue();
    bool present = true;
    StoredText(present);
    EXPECT_FALSE(present) << "nothing marked as changed";

    CTestWindow window;
    // The tray command is given a window of this thread to own.
    application.m_hWnd = window.Get();
    // 1006 is the "Run at Windows startup" item listed in the menu test. Each run of it toggles
    // the setting and writes it at once.
    application.RunTrayCommand(1006); // on to off
    // Turning startup off stores an empty string rather than deleting the value.
    EXPECT_EQ(StoredText(present), "");
    EXPECT_TRUE(present);
    application.RunTrayCommand(1006);
    EXPECT_EQ(StoredText(present), application.GetAutorunCommandLine());
    EXPECT_TRUE(application.GetRunAtStartup());
}
