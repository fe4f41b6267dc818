// Start-up of the screensaver application: the special switches, one running instance per
// mode, the log, the tuning parameters and the settings, before the framework's start-up.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Analytics/CrashFilter.h"
#include "Engine/Screensaver/LogFilePath.h"
#include "Engine/Utils/CrashCallback.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

#if defined(_WIN64)
// Chosen at compile time by _WIN64 and written to the log at start-up.
constexpr const char* kArchitecture = "x64";
#else
constexpr const char* kArchitecture = "x86";
#endif

// The kernel objects of one mode.
struct CModeObjects {
    // Named mutex created owned: whoever holds it is the running instance of the mode.
    const char* mutex;
    // Auto-reset event that another instance signals to ask this one to close; CheckEvents polls
    // it.
    const char* quitEvent;
    const char* instanceRecord; // the process id of the instance that holds the mutex
};

constexpr CModeObjects kScreensaverObjects = {kScreensaverMutex, "Quillbyte Screensaver event",
                                              "Quillbyte Screensaver mutex owner"};
constexpr CModeObjects kWallpaperObjects = {"Quillbyte Animated Wallpaper mutex", "Quillbyte Animated Wallpaper event",
                                            "Quillbyte Animated Wallpaper mutex owner"};
// Only the wallpaper creates this event. The screensaver signals it through SignalEvent, which
// does nothing when no wallpaper has created it.
constexpr const char* kPauseEvent = "Quillbyte Animated Wallpaper pause event";

const CModeObjects& ObjectsOfMode(bool wallpaper) { return wallpaper ? kWallpaperObjects : kScreensaverObjects; }

void SignalEvent(const char* name)
{
    if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name)) {
        SetEvent(event);
        CloseHandle(event);
    }
}

// Puts this process's id where a later instance of the mode finds it.
HANDLE PublishProcessId(const char* name)
{
    // A one-DWORD mapping backed by the paging file. A named mapping disappears once its last
    // handle closes, so the handle is returned and kept in m_InstanceRecord while the instance
    // runs.
    HANDLE record = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), name);
    if (!record)
        return nullptr;
    if (void* view = MapViewOfFile(record, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
        const DWORD id = GetCurrentProcessId();
        std::memcpy(view, &id, sizeof(id));
        UnmapViewOfFile(view);
    }
    return record;
}

// The process id an instance published, 0 when there is none.
DWORD PublishedProcessId(const char* name)
{
    // No mapping, or a view that fails, yields 0, which KillOtherInstances reads as no instance.
    HANDLE record = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (!record)
        return 0;
    DWORD id = 0;
    if (const void* view = MapViewOfFile(record, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
        std::memcpy(&id, view, sizeof(id));
        UnmapViewOfFile(view);
    }
    CloseHandle(record);
    return id;
}

// The file name of this program's image, as a process snapshot names it.
std::string OwnImageName()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path of MAX_PATH characters or more is truncated, so it is dropped. rfind on the empty
    // string gives npos, npos + 1 wraps to 0, and the result is empty.
    const std::string program(path, length < MAX_PATH ? length : 0);
    return program.substr(program.rfind('\\') + 1);
}

// Whether the process runs an image of the given file name.
bool RunsImage(DWORD processId, const std::string& imageName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    bool runs = false;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    // Walks the process list and stops at the first entry that matches both the id and the image
    // name, with the name compared without case.
    for (BOOL more = Process32First(snapshot, &entry); more && !runs; more = Process32Next(snapshot, &entry))
        runs = entry.th32ProcessID == processId && _stricmp(entry.szExeFile, imageName.c_str()) == 0;
    CloseHandle(snapshot);
    return runs;
}

bool Holds(const std::string& commandLine, const char* switchText)
{
    // A plain, case-sensitive substring test over the whole command line, including the program
    // path.
    return commandLine.find(switchText) != std::string::npos;
}

} // namespace

