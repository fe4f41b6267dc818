#include "Engine/Analytics/HttpClient.h"

#include "LocalServer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct CCase {
    const char* name;
    std::function<bool(HttpClient&)> send;
    const char* requestLine;
    const char* referrer; // expected "Referer: " line, or none
    const char* body;
};

bool HasHeader(const CRecordedRequest& request, const std::string& line)
{
    for (const std::string& header : request.headers)
        if (header == line)
            return true;
    return false;
}

} // namespace

// Plain HTTP: each verb, body and referrer as sent; a client without host name talks to
// localhost; every request is left pending and the session and connection are made once.
TEST(HttpClient, SendsEveryRequestOverOneSessionAndConnection)
{
    const CCase cases[] = {
        {"post", [](HttpClient& c) { return c.Post("/post?a=1&b=%20"); }, "POST /post?a=1&b=%20 HTTP/1.1",
         "Application", ""},
        {"body", [](HttpClient& c) { return c.SendRequest("PUT", "/put", "body text", "Referrer/1"); },
         "PUT /put HTTP/1.1", "Referrer/1", "body text"},
        {"get", [](HttpClient& c) { return c.Get("/get", nullptr); }, "GET /get HTTP/1.1", nullptr, ""},
        {"head", [](HttpClient& c) { return c.Head("/head", "Page"); }, "HEAD /head HTTP/1.1", "Page", ""},
    };
    CHttpRecorder recorder(EServerCertificate::kNone);
    HttpClient client("Agent/1.0", nullptr, recorder.Port(), false);
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        recorder.Clear();
        EXPECT_FALSE(cases[i].send(client)) << "asynchronous requests are pending when the call returns";
        if (i == 0) {
            session = client.GetSession();
            connection = client.GetConnection();
            ASSERT_NE(session, nullptr);
            ASSERT_NE(connection, nullptr);
        }
        EXPECT_EQ(client.GetSession(), session);
        EXPECT_EQ(client.GetConnection(), connection);
        EXPECT_EQ(client.GetLastErrorCode(), static_cast<DWORD>(ERROR_IO_PENDING));

        const CRecording recording = recorder.WaitFor(1);
        ASSERT_EQ(recording.requests.size(), 1u);
        const CRecordedRequest& request = recording.requests[0];
        EXPECT_EQ(request.requestLine, cases[i].requestLine);
        EXPECT_TRUE(HasHeader(request, "Host: localhost:" + std::to_string(recorder.Port())));
        EXPECT_TRUE(HasHeader(request, "User-Agent: Agent/1.0"));
        EXPECT_TRUE(HasHeader(request, "Content-Type: text/plain; charset=UTF-8")) << "the default header block";
        EXPECT_EQ(HasHeader(request, std::string("Referer: ") + (cases[i].referrer ? cases[i].referrer : "")),
                  cases[i].referrer != nullptr);
        EXPECT_EQ(request.body, cases[i].body);
    }
}

TEST(HttpClient, HeaderBlockReplacesTheDefaultOne)
{
    CHttpRecorder recorder(EServerCertificate::kNone);
    HttpClient client("Agent/1.0", "localhost", recorder.Port(), false);
    client.SetHeaders("User-Agent: Other/2.0\nOrigin: https://example.invalid\n");
    client.Post("/");
    const CRecording recording = recorder.WaitFor(1);
    ASSERT_EQ(recording.requests.size(), 1u);
    EXPECT_TRUE(HasHeader(recording.requests[0], "User-Agent: Other/2.0"));
    EXPECT_TRUE(HasHeader(recording.requests[0], "Origin: https://example.invalid"));
    EXPECT_FALSE(HasHeader(recording.requests[0], "Content-Type: text/plain; charset=UTF-8"));
}

namespace {

// WinINet's own certificate checks stay on: a certificate for another host name or from an
// unknown CA gets no request through, and the client carries on. Each case runs in a process
// of its own: after a refused certificate Wine's WinINet closes the connection's socket handle
// a second time, which hits whatever handle the process made in between.
void ExpectRefused(EServerCertificate certificate)
{
    CHttpRecorder recorder(certificate);
    HttpClient client("Agent/1.0", "localhost", recorder.Port(), true);
    EXPECT_FALSE(client.Post("/g/collect?v=2"));
    const CRecording recording = recorder.WaitFor(0, 1);
    EXPECT_TRUE(recording.requests.empty());
    EXPECT_EQ(recording.emptyConnections, 1) << "the client tried and gave up";
    EXPECT_FALSE(client.Post("/g/collect?v=2"));
}

} // namespace

TEST(WrongNameCertificate, GetsNoRequestThrough)
{
    ExpectRefused(EServerCertificate::kWrongName);
}

TEST(UntrustedCertificate, GetsNoRequestThrough)
{
    ExpectRefused(EServerCertificate::kUntrusted);
}

TEST(TrustedCertificate, GetsEveryRequestThrough)
{
    CHttpRecorder recorder(EServerCertificate::kTrusted);
    HttpClient client("Agent/1.0", "localhost", recorder.Port(), true);
    EXPECT_FALSE(client.Post("/g/collect?v=2"));
    EXPECT_FALSE(client.Post("/g/collect?v=2"));
    const CRecording recording = recorder.WaitFor(2);
    EXPECT_EQ(recording.requests.size(), 2u);
    EXPECT_EQ(recording.emptyConnections, 0);
}
