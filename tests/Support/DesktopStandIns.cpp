/*
 * Sets up and removes the programs and settings the wallpaper and power tests run against. A
 * renderer copy gets its bitmap and per-program Wine registry settings under
 * HKCU\Software\Wine\AppDefaults, and a power library copy gets a DLL override there. A pair of
 * files tells the dwmapi library the composition state and receives the switches it records. A
 * shell program runs as a child, synchronised through two named events. Paths and choices reach
 * the children through environment variables and command-line switches, and their records are read
 * back from files. Destructors remove the registry keys they added.
 */
#include "DesktopStandIns.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// File names are appended to these folders directly, so each must end with a separator.
constexpr const char* kStandInFolder = LIRABELLE_STANDINS_DIR;
constexpr const char* kRendererFolder = LIRABELLE_RENDERER_DIR;
constexpr const char* kRendererName = "Lirabelle 3D Screensaver.exe";

std::string Environment(const char* name)
{
    char value[4096];
    // GetEnvironmentVariableA answers 0 when the variable is unset and the needed size when the
    // buffer is too small. Both cases give an empty string.
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length && length < sizeof value ? std::string(value, length) : std::string();
}

std::string AppDefaultsKey(const std::string& program) { return "Software\\Wine\\AppDefaults\\" + program; }

std::string UniqueName(const char* what)
{
    // The process id and an interlocked counter keep names unique across test processes and across
    // calls within one, e.g. ShellReady then 1234-1.
    static LONG counter = 0;
    return std::string("LirabelleTest") + what + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(InterlockedIncrement(&counter));
}

} // namespace

// ---- The renderer's copy ----

CRendererCopy::CRendererCopy(const std::string& folder, const std::string& programName,
                             const std::string& sourceProgram)
    : m_Folder(folder), m_Name(programName)
{
    // An empty source means the renderer from its build folder.
    const std::string source = sourceProgram.empty() ? std::string(kRendererFolder) + kRendererName : sourceProgram;
    // The copy counts as made only when both the program and its background bitmap arrived.
    m_Copied = CopyFileA(source.c_str(), Path().c_str(), FALSE) &&
               CopyFileA((std::string(kRendererFolder) + "Background.bmp").c_str(),
                         (m_Folder + "Background.bmp").c_str(), FALSE);
    // Without a window manager Wine waits for one whenever a hidden window was full screen.
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (AppDefaultsKey(m_Name) + "\\X11 Driver").c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        // Length 2 stores "N" with its terminating NUL.
        RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
        RegCloseKey(key);
    }
}

CRendererCopy::~CRendererCopy()
{
    // A copy under its own name loses its whole AppDefaults key. Under the renderer's own name,
    // only the Version value this object set is removed.
    if (m_Name != kRendererName)
        RegDeleteTreeA(HKEY_CURRENT_USER, AppDefaultsKey(m_Name).c_str());
    else if (m_SetVersion)
        RegDeleteKeyValueA(HKEY_CURRENT_USER, AppDefaultsKey(m_Name).c_str(), "Version");
}

bool CRendererCopy::AddDwmStandIn()
{
    return CopyFileA((std::string(kStandInFolder) + "dwmapi.dll").c_str(), (m_Folder + "dwmapi.dll").c_str(), FALSE);
}

void CRendererCopy::SetWindowsVersion(const std::string& version)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, AppDefaultsKey(m_Name).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // The size includes the terminating NUL, as REG_SZ needs.
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   DWORD(version.size() + 1));
    RegCloseKey(key);
    m_SetVersion = true;
}

// ---- The power-policy library ----

CPowerStandIn::CPowerStandIn(const std::string& folder, const std::string& programName)
    : m_Folder(folder), m_OverridesKey(AppDefaultsKey(programName) + "\\DllOverrides")
{
    // The record from an earlier run is deleted, so a test reads only this run's suspend requests.
    DeleteFileA(RecordPath().c_str());
    HKEY key;
    // Installation needs both the DLL copy and the overrides key. When either fails, no key is
    // left open to close.
    m_Installed = CopyFileA((std::string(kStandInFolder) + "powrprof.dll").c_str(), (m_Folder + "powrprof.dll").c_str(),
                            FALSE) &&
                  RegCreateKeyExA(HKEY_CURRENT_USER, m_OverridesKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr) == ERROR_SUCCESS;
    if (!m_Installed)
        return;
    // "native" is 6 characters, 7 bytes with its NUL.
    m_Installed = RegSetValueExA(key, "powrprof", 0, REG_SZ, reinterpret_cast<const BYTE*>("native"), 7) == ERROR_SUCCESS;
    RegCloseKey(key);
}

