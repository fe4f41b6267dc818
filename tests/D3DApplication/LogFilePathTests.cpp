// Where the log goes by the two switches under the maker's key.
#include "Engine/Screensaver/LogFilePath.h"
#include "Engine/Utils/Registry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Both switches are values under this key in HKEY_LOCAL_MACHINE; each case writes them, and the
// test deletes them again after the last case.
constexpr const char* kKey = "Software\\Quillbyte";

void SetSwitch(const char* name, const char* value)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A null value deletes the switch, so a case can stand for one never set; the written size
    // counts the terminating zero.
    if (value)
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
    else
        RegDeleteValueA(key, name);
    RegCloseKey(key);
}

} // namespace

TEST(LogFilePath, FolderSwitchAndDisableSwitch)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string inSystem = std::string(system) + "\\Lirabelle.log";
    struct CCase {
        const char* disable;
        const char* folder;
        std::string expected;
    };
    // "1 " with a trailing space still logs, and "0" logs too; only "1" disables, giving an empty
    // path. A folder ending in a backslash gives no doubled separator.
    const CCase cases[] = {
        {nullptr, nullptr, inSystem},
        {nullptr, "C:\\logs", "C:\\logs\\Lirabelle.log"},
        {nullptr, "C:\\logs\\", "C:\\logs\\Lirabelle.log"},
        {"1 ", "C:\\logs", "C:\\logs\\Lirabelle.log"},
        {"0", nullptr, inSystem},
        {"1", "C:\\logs", ""},
        {"1", nullptr, ""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::string(c.disable ? c.disable : "-") + " / " + (c.folder ? c.folder : "-"));
        SetSwitch("DisableLogging", c.disable);
        SetSwitch("LogsRootDir", c.folder);
        EXPECT_EQ(GetLogFilePath("Lirabelle"), c.expected);
        // The crash report looks for the log where it would be, logging on or off.
        EXPECT_EQ(GetLogFileLocation("Lirabelle"), c.folder ? "C:\\logs\\Lirabelle.log" : inSystem);
    }
    // Deleted so that later tests see neither switch.
    SetSwitch("DisableLogging", nullptr);
    SetSwitch("LogsRootDir", nullptr);
}
