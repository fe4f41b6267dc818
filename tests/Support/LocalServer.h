#pragma once
// Real servers on 127.0.0.1 for the tests of code that talks to a network. Each one is
// tests/Support/local_server.py run by Debian's python3: the test program starts it through
// Wine as a Unix process and keeps a control connection to it; the server ends when that
// connection closes, also when the test program dies.
//
// Certificates: one CA per test run (made by the first server in a folder of the run's Wine
// prefix), which every server start puts into the prefix's machine "Root" store. Wine reads
// that store once per process, so a process must start a server before its first secure
// connection. Server certificates for "localhost", for another name, and from a CA nobody
// trusts are made with it.

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

class CLocalServer {
public:
    // Starts local_server.py with "--role <role>" and the further arguments, and waits until it
    // serves. Throws std::runtime_error when it does not come up.
    explicit CLocalServer(const std::string& role, const std::string& arguments = "");
    ~CLocalServer();
    CLocalServer(const CLocalServer&) = delete;
    CLocalServer& operator=(const CLocalServer&) = delete;

    unsigned short Port() const { return m_Port; }
    // Sends one command line and returns the reply line.
    std::string Command(const std::string& line);

private:
    std::string ReadLine();

    SOCKET m_Control = INVALID_SOCKET;
    std::string m_Received;
    unsigned short m_Port = 0;
};

// How long a recorder waits for what a test expects; only a broken run waits this long.
constexpr int kRecorderWaitMilliseconds = 30000;

// A port on 127.0.0.1 where nothing listens while the object lives: connections are refused.
class CRefusingPort {
public:
    CRefusingPort();
    ~CRefusingPort();
    CRefusingPort(const CRefusingPort&) = delete;
    CRefusingPort& operator=(const CRefusingPort&) = delete;
    unsigned short Port() const { return m_Port; }

private:
    SOCKET m_Socket = INVALID_SOCKET;
    unsigned short m_Port = 0;
};

// Puts a certificate (DER) into the machine's "Root" store, as an administrator would.
void TrustCertificateAuthority(const std::string& der);

enum class EServerCertificate {
    kNone,      // plain HTTP
    kTrusted,   // HTTPS for "localhost", signed by a trusted CA
    kWrongName, // HTTPS for another host name, signed by a trusted CA
    kUntrusted, // HTTPS for "localhost", signed by a CA nobody trusts
};

struct CRecordedRequest {
    std::string requestLine;
    std::vector<std::string> headers; // raw lines, in the order they came
    std::string body;
};

struct CRecording {
    std::vector<CRecordedRequest> requests;
    int emptyConnections = 0; // connections closed without a whole request
};

// An HTTP(S) server that answers every request with 204 and records it.
class CHttpRecorder {
public:
    explicit CHttpRecorder(EServerCertificate certificate);

    unsigned short Port() const { return m_Server.Port(); }
    // What the recorder holds once it has at least that many requests and empty connections,
    // or after half a minute.
    CRecording WaitFor(size_t requests, size_t emptyConnections = 0);
    void Clear();

private:
    CLocalServer m_Server;
};

struct CRecordedMail {
    std::string mailFrom;
    std::vector<std::string> recipients;
    std::string data; // the message as the client sent it, without the final "." line
    bool tls = false; // delivered after STARTTLS
};

struct CMailRecording {
    std::vector<CRecordedMail> messages;
    int emptyConnections = 0; // connections that ended without a message
    // Every MAIL command the server took, message or not: true when it came after STARTTLS.
    std::vector<bool> mailCommands;
};

enum class ESmtpServer {
    kStartTls, // offers STARTTLS (with a certificate of the given kind) and requires it
    kPlain,    // offers no STARTTLS
    kStaller,  // accepts connections and never answers
};

// An SMTP server that accepts every message and records it.
class CSmtpRecorder {
public:
    explicit CSmtpRecorder(ESmtpServer kind, EServerCertificate certificate = EServerCertificate::kTrusted);

    unsigned short Port() const { return m_Server.Port(); }
    // What the recorder holds once it has at least that many messages and empty connections,
    // or after the time; WaitFor(0, 0, 0) answers at once.
    CMailRecording WaitFor(size_t messages, size_t emptyConnections = 0, int milliseconds = kRecorderWaitMilliseconds);

private:
    CLocalServer m_Server;
};
