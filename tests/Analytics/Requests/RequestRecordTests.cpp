// Built with freed memory overwritten: a request record freed twice, or touched after its
// completion notice freed it, crashes this program instead of passing by luck.

#include "Engine/Analytics/GoogleAnalytics4.h"
#include "Engine/Analytics/HttpClient.h"

#include "LocalServer.h"

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace {

// Standard output led into a pipe for as long as the object lives, so a test can read what
// the completion notices write.
class CStandardOutputCapture {
public:
    CStandardOutputCapture()
    {
        fflush(stdout);
        m_SavedOutput = _dup(1);
        HANDLE write = nullptr;
        CreatePipe(&m_Read, &write, nullptr, 1 << 16);
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY);
        _dup2(descriptor, 1);
        _close(descriptor);
    }
    ~CStandardOutputCapture()
    {
        fflush(stdout);
        _dup2(m_SavedOutput, 1);
        _close(m_SavedOutput);
        CloseHandle(m_Read);
    }

    // The lines written so far once at least count of them begin with the prefix (at most a
    // minute), each counted by its text.
    std::map<std::string, int> WaitForLines(const std::string& prefix, int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (Count(prefix) < count && std::chrono::steady_clock::now() < deadline) {
            fflush(stdout);
            DWORD available = 0;
            if (PeekNamedPipe(m_Read, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
                std::string bytes(available, '\0');
                DWORD read = 0;
                ReadFile(m_Read, &bytes[0], available, &read, nullptr);
                m_Text.append(bytes, 0, read);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        std::map<std::string, int> lines;
        size_t start = 0;
        for (size_t end; (end = m_Text.find('\n', start)) != std::string::npos; start = end + 1)
            ++lines[m_Text.substr(start, end - start)];
        return lines;
    }

private:
    int Count(const std::string& prefix) const
    {
        int count = 0;
        for (size_t at = m_Text.find(prefix); at != std::string::npos; at = m_Text.find(prefix, at + 1))
            ++count;
        return count;
    }

    HANDLE m_Read = nullptr;
    int m_SavedOutput = -1;
    std::string m_Text;
};

// A port on 127.0.0.1 where nothing listens.
INTERNET_PORT ClosedPort()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(probe);
    return ntohs(address.sin_port);
}

constexpr const char* kComplete = "Status: Request complete: ";

} // namespace

// Nobody answers: every request fails in flight, and its completion notice frees its record
// and body copy once, writing the body (nothing for a request without one).
TEST(RequestRecords, NoticesFreeEachRecordOnceWhenNobodyAnswers)
{
    std::map<std::string, int> lines;
    {
        CStandardOutputCapture output;
        for (bool secure : {false, true}) {
            HttpClient client("Agent/1.0", "localhost", ClosedPort(), secure);
            EXPECT_FALSE(client.Post("/post"));
            EXPECT_FALSE(client.SendRequest("POST", "/body", "payload", "Application"));
            EXPECT_FALSE(client.Get("/get", nullptr));
        }
        lines = output.WaitForLines(kComplete, 6);
    }
    EXPECT_EQ(lines[kComplete], 4);
    EXPECT_EQ(lines[std::string(kComplete) + "payload"], 2);
}

// The notices of requests that got through, the analytics client's among them.
TEST(RequestRecords, NoticesFreeEachRecordOnceWhenAnswered)
{
    CHttpRecorder recorder(EServerCertificate::kTrusted);
    std::map<std::string, int> lines;
    {
        CStandardOutputCapture output;
        HttpClient client("Agent/1.0", "localhost", recorder.Port(), true);
        client.SendRequest("POST", "/body", "payload", "Application");
        CAnalyticsOptions options;
        options.host = "localhost";
        options.port = recorder.Port();
        auto analytics = std::make_unique<GoogleAnalytics4>(1, true, "RECORDS", options);
        analytics->ScreenView("Page");
        analytics.reset();
        lines = output.WaitForLines(kComplete, 4);
    }
    EXPECT_EQ(recorder.WaitFor(4).requests.size(), 4u);
    EXPECT_EQ(lines[kComplete], 3);
    EXPECT_EQ(lines[std::string(kComplete) + "payload"], 1);
}