CPowerStandIn::~CPowerStandIn() { RegDeleteTreeA(HKEY_CURRENT_USER, m_OverridesKey.c_str()); }

CPowerStandIn::CEnvironment CPowerStandIn::Environment(const std::string& plan) const
{
    // The plan and the record path reach the library through the child's environment.
    return {{"LIRABELLE_POWER_POLICY", plan}, {"LIRABELLE_POWER_RECORD", RecordPath()}};
}

// ---- The Desktop Window Manager ----

CDwmStandIn::CDwmStandIn(const std::string& folder)
    : m_StatePath(folder + "dwm-state.txt"), m_RecordPath(folder + "dwm-switches.txt")
{
    DeleteFileA(m_RecordPath.c_str());
    // Composition starts off, written to the state file the library reads.
    SetComposition(false);
}

CDwmStandIn::CEnvironment CDwmStandIn::Environment() const
{
    // Existing overrides are kept and "dwmapi=n" is appended after a semicolon, e.g. "foo=b"
    // becomes "foo=b;dwmapi=n".
    const std::string overrides = ::Environment("WINEDLLOVERRIDES");
    return {{"LIRABELLE_DWM_STATE", m_StatePath},
            {"LIRABELLE_DWM_RECORD", m_RecordPath},
            {"WINEDLLOVERRIDES", overrides + (overrides.empty() ? "" : ";") + "dwmapi=n"}};
}

void CDwmStandIn::SetComposition(bool on)
{
    if (FILE* file = std::fopen(m_StatePath.c_str(), "wb")) {
        std::fputs(on ? "1" : "0", file);
        std::fclose(file);
    }
}

std::vector<int> CDwmStandIn::Switches() const
{
    std::vector<int> switches;
    std::istringstream lines(ReadWholeFile(m_RecordPath));
    // Each record is a pair of tokens, an ordinal then an argument. Only pairs with ordinal 102
    // are kept, e.g. "102 1" adds 1.
    for (std::string ordinal, argument; lines >> ordinal >> argument;)
        if (ordinal == "102")
            switches.push_back(std::atoi(argument.c_str()));
    return switches;
}

// ---- The shell ----

CShellStandIn::CShellStandIn(const std::string& folder, EVariant variant, DWORD pairDelay, const std::string& desktop)
    : m_RecordPath(folder + "shell-messages.txt")
{
    // The list is indexed by EVariant, so its order must match the enum's.
    static const char* const kVariants[] = {"pair", "no-pair", "late-pair", "no-progman"};
    DeleteFileA(m_RecordPath.c_str());
    const std::string ready = UniqueName("ShellReady"), destroy = UniqueName("ShellDestroy");
    // The events are manual-reset and start unsignalled. The child is given their names and
    // signals the ready one, and DestroyWindows sets the other.
    m_ReadyEvent = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
    m_DestroyEvent = CreateEventA(nullptr, TRUE, FALSE, destroy.c_str());
    const std::string arguments = "--record=" + m_RecordPath + " --ready=" + ready + " --destroy=" + destroy +
                                  " --variant=" + kVariants[variant] + " --delay=" + std::to_string(pairDelay);
    // A stand-in the emulator lost before its windows existed is started once more (a refused
    // start is already tried twice by the child process itself).
    for (int attempt = 1; attempt <= 2 && !m_Ready; ++attempt) {
        // Each attempt replaces the previous child object, which ends that child if it still runs.
        m_Process = std::make_unique<CChildProcess>(std::string(kStandInFolder) + "ShellStandIn.exe", arguments,
                                                    CChildProcess::COptions{"", desktop, {}});
        m_Ready = WaitUntilReady();
        const bool ended = m_Process->Started() && !m_Process->Running();
        if (!m_Ready)
            std::fprintf(stderr, "CShellStandIn: %s%s\n", m_Problem.c_str(),
                         ended && attempt == 1 ? ", starting it once more" : "");
        // A retry happens only for a child that started and then ended. One that never started, or
        // still runs after the wait, is kept as it is.
        if (!ended)
            break;
    }
}

