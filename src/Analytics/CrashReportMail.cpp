/*
 * Builds a crash report mail as a list of CRLF-ended lines and sends it over SMTP with libcurl,
 * which pulls the lines through ReadCallback. The header setters and AddAttachment append or store
 * as they are called; the first read runs Compose once, which appends MIME-Version, Date and the
 * base64 attachments, so every setter must come before Send. Send makes a fresh curl handle,
 * requires TLS, and has ReadCallback check the server's Schannel session before the first byte
 * leaves; the handle is cleaned up after each transfer.
 */
#include "Engine/Analytics/CrashReport.h"

#include "TlsPeerCheck.h"

#include "Engine/Utils/Log.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Slower than this over stallSeconds counts as a stalled transfer.
constexpr long kLowSpeedBytesPerSecond = 16;

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bool read = false;
    // The size comes from seeking to the end; an empty file reads as an empty text and still
    // counts as read.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(size_t(size));
            read = std::fread(&bytes[0], 1, bytes.size(), file) == bytes.size();
        }
    }
    std::fclose(file);
    return read;
}

std::string AfterLastBackslash(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string Base64Encode(const void* bytes, size_t length)
{
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string text;
    text.reserve((length + 2) / 3 * 4);
    // Three bytes make four characters, and a short last group is padded: two bytes give three
    // characters and "=", one byte two and "==". Four bytes thus give 8 characters, as reserved.
    for (size_t i = 0; i < length; i += 3) {
        const size_t left = length - i;
        const uint32_t group = uint32_t(in[i]) << 16 | (left > 1 ? uint32_t(in[i + 1]) << 8 : 0) |
                               (left > 2 ? uint32_t(in[i + 2]) : 0);
        text += kBase64Alphabet[group >> 18 & 63];
        text += kBase64Alphabet[group >> 12 & 63];
        text += left > 1 ? kBase64Alphabet[group >> 6 & 63] : '=';
        text += left > 2 ? kBase64Alphabet[group & 63] : '=';
    }
    return text;
}

std::string MailDate(const SYSTEMTIME& utc)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // RFC 5322 form in UTC, as GetSystemTime supplies it: wDayOfWeek 0 is Sunday, and wMonth 1
    // maps to index 0 ("Jan"), 12 to 11 ("Dec").
    std::snprintf(text, sizeof(text), "%s, %02u %s %04u %02u:%02u:%02u +0000", kDays[utc.wDayOfWeek % 7],
                  unsigned(utc.wDay), kMonths[(utc.wMonth + 11) % 12], unsigned(utc.wYear), unsigned(utc.wHour),
                  unsigned(utc.wMinute), unsigned(utc.wSecond));
    return text;
}

CrashReportMail::~CrashReportMail()
{
    if (m_hCurl)
        curl_easy_cleanup(m_hCurl);
}

void CrashReportMail::SetTo(const std::string& address)
{
    m_Lines.push_back("To: <" + address + ">\r\n");
    // The address is also kept on its own, for the SMTP envelope that Send sets up.
    m_Recipient = address;
}

void CrashReportMail::SetFrom(const std::string& name, const std::string& address)
{
    m_Lines.push_back("From: " + name + " <" + address + ">\r\n");
}

void CrashReportMail::SetSubject(const std::string& text) { m_Lines.push_back("Subject: " + text + "\r\n"); }

void CrashReportMail::AddAttachment(const std::string& path, const std::string& displayName)
{
    std::string bytes;
    // An unreadable file is left out of the mail without a note.
    if (!ReadWholeFile(path, bytes))
        return;
    const std::string text = Base64Encode(bytes.data(), bytes.size());
    CrashReportAttachment attachment;
    attachment.name = displayName.empty() ? AfterLastBackslash(path) : displayName;
    // Lines of kBase64LineLength characters, the last one possibly shorter, each ending with CRLF.
    for (size_t at = 0; at < text.size(); at += kBase64LineLength)
        attachment.lines.push_back(text.substr(at, kBase64LineLength) + "\r\n");
    m_Attachments.push_back(std::move(attachment));
}

void CrashReportMail::Compose()
{
    // Set first, so the reads that follow never compose twice.
    m_Composed = true;
    // Without "MIME-Version" strict readers show a multipart body as text; "Date" is required.
    SYSTEMTIME now;
    GetSystemTime(&now);
    m_Lines.push_back("MIME-Version: 1.0\r\n");
    m_Lines.push_back("Date: " + MailDate(now) + "\r\n");
    // A single attachment is the whole body: its Content-Type lines join the mail's headers, and
    // the blank line after Content-Disposition ends them.
    const bool multipart = m_Attachments.size() >= 2;
    if (multipart) {
        // This blank line ends the mail's headers before the first boundary.
        m_Lines.push_back(std::string("Content-Type: multipart/mixed; boundary=\"") + kCrashReportBoundary + "\"\r\n");
        m_Lines.push_back("\r\n");
    }
    for (const CrashReportAttachment& attachment : m_Attachments) {
        if (multipart)
            m_Lines.push_back(std::string("--") + kCrashReportBoundary + "\r\n");
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.name + "\"\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.name + "\"\r\n\r\n");
        m_Lines.insert(m_Lines.end(), attachment.lines.begin(), attachment.lines.end());
        m_Lines.push_back("\r\n\r\n");
    }
    if (multipart)
        m_Lines.push_back(std::string("--") + kCrashReportBoundary + "--\r\n");
}

