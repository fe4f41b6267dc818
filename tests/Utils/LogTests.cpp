/*
 * Tests the logs: time prefixes at each line start, partial lines continued across prints, direct
 * writes that bypass prefixes and line tracking, length cuts, a file copy with CRLF line ends that
 * is on disk after each message, a line budget that suspends into a ring, and prints from many
 * threads that reach a log one at a time as whole lines.
 */
#include "Engine/Utils/Log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// A time prefix is three two-digit fields and one four-digit field joined by colons, then " - ":
// 16 characters in all.
const std::regex kPrefix("\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\d - ");

// Each prefix becomes "<T>" so the expected texts do not depend on the clock.
std::string StripPrefixes(const std::string& text) { return std::regex_replace(text, kPrefix, "<T>"); }

// Binary mode keeps the "\r\n" line ends exactly as the file holds them.
std::string ReadBinary(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string TempPath(const char* name)
{
    // GetTempPathA returns the folder with a trailing backslash, so the name is appended directly.
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

} // namespace

TEST(LogPrefixes, PrefixAtEveryLineStart)
{
    struct CCase {
        const char* text;
        bool atLineStart;
        const char* expected;
        bool endsWithLineFeed;
    };
    // For "a\n\nb" not at a line start, "a" continues the open line, and each character after a
    // line feed starts a new line, so both the empty middle line and "b" get a prefix.
    const CCase cases[] = {
        {"one\ntwo\n", true, "<P>one\n<P>two\n", true},
        {"rest of line\n", false, "rest of line\n", true},
        {"\n", true, "<P>\n", true},
        {"", true, "<P>", false},
        {"no feed", true, "<P>no feed", false},
        {"a\n\nb", false, "a\n<P>\n<P>b", false},
    };
    for (const CCase& c : cases) {
        // Start with the opposite of the expected value, so the check fails unless
        // AddLogTimePrefixes sets it itself.
        bool ends = !c.endsWithLineFeed;
        EXPECT_EQ(AddLogTimePrefixes(c.text, "<P>", c.atLineStart, ends), c.expected) << c.text;
        EXPECT_EQ(ends, c.endsWithLineFeed) << c.text;
    }
}

TEST(LogPrint, ContinuesPartialLinesAndTracksLineStart)
{
    CLogFile log;
    // The trailing space and the missing line feed leave the log mid-line, so "done" continues the
    // same line without a prefix.
    LogPrint(log, "Loading %s... ", "scene");
    EXPECT_FALSE(log.IsAtLineStart());
    LogPrint(log, "%s\n", "done");
    EXPECT_TRUE(log.IsAtLineStart());
    LogPrint(log, "two\nlines\n");
    // An empty print at a line start still writes a prefix and leaves the log mid-line, as the
    // final "<T>" shows.
    LogPrint(log, "%s", "");
    EXPECT_FALSE(log.IsAtLineStart());
    EXPECT_EQ(StripPrefixes(log.GetText()), "<T>Loading scene... done\n<T>two\n<T>lines\n<T>");
}

TEST(LogPrint, DirectWritesAndForwardedTexts)
{
    CLogFile log;
    LogPrint(log, "partial");
    // Write appends the raw text with no prefix and does not change the line state, so " rest\n"
    // still continues the line without a prefix.
    log.Write("fixed\n");
    EXPECT_FALSE(log.IsAtLineStart()) << "a direct write leaves the line state alone";
    log.Write("");
    LogPrint(log, " rest\n");
    EXPECT_TRUE(log.IsAtLineStart());

    // A forwarded text is printed as it is, never read as a format.
    CExternLog forwarder(&log);
    forwarder.Forward(1, 2, 3, "100%s %d%%\n");
    EXPECT_EQ(StripPrefixes(log.GetText()), "<T>partialfixed\n rest\n<T>100%s %d%%\n");
    EXPECT_EQ(forwarder.GetText(), "") << "nothing lands in the forwarding log itself";
}

TEST(LogPrint, LongMessagesAreCut)
{
    CLogFile log;
    std::string longText(20000, 'x');
    LogPrint(log, "%s", longText.c_str());
    // The result is cut to kLogTextLimit characters, and its first 16 are the time prefix.
    EXPECT_EQ(log.GetText().size(), kLogTextLimit);
    EXPECT_EQ(log.GetText().substr(16), std::string(kLogTextLimit - 16, 'x'));

    CLogFile lines;
    // Each line feed starts a line that gets its own 16-character prefix, so prefixing makes the
    // text much longer; it is still cut to kLogTextLimit.
    std::string feeds(kLogFormatLimit - 10, '\n');
    LogPrint(lines, "%s", feeds.c_str());
    EXPECT_EQ(lines.GetText().size(), kLogTextLimit);
}

TEST(LogFile, WritesCrLfAndFlushesEveryMessage)
{
    std::string path = TempPath("lirabelle-log-test.log");
    CLogFile log;
    LogPrint(log, "before open\n");
    EXPECT_EQ(log.GetPath(), "");
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_TRUE(log.IsFileOpen());
    EXPECT_NE(log.GetPath().find("lirabelle-log-test.log"), std::string::npos);
    // The stored path is a full one that starts with a drive letter.
    EXPECT_EQ(log.GetPath()[1], ':');

    LogPrint(log, "first\nsecond\n");
    // Read while the log still holds the file open: everything is on disk already.
    EXPECT_EQ(StripPrefixes(ReadBinary(path)), "<T>first\r\n<T>second\r\n");
    EXPECT_EQ(StripPrefixes(log.GetText()), "<T>before open\n<T>first\n<T>second\n");
    EXPECT_TRUE(log.Close());
    EXPECT_FALSE(log.IsFileOpen());
    DeleteFileA(path.c_str());
}

TEST(LogFile, OpenFailureKeepsLoggingInMemory)
{
    CLogFile log;
    // The folder does not exist, so Open fails; the log goes on keeping text in memory.
    EXPECT_FALSE(log.Open("C:\\no such folder\\x.log"));
    EXPECT_FALSE(log.IsFileOpen());
    log.Write("still kept\n");
    EXPECT_EQ(log.GetText(), "still kept\n");
}

TEST(LogBudget, CountsDownThenSuspendsIntoRing)
{
    CLogFile log;
    // After three lines the fourth write is replaced by kSuspendedWarning.
    log.SetMaxLines(3);
    for (const char* text : {"1\n", "2\n", "3\n", "4\n"})
        log.Write(text);
    EXPECT_EQ(log.GetText(), std::string("1\n2\n3\n") + CLogFile::kSuspendedWarning);

    for (int i = 5; i <= 16; ++i)
        log.Write((std::to_string(i) + "\n").c_str());
    // Writes 5 to 16 went to the ring; -2 leaves the text unchanged.
    log.SetMaxLines(-2);
    EXPECT_EQ(log.GetText(), std::string("1\n2\n3\n") + CLogFile::kSuspendedWarning);

    // -1 appends the last ten ring lines, 7 to 16 of 5 to 16, and resumes direct writing; a second
    // -1 adds nothing and "17" lands directly.
    log.SetMaxLines(-1);
    std::string expected = std::string("1\n2\n3\n") + CLogFile::kSuspendedWarning;
    for (int i = 7; i <= 16; ++i)
        expected += std::to_string(i) + "\n";
    EXPECT_EQ(log.GetText(), expected);

    log.SetMaxLines(-1);
    log.Write("17\n");
    EXPECT_EQ(log.GetText(), expected + "17\n");
}

namespace {

constexpr int kPrintThreads = 6;

// Runs kPrintThreads threads that each print kLines numbered lines to the log; each thread
// says when it is about to print its first line.
template <typename Started> void PrintFromThreads(CLog& log, int lines, Started started)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kPrintThreads; ++t)
        threads.emplace_back([&log, &started, lines, t] {
            started();
            for (int i = 0; i < lines; ++i)
                LogPrint(log, "thread %d line %d %s\n", t, i, std::string(40, 'a' + t).c_str());
        });
    for (std::thread& thread : threads)
        thread.join();
}