bool CShellStandIn::WaitUntilReady()
{
    if (!m_Process->Started()) {
        m_Problem = "the shell stand-in did not start (error " + std::to_string(m_Process->StartError()) + ")";
        return false;
    }
    // Waiting on the process handle too ends the wait early when the child dies before signalling.
    const HANDLE waits[] = {m_ReadyEvent, m_Process->Handle()};
    const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, 30000);
    if (waited == WAIT_OBJECT_0)
        return true;
    DWORD exitCode = 0;
    GetExitCodeProcess(m_Process->Handle(), &exitCode);
    // WAIT_OBJECT_0 + 1 means the process ended. Any other result is a timeout or a failed wait.
    m_Problem = waited == WAIT_OBJECT_0 + 1
                    ? "the shell stand-in ended with exit code " + std::to_string(exitCode) + " before its windows existed"
                    : "the shell stand-in made no windows within 30 s (wait result " + std::to_string(waited) + ")";
    return false;
}

CShellStandIn::~CShellStandIn()
{
    // The child goes first, ended if still running, before the events are closed.
    m_Process.reset();
    CloseHandle(m_ReadyEvent);
    CloseHandle(m_DestroyEvent);
}

// FindWindowA searches the calling thread's desktop, so a shell started on another desktop is not
// found here.
HWND CShellStandIn::Progman() const { return FindWindowA("Progman", "Program Manager"); }

std::vector<std::pair<unsigned long long, long long>> CShellStandIn::Messages() const
{
    std::vector<std::pair<unsigned long long, long long>> messages;
    std::istringstream lines(ReadWholeFile(m_RecordPath));
    // Each record is a wParam followed by an lParam. A missing lParam leaves 0 and ends the loop.
    for (unsigned long long wParam; lines >> wParam;) {
        long long lParam = 0;
        lines >> lParam;
        messages.emplace_back(wParam, lParam);
    }
    return messages;
}

bool CShellStandIn::DestroyWindows()
{
    SetEvent(m_DestroyEvent);
    // True only when the child exited with code 0 within 30 s. A timeout answers ~0 and counts as
    // failure.
    return m_Process->Wait(30000) == 0;
}

// ---- The desktop ----

std::string DescribeDesktop(const CDesktopState& state)
{
    char colour[16];
    // The COLORREF prints as six hex digits with red in the low byte, e.g. RGB(255,0,0) prints
    // 0000ff.
    std::snprintf(colour, sizeof colour, "%06lx", static_cast<unsigned long>(state.backgroundColour));
    return "style " + (state.hasStyle ? "\"" + state.style + "\"" : std::string("none")) + ", picture \"" +
           state.wallpaper + "\", colour " + colour;
}

CDesktopState ReadDesktopInNewProcess()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string output = std::string(temp) + UniqueName("Desktop") + ".txt";
    CDesktopState state;
    // The probe writes four lines: 1 when a style is set, the style, the wallpaper path and the
    // colour in hex.
    CChildProcess probe(std::string(kStandInFolder) + "DesktopProbe.exe", "\"" + output + "\"", "");
    // A probe that writes no file leaves the state with no style, empty strings and colour 0.
    probe.Wait();
    std::istringstream lines(ReadWholeFile(output));
    std::string hasStyle, colour;
    std::getline(lines, hasStyle);
    std::getline(lines, state.style);
    std::getline(lines, state.wallpaper);
    std::getline(lines, colour);
    state.hasStyle = hasStyle == "1";
    state.backgroundColour = COLORREF(std::strtoul(colour.c_str(), nullptr, 16));
    DeleteFileA(output.c_str());
    return state;
}

void SetDesktop(const CDesktopState& state)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        // Having no style is stored by deleting the value, so a state read back reports none.
        if (state.hasStyle)
            RegSetValueExA(key, "WallpaperStyle", 0, REG_SZ, reinterpret_cast<const BYTE*>(state.style.c_str()),
                           DWORD(state.style.size() + 1));
        else
            RegDeleteValueA(key, "WallpaperStyle");
        RegCloseKey(key);
    }
    // SPIF_SENDCHANGE broadcasts the new wallpaper to the session's windows.
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(state.wallpaper.c_str()), SPIF_SENDCHANGE);
    const int element = COLOR_BACKGROUND;
    const COLORREF colour = state.backgroundColour;
    // Only COLOR_BACKGROUND is changed.
    SetSysColors(1, &element, &colour);
}
