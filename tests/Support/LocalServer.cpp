#include "LocalServer.h"

#include <wincrypt.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

// -B: no bytecode files written into the source tree.
constexpr const char* kPython = "/usr/bin/python3 -B";
// Long enough for a loaded machine; only a broken set-up ever waits this long.
constexpr long kControlTimeoutSeconds = 60;

void StartWinsock()
{
    // The lambda runs only on the first call; a failed start-up is remembered, so every later call
    // throws as well.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        throw std::runtime_error("WSAStartup failed");
}

bool WaitReadable(SOCKET socket)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval timeout = {kControlTimeoutSeconds, 0};
    // With a single socket in the set, select returns 1 once it is readable and 0 after the
    // timeout; Winsock ignores the first argument.
    return select(0, &readable, nullptr, nullptr, &timeout) == 1;
}

// A listening socket on 127.0.0.1 with a port the system chose.
SOCKET ListenOnLoopback(unsigned short& port)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The port stays 0 from the zeroed address, so bind takes a free port that getsockname then
    // reads back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return listener;
}

// Wine runs a Unix program given by its Unix path; the handles it gives back are not usable.
void StartUnixProgram(std::string commandLine)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into the command line, so it gets the buffer of the by-value copy.
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        throw std::runtime_error("cannot start " + commandLine);
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
}

// The Unix path of a Windows path, through Wine's own conversion.
std::string UnixPath(const std::string& windowsPath)
{
    using WineGetUnixFileName = char*(CDECL*)(const wchar_t*);
    // The converter is looked up at run time; outside Wine the lookup gives null and the call
    // throws instead of crashing.
    auto toUnix = reinterpret_cast<WineGetUnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        throw std::runtime_error("not running under Wine");
    // Each char becomes one wide character of the same value.
    const std::wstring wide(windowsPath.begin(), windowsPath.end());
    char* unixPath = toUnix(wide.c_str());
    if (!unixPath)
        throw std::runtime_error("no Unix path for " + windowsPath);
    std::string path = unixPath;
    // The result is copied before its buffer goes back to the process heap.
    HeapFree(GetProcessHeap(), 0, unixPath);
    return path;
}

// The run's certificates live in the Wine prefix, which every test run makes anew.
std::string CertificateFolder()
{
    char temp[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, temp);
    // GetTempPathA returns 0 on failure and the needed size when MAX_PATH is too small; both cases
    // are refused. The path it returns ends in a backslash, so the folder name is appended
    // directly.
    if (length == 0 || length >= MAX_PATH)
        throw std::runtime_error("no temporary folder");
    return UnixPath(std::string(temp, length) + "lirabelle-test-ca");
}

std::string Base64Decode(const std::string& text)
{
    DWORD size = 0;
    // The first call, with no output buffer, only asks for the decoded size.
    if (!CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        throw std::runtime_error("bad Base64 from the local server");
    std::string bytes(size, '\0');
    CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(&bytes[0]), &size, nullptr,
                         nullptr);
    // The second call stores the byte count it actually wrote in size.
    bytes.resize(size);
    return bytes;
}

std::string HexDecode(const std::string& hex)
{
    std::string bytes;
    // Two hex digits make one byte, so "4142" gives bytes 0x41 and 0x42; the loop test drops a
    // trailing odd digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

nlohmann::json WaitForRecords(CLocalServer& server, size_t requests, size_t emptyConnections, int milliseconds)
{
    // For example "WAIT 2 0 30000"; the reply must begin with "RECORDS ", and the 8 characters of
    // that prefix are cut off before the JSON is parsed.
    const std::string reply = server.Command("WAIT " + std::to_string(requests) + " " +
                                             std::to_string(emptyConnections) + " " + std::to_string(milliseconds));
    if (reply.rfind("RECORDS ", 0) != 0)
        throw std::runtime_error("unexpected reply from the recorder: " + reply);
    return nlohmann::json::parse(reply.substr(8));
}

const char* CertificateArgument(EServerCertificate certificate)
{
    // kNone lands on the default, so the plain HTTP recorder is still passed "--certificate
    // trusted".
    switch (certificate) {
    case EServerCertificate::kWrongName:
        return "wrong-name";
    case EServerCertificate::kUntrusted:
        return "untrusted";
    default:
        return "trusted";
    }
}

} // namespace

// Bound but not listening: the port stays ours and every connection is refused.
CRefusingPort::CRefusingPort()
{
    StartWinsock();
    m_Socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    // Bound like the listener but listen is never called, so connections to the port are refused
    // while the port stays taken.
    if (m_Socket == INVALID_SOCKET || bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(m_Socket);
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
    }
    m_Port = ntohs(address.sin_port);
}

CRefusingPort::~CRefusingPort() { closesocket(m_Socket); }

void TrustCertificateAuthority(const std::string& der)
{
    // This is the machine's Root store, the one the header says Wine reads once per process.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (!store)
        throw std::runtime_error("cannot open the machine's Root store");
    // REPLACE_EXISTING lets every server start add the same CA again without failing.
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                        reinterpret_cast<const BYTE*>(der.data()),
                                                        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                        nullptr);
    CertCloseStore(store, 0);
    if (!added)
        throw std::runtime_error("cannot add the test CA to the Root store");
}

