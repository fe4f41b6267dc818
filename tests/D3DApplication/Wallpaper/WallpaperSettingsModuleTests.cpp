// Wallpaper mode's settings command, in this process: which screensaver module it starts.
#include "WallpaperTestSupport.h"

#include "Engine/Utils/Log.h"

#include <gtest/gtest.h>

TEST(WallpaperSettingsModule, StartsTheUnderscoreFormWhenPresentWithSettingsSwitch)
{
    // The stub modules are placed in the system directory, which is where the settings command is
    // expected to find the screensaver module.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string folder = std::string(system) + "\\";
    const std::string blanks = folder + "WallpaperTest 3D Screensaver.scr";
    const std::string underscores = folder + "WallpaperTest_3D_Screensaver.scr";
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string record = std::string(temp) + "wallpaper-settings-module.txt";
    // The stub copied in as the module writes its arguments to the file this variable names. The
    // test later expects "/c" there.
    SetEnvironmentVariableA("LIRABELLE_OPENED_URLS", record.c_str());

    struct CCase {
        const char* name;
        bool withBlanks, withUnderscores;
        std::string started;
    };
    const CCase cases[] = {
        {"both: the underscore form (drive C: is NTFS)", true, true, underscores},
        {"only the form with blanks", true, false, blanks},
        {"none: the form with blanks is tried", false, false, blanks},
    };
    // A stub still running holds its file: gone means ended.
    const auto removeStubs = [&] {
        // A stub that is still running keeps its file locked, so the delete is retried until it
        // succeeds or the file is already gone.
        for (const std::string& stub : {blanks, underscores})
            EXPECT_TRUE(WaitFor([&] { return DeleteFileA(stub.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; }));
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The old record is removed, so a "/c" left over from the previous case cannot pass this
        // one.
        DeleteFileA(record.c_str());
        removeStubs();
        if (c.withBlanks) {
            ASSERT_TRUE(CopyFileA(URL_RECORDER_PATH, blanks.c_str(), FALSE));
        }
        if (c.withUnderscores) {
            ASSERT_TRUE(CopyFileA(URL_RECORDER_PATH, underscores.c_str(), FALSE));
        }
        // The log's current length is marked, so only the lines this case adds are examined.
        const size_t logMark = g_Log.GetText().size();

        CWallpaperTestApp application;
        // 1004 is the "Settings..." item in the menu test.
        application.RunTrayCommand(1004);
        const std::string log = WithoutLogPrefixes(g_Log.GetText().substr(logMark));
        const bool starts = c.withBlanks || c.withUnderscores;
        EXPECT_TRUE(Contains(log, "\"" + c.started + "\" /c " + (starts ? "succeeded\n" : "failed (2)\n"))) << log;
        if (starts) {
            // The stub runs as a separate process, so its record appears only after some delay.
            EXPECT_TRUE(WaitFor([&] { return ReadWholeFile(record) == "/c\n"; })) << ReadWholeFile(record);
        }
    }
    removeStubs();
    DeleteFileA(record.c_str());
    SetEnvironmentVariableA("LIRABELLE_OPENED_URLS", nullptr);
}
