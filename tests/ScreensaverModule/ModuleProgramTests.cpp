// The built module run as Windows runs it, in the tests' own desktop: the test switch and a
// preview without its area, the settings dialog with and without an owner, and the password
// change.
#include "ChildProcess.h"
#include "ModuleTestSupport.h"
#include "UiDriver.h"
#include "../Utils/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Tells Wine to prefer a native mpr.dll for programs of that file name while it lives.
class CPreferNativeMpr {
public:
    explicit CPreferNativeMpr(const std::string& program) : m_Key("Software\\Wine\\AppDefaults\\" + program)
    {
        const std::string key = m_Key + "\\DllOverrides";
        HKEY handle;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                            nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(handle, "mpr", 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"), 15);
            RegCloseKey(handle);
        }
    }
    ~CPreferNativeMpr() { RegDeleteTreeA(HKEY_CURRENT_USER, m_Key.c_str()); }

private:
    std::string m_Key;
};

} // namespace

// The test switch, and the preview without a number after it (no area to paint in).
TEST(ModuleProgram, TestSwitchAndPreviewWithoutAreaEndAtOnceWithoutWindows)
{
    ASSERT_TRUE(ModuleTestDesktop().Run([] {
        for (const char* arguments : {"/t", "-T 1234", "/p", "-P:"}) {
            SCOPED_TRACE(arguments);
            CChildProcess module(ModuleProgramPath(), arguments, InTestDesktop());
            ASSERT_TRUE(module.Started());
            bool windowShown = false;
            WaitFor([&] {
                windowShown = windowShown || !ProcessWindows(module.Id()).empty();
                return !module.Running();
            });
            EXPECT_EQ(module.Wait(), 0u);
            EXPECT_FALSE(windowShown);
        }
    }));
}

TEST(ModuleProgram, SettingsDialogOpensOverItsOwnerAndCloses)
{
    ASSERT_TRUE(ModuleTestDesktop().Run([] {
        HWND owner = CreateWindowExW(0, L"STATIC", L"Display settings", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                     300, nullptr, nullptr, nullptr, nullptr);
        struct CCase {
            std::string arguments;
            HWND owner;
            UINT closeMessage;
            int closeId;
        } cases[] = {
            {"/c:" + HandleNumber(owner), owner, WM_COMMAND, IDCANCEL},
            {"/C " + HandleNumber(owner), owner, WM_COMMAND, IDOK},
            {"/c", nullptr, WM_CLOSE, 0},
            {"", nullptr, WM_COMMAND, IDCANCEL},
        };
        for (const CCase& c : cases) {
            SCOPED_TRACE(c.arguments);
            CChildProcess module(ModuleProgramPath(), c.arguments, InTestDesktop());
            const HWND dialog = WaitForProcessDialog(module);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(WindowText(GetDlgItem(dialog, 1012)), L"Use desktop settings");
            EXPECT_EQ(GetWindow(dialog, GW_OWNER), c.owner);
            if (c.owner) {
                EXPECT_FALSE(IsWindowEnabled(owner));
            }
            if (c.closeMessage == WM_CLOSE)
                PostMessageW(dialog, WM_CLOSE, 0, 0);
            else
                PressButton(dialog, c.closeId);
            EXPECT_EQ(module.Wait(), 0u);
            EXPECT_TRUE(IsWindowEnabled(owner));
        }
        DestroyWindow(owner);
    }));
}

// The password change goes to the system's own library even when a library of that name lies
// beside the module and Wine is told to prefer a native one: Wine's stub reports the call on
// its debug channel, which the test runner keeps in the file LIRABELLE_STDERR_LOG names.
TEST(ModuleProgram, PasswordChangeUsesTheSystemLibrary)
{
    CTempFolder folder("module-password");
    ASSERT_TRUE(CopyFileA(ModuleProgramPath().c_str(), folder.Path("saver.scr").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "planted\\mpr.dll").c_str(), folder.Path("mpr.dll").c_str(), FALSE));
    const CPreferNativeMpr moduleOverride("saver.scr"), controlOverride("rundll32.exe");
    char logPath[MAX_PATH];
    ASSERT_NE(GetEnvironmentVariableA("LIRABELLE_STDERR_LOG", logPath, sizeof logPath), 0u);
    std::string log = std::string("Z:") + logPath;
    std::replace(log.begin(), log.end(), '/', '\\');

    ASSERT_TRUE(ModuleTestDesktop().Run([&] {
        CChildProcess module(folder.Path("saver.scr"), "/a 1234",
                             InTestDesktop({{"WINEDEBUG", "fixme+mpr"}}));
        ASSERT_TRUE(module.Started());
        EXPECT_EQ(module.Wait(), 0u);
    }));
    EXPECT_EQ(GetFileAttributesA(folder.Path("planted-mpr-called").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(ReadWholeFile(log).find("fixme:mpr:PwdChangePasswordA \"SCRSAVE\" 0000000000000000 0 "),
              std::string::npos)
        << ReadWholeFile(log);

    // With the same override, a program that names the planted library does call it.
    ASSERT_TRUE(ModuleTestDesktop().Run([&] {
        char system[MAX_PATH];
        GetSystemDirectoryA(system, sizeof system);
        CChildProcess control(std::string(system) + "\\rundll32.exe", folder.Path("mpr.dll") + ",PwdChangePasswordA",
                              InTestDesktop());
        ASSERT_TRUE(control.Started());
        control.Wait();
    }));
    EXPECT_NE(GetFileAttributesA(folder.Path("planted-mpr-called").c_str()), INVALID_FILE_ATTRIBUTES);
}