HRESULT CScreensaverApp::Create(HINSTANCE instance)
{
    if (g_strScreensaverKeyName != m_strScreensaverName)
        g_strScreensaverKeyName = m_strScreensaverName;
    g_pfnPreSendHook = MarkErrorReported;

    const std::string commandLine = GetCommandLineA();
    // Both special switches end the process inside the call (with exit codes 0 and 1), so Create
    // does not go on for them.
    if (Holds(commandLine, "/SHOWNORES"))
        ShowMissingResourceBox();
    else if (Holds(commandLine, "/SHOWEXCEPTION"))
        ShowReportOfLastCrash();

    // The mutex is taken before anything else. Failing it returns E_FAIL before the log, the
    // settings or the window exist.
    if (FAILED(TakeInstanceMutex()))
        return E_FAIL;
    CreateInstanceEvents();
    // In testing mode srand is never called, so rand keeps its default seed and every run draws
    // the same sequence.
    if (!m_bTestingMode)
        std::srand(unsigned(std::time(nullptr)));
    SYSTEMTIME now;
    GetSystemTime(&now);
    // The year comes from the current UTC date.
    m_strWindowTitle = ModeName() + FormatString(" (c) %u Quillbyte", unsigned(now.wYear));

    OpenLog();
    LogPrint("%s %s (%s %s)\n", ModeName().c_str(), m_strVersion.c_str(), __DATE__, __TIME__);
    LogPrint("Architecture: %s\n", kArchitecture);
    LogPrint("Build Hash: %s\n", GetBuildHash().c_str());

    // Stops the system's own fault dialog, so crashes go to the exception filter set below when
    // one is set.
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    if (g_CrashReportHooks.exceptionFilter)
        SetUnhandledExceptionFilter(g_CrashReportHooks.exceptionFilter);
    g_pfnCrashCallback = OnCrash;

    m_Tuning.LoadControlResource();
    std::string installation;
    RegReadString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), kAppPathValueName, installation, true);
    LogPrint("Installation directory: %s\n", installation.c_str());
    m_Tuning.SetChangeHandler(this);

    ReadSettings();
    m_dwCurMonitor = DWORD(ReadIntSetting(m_Settings, ScreensaverSetting::kCurMonitor));
    m_bMultiHead = ReadIntSetting(m_Settings, ScreensaverSetting::kEnableMultiMonitorMode) != 0;
    m_bShowBlackScreens = ReadIntSetting(m_Settings, ScreensaverSetting::kShowBlackScreens) != 0;
    // An integer antialiasing level, when the settings hold one, wins and selects mode 2.
    // Otherwise the older pair applies: mode 1 only when antialiasing is enabled, or else the mode
    // keeps its value, and in both cases the level comes from the quality setting.
    if (m_Settings.HasType(ScreensaverSetting::kAntialisingLevel, Node::kInt)) {
        m_dwMultisampleMode = 2;
        m_dwMultisampleLevel = DWORD(ReadIntSetting(m_Settings, ScreensaverSetting::kAntialisingLevel));
    } else {
        if (ReadIntSetting(m_Settings, ScreensaverSetting::kEnableAntialiasing) != 0)
            m_dwMultisampleMode = 1;
        m_dwMultisampleLevel = DWORD(ReadIntSetting(m_Settings, ScreensaverSetting::kAntialiasingQualityLevel));
    }
    // Every process that registers the same string gets the same message id, which is how a reload
    // request can reach this window from outside.
    m_nReloadMessage = RegisterWindowMessageA(kReloadSettingsMessage);
    if (ReadIntSetting(m_Settings, ScreensaverSetting::kDisableMonitorSleep) != 0)
        m_PowerManagement.m_bDisableMonitorSleep = true;

    // Started with Windows: give the desktop time to appear first.
    if (m_bWallpaper && IsStartedByExplorer()) {
        LogPrint("Autorun\n");
        // Waits 5 seconds before the framework's start-up.
        SleepPrecise(5000);
    }
    return CD3DApplication::Create(instance);
}

