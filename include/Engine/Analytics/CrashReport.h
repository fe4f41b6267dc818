#pragma once
// The second half of the crash path: the report mode asks the user (dialog 199 of the program's
// resources) and, when the user agrees, mails the log and the minidump to the maker's support
// mailbox. The mail is a MIME message built line by line, every file a Base64 attachment,
// handed to libcurl, which delivers it over SMTP with STARTTLS required. libcurl's Schannel
// does not check the server here, so the mail checks the server's certificate chain and name
// itself before the first line of the message goes out; no login, no credentials.
//
// Ownership: a CrashReportMail owns its lines, its attachments and, during Send only, its
// libcurl handle. ShowCrashReport ends the process; nothing outlives it. Everything runs on the
// calling thread (the report mode's main thread, or the crashed thread when the restart into
// the report mode failed).

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Dialog 199 and its controls.
constexpr int kCrashReportDialogId = 199;
constexpr int kCrashReportDontSendId = 200;
constexpr int kCrashReportProblemTextId = 201;
constexpr int kCrashReportSendId = 202;
constexpr int kCrashReportOfferTextId = 203;

// The maker's side of the report mail.
constexpr const char* kCrashReportExchanger = "mail.quillbyte.com";
constexpr unsigned short kCrashReportPort = 25;
constexpr const char* kCrashReportMailbox = "crashreports@quillbyte.com";
constexpr const char* kCrashReportSenderLabel = "Lirabelle 3D Screensaver";
constexpr const char* kCrashReportMailDomain = "quillbyte.com";
constexpr const char* kCrashReportSubject = "Crash report data";
constexpr const char* kCrashReportBoundary = "==cd42448edf10bca4640bc7d6365e1961==";

// Where and how the report is mailed: the product's constants unless a test passes its own.
struct CCrashReportPeer {
    std::string exchanger = kCrashReportExchanger; // also the name its certificate must carry
    unsigned short port = kCrashReportPort;
    std::string mailbox = kCrashReportMailbox;      // recipient and envelope sender
    std::string senderLabel = kCrashReportSenderLabel;
    std::string mailDomain = kCrashReportMailDomain;
    // The invisible report process must end: a connection that takes longer, or a server that
    // sends no answer or takes no data for longer, gives up.
    long connectTimeoutSeconds = 30;
    long stallSeconds = 60;
};

// Shows dialog 199; when the user chooses "Send Error Report", mails the files (MailCrashReport).
// Ends the process with exit code 1 whatever the user chose.
[[noreturn]] void ShowCrashReport(const std::vector<std::string>& files,
                                  const CCrashReportPeer& peer = CCrashReportPeer());

INT_PTR CALLBACK CrashReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Shows dialog 199 from the program's resources; true when the user chose "Send Error Report".
bool AskToSendCrashReport();

// Mails the files that can be read, in the given order, as the report; once the exchanger has
// accepted the mail, calls the pre-send hook (CrashFilter.h). Answers whether it was delivered.
bool MailCrashReport(const std::vector<std::string>& files, const CCrashReportPeer& peer = CCrashReportPeer());

// The attachment name of a file: the part after the last backslash, with a final ".log" (in
// exactly those letters) turned into ".txt", so mail readers open the log as text.
std::string CrashReportDisplayName(const std::string& path);

// RFC 4648 Base64, standard alphabet, padded, no line breaks.
std::string Base64Encode(const void* bytes, size_t length);

// The "Date:" header's text for a UTC time (RFC 5322), e.g. "Thu, 22 May 2025 15:26:34 +0000".
std::string MailDate(const SYSTEMTIME& utc);

struct CrashReportAttachment {
    std::string name;
    std::vector<std::string> lines; // Base64, at most 72 characters each, each with "\r\n"
};

class CrashReportMail {
public:
    static constexpr size_t kBase64LineLength = 72;

    CrashReportMail() = default;
    ~CrashReportMail();
    CrashReportMail(const CrashReportMail&) = delete;
    CrashReportMail& operator=(const CrashReportMail&) = delete;

    // Header lines, in the order called; the address given here is also the envelope sender.
    void SetTo(const std::string& address);
    void SetFrom(const std::string& name, const std::string& address);
    void SetSubject(const std::string& text);
    // Reads the file whole and adds it; a file that cannot be read adds nothing. An empty
    // display name means the part of the path after its last backslash.
    void AddAttachment(const std::string& path, const std::string& displayName);

    // Appends "MIME-Version" and "Date" and then the body: with one attachment a single-part
    // message of its type, with more a multipart one.
    void Compose();
    // Composes on first use. Call only while HasMoreLines.
    std::string NextLine();
    bool HasMoreLines() const;

    // libcurl's read function: hands over the message, a line (or as much of it as fits) per
    // call. During a transfer it first checks the server (see the header's opening note) and
    // aborts the transfer when the server is not trusted.
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* mail);

    // Delivers the mail; true once the exchanger accepted it.
    bool Send(const CCrashReportPeer& peer = CCrashReportPeer());

private:
    bool IsPeerTrusted();

    void* m_hCurl = nullptr; // CURL*, during Send only
    std::string m_Recipient;
    std::vector<std::string> m_Lines;
    std::vector<CrashReportAttachment> m_Attachments;
    uint32_t m_ReadIndex = 0;
    bool m_Composed = false;
    size_t m_LineOffset = 0;  // bytes of the line at m_ReadIndex already handed over
    std::string m_PeerName;   // the exchanger whose certificate the transfer requires
    bool m_PeerChecked = false;
};
