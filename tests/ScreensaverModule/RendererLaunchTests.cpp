// Run mode of the built module with a stand-in renderer placed where installations put it:
// which copy starts, in which folder, without arguments, and that the module waits for it;
// the error boxes when none can be found or started. The tests write the product's fixed
// registry keys and its Program Files folder, shared with other suites under one ctest lock.
#include "ChildProcess.h"
#include "ModuleNames.h"
#include "Engine/Utils/ScreensaverSettings.h"
#include "ModuleTestSupport.h"
#include "UiDriver.h"
#include "../Utils/TestFiles.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <filesystem>
#include <sstream>

namespace {

const std::string kStandIn = "StandInRenderer.exe";

std::string ProgramFilesProductFolder()
{
    char folder[MAX_PATH];
    // The return value is not read, so the path is built from whatever the call left in folder;
    // the trailing backslash lets PlaceRenderer append the file name directly.
    SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE);
    return std::string(folder) + "\\" + kScreensaverName + "\\";
}

void WriteProductValue(const char* key, const char* name, const std::string& value)
{
    // An ASSERT inside a void helper returns only from this helper, so a failed open skips the
    // write but the calling test goes on.
    HKEY handle;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating null: a 6-character path is written as 7 bytes.
    RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(handle);
}

// The product's keys and Program Files folder, empty before and after each test.
class RendererLaunch : public testing::Test {
protected:
    // Clearing on both sides keeps a test from seeing keys or files left by an earlier test or an
    // aborted run.
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }

    static void Clear()
    {
        // Results are ignored, so an absent key is not an error.
        for (const char* key : {ScreensaverSettingsKey(), kUninstallKey, kWallpaperUninstallKey})
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, key);
        std::error_code ignored;
        // The error_code overload keeps a missing folder from throwing.
        std::filesystem::remove_all(ProgramFilesProductFolder(), ignored);
    }

    // Puts a stand-in renderer into the folder under the renderer's name.
    static void PlaceRenderer(const std::string& folder)
    {
        // create_directories accepts an existing folder; the folder must end in a backslash
        // because the file name is appended as it is.
        std::filesystem::create_directories(folder);
        // FALSE lets a copy overwrite an earlier one.
        ASSERT_TRUE(CopyFileA((ProgramFolder() + kStandIn).c_str(), (folder + kRendererFileName).c_str(), FALSE))
            << folder;
    }

    // Runs "<module> /s" from the module folder with the working folder given. What the
    // renderer recorded (command line, path, working folder), or empty when none started.
    struct CLaunch {
        std::vector<std::string> record;
        bool moduleWaited = false;
        // Stays ~0u if the desktop run never reaches the wait, which tells it apart from a real
        // exit code 0.
        DWORD exitCode = ~0u;
        std::vector<CMessageBoxContent> boxes;
    };
    CLaunch RunModule(const std::string& moduleFolder, const std::string& workingFolder)
    {
        // The module runs from moduleFolder under this name, so any search that starts beside the
        // module starts in the case's folder and not in the build output.
        const std::string module = moduleFolder + "Lirabelle 3D Screensaver.scr";
        CopyFileA(ModuleProgramPath().c_str(), module.c_str(), FALSE);
        const std::string recordPath = m_Scratch.Path("record.txt");
        // Removing an earlier case's record keeps the wait from succeeding on stale lines.
        DeleteFileA(recordPath.c_str());
        // The process id in the name keeps parallel test processes apart; the manual-reset event
        // starts unsignalled and is set only after moduleWaited has been read.
        const std::string eventName = "LirabelleStandInEnd-" + std::to_string(GetCurrentProcessId());
        HANDLE end = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());

        CLaunch launch;
        ModuleTestDesktop().Run([&] {
            CChildProcess::COptions options;
            options.desktop = ModuleTestDesktop().Name();
            options.workingFolder = workingFolder;
            // Both values go through the environment because the renderer is expected to start
            // without arguments.
            options.environment = {{"LIRABELLE_STANDIN_RECORD", recordPath}, {"LIRABELLE_STANDIN_EVENT", eventName}};
            CChildProcess process(module, "/s", options);
            // The record is renamed into place; it may be opened only once the rename is done.
            const auto recorded = [&] {
                std::istringstream lines(ReadWholeFile(recordPath));
                launch.record.clear();
                for (std::string line; std::getline(lines, line);)
                    launch.record.push_back(line);
                // A partly read record gives fewer than three lines and the wait is retried.
                return launch.record.size() == 3;
            };
            WaitFor([&] { return recorded() || FindProcessDialog(process.Id()); }, 30000, process.Handle());
            if (!launch.record.empty()) {
                launch.moduleWaited = !!process.Running();
                SetEvent(end);
            }
            // Runs in both outcomes: with no box it just waits for the process to end.
            launch.boxes = AnswerMessageBoxesUntilExit(process);
            launch.exitCode = process.Wait();
        });
        CloseHandle(end);
        return launch;
    }

    CTempFolder m_Scratch{"launch-" + std::to_string(GetCurrentProcessId())};
};

std::string WithoutTrailingBackslash(std::string path)
{
    while (path.size() > 3 && path.back() == '\\')
        path.pop_back();
    return path;
}

} // namespace

