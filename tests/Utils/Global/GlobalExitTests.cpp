// The whole program at exit: every process-wide object ends in reverse row order, objects of
// lower rows outlive the managers and the log of higher rows, and the program still exits 0
// with its log on disk, whether or not it ran its final clean-up.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether every expected line appears in the text in that order, other lines between them.
bool HasLinesInOrder(const std::string& text, const std::string& expected)
{
    const std::vector<std::string> lines = SplitLines(text);
    size_t at = 0;
    for (const std::string& wanted : SplitLines(expected)) {
        while (at < lines.size() && lines[at] != wanted)
            ++at;
        if (at++ == lines.size())
            return false;
    }
    return true;
}

} // namespace

TEST(GlobalTearDown, ChildEndsCleanlyWithItsLogOnDisk)
{
    const std::string built = "Storage: opened a file through the tangent folder\n"
                              "Device services: buffers uploaded, render target rendered, managed texture made\n"
                              "Texts: font loaded, text drawn\n";
    struct CCase {
        const char* mode;
        std::string builtLines;
    };
    const CCase cases[] = {
        {"untouched", ""},
        {"no-clean-up", built},
        {"clean-up", built + "Releasing managers\n"},
    };
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string logPath = std::string(temp) + "lirabelle-global-exit-" + c.mode + ".log";
        DeleteFileA(logPath.c_str());
        DeleteFileA((logPath + ".late").c_str());

        EXPECT_EQ(RunChildProgram("GlobalExitChild.exe", "\"" + logPath + "\" " + c.mode), 0u);
        const std::string log = WithoutLogPrefixes(ReadWholeFile(logPath));
        EXPECT_TRUE(HasLinesInOrder(log, "Set-up probe: catalogue ready, square roots ready, log ready, holders empty\n" +
                                             c.builtLines))
            << log;
        const std::vector<std::string> lines = SplitLines(log);
        EXPECT_TRUE(!lines.empty() && lines.back() == "Leaving the program" && log.back() == '\n') << log;
        // Printing after the log's exit action is harmless and stays off the closed file.
        EXPECT_EQ(WithoutLogPrefixes(ReadWholeFile(logPath + ".late")), "file closed, print accepted, text kept\n");
    }
}
