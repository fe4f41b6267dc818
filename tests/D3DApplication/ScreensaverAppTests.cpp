// The screensaver application object in this process: construction from the command line and
// the maker's switches, the texture-size rule, the Explorer check, the settings with their
// defaults on adapters of several kinds, the data-file search and the crash hook's mark. The
// object runs under names of its own, so its registry key and log are the tests'.
#include "ApplicationFixture.h"
#include "TextChecks.h"

#include "FrameClockProduct.h"
#include "TestFiles.h"

#include "Engine/Utils/CrashCallback.h"
#include "Engine/Utils/Registry.h"

#include <shlobj.h>

#include <algorithm>
#include <cstring>

namespace {

// The maker's switches EnableShowFPS and EnableVSync are read under this key of
// HKEY_LOCAL_MACHINE, and the object under the tests' names keeps its settings under kTestKey.
constexpr const char* kSwitchesKey = "Software\\Quillbyte";
constexpr const char* kTestKey = "Software\\Quillbyte\\AppObjectTest 3D Screensaver";

// A value under a key of HKEY_LOCAL_MACHINE: written in the typed form when given, else
// removed.
void SetValue(const char* key, const char* name, const char* value, REGSAM view = 0)
{
    HKEY handle;
    // view may add KEY_WOW64_32KEY or KEY_WOW64_64KEY to pick a registry view, and 0 keeps the
    // process's own. If the key cannot be opened or created, nothing changes.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return;
    // strlen + 1 bytes are stored so that the terminating zero goes with the string. A null value
    // removes the entry, so a value from an earlier case cannot leak into the next.
    if (value)
        RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1));
    else
        RegDeleteValueA(handle, name);
    RegCloseKey(handle);
}

void DeleteKey(const std::string& key, REGSAM view = 0)
{
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS | view, &handle) == ERROR_SUCCESS) {
        // A null subkey makes RegDeleteTreeA empty the key of its values and subkeys, so
        // RegDeleteKeyExA can then remove the key itself. The second call also runs when the open
        // failed, and it does nothing if the key is absent.
        RegDeleteTreeA(handle, nullptr);
        RegCloseKey(handle);
    }
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), view, 0);
}

// The product under the tests' names, on the test's Direct3D object.
class CAppObjectTestApp : public CFrameClockProduct {
public:
    explicit CAppObjectTestApp(const std::string& commandLine, CForwardingDirect3D* direct3D = nullptr)
        : CFrameClockProduct(commandLine)
    {
        m_strShortName = "AppObjectTest";
        m_strScreensaverName = "AppObjectTest 3D Screensaver";
        m_strWallpaperName = "AppObjectTest 3D Animated Wallpaper";
        m_strLowerCaseName = "appobjecttest";
        // A device made through the given Direct3D object lets the tests choose which creations
        // succeed. Each call adds a reference, so the returned pointer holds its own reference
        // beside the fixture's.
        if (direct3D)
            m_CreateDirect3D = [direct3D]() -> IDirect3D9* {
                direct3D->AddRef();
                return direct3D;
            };
    }
    ~CAppObjectTestApp() override { ReleaseDeviceAndWindow(); }
};

class ScreensaverApp : public ApplicationFixture {
protected:
    // The start-up installs no crash filter in the test program.
    ScreensaverApp()
    {
        // Deleting the key both here and in the destructor means each test starts with no stored
        // settings and leaves none behind.
        DeleteKey(kTestKey);
        g_CrashReportHooks = {};
    }
    ~ScreensaverApp() override
    {
        DeleteKey(kTestKey);
        // The object's start-up made its crash callback the process's; the tests' own runs
        // must not start a report.
        g_pfnCrashCallback = nullptr;
    }