TEST_F(RendererLaunch, StartsTheFirstCopyFoundInItsInstallationFolder)
{
    struct CCase {
        const char* name;
        // Creates the case's renderer copies and registry values below the given root.
        std::function<void(const std::string& root)> place; // folders below root
        std::string expectedFolder;                          // below root unless absolute
        std::string expectedWorkingFolder;
    } cases[] = {
        {"beside the module, before AppPath",
         [](const std::string& root) {
             // A copy both beside the module and in AppPath; expecting "module\" shows the
             // module's own folder wins.
             PlaceRenderer(root + "module\\");
             PlaceRenderer(root + "app\\");
             WriteProductValue(ScreensaverSettingsKey(), "AppPath", root + "app");
         },
         "module\\", "app"},
        {"AppPath",
         [](const std::string& root) {
             PlaceRenderer(root + "app\\");
             WriteProductValue(ScreensaverSettingsKey(), "AppPath", root + "app");
         },
         "app\\", "app"},
        {"InstallLocation with a trailing backslash",
         [](const std::string& root) {
             PlaceRenderer(root + "installed\\");
             WriteProductValue(kUninstallKey, "InstallLocation", root + "installed\\");
         },
         "installed\\", "installed"},
        {"wallpaper package's InstallLocation with a trailing backslash",
         [](const std::string& root) {
             PlaceRenderer(root + "package\\");
             WriteProductValue(kWallpaperUninstallKey, "InstallLocation", root + "package\\");
         },
         "package\\", "package"},
        {"Program Files", [](const std::string&) { PlaceRenderer(ProgramFilesProductFolder()); },
         ProgramFilesProductFolder(), ProgramFilesProductFolder()},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture clears only around the whole test, so each case clears again.
        Clear();
        CTempFolder root("launch-case");
        std::filesystem::create_directories(root.Path("module"));
        // The module is started in "elsewhere", which holds no renderer, so the expected working
        // folder can only come from the module.
        std::filesystem::create_directories(root.Path("elsewhere"));
        c.place(root.Path());
        // A path with ':' at index 1, such as the Program Files folder, is used as it is; any
        // other is taken below root.
        const auto below = [&](const std::string& path) { return path.find(':') == 1 ? path : root.Path(path); };
        const std::string renderer = below(c.expectedFolder) + kRendererFileName;

        const CLaunch launch = RunModule(root.Path("module\\"), root.Path("elsewhere"));
        // On failure the first box's wide text is narrowed character by character into the
        // message.
        ASSERT_EQ(launch.record.size(), 3u) << "exit code " << launch.exitCode << ", boxes " << launch.boxes.size()
                                            << (launch.boxes.empty() ? "" : ": " + std::string(launch.boxes[0].text.begin(), launch.boxes[0].text.end()));
        EXPECT_EQ(launch.record[0], "\"" + renderer + "\"") << "the renderer starts without arguments";
        // Paths are compared without regard to case.
        EXPECT_EQ(_stricmp(launch.record[1].c_str(), renderer.c_str()), 0) << launch.record[1];
        // Both sides lose trailing backslashes, so "installed\" from the registry matches a
        // recorded "installed".
        EXPECT_EQ(_stricmp(WithoutTrailingBackslash(launch.record[2]).c_str(),
                           WithoutTrailingBackslash(below(c.expectedWorkingFolder)).c_str()),
                  0)
            << launch.record[2];
        EXPECT_TRUE(launch.moduleWaited) << "the module ends only after the renderer";
        EXPECT_EQ(launch.exitCode, 0u);
        EXPECT_TRUE(launch.boxes.empty());
    }
}

// Only installation folders are searched: neither the current directory nor a registry value
// that names a folder relative to it, whatever language the settings choose.
TEST_F(RendererLaunch, NotFoundShowsOneEnglishBoxAndStartsNothing)
{
    CTempFolder root("launch-not-found");
    // Copies in the working folder and in its "installed" subfolder, found only if relative
    // registry values were resolved against the current directory.
    PlaceRenderer(root.Path("current\\"));
    PlaceRenderer(root.Path("current\\installed\\"));
    std::filesystem::create_directories(root.Path("module"));
    WriteProductValue(ScreensaverSettingsKey(), "AppPath", "installed");
    WriteProductValue(kUninstallKey, "InstallLocation", "installed\\");
    // A German language setting, yet the box below is expected in English.
    WriteProductValue(ScreensaverSettingsKey(), "Language", "3: de");

    const CLaunch launch = RunModule(root.Path("module\\"), root.Path("current"));
    EXPECT_TRUE(launch.record.empty()) << "no renderer may start";
    EXPECT_EQ(launch.exitCode, 0u);
    ASSERT_EQ(launch.boxes.size(), 1u);
    EXPECT_EQ(launch.boxes[0].caption, L"Error!");
    EXPECT_EQ(launch.boxes[0].text, L"Can't find the main file! Please reinstall screensaver.");
    EXPECT_EQ(launch.boxes[0].buttons, std::vector<std::wstring>{L"OK"});
}

TEST_F(RendererLaunch, StartFailureShowsTheSystemErrorCode)
{
    CTempFolder root("launch-not-a-program");
    // A text file under the renderer's name beside the module: it is found, but starting it fails.
    root.Write("module\\" + std::string(kRendererFileName), "This is not a program.\r\n");
    WriteProductValue(ScreensaverSettingsKey(), "Language", "3: ru");

    const CLaunch launch = RunModule(root.Path("module\\"), root.Path("module"));
    EXPECT_TRUE(launch.record.empty());
    EXPECT_EQ(launch.exitCode, 0u);
    ASSERT_EQ(launch.boxes.size(), 1u);
    EXPECT_EQ(launch.boxes[0].caption, L"Error!");
    EXPECT_EQ(launch.boxes[0].text, L"Can't start the screensaver! Error code: 193. Please try to restart your computer.");
    EXPECT_EQ(launch.boxes[0].buttons, std::vector<std::wstring>{L"OK"});
}
