#pragma once
// Starting a helper program of the test suite as a child process and reading what it left.
#include <windows.h>

#include <string>

// The folder of the running program, with its trailing backslash.
std::string ProgramFolder();

// Runs a program from the test program's folder with the given arguments and waits up to a
// minute; answers its exit code (~0 when it could not start or did not end).
DWORD RunChildProgram(const std::string& name, const std::string& arguments);

// For child programs: an unhandled exception ends the process at once, its exit code the
// exception's code. Left to the emulator, a crash inside D3DX hung the process in its exit.
void EndProcessOnCrash();

// A whole file's bytes, or an empty string.
std::string ReadWholeFile(const std::string& path);

// The text's lines without the log's time prefixes and with plain line feeds.
std::string WithoutLogPrefixes(const std::string& text);

#include <functional>
#include <utility>
#include <vector>

// A program started with arguments. It is ended (exit code 1) when the object goes while it
// still runs.
class CChildProcess {
public:
    struct COptions {
        std::string workingFolder;                                    // empty: the test's own
        std::string desktop;                                          // empty: the test's own
        std::vector<std::pair<std::string, std::string>> environment; // set or replaced for the child
        DWORD creationFlags = 0;                                      // such as CREATE_SUSPENDED
    };

    // The command line is "<program>" <arguments>.
    CChildProcess(const std::string& program, const std::string& arguments, const COptions& options);
    CChildProcess(const std::string& program, const std::string& arguments, const std::string& folder)
        : CChildProcess(program, arguments, COptions{folder, {}, {}}) {}
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return m_Process.hProcess != nullptr; }
    // Why CreateProcess refused the program (0 once it started).
    DWORD StartError() const { return Started() ? 0 : m_StartError; }
    DWORD Id() const { return m_Process.dwProcessId; }
    DWORD ThreadId() const { return m_Process.dwThreadId; }
    HANDLE Handle() const { return m_Process.hProcess; }
    bool Running() const;
    // The exit code once the program ended, ~0 when it did not end within the time. The
    // calling thread's messages are dispatched meanwhile: the program may send to its windows.
    DWORD Wait(DWORD milliseconds = 60000);
    // The program's top-level windows of the class, in z-order.
    std::vector<HWND> Windows(const char* className) const;

private:
    PROCESS_INFORMATION m_Process = {};
    DWORD m_StartError = 0;
};

// The top-level windows of a process (of every process for 0) with the class name (any class
// for null), in z-order.
std::vector<HWND> FindTopLevelWindows(DWORD processId, const char* className);

// Checks the condition every 10 ms, dispatching the calling thread's messages meanwhile,
// until it holds, the time is up or the process given has ended; answers whether it held.
bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds = 30000, HANDLE process = nullptr);
