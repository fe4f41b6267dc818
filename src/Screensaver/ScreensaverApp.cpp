// The screensaver application object: construction, names and texts, the interface
// operations of the texture maps and the tuning tree, help lines and the Explorer check.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Analytics/CrashFilter.h"
#include "Engine/Analytics/CrashReport.h"
#include "Engine/Screensaver/LogFilePath.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Registry.h"

#include <tlhelp32.h>

#include <cstring>
#include <mutex>

LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) StringCatalogue g_StringCatalogue("Languages.xml", kRendererCatalogueResource);
// Key name that the crash callbacks turn into the product's settings key.
LIRABELLE_GLOBAL(kGlobalRowProductName) std::string g_strScreensaverKeyName;

namespace {

void ShowProductCrashReport(const std::vector<std::string>& files) { ShowCrashReport(files); }

} // namespace

// OnCrash calls showCrashReport with the log and dump paths when it cannot start its report mode.
CCrashReportHooks g_CrashReportHooks = {WriteCrashMinidump, ShowProductCrashReport};

CScreensaverApp::CScreensaverApp(std::string commandLine)
    : CD3DApplication(commandLine), m_AppClock(1.0f, 0.0, GetGlobalTimer())
{
    // Switches match as substrings anywhere in the command line and are case sensitive: "/W" does
    // not count, but "/wx" does.
    m_bWallpaper = commandLine.find("/w") != std::string::npos;
    m_AutorunSwitch = commandLine.find("/a") != std::string::npos;

    m_strScreensaverName = m_strShortName + " 3D Screensaver";
    // The window starts at the primary screen's size.
    m_dwCreationWidth = DWORD(GetSystemMetrics(SM_CXSCREEN));
    m_dwCreationHeight = DWORD(GetSystemMetrics(SM_CYSCREEN));
    // Desktop runs are held to 25 frames a second.
    if (m_bWallpaper)
        m_fFrameLimit = 25.0f;

    // The F key and the frames-per-second line are for those who asked for them, and never
    // on the desktop.
    m_bFPSKeyLocked = m_bWallpaper || ReadRendererSwitch("EnableShowFPS") != "1";
    std::string vSync;
    // VSync changes only when the value can be read: "1" turns it on and anything else turns it
    // off; otherwise the base class's value stands.
    if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableVSync", vSync, true)))
        m_bVSync = vSync == "1";

    ReadVersionResource();
    m_TextBatch.SetFont(&m_Font);
    WriteAutorunSwitch();
}

CScreensaverApp::~CScreensaverApp()
{
    // Each of the four handles is closed only when set, then cleared.
    for (HANDLE* handle : {&m_hQuitEvent, &m_hPauseEvent, &m_InstanceRecord, &m_hInstanceMutex}) {
        if (*handle)
            CloseHandle(*handle);
        *handle = nullptr;
    }
}

void CScreensaverApp::ReadVersionResource()
{
    char path[260];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A length equal to the buffer means the path was cut; the version then stays as it was.
    if (length == 0 || length >= sizeof(path))
        return;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0)
        return;
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!GetFileVersionInfoA(path, 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &infoSize) || !info ||
        infoSize < sizeof(VS_FIXEDFILEINFO))
        return;
    // Major and minor only: a dwFileVersionMS of 0x00030002 gives "3.2".
    m_strVersion = std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS));
}

std::string CScreensaverApp::ProductKey() const { return ProductSettingsKey(m_strScreensaverName); }

// ---- Texts ----

std::string CScreensaverApp::GetLanguage() { return ReadUiLanguage(ProductKey()); }

std::string CScreensaverApp::GetText(const std::string& english)
{
    // The tray menu's thread asks too, and the catalogue's conversion buffers serve one caller.
    static std::mutex catalogueLock;
    // One lock serves every application object; the language is chosen on this object's first call
    // and not read again.
    std::lock_guard<std::mutex> lock(catalogueLock);
    if (!m_TextsSelected) {
        m_TextsSelected = true;
        g_StringCatalogue.SelectLanguage(GetLanguage());
        g_StringCatalogue.SelectTextBlock("Screensaver");
    }
    return g_StringCatalogue.Translate(english);
}

std::string CScreensaverApp::GetBuildHash()
{
    // A cached hash returns at once; with no resource, the lookup repeats on each call.
    if (!m_strBuildHash.empty())
        return m_strBuildHash;
    HRSRC resource = FindResourceA(nullptr, "BUILDHASH", MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (text) {
        const DWORD size = SizeofResource(nullptr, resource);
        // The resource need not end in a zero, so the length is bounded by its size.
        m_strBuildHash.assign(text, strnlen(text, size));
    }
    return m_strBuildHash;
}

// ---- Interface operations ----

void CScreensaverApp::ModifyTextureSize(const std::string&, unsigned& width, unsigned& height)
{
    if (m_bHighQualityTextures)
        return;
    // Each side halves but never goes below 1: 512x3 becomes 256x1, and 1 stays 1.
    width = width > 1 ? width >> 1 : width;
    height = height > 1 ? height >> 1 : height;
}

void CScreensaverApp::AddHelpLine(int keyCode, int, int message, const std::string& label,
                                  const std::string& description, std::function<bool(int)> action, int argument)
{
    // The second integer parameter is not stored.
    m_HelpLines.push_back({keyCode, message, std::move(action), label, description, argument});
}

// ---- Starting this program ----

bool StartThisProgram(const std::string& arguments)
{
    char program[260];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof(program));
    if (length == 0 || length >= sizeof(program))
        return false;
    // The program path is quoted so spaces in it survive, and the arguments follow after a space.
    return StartShownProgram("", "\"" + std::string(program, length) + "\" " + arguments);
}

bool StartShownProgram(const std::string& application, std::string commandLine, HANDLE* process)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started = {};
    // An empty application name passes null, so the command line's first token names the program;
    // the line is taken by value to give the call a writable buffer.
    if (!CreateProcessA(application.empty() ? nullptr : application.c_str(), commandLine.data(), nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup, &started))
        return false;
    CloseHandle(started.hThread);
    // With a process pointer, the caller owns the returned handle and must close it.
    if (process)
        *process = started.hProcess;
    else
        CloseHandle(started.hProcess);
    return true;
}

// ---- Explorer parent ----

bool IsStartedByExplorer(const std::vector<CProcessEntry>& processes, DWORD ownId)
{
    // Finds its own entry by id, then its parent by id, named "explorer.exe" in any case; a
    // missing own entry or parent gives false.
    for (const CProcessEntry& own : processes) {
        if (own.id != ownId)
            continue;
        for (const CProcessEntry& shell : processes)
            if (shell.id == own.parentId && _stricmp(shell.exeFile.c_str(), "explorer.exe") == 0)
                return true;
        return false;
    }
    return false;
}

bool IsStartedByExplorer()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A failed snapshot counts as not started by Explorer.
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    std::vector<CProcessEntry> processes;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
    CloseHandle(snapshot);
    return IsStartedByExplorer(processes, GetCurrentProcessId());
}
