#pragma once
// The program log: every text is kept in memory and, once the file is open, written and
// flushed at once. LogPrint puts the local time of day in front of every line.

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

class CLog {
public:
    virtual ~CLog() = default;

    virtual bool Write(const char* text) = 0;
    virtual bool Close();
    virtual std::string GetText();
    virtual std::string GetPath();
    virtual void SetMaxLines(int budget);

    bool IsAtLineStart() const { return m_AtLineStart; }
    void SetAtLineStart(bool atLineStart) { m_AtLineStart = atLineStart; }
    bool IsFileOpen() const { return m_FileOpen; }

protected:
    bool m_AtLineStart = true;
    bool m_FileOpen = false;
    std::string m_Path;
};

class CLogFile : public CLog {
public:
    static constexpr int kRingCapacity = 10;
    static constexpr const char* kSuspendedWarning =
        "WARNING! Maximum lines count was reached. Logging was suspended.\n";

    CLogFile() = default;
    ~CLogFile() override;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    bool Open(const char* path);
    bool Write(const char* text) override;
    bool Close() override;
    std::string GetText() override;
    std::string GetPath() override;
    void SetMaxLines(int budget) override;

private:
    void AppendAndFlush(const char* text); // caller holds m_Mutex

    std::mutex m_Mutex;
    FILE* m_File = nullptr;
    std::string m_Text;
    int m_MaxLines = -1;
    int m_RingCapacity = kRingCapacity;
    std::deque<std::string> m_Ring;
};

// A log that forwards texts handed to it by a foreign callback to another log.
class CExternLog : public CLogFile {
public:
    explicit CExternLog(CLog* target) : m_Target(target) {}
    void Forward(int, int, int, const char* text);

private:
    CLog* m_Target;
};

// The main log. It stays usable until the process ends; at exit its file is closed in its turn
// of the global tear-down, and later texts are kept in memory only.
extern CLogFile& g_Log;

// Longest formatted message; longer output is cut there.
constexpr size_t kLogFormatLimit = 14997;
// Longest prefixed text handed to Write.
constexpr size_t kLogTextLimit = 14999;

// Formats a message, puts the time prefix at every line start and writes it to the log.
// Calls from several threads are serialised, so every message reaches the log whole.
bool LogPrint(CLog& log, const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
bool LogPrint(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));

// Builds the prefixed text: the prefix at the start when atLineStart and after every line
// feed but a final one. endsWithLineFeed tells whether the text's last character is one.
std::string AddLogTimePrefixes(const std::string& text, const std::string& prefix, bool atLineStart,
                               bool& endsWithLineFeed);
