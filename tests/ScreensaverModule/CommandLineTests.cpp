// The screensaver command line: the switches Windows and the renderer pass, the program
// names that hide or fake a switch, and window handles of every size.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

HWND Handle(intptr_t value)
{
    return reinterpret_cast<HWND>(value);
}

} // namespace

TEST(ScreensaverCommandLine, ModesAndHandles)
{
    struct CCase {
        const char* commandLine;
        ScreensaverMode mode;
        HWND window;
    } cases[] = {
        {"\"C:\\Windows\\Lirabelle 3D Screensaver.scr\" /c:1234", ScreensaverMode::Settings, Handle(1234)},
        {"saver.scr /c 1234", ScreensaverMode::Settings, Handle(1234)},
        {"saver.scr -c1234", ScreensaverMode::Settings, Handle(1234)},
        {"saver.scr /c,1234", ScreensaverMode::Settings, Handle(1234)},
        {"saver.scr /C:77 /p 5", ScreensaverMode::Settings, Handle(77)}, // only the first switch counts
        {"saver.scr /p 5678", ScreensaverMode::Preview, Handle(5678)},
        {"saver.scr /P:42", ScreensaverMode::Preview, Handle(42)},
        {"saver.scr /s", ScreensaverMode::Run, nullptr},
        {"saver.scr /S", ScreensaverMode::Run, nullptr},
        {"saver.scr /x", ScreensaverMode::Run, nullptr},
        {"saver.scr /s 1234", ScreensaverMode::Run, nullptr},
        {"saver.scr /t", ScreensaverMode::Test, nullptr},
        {"saver.scr /T 99", ScreensaverMode::Test, nullptr},
        {"saver.scr /a 1234", ScreensaverMode::ChangePassword, Handle(1234)},
        {"saver.scr -A", ScreensaverMode::ChangePassword, nullptr},
        // no switch, or a switch without a number
        {"saver.scr", ScreensaverMode::Settings, nullptr},
        {"saver.scr ", ScreensaverMode::Settings, nullptr},
        {"", ScreensaverMode::Settings, nullptr},
        {"saver.scr 1234", ScreensaverMode::Settings, nullptr},
        {"saver.scr /c", ScreensaverMode::Settings, nullptr},
        {"saver.scr /p", ScreensaverMode::Preview, nullptr},
        {"saver.scr /", ScreensaverMode::Run, nullptr},
        // a quoted program name is skipped whole, signs and all
        {"\"C:\\My-Savers\\a/b saver.scr\" /p 7", ScreensaverMode::Preview, Handle(7)},
        {"\"C:\\My-Savers\\saver.scr\"", ScreensaverMode::Settings, nullptr},
        {"\"C:\\unterminated-name /s", ScreensaverMode::Settings, nullptr},
        // an unquoted one ends at its first blank: a hyphen after that is the switch sign
        {"C:\\Program Files\\Lirabelle-3D\\saver.scr /c:5", ScreensaverMode::Run, nullptr},
        {"C:\\Program Files\\My-apps\\saver.scr /s", ScreensaverMode::ChangePassword, nullptr},
        {"C:\\Saver-dir\\saver.scr /p 3", ScreensaverMode::Preview, Handle(3)},
        // handles: unsigned 32-bit numbers, widened as 64-bit Windows widens handles
        {"saver.scr /p 4294967295", ScreensaverMode::Preview, Handle(-1)},
        {"saver.scr /p 3000000000", ScreensaverMode::Preview, Handle(static_cast<int32_t>(3000000000u))},
        {"saver.scr /p 2147483647", ScreensaverMode::Preview, Handle(2147483647)},
        {"saver.scr /p 4294967296", ScreensaverMode::Preview, nullptr},
        {"saver.scr /p 123456789012345678901234567890", ScreensaverMode::Preview, nullptr},
        {"saver.scr /p 0000000000000000000042", ScreensaverMode::Preview, Handle(42)},
        {"saver.scr /c 12ab34", ScreensaverMode::Settings, Handle(12)},
        {"saver.scr /c -15", ScreensaverMode::Settings, Handle(15)},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        const CCommandLine parsed = ParseCommandLine(c.commandLine);
        EXPECT_EQ(static_cast<int>(parsed.mode), static_cast<int>(c.mode));
        EXPECT_EQ(parsed.window, c.window);
    }
    EXPECT_EQ(ParseCommandLine(nullptr).mode, ScreensaverMode::Settings);
}
