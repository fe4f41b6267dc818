/*
 * Starts a helper child program in three modes, each with its own log path in the temp folder, and
 * checks its exit code and the text it left. RunExitChild finds the child beside this test
 * program, waits for it and returns its exit code. ReadFile and Lines load each log and strip the
 * time prefixes and CR characters, so the expected text compares as plain lines.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string Lines(const std::string& text)
{
    // Matches a prefix such as 12:34:56:0789 followed by a spaced dash, so "12:34:56:0789 -
    // Leaving the program\r\n" becomes "Leaving the program\n".
    static const std::regex kPrefix("\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\d - ");
    return std::regex_replace(std::regex_replace(text, kPrefix, ""), std::regex("\r\n"), "\n");
}

std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, length);
    // Keeps everything up to and including the last backslash, so C:\out\Tests.exe gives C:\out\;
    // with no backslash, npos plus one is zero and the result is empty.
    return program.substr(0, program.rfind('\\') + 1);
}

// Runs the exit child with its log at logPath; answers its exit code.
DWORD RunExitChild(const std::string& logPath, const char* mode)
{
    std::string program = ProgramFolder() + "GlobalExitChild.exe";
    // Both paths are quoted so folders with spaces stay one argument each; the mode goes last,
    // unquoted.
    std::string commandLine = "\"" + program + "\" \"" + logPath + "\" " + mode;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start " << program << ": " << GetLastError();
        return ~0u;
    }
    // Stays ~0u when the child is still running after 60 seconds and is killed, so a hang fails
    // the check against 0 just like a failed start does.
    DWORD exitCode = ~0u;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &exitCode);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

} // namespace

// The program ends with or without its final clean-up, or without ever filling a holder: every
// exit action copes, the process exits 0 and the log on disk ends with the program's last line.
TEST(GlobalTearDown, ChildEndsCleanlyWithItsLogOnDisk)
{
    struct Case {
        const char* mode;
        const char* builtLines;
    };
    const Case cases[] = {
        {"untouched", ""},
        {"no-clean-up", "Storage: opened a file through the tangent folder\n"},
        {"clean-up", "Storage: opened a file through the tangent folder\nReleasing managers\n"},
    };
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string logPath = std::string(temp) + "lirabelle-exit-" + c.mode + ".log";
        // Old logs are removed first so a child that writes nothing cannot pass on files left by
        // an earlier run.
        DeleteFileA(logPath.c_str());
        DeleteFileA((logPath + ".late").c_str());

        EXPECT_EQ(RunExitChild(logPath, c.mode), 0u);
        EXPECT_EQ(Lines(ReadFile(logPath)),
                  std::string("Set-up probe: square roots ready, log ready, main storage empty\n") + c.builtLines +
                      "Leaving the program\n");
        EXPECT_EQ(Lines(ReadFile(logPath + ".late")), "file closed, print accepted, text kept\n");
    }
}