// Every thread's numbered lines, each exactly once and whole (the time prefix, then the text).
void ExpectEveryLineOnce(const std::string& text, int lines, const char* lineEnd)
{
    // \3{39} repeats the first letter, which makes 40 identical letters; lineEnd is "\r" for the
    // file, because getline strips only the "\n".
    const std::regex whole(std::string("\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\d - thread (\\d) line (\\d+) ([a-z])\\3{39}") +
                           lineEnd);
    // Counts per thread and line number; requiring exactly 1 catches both lost and duplicated
    // lines.
    std::vector<std::vector<int>> seen(kPrintThreads, std::vector<int>(lines, 0));
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        const int thread = std::stoi(match[1]), number = std::stoi(match[2]);
        ASSERT_LT(thread, kPrintThreads) << line;
        ASSERT_LT(number, lines) << line;
        EXPECT_EQ(match[3].str()[0], 'a' + thread) << line;
        ++seen[thread][number];
    }
    for (int t = 0; t < kPrintThreads; ++t)
        for (int i = 0; i < lines; ++i)
            ASSERT_EQ(seen[t][i], 1) << "thread " << t << " line " << i;
}

// A log whose first write holds on until every printing thread has started and then a while
// longer, or until a second write comes in beside it; it counts writes that overlap.
class CLingeringLog : public CLog {
public:
    std::atomic<int> m_Started{0};
    std::atomic<int> m_Overlaps{0};

