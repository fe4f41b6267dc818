#pragma once
// Fire-and-forget HTTP requests over WinINet in asynchronous mode. A request is opened, sent
// and left to WinINet; its completion notice, on one of WinINet's threads, closes the request
// handle and frees the record handed along with it. Answers are never read.
//
// Ownership: the client owns its session and connection handles (opened with the first
// request, kept for the client's lifetime and never closed by the destructor, so requests
// still in flight can finish). A request that went pending belongs to its completion notice;
// a request that did not is closed and freed by SendRequest itself, so each record is freed
// exactly once and no handle is closed twice.

#include <windows.h>
#include <wininet.h>

#include <optional>
#include <string>

// Frees the owned text and stores a copy of the other; none for none.
void ReplaceOwnedText(std::optional<std::string>& owned, const char* text);

class HttpClient {
public:
    static constexpr const char* kDefaultHeaders = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";
    // Request flags: no cache, no cookies; secure requests keep WinINet's certificate checks.
    static constexpr DWORD kSecureRequestFlags =
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    static constexpr DWORD kPlainRequestFlags =
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;

    // host none means "localhost".
    HttpClient(const char* agent, const char* host, INTERNET_PORT port, bool secure = true);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // True only when the request was sent at once; false when it is pending (the usual case
    // in asynchronous mode) or failed. body and referrer may be none.
    bool SendRequest(const char* verb, const char* path, const char* body, const char* referrer);
    bool Get(const char* path, const char* referrer);
    bool Post(const char* path);
    bool Head(const char* path, const char* referrer);

    // The header block given to every request, lines separated by line feeds; none for none.
    void SetHeaders(const char* headers);

    bool OpenSession(const char* agent);
    bool Connect();
    bool CheckResult(bool result);
    void CloseRequest();
    void Disconnect();
    void Close();

    HINTERNET GetSession() const { return m_hSession; }
    HINTERNET GetConnection() const { return m_hConnection; }
    DWORD GetLastErrorCode() const { return m_LastError; }

    static void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void* information,
                                  DWORD informationLength);

private:
    struct RequestContext;

    // Closes a request that will get no completion notice and frees its record.
    void DropRequest(RequestContext* request);

    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnection = nullptr;
    // The request sent last. It belongs to its completion notice, which may have closed it
    // already, so it is never closed through this member.
    HINTERNET m_hRequest = nullptr;
    DWORD m_LastError = 0;
    bool m_Secure;
    INTERNET_PORT m_Port;
    std::optional<std::string> m_Host;
    std::optional<std::string> m_Headers;
    std::string m_Agent;
};