std::string CrashReportMail::NextLine()
{
    if (!m_Composed)
        Compose();
    // The index is not bounds-checked: callers ask HasMoreLines first.
    return m_Lines[m_ReadIndex++];
}

bool CrashReportMail::HasMoreLines() const { return m_ReadIndex < m_Lines.size(); }

size_t CrashReportMail::ReadCallback(char* buffer, size_t size, size_t count, void* data)
{
    auto& mail = *static_cast<CrashReportMail*>(data);
    if (size == 0 || count == 0)
        return 0;
    if (!mail.m_Composed)
        mail.Compose();
    if (mail.m_ReadIndex >= mail.m_Lines.size())
        return 0;
    // Checked once per Send, on the first read that has data, when the TLS session exists; a
    // refusal aborts the transfer before any byte is sent.
    if (mail.m_hCurl && !mail.m_PeerChecked) {
        if (!mail.IsPeerTrusted())
            return CURL_READFUNC_ABORT;
        mail.m_PeerChecked = true;
    }
    // A line longer than the buffer goes on in the next call.
    const std::string& line = mail.m_Lines[mail.m_ReadIndex];
    const size_t room = size * count;
    // A 100-byte line with 64 bytes of room goes out as 64 bytes, then 36 on the next call, which
    // then moves on to the next line.
    const size_t length = std::min(line.size() - mail.m_LineOffset, room);
    std::memcpy(buffer, line.data() + mail.m_LineOffset, length);
    mail.m_LineOffset += length;
    if (mail.m_LineOffset == line.size()) {
        mail.m_LineOffset = 0;
        ++mail.m_ReadIndex;
    }
    return length;
}

bool CrashReportMail::IsPeerTrusted()
{
    curl_tlssessioninfo* session = nullptr;
    // The check needs the Schannel backend, whose session internals are the security context
    // handle that CheckTlsServer reads.
    if (curl_easy_getinfo(m_hCurl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
        session->backend != CURLSSLBACKEND_SCHANNEL || !session->internals) {
        LogPrint("Crash report: no TLS session with %s\n", m_PeerName.c_str());
        return false;
    }
    const std::string refusal = CheckTlsServer(static_cast<CtxtHandle*>(session->internals), m_PeerName);
    // CheckTlsServer answers with an empty text when it accepts the server, else with the reason,
    // which is logged.
    if (!refusal.empty()) {
        LogPrint("Crash report: the server %s is not trusted: %s\n", m_PeerName.c_str(), refusal.c_str());
        return false;
    }
    return true;
}

bool CrashReportMail::Send(const CCrashReportPeer& peer)
{
    if (!m_hCurl)
        m_hCurl = curl_easy_init();
    if (!m_hCurl) {
        LogPrint("Crash report: curl_easy_init failed\n");
        return false;
    }
    m_PeerName = peer.exchanger;
    // Reset so that each transfer checks its own server.
    m_PeerChecked = false;
    const std::string url = "smtp://" + peer.exchanger + ":" + std::to_string(peer.port);
    curl_slist* recipients = curl_slist_append(nullptr, m_Recipient.c_str());
    curl_easy_setopt(m_hCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_hCurl, CURLOPT_MAIL_FROM, m_Recipient.c_str());
    curl_easy_setopt(m_hCurl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(m_hCurl, CURLOPT_READFUNCTION, &CrashReportMail::ReadCallback);
    curl_easy_setopt(m_hCurl, CURLOPT_READDATA, this);
    curl_easy_setopt(m_hCurl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_hCurl, CURLOPT_VERBOSE, 1L);
    // The log and the dump (user paths, machine details, process memory) never go in the clear.
    curl_easy_setopt(m_hCurl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(m_hCurl, CURLOPT_CONNECTTIMEOUT, peer.connectTimeoutSeconds);
    curl_easy_setopt(m_hCurl, CURLOPT_SERVER_RESPONSE_TIMEOUT, peer.stallSeconds);
    // A rate below 16 bytes per second held for stallSeconds aborts the transfer.
    curl_easy_setopt(m_hCurl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(m_hCurl, CURLOPT_LOW_SPEED_TIME, peer.stallSeconds);
    const CURLcode result = curl_easy_perform(m_hCurl);
    curl_easy_cleanup(m_hCurl);
    m_hCurl = nullptr;
    // The recipient list must outlive curl_easy_perform, so it is freed only after the transfer.
    curl_slist_free_all(recipients);
    if (result != CURLE_OK) {
        LogPrint("Crash report: the mail to %s was not delivered: %s\n", url.c_str(), curl_easy_strerror(result));
        return false;
    }
    return true;
}
