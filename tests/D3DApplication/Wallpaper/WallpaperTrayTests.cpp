// Wallpaper mode's tray icon, in this process: the record and balloon through the
// Shell_NotifyIconA seam, the menu the menu thread shows, the tray's messages and commands.
#include "WallpaperTestSupport.h"

#include "Engine/Sound/SoundDevice.h"
#include "Engine/Utils/Registry.h"

#include <gtest/gtest.h>

TEST(WallpaperTray, TheRecordIsAddedWhole)
{
    // Set to this module so that the icon AddTrayIcon loads can be found, which lets the check on
    // hIcon below pass.
    g_hInstance = GetModuleHandleA(nullptr);
    CTestWindow window;
    CWallpaperTestApp application;
    application.m_hWnd = window.Get();
    application.AddTrayIcon();

    ASSERT_EQ(application.m_TrayCalls.size(), 1u);
    EXPECT_EQ(application.m_TrayCalls[0].operation, DWORD(NIM_ADD));
    // Built from zeros because the == used below compares the whole record byte by byte. Any stray
    // field or padding byte makes the match fail.
    NOTIFYICONDATAA expected = {};
    expected.cbSize = sizeof(NOTIFYICONDATAA);
    expected.hWnd = window.Get();
    // The uID 15 and the callback message 2024 are the values the message test sends back for
    // clicks on the icon.
    expected.uID = 15;
    expected.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    expected.uCallbackMessage = 2024;
    // The icon handle cannot be known in advance, so it is taken from the stored record. The
    // non-null check below keeps this from hiding a missing icon.
    expected.hIcon = application.m_WallpaperShell.m_TrayIconData.hIcon;
    std::strcpy(expected.szTip, "WallpaperTest 3D Animated Wallpaper");
    expected.uTimeout = 3;
    EXPECT_TRUE(application.m_TrayCalls[0].data == expected);
    EXPECT_NE(expected.hIcon, nullptr) << "icon 100 at the small-icon size";
    // Adding the icon also registers TaskbarCreated, so that a restarted shell can be recognized
    // later.
    EXPECT_EQ(application.m_WallpaperShell.m_nTaskbarCreatedMessage, RegisterWindowMessageA("TaskbarCreated"));

    application.RemoveTrayIcon();
    ASSERT_EQ(application.m_TrayCalls.size(), 2u);
    EXPECT_EQ(application.m_TrayCalls[1].operation, DWORD(NIM_DELETE));
    // The delete sends the same record that was added.
    EXPECT_TRUE(application.m_TrayCalls[1].data == expected);
}

TEST(WallpaperTray, TipAndBalloonTextsAreCutToTheirFields)
{
    CTestWindow window;
    CWallpaperTestApp application;
    application.m_hWnd = window.Get();
    // 140 characters cannot fit szTip, so the tip is expected to be cut to 127 characters plus the
    // terminating null.
    application.m_strWallpaperName = std::string(140, 'n');
    application.AddTrayIcon();
    const NOTIFYICONDATAA stored = application.m_WallpaperShell.m_TrayIconData;
    EXPECT_EQ(std::string(stored.szTip), std::string(127, 'n'));

    struct CCase {
        float seconds;
        size_t textLength;
        UINT timeout;
    };
    // The seconds become a timeout in milliseconds: 3.0 gives 3000 and 2.5 gives 2500. Text is cut
    // at 255 characters, so 300 characters become 255 and 10 stay 10.
    for (const CCase& c : {CCase{3.0f, 10, 3000}, CCase{2.5f, 255, 2500}, CCase{3.0f, 300, 3000}}) {
        SCOPED_TRACE(c.textLength);
        application.m_TrayCalls.clear();
        application.ShowTrayBalloon(c.seconds, std::string(c.textLength, 't'));
        ASSERT_EQ(application.m_TrayCalls.size(), 1u);
        const NOTIFYICONDATAA& balloon = application.m_TrayCalls[0].data;
        EXPECT_EQ(application.m_TrayCalls[0].operation, DWORD(NIM_MODIFY));
        EXPECT_EQ(balloon.uFlags, UINT(NIF_INFO));
        EXPECT_EQ(balloon.dwInfoFlags, DWORD(NIIF_INFO));
        EXPECT_EQ(balloon.uTimeout, c.timeout);
        // The balloon title is the wallpaper name cut to 63 characters.
        EXPECT_EQ(std::string(balloon.szInfoTitle), std::string(63, 'n'));
        EXPECT_EQ(std::string(balloon.szInfo), std::string(std::min<size_t>(c.textLength, 255), 't'));
        EXPECT_EQ(balloon.hWnd, stored.hWnd);
        EXPECT_EQ(balloon.uID, stored.uID);
        // The balloon is sent from a copy, so the stored record, which re-adding and removal
        // reuse, keeps its original flags.
        EXPECT_TRUE(application.m_WallpaperShell.m_TrayIconData == stored) << "the stored record is unchanged";
    }
}