CLocalServer::CLocalServer(const std::string& role, const std::string& arguments)
{
    StartWinsock();
    unsigned short controlPort = 0;
    SOCKET listener = ListenOnLoopback(controlPort);
    try {
        // The listener exists before the server starts, so the server's connect-back cannot arrive
        // too early.
        StartUnixProgram(std::string(kPython) + " " + LIRABELLE_TEST_SUPPORT_DIR + "/local_server.py --control " +
                         std::to_string(controlPort) + " --role " + role + " --ca-dir " + CertificateFolder() +
                         " " + arguments);
        if (!WaitReadable(listener))
            throw std::runtime_error("the local server did not connect back");
        m_Control = accept(listener, nullptr, nullptr);
    } catch (...) {
        // The listener is closed on every path; it only ever takes the one control connection.
        closesocket(listener);
        throw;
    }
    closesocket(listener);
    for (;;) {
        const std::string line = ReadLine();
        // Any number of CA lines may come before READY; a line of any other kind ends start-up
        // with an exception.
        if (line.rfind("CA ", 0) == 0)
            TrustCertificateAuthority(Base64Decode(line.substr(3)));
        else if (line.rfind("READY ", 0) == 0) {
            // Six characters skip "READY ".
            m_Port = static_cast<unsigned short>(std::stoi(line.substr(6)));
            return;
        } else
            throw std::runtime_error("unexpected line from the local server: " + line);
    }
}

CLocalServer::~CLocalServer()
{
    if (m_Control != INVALID_SOCKET)
        closesocket(m_Control);
}

std::string CLocalServer::ReadLine()
{
    for (;;) {
        const size_t end = m_Received.find('\n');
        if (end != std::string::npos) {
            std::string line = m_Received.substr(0, end);
            m_Received.erase(0, end + 1);
            return line;
        }
        char buffer[4096];
        // A timeout counts as -1, so a silent server and a closed connection both throw.
        const int received = WaitReadable(m_Control) ? recv(m_Control, buffer, sizeof(buffer), 0) : -1;
        if (received <= 0)
            throw std::runtime_error("the local server's control connection ended");
        m_Received.append(buffer, received);
    }
}

std::string CLocalServer::Command(const std::string& line)
{
    const std::string text = line + "\n";
    // A partial send counts as a failure; the rest of the line is never sent.
    if (send(m_Control, text.data(), static_cast<int>(text.size()), 0) != static_cast<int>(text.size()))
        throw std::runtime_error("cannot send to the local server");
    return ReadLine();
}

CHttpRecorder::CHttpRecorder(EServerCertificate certificate)
    : m_Server(certificate == EServerCertificate::kNone ? "http-recorder" : "https-recorder",
               std::string("--certificate ") + CertificateArgument(certificate))
{
}

CRecording CHttpRecorder::WaitFor(size_t requests, size_t emptyConnections)
{
    const nlohmann::json records = WaitForRecords(m_Server, requests, emptyConnections, kRecorderWaitMilliseconds);
    CRecording recording;
    // Expects the keys "empty_connections" and "requests"; a missing key or wrong type makes the
    // json library throw.
    recording.emptyConnections = records["empty_connections"].get<int>();
    for (const auto& request : records["requests"]) {
        CRecordedRequest recorded;
        recorded.requestLine = request["request_line"].get<std::string>();
        recorded.headers = request["headers"].get<std::vector<std::string>>();
        // The body comes as hex in the JSON, so bytes that are not valid text survive the trip.
        recorded.body = HexDecode(request["body_hex"].get<std::string>());
        recording.requests.push_back(std::move(recorded));
    }
    return recording;
}

void CHttpRecorder::Clear()
{
    m_Server.Command("CLEAR");
}

namespace {

std::string SmtpRole(ESmtpServer kind)
{
    switch (kind) {
    case ESmtpServer::kPlain:
        return "smtp-plain-recorder";
    case ESmtpServer::kStaller:
        return "smtp-staller";
    default:
        return "smtp-recorder";
    }
}

} // namespace

CSmtpRecorder::CSmtpRecorder(ESmtpServer kind, EServerCertificate certificate)
    : m_Server(SmtpRole(kind), std::string("--certificate ") + CertificateArgument(certificate))
{
}

CMailRecording CSmtpRecorder::WaitFor(size_t messages, size_t emptyConnections, int milliseconds)
{
    const nlohmann::json records = WaitForRecords(m_Server, messages, emptyConnections, milliseconds);
    CMailRecording recording;
    recording.emptyConnections = records["empty_connections"].get<int>();
    for (const auto& message : records["requests"]) {
        CRecordedMail mail;
        mail.mailFrom = message["mail_from"].get<std::string>();
        mail.recipients = message["rcpt_tos"].get<std::vector<std::string>>();
        mail.data = HexDecode(message["data_hex"].get<std::string>());
        // True when the message came after STARTTLS.
        mail.tls = message["tls"].get<bool>();
        recording.messages.push_back(std::move(mail));
    }
    // One entry per MAIL command, even when no message followed it, so this list can be longer
    // than messages.
    for (const auto& command : records["mail_commands"])
        recording.mailCommands.push_back(command["tls"].get<bool>());
    return recording;
}
