// Stands in for the renderer on the crash path. It installs the crash filter and a crash
// callback that does what the application's does (close the log, start this program again in
// its report mode, end with exit code 1), then crashes for real; or it runs the report mode.
//
//   CrashTestApp crash <main|worker> <dump|log> [--log=<file>] [--report-port=<n> --hook=<file>]
//   CrashTestApp report --files=<file>|<file>... --port=<n> [--hook=<file>]
//   CrashTestApp mapi [--hook=<file>]
//
// The callback appends a line to "callback.txt" in the current folder and, when it starts the
// report mode, writes that process's id to "report.pid". The pre-send hook appends a line to
// the --hook file.
#include "Engine/Analytics/CrashFilter.h"
#include "Engine/Analytics/CrashReport.h"
#include "Engine/Analytics/MapiMail.h"
#include "Engine/Utils/Log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::map<std::string, std::string> g_Options;

std::string Option(const std::string& name)
{
    const auto found = g_Options.find(name);
    return found == g_Options.end() ? std::string() : found->second;
}

void AppendLine(const std::string& path, const std::string& line)
{
    if (!path.empty())
        std::ofstream(path, std::ios::app | std::ios::binary) << line << "\n";
}

void Hook() { AppendLine(Option("hook"), "hook"); }

std::string ThisProgram()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

void StandInOnCrash()
{
    AppendLine("callback.txt", "callback on thread " + std::to_string(GetCurrentThreadId()));
    if (!Option("report-port").empty()) {
        const std::string log = g_Log.GetPath();
        g_Log.Close(); // the report mode reads and attaches it
        std::string commandLine = "\"" + ThisProgram() + "\" report \"--files=" + log + "|" + GetCrashDumpPath() +
                                  "\" --port=" + Option("report-port") + " \"--hook=" + Option("hook") + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWNORMAL;
        PROCESS_INFORMATION process = {};
        if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            AppendLine("report.pid", std::to_string(process.dwProcessId));
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    std::exit(1);
}

void Crash()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

int RunCrash(const std::string& thread, const std::string& filter)
{
    if (!Option("log").empty())
        g_Log.Open(Option("log").c_str());
    LogPrint("About to crash on the %s thread\n", thread.c_str());
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(filter == "log" ? LogExceptionRecord : WriteCrashMinidump);
    g_pfnCrashCallback = StandInOnCrash;
    if (thread == "worker")
        std::thread(Crash).join();
    else
        Crash();
    return 0; // not reached
}

std::vector<std::string> Files(const std::string& list)
{
    std::vector<std::string> files;
    size_t start = 0;
    for (size_t bar; (bar = list.find('|', start)) != std::string::npos; start = bar + 1)
        files.push_back(list.substr(start, bar - start));
    files.push_back(list.substr(start));
    return files;
}

[[noreturn]] void RunReport()
{
    g_Log.Open("report.log"); // what the mail's delivery said, for a test that waited in vain
    g_pfnPreSendHook = Hook;
    CCrashReportPeer peer;
    peer.exchanger = "localhost";
    peer.port = static_cast<unsigned short>(std::atoi(Option("port").c_str()));
    peer.mailbox = "reports@example.test";
    peer.mailDomain = "example.test";
    peer.connectTimeoutSeconds = peer.stallSeconds = 5;
    ShowCrashReport(Files(Option("files")), peer);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos)
            g_Options[argument.substr(2, equals - 2)] = argument.substr(equals + 1);
        else
            words.push_back(argument);
    }
    if (words.size() == 3 && words[0] == "crash")
        return RunCrash(words[1], words[2]);
    if (words.size() == 1 && words[0] == "report")
        RunReport();
    if (words.size() == 1 && words[0] == "mapi") {
        g_pfnPreSendHook = Hook;
        ShowCrashReportMapi("The renderer crashed; the report is attached.");
    }
    std::fprintf(stderr, "CrashTestApp: unknown arguments\n");
    return 2;
}
