/*
 * Helpers for starting programs and observing them. A program can be started from the test's
 * folder, or with its own desktop, environment and working folder. Waiting for it dispatches the
 * calling thread's messages. Top-level windows can be found by process and class, and files and
 * log text the child left can be read. CChildProcess owns the handles CreateProcess returns, and
 * Started() rests on a non-null process handle. Its waits go through WaitFor, which polls a
 * condition while dispatching messages, so a child that sends to the test's windows is not
 * blocked.
 */
#include "ChildProcess.h"

#include <cstdio>
#include <fstream>
#include <sstream>

std::string ProgramFolder()
{
    char path[MAX_PATH];
    // The result keeps everything up to and including the last backslash, e.g. C:\t\run.exe gives
    // C:\t\.
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string program(path, length);
    return program.substr(0, program.rfind('\\') + 1);
}

DWORD RunChildProgram(const std::string& name, const std::string& arguments)
{
    const std::string program = ProgramFolder() + name;
    // CreateProcessA may write into the command line, so it is passed as a mutable string.
    std::string commandLine = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return ~0u;
    DWORD exitCode = ~0u;
    // A child still running after 60 s is terminated, and ~0 is answered because exitCode stays
    // unset.
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &exitCode);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

void EndProcessOnCrash()
{
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* exception) -> LONG {
        // The exception code becomes the exit code, so a crash shows in the parent's result, e.g.
        // an access violation gives 0xC0000005.
        TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
        return EXCEPTION_EXECUTE_HANDLER;
    });
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Log lines begin with "hh:mm:ss:mmmm - ".
std::string WithoutLogPrefixes(const std::string& text)
{
    std::string lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        // The prefix is a 13-character time followed by " - ", 16 characters in all. Lines that
        // are shorter or lack the separator at offset 13 are kept whole.
        if (line.size() >= 16 && line.compare(13, 3, " - ") == 0)
            line.erase(0, 16);
        // CRLF endings become LF. A last line with no newline is kept as it is.
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
            line.replace(line.size() - 2, 2, "\n");
        lines += line;
        start = end;
    }
    return lines;
}

namespace {

// The test's environment with the given variables set or replaced, as a UTF-16 block.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::vector<std::wstring> variables;
    wchar_t* current = GetEnvironmentStringsW();
    // The block is a run of NUL-terminated entries that ends with an empty one.
    for (const wchar_t* entry = current; *entry; entry += wcslen(entry) + 1)
        variables.emplace_back(entry);
    FreeEnvironmentStringsW(current);
    for (const auto& [name, value] : changes) {
        const std::wstring prefix = std::wstring(name.begin(), name.end()) + L"=";
        // Names compare case-insensitively, and every entry of the name is removed before the new
        // one is appended, so a change replaces rather than duplicates. Widening is byte by byte,
        // so only ASCII names and values come through unchanged.
        for (auto it = variables.begin(); it != variables.end();)
            it = _wcsnicmp(it->c_str(), prefix.c_str(), prefix.size()) == 0 ? variables.erase(it) : it + 1;
        variables.push_back(prefix + std::wstring(value.begin(), value.end()));
    }
    std::wstring block;
    for (const std::wstring& variable : variables)
        block += variable + L'\0';
    // Each entry ends with a NUL, and one more NUL ends the block, as CREATE_UNICODE_ENVIRONMENT
    // expects.
    return block + L'\0';
}

} // namespace

CChildProcess::CChildProcess(const std::string& program, const std::string& arguments, const COptions& options)
{
    std::string commandLine = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    std::string desktop = options.desktop;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    // lpDesktop takes a non-const pointer, hence the local copy.
    startup.lpDesktop = desktop.empty() ? nullptr : &desktop[0];
    std::wstring environment = EnvironmentBlock(options.environment);
    // Under load the emulator has refused a start now and then; a second try tells that
    // apart from a program that cannot start, and either way the output says so.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                           CREATE_UNICODE_ENVIRONMENT | options.creationFlags, &environment[0],
                           options.workingFolder.empty() ? nullptr : options.workingFolder.c_str(), &startup,
                           &m_Process))
            return;
        // After a refusal the handles are reset to null, so Started() stays false and the
        // destructor closes nothing.
        m_Process = {};
        m_StartError = GetLastError();
        std::fprintf(stderr, "ChildProcess: %s did not start (error %lu)%s\n", program.c_str(), m_StartError,
                     attempt == 1 ? ", trying once more" : "");
        if (attempt == 1)
            Sleep(1000);
    }
}

CChildProcess::~CChildProcess()
{
    if (!Started())
        return;
    // A child still running is ended with exit code 1 and given up to 10 s to go before its
    // handles close.
    if (Running()) {
        TerminateProcess(m_Process.hProcess, 1);
        WaitForSingleObject(m_Process.hProcess, 10000);
    }
    CloseHandle(m_Process.hThread);
    CloseHandle(m_Process.hProcess);
}

bool CChildProcess::Running() const
{
    // A zero-time wait tells whether the process handle is signalled yet.
    return Started() && WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD CChildProcess::Wait(DWORD milliseconds)
{
    DWORD exitCode = ~0u;
    // ~0 is answered when the process never started or did not end within the time.
    if (Started() && WaitFor([this] { return !Running(); }, milliseconds))
        GetExitCodeProcess(m_Process.hProcess, &exitCode);
    return exitCode;
}

namespace {

struct CWindowSearch {
    DWORD processId;
    const char* className;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<CWindowSearch*>(parameter);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char name[256] = {};
    GetClassNameA(window, name, sizeof(name));
    // Process id 0 matches every process and a null class name matches every class.
    if ((search->processId == 0 || processId == search->processId) && (!search->className || std::string(name) == search->className))
        search->found.push_back(window);
    // Answering TRUE keeps EnumWindows going over all top-level windows.
    return TRUE;
}

} // namespace

std::vector<HWND> FindTopLevelWindows(DWORD processId, const char* className)
{
    CWindowSearch search{processId, className, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> CChildProcess::Windows(const char* className) const
{
    return FindTopLevelWindows(m_Process.dwProcessId, className);
}

bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds, HANDLE process)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition())
            return true;
        // Once the process has ended, the condition gets one last check instead of the wait
        // running out its time.
        if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            return condition();
        // Unsigned subtraction keeps the elapsed time right across a GetTickCount wrap.
        if (GetTickCount() - start > milliseconds)
            return false;
        // Sleeps up to 10 ms but wakes early when input or a message arrives for the thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}