    bool Write(const char* text) override
    {
        // fetch_add returns the earlier count, so 0 means no other Write is running on this log.
        const bool alone = m_Inside.fetch_add(1) == 0;
        if (!alone)
            ++m_Overlaps;
        {
            // The mutex keeps the string whole even when writes do overlap, so an overlap is
            // counted and does not corrupt the text.
            std::lock_guard<std::mutex> lock(m_TextMutex);
            m_Text += text;
        }
        // exchange lets only the first lone write linger, and only once.
        if (alone && !m_Lingered.exchange(true))
            Linger();
        --m_Inside;
        return true;
    }
    std::string GetText() override
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        return m_Text;
    }

private:
    // Without serialised printing the started threads reach Write in microseconds; a whole
    // second after they started, none has come in only because the print entry holds them.
    void Linger()
    {
        // m_Started is raised by the started callback in each thread, so the loop waits until all
        // six are about to print.
        while (m_Started < kPrintThreads)
            std::this_thread::yield();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // The wait ends early if a second Write enters and raises m_Inside above 1.
        while (m_Inside == 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::atomic<int> m_Inside{0};
    std::atomic<bool> m_Lingered{false};
    std::mutex m_TextMutex;
    std::string m_Text;
};

} // namespace

TEST(LogPrint, ConcurrentPrintsReachTheLogOneAtATime)
{
    CLingeringLog log;
    constexpr int kLines = 50;
    PrintFromThreads(log, kLines, [&log] { ++log.m_Started; });
    // No overlap means LogPrint never entered Write on this log from two threads at once.
    EXPECT_EQ(log.m_Overlaps, 0);
    ExpectEveryLineOnce(log.GetText(), kLines, "");
}

TEST(LogPrint, ConcurrentThreadsWriteWholeLinesToTheFile)
{
    std::string path = TempPath("lirabelle-log-threads.log");
    CLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    // 400 lines from each of six threads: 2400 lines that all have to come through whole.
    constexpr int kLines = 400;
    PrintFromThreads(log, kLines, [] {});
    // Closed before reading, so the whole file is checked.
    log.Close();
    ExpectEveryLineOnce(ReadBinary(path), kLines, "\r");
    ExpectEveryLineOnce(log.GetText(), kLines, "");
    DeleteFileA(path.c_str());
}

TEST(LogPrint, DefaultTargetIsMainLog)
{
    // g_Log is shared by the whole test program, so only the text added by this print is compared.
    size_t before = g_Log.GetText().size();
    LogPrint("main log %d\n", 7);
    EXPECT_EQ(StripPrefixes(g_Log.GetText().substr(before)), "<T>main log 7\n");
}