TEST(WallpaperTray, ARestartedShellGetsTheIconBack)
{
    // Runs once with each answer the shell can give to NIM_MODIFY.
    for (BOOL modifySucceeds : {TRUE, FALSE}) {
        SCOPED_TRACE(modifySucceeds);
        CTestWindow window;
        CWallpaperTestApp application;
        application.m_hWnd = window.Get();
        application.AddTrayIcon();
        application.m_TrayCalls.clear();
        application.m_ModifySucceeds = modifySucceeds;

        // TaskbarCreated returns -1, as messages passed on do, yet the icon is still given back to
        // the shell.
        EXPECT_EQ(application.HandleTrayMessage(window.Get(), application.m_WallpaperShell.m_nTaskbarCreatedMessage, 0, 0), -1);
        std::vector<DWORD> operations;
        for (const CTrayCall& call : application.m_TrayCalls) {
            operations.push_back(call.operation);
            // Both the modify and any fallback add send the stored record unchanged.
            EXPECT_TRUE(call.data == application.m_WallpaperShell.m_TrayIconData);
        }
        const std::vector<DWORD> expected =
            modifySucceeds ? std::vector<DWORD>{NIM_MODIFY} : std::vector<DWORD>{NIM_MODIFY, NIM_ADD};
        EXPECT_EQ(operations, expected);
    }
}

TEST(WallpaperTray, MessagesTheTrayAnswersAndPassesOn)
{
    struct CCase {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
    };
    // The picture change and the two icon clicks are answered with 0. Other messages get -1 and
    // are passed on. Message 0 must not match the TaskbarCreated id, which is still unset before
    // any icon exists.
    const CCase cases[] = {
        {"a new desktop picture", WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0, 0},
        {"another setting", WM_SETTINGCHANGE, SPI_SETDESKPATTERN, 0, -1},
        {"the display", WM_DISPLAYCHANGE, 32, 0, -1},
        {"a left click on the icon", 2024, 15, WM_LBUTTONUP, 0},
        {"a balloon click", 2024, 15, NIN_BALLOONUSERCLICK, 0},
        {"anything else", WM_TIMER, 1, 0, -1},
        {"none before the icon exists", 0, 0, 0, -1},
    };
    CTestWindow window;
    CWallpaperTestApp application;
    application.m_hWnd = window.Get();
    application.m_bActive = true;
    // No icon is added in this test. No case may call the shell, stop the wallpaper or open a tray
    // window.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(application.HandleTrayMessage(window.Get(), c.message, c.wParam, c.lParam), c.result);
        EXPECT_TRUE(application.m_TrayCalls.empty());
        EXPECT_TRUE(application.m_bActive);
        EXPECT_EQ(application.GetTrayWindow(), nullptr);
    }
}

