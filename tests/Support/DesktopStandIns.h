#pragma once
// What Wine lacks for the wallpaper's and the power tests, stood in for by programs of our own
// (built in tests/Support/StandIns): the desktop shell's windows, a Desktop Window Manager whose
// composition a test turns on and off, and a power-policy library that answers a plan. Also the renderer copied into a test's folder, so the
// dwmapi stand-in can lie beside it and per-program Wine settings reach that copy alone.
// Everything here changes what the whole Wine session sees: tests using it take the "screen"
// lock.

#include "ChildProcess.h"

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The renderer program (or another program on the framework, by its full path) copied with
// "Background.bmp" into a folder under a name of its own. Wine settings made for it are
// removed when the copy goes.
class CRendererCopy {
public:
    CRendererCopy(const std::string& folder, const std::string& programName, const std::string& sourceProgram = "");
    ~CRendererCopy();
    CRendererCopy(const CRendererCopy&) = delete;
    CRendererCopy& operator=(const CRendererCopy&) = delete;

    bool Copied() const { return m_Copied; }
    std::string Path() const { return m_Folder + m_Name; }
    // The dwmapi stand-in beside the copy (Wine prefers a library in the program's folder).
    bool AddDwmStandIn();
    // The Windows version Wine reports to this program: "vista", "win7", "win10", ...
    void SetWindowsVersion(const std::string& version);

private:
    std::string m_Folder;
    std::string m_Name;
    bool m_Copied = false;
    bool m_SetVersion = false;
};

// The power-policy stand-in beside a program, which Wine then loads for that program's name only
// (a per-program setting: the environment's overrides do not reach a program that a Windows
// program starts). A run started with Environment(plan) is answered that plan ("VideoTimeoutAc=3,
// IdleTimeoutAc=2,..."), and its suspend requests go to RecordPath(), a line each. The setting
// is removed when the object goes.
class CPowerStandIn {
public:
    using CEnvironment = std::vector<std::pair<std::string, std::string>>;

    CPowerStandIn(const std::string& folder, const std::string& programName);
    ~CPowerStandIn();
    CPowerStandIn(const CPowerStandIn&) = delete;
    CPowerStandIn& operator=(const CPowerStandIn&) = delete;

    bool Installed() const { return m_Installed; }
    std::string RecordPath() const { return m_Folder + "power.txt"; }
    CEnvironment Environment(const std::string& plan) const;

private:
    std::string m_Folder;
    std::string m_OverridesKey;
    bool m_Installed = false;
};

// The composition the dwmapi stand-in reports, and what its switch (ordinal 102) received,
// kept in files of a folder. A program started with Environment() finds them, and loads the
// stand-in (WINEDLLOVERRIDES "dwmapi=n") when it lies beside the program.
class CDwmStandIn {
public:
    using CEnvironment = std::vector<std::pair<std::string, std::string>>;

    explicit CDwmStandIn(const std::string& folder);

    // May be changed while the program under test runs.
    void SetComposition(bool on);
    // The arguments of every switch, in order.
    std::vector<int> Switches() const;
    // For CChildProcess::COptions::environment.
    CEnvironment Environment() const;

private:
    std::string m_StatePath;
    std::string m_RecordPath;
};

// The shell stand-in running as a program of its own, its windows ready when constructed.
class CShellStandIn {
public:
    enum EVariant {
        kShellWithPair,      // the worker pair comes with the first 0x52C
        kShellWithoutPair,   // it never comes
        kShellWithLatePair,  // it comes pairDelay ms after the first 0x52C
        kShellWithoutProgman // no windows at all
    };

    // Its record goes into the folder; it runs on the named desktop (empty: the test's own).
    CShellStandIn(const std::string& folder, EVariant variant = kShellWithPair, DWORD pairDelay = 6000,
                  const std::string& desktop = "");
    ~CShellStandIn();
    CShellStandIn(const CShellStandIn&) = delete;
    CShellStandIn& operator=(const CShellStandIn&) = delete;

    bool Ready() const { return m_Ready; }
    // Why it is not ready, for the test's output.
    const std::string& Problem() const { return m_Problem; }
    // Its "Progman" as a thread of the same desktop finds it.
    HWND Progman() const;
    // (wParam, lParam) of every 0x52C that reached "Progman", in order.
    std::vector<std::pair<unsigned long long, long long>> Messages() const;
    // Every window goes, as when the shell restarts, and the program ends.
    bool DestroyWindows();

private:
    bool WaitUntilReady();

    std::string m_RecordPath;
    std::string m_Problem;
    HANDLE m_ReadyEvent = nullptr;
    HANDLE m_DestroyEvent = nullptr;
    std::unique_ptr<CChildProcess> m_Process;
    bool m_Ready = false;
};

// The desktop as a freshly started process sees it (a running Wine process keeps the desktop
// settings it read first, so another process's change only shows in a new one).
struct CDesktopState {
    bool hasStyle = false;
    std::string style;
    std::string wallpaper;
    COLORREF backgroundColour = 0;
    bool operator==(const CDesktopState& other) const
    {
        return hasStyle == other.hasStyle && style == other.style && wallpaper == other.wallpaper &&
               backgroundColour == other.backgroundColour;
    }
};
std::string DescribeDesktop(const CDesktopState& state);
// Read by the stand-in folder's DesktopProbe program.
CDesktopState ReadDesktopInNewProcess();
// Sets style, picture and colour in this process (new processes see them).
void SetDesktop(const CDesktopState& state);
