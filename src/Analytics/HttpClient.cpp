#include "Engine/Analytics/HttpClient.h"

#include <cstdio>

// What travels with a request to its completion notice. WinINet reads the body from the
// caller's memory while the request is in flight, so the record owns its copy until then.
struct HttpClient::RequestContext {
    HINTERNET request = nullptr;
    std::optional<std::string> body;
};

namespace {

bool IsRequestHandle(HINTERNET handle)
{
    DWORD type = 0;
    DWORD size = sizeof(type);
    return handle && InternetQueryOptionA(handle, INTERNET_OPTION_HANDLE_TYPE, &type, &size) &&
           type == INTERNET_HANDLE_TYPE_HTTP_REQUEST;
}

void PrintCookieHistory(const InternetCookieHistory& history)
{
    if (history.fAccepted)
        printf("Cookie Accepted\n");
    if (history.fLeashed)
        printf("Cookie Leashed\n");
    if (history.fDowngraded)
        printf("Cookie Downgraded\n");
    if (history.fRejected)
        printf("Cookie Rejected\n");
    fflush(stdout);
}

} // namespace

void ReplaceOwnedText(std::optional<std::string>& owned, const char* text)
{
    owned = text ? std::optional<std::string>(text) : std::nullopt;
}

HttpClient::HttpClient(const char* agent, const char* host, INTERNET_PORT port, bool secure)
    : m_Secure(secure), m_Port(port), m_Headers(kDefaultHeaders), m_Agent(agent ? agent : "")
{
    ReplaceOwnedText(m_Host, host);
}

// Session and connection stay open on purpose: closing them would cancel what is in flight.
HttpClient::~HttpClient() = default;

bool HttpClient::CheckResult(bool result)
{
    if (!result)
        m_LastError = GetLastError();
    return result;
}

bool HttpClient::OpenSession(const char* agent)
{
    if (!m_hSession)
        m_hSession = InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (!CheckResult(m_hSession != nullptr))
        return false;
    InternetSetStatusCallback(m_hSession, &HttpClient::OnStatus);
    return true;
}

bool HttpClient::Connect()
{
    if (!OpenSession(m_Agent.c_str()))
        return false;
    if (!m_hConnection)
        m_hConnection = InternetConnectA(m_hSession, m_Host ? m_Host->c_str() : "localhost", m_Port, nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
    return CheckResult(m_hConnection != nullptr);
}

bool HttpClient::SendRequest(const char* verb, const char* path, const char* body, const char* referrer)
{
    if (!Connect())
        return false;

    auto* request = new RequestContext;
    ReplaceOwnedText(request->body, body);
    const char* acceptTypes[] = {nullptr};
    request->request = HttpOpenRequestA(m_hConnection, verb, path, nullptr, referrer, acceptTypes,
                                        m_Secure ? kSecureRequestFlags : kPlainRequestFlags,
                                        reinterpret_cast<DWORD_PTR>(request));
    if (!CheckResult(request->request != nullptr)) {
        delete request;
        return false;
    }

    // Once the send is under way the completion notice may free the record at any moment:
    // take everything needed from it first.
    const HINTERNET handle = request->request;
    void* bodyData = request->body ? request->body->data() : nullptr;
    const DWORD bodyLength = request->body ? static_cast<DWORD>(request->body->size()) : 0;
    const char* headers = m_Headers ? m_Headers->c_str() : nullptr;
    const bool sent = HttpSendRequestA(handle, headers, headers ? static_cast<DWORD>(-1) : 0, bodyData, bodyLength);
    if (!CheckResult(sent) && m_LastError == ERROR_IO_PENDING) {
        m_hRequest = handle;
        return false;
    }
    // Finished or failed at once: no completion notice will come for it.
    DropRequest(request);
    m_hRequest = nullptr;
    return sent;
}

void HttpClient::DropRequest(RequestContext* request)
{
    InternetCloseHandle(request->request);
    delete request;
}

bool HttpClient::Get(const char* path, const char* referrer)
{
    return SendRequest("GET", path, nullptr, referrer);
}

bool HttpClient::Post(const char* path)
{
    return SendRequest("POST", path, "", "Application");
}

bool HttpClient::Head(const char* path, const char* referrer)
{
    return SendRequest("HEAD", path, nullptr, referrer);
}

void HttpClient::SetHeaders(const char* headers)
{
    ReplaceOwnedText(m_Headers, headers);
}

void HttpClient::CloseRequest()
{
    m_hRequest = nullptr;
}

void HttpClient::Disconnect()
{
    CloseRequest();
    if (m_hConnection)
        InternetCloseHandle(m_hConnection);
    m_hConnection = nullptr;
}

void HttpClient::Close()
{
    Disconnect();
    if (m_hSession)
        InternetCloseHandle(m_hSession);
    m_hSession = nullptr;
}

// Runs on a WinINet thread: touches only the finished request's record and standard output.
// The connection's notices carry the client as context, so only request handles free one.
void CALLBACK HttpClient::OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void* information,
                                   DWORD informationLength)
{
    if (status == INTERNET_STATUS_REQUEST_COMPLETE && context && IsRequestHandle(handle)) {
        auto* request = reinterpret_cast<RequestContext*>(context);
        InternetCloseHandle(request->request);
        printf("Status: Request complete: %s\n", request->body ? request->body->c_str() : "");
        fflush(stdout);
        delete request;
    } else if (status == INTERNET_STATUS_COOKIE_HISTORY && information &&
               informationLength >= sizeof(InternetCookieHistory)) {
        PrintCookieHistory(*static_cast<const InternetCookieHistory*>(information));
    }
}