TEST(WallpaperTray, TheMenuFollowsTheState)
{
    // Separators are compared as id 0 with empty text, and without states.
    struct CItem {
        UINT id;
        std::string text;
        bool grayed;
        bool checked;
        bool operator==(const CItem& other) const
        {
            return id == other.id && text == other.text && grayed == other.grayed && checked == other.checked;
        }
    };
    // Turns the items read back into one line each, for the failure message.
    const auto Describe = [](const std::vector<CItem>& items) {
        std::string text;
        for (const CItem& item : items)
            text += std::to_string(item.id) + " \"" + item.text + "\"" + (item.grayed ? " grayed" : "") +
                    (item.checked ? " checked" : "") + "\n";
        return text;
    };
    struct CCase {
        const char* name;
        bool running, sounds, music, runAtStartup, soundsItem, musicItem;
    };
    // The cases vary the running state, both sound switches, the startup flag, and whether each
    // sound item is shown at all.
    const CCase cases[] = {
        {"running, all off", true, false, false, false, true, true},
        {"stopped, all on", false, true, true, true, true, true},
        {"running, music only, no sounds item", true, false, true, false, false, true},
        {"stopped, neither sound item", false, true, false, true, false, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CWallpaperTestApp application;
        application.m_bActive = c.running;
        application.m_Settings.At("SoundsInWallpaper") = c.sounds ? 1 : 0;
        application.m_Settings.At("MusicInWallpaper") = c.music ? 1 : 0;
        application.SetRunAtStartup(c.runAtStartup);
        application.m_bShowSoundsItem = c.soundsItem;
        application.m_bShowMusicItem = c.musicItem;

        // Start is grayed while running, and Stop is grayed while stopped. The two separators
        // around Restart are always present.
        std::vector<CItem> expected = {{1002, "Start", c.running, false}, {1003, "Stop", !c.running, false},
                                       {0, "", false, false}, {1007, "Restart", false, false},
                                       {0, "", false, false}};
        // Each sound item appears only when its show flag is set, and it is checked by its
        // setting.
        if (c.soundsItem)
            expected.push_back({1008, "Enable sounds", false, c.sounds});
        if (c.musicItem)
            expected.push_back({1009, "Enable music", false, c.music});
        expected.insert(expected.end(), {{0, "", false, false}, {1004, "Settings...", false, false},
                                         {0, "", false, false}, {1006, "Run at Windows startup", false, c.runAtStartup},
                                         {0, "", false, false}, {1001, "Exit", false, false}});

        HMENU menu = application.BuildTrayMenu();
        ASSERT_NE(menu, nullptr);
        std::vector<CItem> items;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            // 64 characters are enough for the longest item text, "Run at Windows startup".
            char text[64] = {};
            GetMenuStringA(menu, UINT(i), text, sizeof(text), MF_BYPOSITION);
            const UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
            // A separator reads as grayed; only its kind matters.
            if (state & MF_SEPARATOR)
                items.push_back({0, text, false, false});
            else
                items.push_back({GetMenuItemID(menu, i), text, (state & MF_GRAYED) != 0, (state & MF_CHECKED) != 0});
        }
        DestroyMenu(menu);
        EXPECT_TRUE(items == expected) << Describe(items);
    }
}

TEST(WallpaperTray, SoundAndMusicCommandsReachTheirSwitches)
{
    CTestWindow window;
    CWallpaperTestApp application;
    application.m_hWnd = window.Get();
    // The sound and music commands run with sound initialized and the wallpaper output marked
    // ready.
    application.m_bWallpaperOutputReady = true;
    application.InitSound();
    // The first pass expects each switch to turn on and the second to turn it off again, so both
    // must start off.
    for (const bool on : {true, false}) {
        LRESULT result = -1;
        // 1008 and 1009 are the sound and music menu items.
        EXPECT_TRUE(application.HandleWallpaperMessage(window.Get(), WM_COMMAND, 1008, 0, result));
        EXPECT_EQ(application.IsSoundsInWallpaper(), on);
        EXPECT_TRUE(application.HandleWallpaperMessage(window.Get(), WM_COMMAND, 1009, 0, result));
        EXPECT_EQ(application.IsMusicInWallpaper(), on);
        EXPECT_EQ(result, 0);
    }
    application.ReleaseSounds();
    ReleaseDirectSound();
    // The switches persist as values under the product's key in the local machine hive. They are
    // deleted so that a later run does not start with them on.
    for (const char* name : {"SoundsInWallpaper", "MusicInWallpaper"})
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, "Software\\Quillbyte\\WallpaperTest 3D Screensaver", name);
}
