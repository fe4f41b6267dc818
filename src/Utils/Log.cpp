/*
 * Keeps the main log and the printing path into it. LogPrint formats text into a shared buffer
 * under one mutex, puts a local-time prefix on each new line and hands the result to a CLog.
 * CLogFile, under its own mutex, keeps everything written in memory and mirrors it to its file
 * while its line budget lasts. Once the budget is spent, lines go to a bounded ring until a budget
 * of -1 replays them. The base CLog members do nothing.
 */
#include "Engine/Utils/Log.h"
#include "Engine/Utils/GlobalOrder.h"

#include <windows.h>

#include <cstdarg>
#include <vector>

namespace {

// The main log's exit action closes its file but leaves the log itself in place: objects built
// before it end after it, and whatever they still print at exit lands in memory instead of in
// a destroyed object.
class CMainLogHolder {
public:
    // Naming m_Log here is what constructs it, since a union member with its own constructor is
    // not built by default; its destructor never runs.
    CMainLogHolder() : m_Log() {}
    ~CMainLogHolder() { m_Log.Close(); }
    CMainLogHolder(const CMainLogHolder&) = delete;
    CMainLogHolder& operator=(const CMainLogHolder&) = delete;

    union {
        CLogFile m_Log;
    };
};

LIRABELLE_GLOBAL(kGlobalRowMainLog) CMainLogHolder g_MainLogHolder;

} // namespace

// A reference into the holder, so every user shares the one log object.
CLogFile& g_Log = g_MainLogHolder.m_Log;
LIRABELLE_GLOBAL(kGlobalRowExternLog) CExternLog g_ExternLog(&g_Log);

// The base log keeps nothing: Close succeeds, the text is empty and any budget is ignored.
bool CLog::Close() { return true; }
std::string CLog::GetText() { return {}; }
std::string CLog::GetPath() { return m_Path; }
void CLog::SetMaxLines(int) {}

CLogFile::~CLogFile() { Close(); }

bool CLogFile::Open(const char* path)
{
    // Mode "w+" empties an existing file. The old file is swapped out only after the new one
    // opens, so a failed open keeps writing to the old file.
    FILE* file = std::fopen(path, "w+");
    if (!file)
        return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_File)
        std::fclose(m_File);
    m_File = file;
    m_FileOpen = true;
    std::vector<char> fullPath(65536);
    DWORD length = GetFullPathNameA(path, static_cast<DWORD>(fullPath.size()), fullPath.data(), nullptr);
    // Stores the path in full form; if that fails or does not fit the buffer, the path as given is
    // kept.
    m_Path = (length > 0 && length < fullPath.size()) ? std::string(fullPath.data(), length) : std::string(path);
    return true;
}

// Runs with m_Mutex already held. The text is kept in memory even with no file, and it is flushed
// at once so the file stays current after every line.
void CLogFile::AppendAndFlush(const char* text)
{
    m_Text += text;
    if (m_File) {
        std::fputs(text, m_File);
        std::fflush(m_File);
    }
}

bool CLogFile::Write(const char* text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A nonzero budget writes straight through. A positive budget counts down and appends
    // kSuspendedWarning on the write that spends it; -1, like any negative budget, never counts
    // down.
    if (m_MaxLines != 0) {
        AppendAndFlush(text);
        if (m_MaxLines > 0 && --m_MaxLines == 0)
            AppendAndFlush(kSuspendedWarning);
        return true;
    }
    // With the budget at zero, only the newest m_RingCapacity lines are kept: a ring of capacity 3
    // holding a, b, c becomes b, c, d after writing d. The empty check lets a capacity of zero or
    // less still hold one line.
    if (static_cast<int>(m_Ring.size()) >= m_RingCapacity && !m_Ring.empty())
        m_Ring.pop_front();
    m_Ring.emplace_back(text);
    return true;
}

bool CLogFile::Close()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_File) {
        std::fclose(m_File);
        m_File = nullptr;
    }
    m_FileOpen = false;
    return true;
}

std::string CLogFile::GetText()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Text;
}

std::string CLogFile::GetPath()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Path;
}

// A budget of -1 replays the held lines into memory and the file, oldest first, and then empties
// the ring; any other budget keeps the held lines.
void CLogFile::SetMaxLines(int budget)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_MaxLines = budget;
    if (budget != -1)
        return;
    for (const std::string& text : m_Ring)
        AppendAndFlush(text.c_str());
    m_Ring.clear();
}

void CExternLog::Forward(int, int, int, const char* text)
{
    // The three numbers are ignored. The text goes in as the argument to "%s", so a "%" inside it
    // is printed and not read as a format.
    if (m_Target && text)
        LogPrint(*m_Target, "%s", text);
}

// Puts the prefix before the text when atLineStart is true, and after each line feed that has more
// text after it. For "a\nb\n" with prefix "P" the result is "Pa\nPb\n"; the prefix for the line
// after the last feed waits for the next call through endsWithLineFeed.
std::string AddLogTimePrefixes(const std::string& text, const std::string& prefix, bool atLineStart,
                               bool& endsWithLineFeed)
{
    std::string result;
    result.reserve(text.size() + prefix.size() * 2);
    if (atLineStart)
        result += prefix;
    for (size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] == '\n' && i + 1 < text.size())
            result += prefix;
    }
    endsWithLineFeed = !text.empty() && text.back() == '\n';
    return result;
}

namespace {

std::mutex g_PrintMutex;

// Hours, minutes, seconds and four-digit milliseconds, as in "14:05:09:0042 - ".
std::string LocalTimePrefix()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "%02u:%02u:%02u:%04u - ", now.wHour, now.wMinute, now.wSecond,
                  now.wMilliseconds);
    return prefix;
}

bool LogPrintV(CLog& log, const char* format, va_list args)
{
    // The static buffer is shared by every call, so formatting and the log's line-start state
    // change together under g_PrintMutex.
    std::lock_guard<std::mutex> lock(g_PrintMutex);
    static char buffer[kLogFormatLimit + 3];
    // At most kLogFormatLimit characters are kept. A formatting error leaves an empty text, which
    // still goes to the log.
    int length = std::vsnprintf(buffer, kLogFormatLimit + 1, format, args);
    if (length < 0)
        buffer[0] = '\0';

    bool endsWithLineFeed = false;
    std::string text = AddLogTimePrefixes(buffer, LocalTimePrefix(), log.IsAtLineStart(), endsWithLineFeed);
    // The limit applies after the prefixes are added, and it cuts the end of the text.
    if (text.size() > kLogTextLimit)
        text.resize(kLogTextLimit);
    log.SetAtLineStart(endsWithLineFeed);
    return log.Write(text.c_str());
}

} // namespace

bool LogPrint(CLog& log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool result = LogPrintV(log, format, args);
    va_end(args);
    return result;
}

// Works like the other LogPrint but always targets the main log.
bool LogPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool result = LogPrintV(g_Log, format, args);
    va_end(args);
    return result;
}