    // Full-screen devices are refused (the test display has one mode), windowed ones made.
    std::unique_ptr<CAppObjectTestApp> StartApplication()
    {
        // The rule is set on whatever Direct3D object the fixture holds at that moment, so a test
        // that replaces the object gets the rule again on its next start. Every attempt is
        // recorded, and FirstCreation reads the first one.
        Direct3D().m_CreateDevice = [](const auto& call) {
            return call.parameters.Windowed ? D3D_OK : D3DERR_NOTAVAILABLE;
        };
        auto application = std::make_unique<CAppObjectTestApp>("", m_Direct3D.Get());
        EXPECT_EQ(application->Create(GetModuleHandleA(nullptr)), S_OK) << LogSince();
        return application;
    }
    // at(0) throws if no device creation was attempted, so the test fails instead of reading past
    // the end.
    const CForwardingDirect3D::CCreateCall& FirstCreation() { return Direct3D().m_CreateCalls.at(0); }
};

std::string Today()
{
    char date[16] = {};
    // The six digits of day, month and year, the form in which the report mark is compared.
    GetDateFormatA(0, 0, nullptr, "ddMMyy", date, sizeof(date));
    return date;
}

} // namespace

// ---- Construction ----

TEST_F(ScreensaverApp, CommandLineSwitchesAndTheMakersSwitches)
{
    struct CCase {
        const char* commandLine;
        const char* showFps; // "EnableShowFPS"; none: missing
        const char* vSync;   // "EnableVSync"; none: missing
        bool wallpaper, autorun, fpsKeyLocked, vSyncOn;
    };
    // The cases show four things. A lower-case /w or a quoted path ending in wallpaper sets the
    // wallpaper flag, but /W does not. The FPS key stays locked unless EnableShowFPS is exactly
    // "1" outside the wallpaper mode. VSync is on when EnableVSync is missing or "1" and off for
    // "0" or "yes".
    const CCase cases[] = {
        {"/w /a", "1", nullptr, true, true, true, true},
        {"/a", "1", "1", false, true, false, true},
        {"/W", "01", "0", false, false, true, false},
        {"\"C:\\tools/wallpaper\" -x", "1", "yes", true, false, true, false},
        {"-s", "1 ", nullptr, false, false, true, true},
        {"", nullptr, "1", false, false, true, true},
        {"/", "1", nullptr, false, false, false, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        SetValue(kSwitchesKey, "EnableShowFPS", c.showFps);
        SetValue(kSwitchesKey, "EnableVSync", c.vSync);
        CAppObjectTestApp application(c.commandLine);
        EXPECT_EQ(application.m_bWallpaper, c.wallpaper);
        EXPECT_EQ(application.m_AutorunSwitch, c.autorun);
        EXPECT_EQ(application.m_bFPSKeyLocked, c.fpsKeyLocked);
        EXPECT_EQ(application.m_bVSync, c.vSyncOn);
        // Wallpaper mode caps the frame rate at 25, and every other run gets 100000.
        EXPECT_EQ(application.m_fFrameLimit, c.wallpaper ? 25.0f : 100000.0f);
    }
    SetValue(kSwitchesKey, "EnableShowFPS", nullptr);
    SetValue(kSwitchesKey, "EnableVSync", nullptr);

    // Without a stored size, the creation size is that of the primary screen.
    CAppObjectTestApp application("");
    EXPECT_EQ(application.m_dwCreationWidth, DWORD(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(application.m_dwCreationHeight, DWORD(GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_EQ(application.GetVersion(), "1.2");
    EXPECT_EQ(application.GetBuildHash(), "") << "the test program has no build identification";
}

TEST_F(ScreensaverApp, LowQualityHalvesTexturesDownToOneTexel)
{
    struct CCase {
        int highQuality;
        unsigned width, height, expectedWidth, expectedHeight;
    };
    // Without high quality, each side is halved once with truncation and never drops below 1: 1023
    // × 513 becomes 511 × 256, 2 becomes 1, and 512 × 3 becomes 256 × 1. With high quality, the
    // size is left as given.
    const CCase cases[] = {
        {0, 1023, 513, 511, 256}, {0, 1, 1, 1, 1}, {0, 2, 1, 1, 1}, {0, 512, 3, 256, 1}, {1, 1023, 513, 1023, 513},
    };
    CAppObjectTestApp application("");
    for (const CCase& c : cases) {
        application.m_bHighQualityTextures = c.highQuality;
        unsigned width = c.width, height = c.height;
        static_cast<Map::CTextureSizeModifier&>(application).ModifyTextureSize("t.dds", width, height);
        EXPECT_EQ(width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.expectedHeight) << c.width << "x" << c.height;
    }
}

TEST(ExplorerParent, AnyExplorerThatIsTheParent)
{
    struct CCase {
        const char* name;
        std::vector<CProcessEntry> processes;
        bool expected;
    };
    // Each entry gives a process id, its parent's id and its image name, and the program's own id
    // is 7. The result is true only when entry 7 exists and its parent is an entry named
    // explorer.exe, in any case and at any place in the list.
    const CCase cases[] = {
        {"parent before", {{4, 0, "explorer.exe"}, {7, 4, "Lirabelle 3D Screensaver.exe"}}, true},
        {"parent after", {{7, 4, "Lirabelle 3D Screensaver.exe"}, {4, 0, "Explorer.EXE"}}, true},
        {"the earlier of two", {{4, 0, "explorer.exe"}, {5, 0, "explorer.exe"}, {7, 4, "l.exe"}}, true},
        {"the later of two", {{4, 0, "explorer.exe"}, {5, 0, "explorer.exe"}, {7, 5, "l.exe"}}, true},
        {"another parent", {{4, 0, "explorer.exe"}, {6, 0, "cmd.exe"}, {7, 6, "l.exe"}}, false},
        {"own entry missing", {{4, 0, "explorer.exe"}, {8, 4, "l.exe"}}, false},
        {"no explorer", {{7, 4, "l.exe"}}, false},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(IsStartedByExplorer(c.processes, 7), c.expected) << c.name;
    // Without arguments the live process list is read, and the tests' parent is no shell.
    EXPECT_FALSE(IsStartedByExplorer()) << "the tests run without the desktop shell";
}

// ---- Settings ----

TEST_F(ScreensaverApp, FirstStartTakesTheDefaultsOfTheAdapter)
{
    struct CCase {
        const char* name;
        DWORD vendor, pixelShader, textures;
        bool desktopResolution;
    };
    const CCase cases[] = {
        {"NVIDIA, two textures", 0x10DE, D3DPS_VERSION(3, 0), 2, false},
        {"ATI, four textures", 0x1002, D3DPS_VERSION(1, 1), 4, true},
        {"other, pixel shader 1.4", 0x8086, D3DPS_VERSION(1, 4), 8, false},
        {"other, pixel shader 2.0", 0x8086, D3DPS_VERSION(2, 0), 4, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The mark moves forward for each case, so LogSince covers only this start-up.
        m_LogMark = g_Log.GetText().size();
        // Each case gets a fresh Direct3D object, so one case's adapter changes cannot carry into
        // the next.
        m_Direct3D.Reset(new CForwardingDirect3D(Direct3DCreate9(D3D_SDK_VERSION)));
        CForwardingDirect3D::CAdapter& adapter = Direct3D().m_Adapters[0];
        adapter.identifier.VendorId = c.vendor;
        adapter.caps.PixelShaderVersion = c.pixelShader;
        adapter.caps.MaxSimultaneousTextures = c.textures;
        // 800 × 600 is the only listed mode, and it is the one the cases without the
        // desktop-resolution default must pick.
        adapter.modes.push_back(Mode(800, 600, D3DFMT_X8R8G8B8));
        auto application = StartApplication();

        // Before the adapters are known the rule cannot hold; the second read decides.
        const std::string log = LogSince();
        EXPECT_EQ(Count(log, "Reading m_Settings\nWarning: Can't load m_Settings!\n"), 2u) << log;
        EXPECT_EQ(application->m_Settings.HasType("UseDesktopRes", Node::kInt), c.desktopResolution);
        EXPECT_EQ(application->m_Settings.At("HighQualityTextures").GetInt(), 1);
        EXPECT_EQ(application->m_Settings.At("ShowFPS").GetInt(), 0);
        // The first attempt is full-screen and is refused by StartApplication's rule, so its
        // parameters show the mode chosen from the settings even though a windowed device is what
        // gets made.
        EXPECT_FALSE(FirstCreation().parameters.Windowed);
        EXPECT_EQ(FirstCreation().parameters.BackBufferWidth, c.desktopResolution ? adapter.desktop.Width : 800u);
        EXPECT_EQ(FirstCreation().parameters.BackBufferHeight, c.desktopResolution ? adapter.desktop.Height : 600u);
        EXPECT_EQ(FirstCreation().parameters.BackBufferFormat, D3DFMT_X8R8G8B8);
        EXPECT_TRUE(Contains(log, c.desktopResolution ? "Setting desktop resolution: " : "Setting video mode: 800x600x"))
            << log;
    }
}

TEST_F(ScreensaverApp, NumberedNamesOfTheMonitorComeFirst)
{
    Direct3D().m_Adapters[0].modes.push_back(Mode(640, 480, D3DFMT_X8R8G8B8));
    Direct3D().m_Adapters[0].modes.push_back(Mode(800, 600, D3DFMT_X8R8G8B8));
    // The second adapter is a copy of the first, so both monitors list the same two modes.
    Direct3D().m_Adapters.push_back(Direct3D().m_Adapters[0]);
    // Values with the suffix 0 belong to monitor 0 and take precedence over the plain ones:
    // monitor 0 asks for 640 × 480 even though the plain values ask for the desktop resolution.
    SetValue(kTestKey, "CurMonitor", "2: 0");
    SetValue(kTestKey, "UseDesktopRes", "2: 1");
    SetValue(kTestKey, "UseDesktopRes0", "2: 0");
    SetValue(kTestKey, "ModeWidth0", "2: 640");
    SetValue(kTestKey, "ModeHeight0", "2: 480");
    SetValue(kTestKey, "ModeWidth", "2: 800");
    SetValue(kTestKey, "ModeHeight", "2: 600");
    auto application = StartApplication();
    EXPECT_EQ(FirstCreation().parameters.BackBufferWidth, 640u);
    EXPECT_EQ(FirstCreation().parameters.BackBufferHeight, 480u);
    EXPECT_TRUE(Contains(LogSince(), "Setting video mode: 640x480xD3DFMT_X8R8G8B8\n")) << LogSince();

    // Monitor 1 has no numbered values: the plain ones hold, and they ask for the desktop.
    application->SelectDisplayModes(1);
    // The mode chosen for monitor 1 is the one at currentMode of its first device.
    const DeviceEntry& device = application->m_Adapters[1].devices[0];
    EXPECT_EQ(device.modes[device.currentMode].width, Direct3D().m_Adapters[1].desktop.Width);
    EXPECT_TRUE(Contains(LogSince(), "Setting desktop resolution: ")) << LogSince();
}

TEST_F(ScreensaverApp, StartCopiesMultisamplingAndMonitorSleepFromTheSettings)
{
    struct CCase {
        const char* level;           // "AntialisingLevel"
        const char* enable;          // "EnableAntialiasing"
        const char* quality;         // "AntialiasingQualityLevel"
        const char* noMonitorSleep;  // "DisableMonitorSleep"
        DWORD mode, samplesOrLevel;
        bool monitorSleepDisabled;
    };
    // With antialiasing disabled, the third case expects mode 0 while the level still takes the
    // quality value 3. The monitor-sleep flag is set, and logged, only where DisableMonitorSleep
    // is stored as 1.
    const CCase cases[] = {
        {"2: 2", "2: 1", "2: 3", nullptr, 2, 2, false},
        {"3: 2", "2: 1", "2: 3", "2: 1", 1, 3, true},
        {nullptr, "2: 0", "2: 3", "2: 0", 0, 3, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::string(c.level ? c.level : "-") + " / " + c.enable);
        m_LogMark = g_Log.GetText().size();
        // Each value is written or removed in every case, so a value from one case never reaches
        // the next.
        SetValue(kTestKey, "AntialisingLevel", c.level);
        SetValue(kTestKey, "EnableAntialiasing", c.enable);
        SetValue(kTestKey, "AntialiasingQualityLevel", c.quality);
        SetValue(kTestKey, "DisableMonitorSleep", c.noMonitorSleep);
        auto application = StartApplication();
        EXPECT_EQ(application->m_dwMultisampleMode, c.mode);
        EXPECT_EQ(application->m_dwMultisampleLevel, c.samplesOrLevel);
        EXPECT_EQ(application->m_PowerManagement.m_bDisableMonitorSleep, c.monitorSleepDisabled);
        EXPECT_EQ(Contains(LogSince(), "PM: Disabling monitor sleep mode\n"), c.monitorSleepDisabled);
    }
}

TEST_F(ScreensaverApp, ReloadRestoresDefaultsAndKeepsWhatHasNone)
{
    SetValue(kTestKey, "ModeWidth", "2: 1280");
    SetValue(kTestKey, "GraphicsQuality", "2: 2");
    CAppObjectTestApp application("");
    // The stored width overrides the default, and a stored GraphicsQuality leaves nothing to
    // detect.
    EXPECT_EQ(application.ReadSettings(), S_OK);
    EXPECT_EQ(application.m_Settings.At("ModeWidth").GetInt(), 1280);
    EXPECT_FALSE(Contains(LogSince(), "Autodetected")) << "the defaults never hold it";

    SetValue(kTestKey, "ModeWidth", nullptr);
    SetValue(kTestKey, "GraphicsQuality", nullptr);
    // Once the values are removed, a second read puts ModeWidth back to its default of 800 and
    // fills GraphicsQuality by detection, which is logged.
    application.ReadSettings();
    EXPECT_EQ(application.m_Settings.At("ModeWidth").GetInt(), 800);
    EXPECT_EQ(application.m_Settings.At("GraphicsQuality").GetInt(), 2);
    EXPECT_TRUE(Contains(LogSince(), "Reading m_Settings\nAutodetected graphics quality: 2\n")) << LogSince();
}

// ---- Data files ----

TEST_F(ScreensaverApp, DataFileSearchOrder)
{
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    const std::string screensaverKey = uninstall + "AppObjectTest 3D Screensaver_is1";
    const std::string combinedKey = uninstall + "AppObjectTest 3D Screensaver and Animated Wallpaper_is1";
    char programFiles[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE));
    // The Program Files place is the folder named after the lower-case product name.
    const std::string productFolder = std::string(programFiles) + "\\appobjecttest";

    CTempFolder folders("data-files");
    enum EPlace { kAppPath, kScreensaverKey, kCombinedKey, kProgramFiles, kCurrent, kPlaceCount };
    const std::string places[kPlaceCount] = {folders.Path("app"), folders.Path("setup"), folders.Path("combined"),
                                             productFolder, folders.Path("current")};
    struct CCase {
        const char* name;
        bool appPath;          // "AppPath" names its folder
        bool keys;             // both uninstall keys name theirs, in the 32-bit view
        std::vector<int> has;  // the places that hold the file
        int found;             // -1: none
    };
    // The cases give the search order: AppPath's folder, the screensaver's uninstall key, the
    // combined key, Program Files, then the current folder. When AppPath is set the keys are
    // skipped, so the second case falls through to the current folder.
    const CCase cases[] = {
        {"installation folder first", true, true, {kAppPath, kScreensaverKey, kCurrent}, kAppPath},
        {"with AppPath the installer's keys are not asked", true, true, {kScreensaverKey, kCurrent}, kCurrent},
        {"the screensaver's key before the combined one", false, true, {kScreensaverKey, kCombinedKey}, kScreensaverKey},
        {"the combined key", false, true, {kCombinedKey, kProgramFiles}, kCombinedKey},
        {"Program Files before the current folder", false, false, {kProgramFiles, kCurrent}, kProgramFiles},
        {"the current folder", false, false, {kCurrent}, kCurrent},
        {"nowhere", true, true, {}, -1},
    };
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    for (const std::string& place : places)
        CreateDirectoryA(place.c_str(), nullptr);
    SetCurrentDirectoryA(places[kCurrent].c_str());
    // A key of the 64-bit view is no installer's.
    SetValue(screensaverKey.c_str(), "InstallLocation", places[kCurrent].c_str(), KEY_WOW64_64KEY);

    CAppObjectTestApp application("");
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetValue(kTestKey, "AppPath", c.appPath ? places[kAppPath].c_str() : nullptr);
        SetValue(screensaverKey.c_str(), "InstallLocation", c.keys ? places[kScreensaverKey].c_str() : nullptr,
                 KEY_WOW64_32KEY);
        SetValue(combinedKey.c_str(), "InstallLocation", c.keys ? places[kCombinedKey].c_str() : nullptr,
                 KEY_WOW64_32KEY);
        // Every place loses the file before the case's own places get it, so nothing left by an
        // earlier case can be found.
        for (int place = 0; place < kPlaceCount; ++place) {
            const std::string file = places[place] + "\\scene.qpk";
            DeleteFileA(file.c_str());
            if (std::find(c.has.begin(), c.has.end(), place) != c.has.end())
                std::ofstream(file) << "pack";
        }
        const std::string found = application.FindDataFile("scene.qpk");
        // A hit is returned as the folder joined with the name, and no hit gives an empty string.
        EXPECT_EQ(found, c.found < 0 ? std::string() : places[c.found] + "\\scene.qpk");
    }

    // A folder of the name counts as found.
    CreateDirectoryA(folders.Path("current\\maps").c_str(), nullptr);
    EXPECT_EQ(application.FindDataFile("maps"), places[kCurrent] + "\\maps");

    // The current folder is restored and everything created is removed. The product folder can
    // only go once its file is gone, because RemoveDirectoryA fails on a folder that is not empty.
    SetCurrentDirectoryA(saved);
    for (int place = 0; place < kPlaceCount; ++place)
        DeleteFileA((places[place] + "\\scene.qpk").c_str());
    RemoveDirectoryA(productFolder.c_str());
    DeleteKey(screensaverKey.c_str(), KEY_WOW64_32KEY);
    DeleteKey(combinedKey.c_str(), KEY_WOW64_32KEY);
    DeleteKey(screensaverKey.c_str(), KEY_WOW64_64KEY);
}

// ---- Crash hook ----

TEST_F(ScreensaverApp, SentReportMarksTheDay)
{
    // The static call picks its key through g_strScreensaverKeyName, so the global points at the
    // tests' name just for the call and is restored right after it.
    const std::string saved = g_strScreensaverKeyName;
    g_strScreensaverKeyName = "AppObjectTest 3D Screensaver";
    CScreensaverApp::MarkErrorReported();
    g_strScreensaverKeyName = saved;

    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    char data[64] = {};
    DWORD type = 0, size = sizeof(data);
    ASSERT_EQ(RegQueryValueExA(key, "LastErrorReportTime", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, DWORD(REG_SZ));
    // Six digits plus the terminating zero make 7.
    EXPECT_EQ(size, 7u) << "six digits and the terminating zero";
    EXPECT_EQ(std::string(data), Today());
}

// ---- Single instance ----

// The published record names a process id; ids are reused, so only a process that runs this
// program's image is ended, never another program that got the id.
TEST_F(ScreensaverApp, OnlyAnInstanceOfThisProgramIsEndedThroughTheRecord)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string other = ProgramFolder() + "Another Program.exe";
    ASSERT_TRUE(CopyFileA(self, other.c_str(), FALSE));
    struct CCase {
        std::string program;
        bool ended;
    };
    const CCase cases[] = {{self, true}, {other, false}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.program);
        // The child is created suspended, so it does nothing of its own while its id is published.
        CChildProcess named(c.program, "", CChildProcess::COptions{{}, {}, {}, CREATE_SUSPENDED});
        ASSERT_TRUE(named.Started());
        // The named mapping holds one DWORD, which is the id that KillOtherInstances looks up.
        HANDLE record = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                           "Quillbyte Screensaver mutex owner");
        ASSERT_NE(record, nullptr);
        void* view = MapViewOfFile(record, FILE_MAP_WRITE, 0, 0, sizeof(DWORD));
        ASSERT_NE(view, nullptr);
        const DWORD id = named.Id();
        std::memcpy(view, &id, sizeof(id));
        UnmapViewOfFile(view);

        CAppObjectTestApp("").KillOtherInstances();
        // The mapping is closed before the next case creates it again with another id.
        CloseHandle(record);
        if (c.ended)
            EXPECT_EQ(named.Wait(10000), 9u);
        else
            EXPECT_TRUE(named.Running()) << "another program with the recorded id runs on";
    }
    DeleteFileA(other.c_str());
}