void CScreensaverApp::ShowMissingResourceBox()
{
    // The texts go through GetText, which first selects the user's language.
    const std::string text = GetText("Can't find the resource file! Please reinstall screensaver.");
    const std::string caption = GetText("Error!");
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
    // Ends the process with exit code 0 once the box is closed.
    std::exit(0);
}

// The report mode reads the log where the crashed run wrote it.
void CScreensaverApp::ShowReportOfLastCrash()
{
    // The paths are gathered before ReadSettings. The process exits with code 1 after the report
    // whether or not a report hook is set.
    const std::vector<std::string> files = {GetLogFileLocation(m_strShortName), GetCrashDumpPath()};
    ReadSettings();
    if (g_CrashReportHooks.showCrashReport)
        g_CrashReportHooks.showCrashReport(files);
    std::exit(1);
}

// Three stages, each only when the one before has failed. First the mutex is created; then the
// running instance is asked to quit, with a wait of up to 1 s; then it is ended and the mutex
// retried ten times 0.5 s apart, about 5 s at most.
HRESULT CScreensaverApp::TakeInstanceMutex()
{
    const CModeObjects& objects = ObjectsOfMode(m_bWallpaper);
    m_hInstanceMutex = CreateMutexA(nullptr, TRUE, objects.mutex);
    // ERROR_ALREADY_EXISTS means the handle names a mutex that already existed, so it is not owned
    // despite the TRUE.
    bool taken = GetLastError() != ERROR_ALREADY_EXISTS;
    if (!taken) {
        // Ask the running instance to quit, and give it a second to let the mutex go.
        SignalEvent(objects.quitEvent);
        WaitForSingleObject(m_hInstanceMutex, 1000);
        CloseHandle(m_hInstanceMutex);
        m_hInstanceMutex = CreateMutexA(nullptr, TRUE, objects.mutex);
        taken = GetLastError() != ERROR_ALREADY_EXISTS;
    }
    if (!taken) {
        CloseHandle(m_hInstanceMutex);
        m_hInstanceMutex = nullptr;
        KillOtherInstances();
        for (int attempt = 0; attempt < 10 && !taken; ++attempt) {
            m_hInstanceMutex = CreateMutexA(nullptr, TRUE, objects.mutex);
            // A null handle also counts as not taken.
            taken = m_hInstanceMutex && GetLastError() != ERROR_ALREADY_EXISTS;
            if (!taken) {
                if (m_hInstanceMutex)
                    CloseHandle(m_hInstanceMutex);
                m_hInstanceMutex = nullptr;
                SleepPrecise(500);
            }
        }
    }
    if (!taken)
        return E_FAIL;
    // Published only once the mutex is held, so a later instance finds the id of the process that
    // took it.
    m_InstanceRecord = PublishProcessId(objects.instanceRecord);
    return S_OK;
}

void CScreensaverApp::KillOtherInstances()
{
    const DWORD other = PublishedProcessId(ObjectsOfMode(m_bWallpaper).instanceRecord);
    // Nothing is ended when no id was published, when the id is this process's own, or when that
    // id now runs another image, as after the id has been reused.
    if (other == 0 || other == GetCurrentProcessId() || !RunsImage(other, OwnImageName()))
        return;
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, other)) {
        // The other instance is ended with exit code 9, without running its clean-up.
        TerminateProcess(process, 9);
        CloseHandle(process);
    }
}

void CScreensaverApp::CreateInstanceEvents()
{
    // Auto-reset: one wait consumes one signal.
    m_hQuitEvent = CreateEventA(nullptr, FALSE, FALSE, ObjectsOfMode(m_bWallpaper).quitEvent);
    // A signal left for an instance that was ended instead is not meant for this one.
    if (m_hQuitEvent)
        ResetEvent(m_hQuitEvent);
    if (m_bWallpaper)
        m_hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, kPauseEvent);
    else
        SignalEvent(kPauseEvent); // a running wallpaper pauses while the screensaver runs
}

void CScreensaverApp::OpenLog()
{
    const std::string path = GetLogFilePath(m_strShortName);
    // An empty path leaves the log unopened.
    if (!path.empty())
        g_Log.Open(path.c_str());
}
