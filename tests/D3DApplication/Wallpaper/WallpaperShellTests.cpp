// Wallpaper mode's shell presence on its own, without the application: the desktop picture's
// watch on the real registry, and the icon given again to a shell that restarted.
#include "Engine/Screensaver/ScreensaverApp.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Wallpaper/WallpaperShell.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The key under the current user that holds the WallPaper value.
constexpr const char* kDesktopKey = "Control Panel\\Desktop";

void SetDesktopPicture(const std::string& path)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size includes the terminating null, as REG_SZ data needs.
    RegSetValueExA(key, "WallPaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), DWORD(path.size() + 1));
    RegCloseKey(key);
}

// The watch's notification comes from another thread of the registry service: wait for it.
bool ChangedWithin(CWallpaperShell& shell, DWORD milliseconds)
{
    // Polls every 20 ms, so the wait can run one step past the limit before giving up.
    for (DWORD waited = 0; waited <= milliseconds; waited += 20) {
        if (shell.HasDesktopWallpaperChanged())
            return true;
        Sleep(20);
    }
    return false;
}

} // namespace

TEST(WallpaperShell, ANewDesktopPictureIsSeenOnceAndTheSamePictureWrittenAgainIsNot)
{
    std::string original;
    // The test writes the user's real desktop picture, so the old value is saved here and written
    // back at the end.
    RegReadString(HKEY_CURRENT_USER, kDesktopKey, "WallPaper", original, false);
    SetDesktopPicture("C:\\pictures\\first.bmp");
    {
        CWallpaperShell shell;
        // Arming the watch also reads the current picture into m_strDesktopWallpaper, which later
        // writes are compared against.
        shell.WatchDesktopWallpaper();
        EXPECT_EQ(shell.m_strDesktopWallpaper, "C:\\pictures\\first.bmp");
        EXPECT_FALSE(shell.HasDesktopWallpaperChanged()) << "nothing written yet";

        // Rewriting the same path still touches the key. The test expects the shell to compare the
        // text and report nothing.
        SetDesktopPicture("C:\\pictures\\first.bmp");
        EXPECT_FALSE(ChangedWithin(shell, 500)) << "the same picture written again";
        SetDesktopPicture("C:\\pictures\\second.bmp");
        EXPECT_TRUE(ChangedWithin(shell, 5000)) << "a new picture";
        EXPECT_EQ(shell.m_strDesktopWallpaper, "C:\\pictures\\second.bmp");
        // The change is reported once; the next call returns false until another new picture is
        // written.
        EXPECT_FALSE(shell.HasDesktopWallpaperChanged()) << "seen once";
        SetDesktopPicture("C:\\pictures\\third.bmp");
        // A third picture is seen too, which shows the watch is armed again after each
        // notification.
        EXPECT_TRUE(ChangedWithin(shell, 5000)) << "the watch was armed again";

        // Closing releases the key handle, and after that nothing is reported.
        shell.CloseDesktopWatch();
        EXPECT_EQ(shell.m_hDesktopKey, nullptr);
        EXPECT_FALSE(shell.HasDesktopWallpaperChanged());
    }
    SetDesktopPicture(original);
}

TEST(WallpaperShell, ARestartedShellGetsTheIconAgain)
{
    struct CCase {
        BOOL modifyAnswer;
        std::vector<DWORD> operations; // after the first add
    };
    const CCase cases[] = {
        {TRUE, {NIM_MODIFY}},           // the shell kept the icon
        {FALSE, {NIM_MODIFY, NIM_ADD}}, // a new shell lost it
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.modifyAnswer);
        CWallpaperShell shell;
        std::vector<DWORD> operations;
        // The seam records each operation and answers NIM_MODIFY as the case says. It answers
        // every other operation with TRUE.
        shell.m_ShellNotifyIcon = [&](DWORD operation, NOTIFYICONDATAA*) {
            operations.push_back(operation);
            return operation == NIM_MODIFY ? c.modifyAnswer : TRUE;
        };
        // Before any icon has been added, even the registered TaskbarCreated message is not
        // recognized.
        EXPECT_FALSE(shell.IsTaskbarCreated(RegisterWindowMessageA("TaskbarCreated"))) << "no icon yet";
        shell.AddTrayIcon(nullptr, "Tip");
        // RegisterWindowMessageA returns the same id for the same name, so this matches the
        // message registered by AddTrayIcon.
        const UINT restarted = RegisterWindowMessageA("TaskbarCreated");
        EXPECT_TRUE(shell.IsTaskbarCreated(restarted));
        EXPECT_FALSE(shell.IsTaskbarCreated(WM_USER));
        // Cleared so that only the calls made by ReAddTrayIcon are compared.
        operations.clear();
        shell.ReAddTrayIcon();
        // NIM_MODIFY is tried first. NIM_ADD follows only when the shell answers the modify with
        // FALSE.
        EXPECT_EQ(operations, c.operations);
    }
}
