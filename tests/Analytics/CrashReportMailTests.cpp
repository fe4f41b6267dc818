// The report mail: its composition, the read function libcurl drives, and delivery to real SMTP
// servers on 127.0.0.1 (STARTTLS required, the server's certificate checked by the mail).
#include "Engine/Analytics/CrashFilter.h"
#include "Engine/Analytics/CrashReport.h"
#include "Engine/Utils/Log.h"

#include "CrashMailParser.h"
#include "LocalServer.h"
#include "../Utils/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>

namespace {

// The opening boundary line of each part, carrying its own CRLF as one read call hands it over;
// the closing line below adds the trailing "--" that ends the multipart body.
const std::string kBoundaryLine = std::string("--") + kCrashReportBoundary + "\r\n";
const std::string kClosingLine = std::string("--") + kCrashReportBoundary + "--\r\n";

std::vector<std::string> HeaderLines()
{
    // The Date entry is already in the masked form that MaskDate produces, so expected and
    // received lines compare equal.
    return {"To: <box@example.test>\r\n", "From: Test_Label <Test_Label@example.test>\r\n",
            "Subject: Crash report data\r\n", "MIME-Version: 1.0\r\n", "Date: *\r\n"};
}

std::vector<std::string> PartLines(const std::string& name, const std::vector<std::string>& base64)
{
    // The filename line ends in two CRLFs: the empty line that separates part headers from the
    // Base64 lines comes in the same call.
    std::vector<std::string> lines = {"Content-Type: application/x-msdownload; name=\"" + name + "\"\r\n",
                                      "Content-Transfer-Encoding: base64\r\n",
                                      "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n"};
    for (const std::string& line : base64)
        lines.push_back(line + "\r\n");
    // One entry closing the part with two line ends; the first empty line is where ParsePart stops
    // collecting Base64.
    lines.push_back("\r\n\r\n");
    return lines;
}

// Concatenates the pieces in the order given, so expected mails read top to bottom as they are
// built.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> pieces)
{
    std::vector<std::string> all;
    for (const auto& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// The mail's headers as the report writes them, then the files under their display names.
void FillMail(CrashReportMail& mail, const std::vector<std::string>& files)
{
    mail.SetTo("box@example.test");
    mail.SetFrom("Test_Label", "Test_Label@example.test");
    mail.SetSubject("Crash report data");
    for (const std::string& path : files)
        mail.AddAttachment(path, CrashReportDisplayName(path));
}

// What the read function hands over, one call per entry, with a roomy buffer.
std::vector<std::string> ReadCalls(CrashReportMail& mail)
{
    std::vector<std::string> calls;
    char buffer[16384];
    // Reading ends at the first call that returns 0; each non-zero return becomes one entry, which
    // lets the tests check line-per-call behaviour.
    while (size_t length = CrashReportMail::ReadCallback(buffer, 1, sizeof(buffer), &mail))
        calls.emplace_back(buffer, length);
    return calls;
}

// The Date line's time differs per run: its form is checked and it is compared as "Date: *".
void MaskDate(std::vector<std::string>& lines)
{
    // Day and month names in English, a two-digit day, a four-digit year and a fixed +0000 zone;
    // any other form fails the expectation before being masked.
    static const std::regex form("Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d "
                                 "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d \\+0000\r\n");
    for (std::string& line : lines)
        if (line.rfind("Date: ", 0) == 0) {
            EXPECT_TRUE(std::regex_match(line, form)) << line;
            line = "Date: *\r\n";
        }
}

} // namespace

TEST(CrashReportMail, Base64OfTheStandardVectors)
{
    // The empty input must give an empty result; the last pair is built with an explicit length so
    // its NUL byte is kept, testing high bytes and the "+" and "/" characters.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xEF\x00", 3), "/+8A"},
    };
    for (const auto& [bytes, text] : vectors)
        EXPECT_EQ(Base64Encode(bytes.data(), bytes.size()), text) << bytes;
}

TEST(CrashReportMail, DateHeaderForm)
{
    SYSTEMTIME time = {};
    // The day of the week is supplied in the structure; the expected texts show the day and hours
    // padded to two digits.
    time.wYear = 2025, time.wMonth = 5, time.wDayOfWeek = 4, time.wDay = 2;
    time.wHour = 7, time.wMinute = 6, time.wSecond = 5;
    EXPECT_EQ(MailDate(time), "Thu, 02 May 2025 07:06:05 +0000");
    time.wMonth = 12, time.wDayOfWeek = 0, time.wDay = 31, time.wHour = 23;
    EXPECT_EQ(MailDate(time), "Sun, 31 Dec 2025 23:06:05 +0000");
}

TEST(CrashReportMail, DisplayNames)
{
    // Only a final lowercase ".log" extension becomes ".txt": ".LOG", ".log.old" and a ".log" in a
    // folder name stay as they are, and a path ending in a backslash gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\windows\\system32\\Lirabelle.log", "Lirabelle.txt"},
        {"C:\\temp\\minidump.dmp", "minidump.dmp"},
        {"C:\\logs\\Lirabelle.LOG", "Lirabelle.LOG"},
        {"C:\\logs\\Lirabelle.log.old", "Lirabelle.log.old"},
        {"C:\\logs.log\\README", "README"},
        {"plain.log", "plain.txt"},
        {"C:\\folder\\", ""},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(CrashReportDisplayName(path), name) << path;
}

// Every call hands over exactly one line; the layout follows the number of readable files.
TEST(CrashReportMail, CompositionByFiles)
{
    CTempFolder folder("crash-mail-composition");
    const std::string log = folder.Write("Lirabelle.log", "line one\r\n");
    const std::string dump = folder.Write("minidump.dmp", std::string("MDMP\0\x01", 6));
    const std::string empty = folder.Write("empty.dmp", "");
    const std::string hundred = folder.Write("hundred.bin", std::string(100, 'x'));
    // Only a path, never written, so the mail must treat it as unreadable and leave it out.
    const std::string missing = folder.Path("missing.dmp");
    std::string x100; // Base64 of 100 times "x": 136 characters
    for (int i = 0; i < 33; ++i)
        x100 += "eHh4";
    // 100 bytes are 33 full groups of 3 (132 characters) plus one byte padded to "eA==", giving
    // 136.
    x100 += "eA==";
    struct CCase {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> expected;
    };
    // One readable file drops the multipart header and boundaries, which is the one-part layout
    // ParseCrashMail also accepts.
    const CCase cases[] = {
        {"log and dump: multipart with two parts",
         {log, dump},
         Join({HeaderLines(),
               {std::string("Content-Type: multipart/mixed; boundary=\"") + kCrashReportBoundary + "\"\r\n", "\r\n",
                kBoundaryLine},
               PartLines("Lirabelle.txt", {"bGluZSBvbmUNCg=="}),
               {kBoundaryLine},
               PartLines("minidump.dmp", {"TURNUAAB"}),
               {kClosingLine}})},
        {"one readable file: its part headers follow the header block",
         {missing, dump},
         Join({HeaderLines(), PartLines("minidump.dmp", {"TURNUAAB"})})},
        {"no readable file: the header lines alone", {missing}, HeaderLines()},
        {"empty file: headers and no Base64 lines", {empty}, Join({HeaderLines(), PartLines("empty.dmp", {})})},
        {"100 bytes: lines of 72 and 64 characters",
         {hundred},
         Join({HeaderLines(), PartLines("hundred.bin", {x100.substr(0, 72), x100.substr(72)})})},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CrashReportMail mail;
        FillMail(mail, c.files);
        std::vector<std::string> calls = ReadCalls(mail);
        MaskDate(calls);
        EXPECT_EQ(calls, c.expected);
    }
}

// A buffer smaller than a line: the line goes on in the next call and nothing is written past
// the offered size; a call offering no room hands over nothing.
TEST(CrashReportMail, LinesLongerThanTheBufferContinue)
{
    CTempFolder folder("crash-mail-small-buffer");
    // 300 bytes encode to 400 Base64 characters over several lines, and the long name makes header
    // lines far longer than the 6-byte buffer used below.
    const std::string file = folder.Write("a file with a long name.dmp", std::string(300, '\x7F'));
    CrashReportMail whole, pieces;
    FillMail(whole, {file});
    FillMail(pieces, {file});
    std::string expected;
    for (const std::string& call : ReadCalls(whole))
        expected += call;
    char buffer[16];
    // These zero-room calls come before the real reads; the final comparison shows they consumed
    // nothing.
    EXPECT_EQ(CrashReportMail::ReadCallback(buffer, 0, 8, &pieces), 0u);
    EXPECT_EQ(CrashReportMail::ReadCallback(buffer, 8, 0, &pieces), 0u);
    std::string received;
    for (;;) {
        // Refilled before each call so any byte written past the offered 3 × 2 = 6 is caught.
        std::memset(buffer, '#', sizeof(buffer));
        const size_t length = CrashReportMail::ReadCallback(buffer, 3, 2, &pieces);
        ASSERT_LE(length, 6u);
        EXPECT_EQ(std::string(buffer + 6, sizeof(buffer) - 6), std::string(sizeof(buffer) - 6, '#'));
        if (length == 0)
            break;
        received.append(buffer, length);
    }
    // Both carry their own Date line, taken a moment apart.
    const std::regex date("Date: [^\r]*\r\n");
    EXPECT_EQ(std::regex_replace(received, date, ""), std::regex_replace(expected, date, ""));
    EXPECT_FALSE(pieces.HasMoreLines());
}

TEST(CrashReportMail, NextLineComposesOnFirstUse)
{
    CrashReportMail mail;
    mail.SetTo("box@example.test");
    std::vector<std::string> lines;
    // The extra condition forces the first NextLine even if HasMoreLines is false before anything
    // is composed.
    while (mail.HasMoreLines() || lines.empty())
        lines.push_back(mail.NextLine());
    // With only a recipient set, no From or Subject lines appear.
    ASSERT_EQ(lines.size(), 3u) << "To, MIME-Version, Date";
    EXPECT_EQ(lines[0], "To: <box@example.test>\r\n");
    EXPECT_EQ(lines[1], "MIME-Version: 1.0\r\n");
}

namespace {

CSmtpRecorder* g_HookServer = nullptr;
std::vector<size_t> g_HookCalls; // messages the server held when the hook ran

// Logs how many messages the server already holds when the hook runs; ~0 marks a run with no
// server attached.
void RecordHook() { g_HookCalls.push_back(g_HookServer ? g_HookServer->WaitFor(0, 0, 0).messages.size() : ~size_t(0)); }

CCrashReportPeer TestPeer(unsigned short port)
{
    CCrashReportPeer peer;
    peer.exchanger = "localhost";
    peer.port = port;
    peer.mailbox = "reports@example.test";
    peer.senderLabel = "Lirabelle 3D Screensaver";
    peer.mailDomain = "example.test";
    return peer;
}

// Installs RecordHook and empties the call log for one test, and removes both on leaving scope so
// later tests never record.
class CHookScope {
public:
    explicit CHookScope(CSmtpRecorder* server)
    {
        g_HookServer = server;
        g_HookCalls.clear();
        g_pfnPreSendHook = RecordHook;
    }
    ~CHookScope()
    {
        g_pfnPreSendHook = nullptr;
        g_HookServer = nullptr;
    }
};

// The same varied bytes every run from a fixed formula, large enough to span many Base64 lines.
std::string Bytes(size_t count)
{
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes += char((i * 131 + i / 7) & 0xFF);
    return bytes + "\r\n.\r\n"; // a line holding only a point must not end the mail early
}

} // namespace

TEST(CrashReportDelivery, MailArrivesOverTlsWithBothFilesThenTheHookRuns)
{
    CSmtpRecorder server(ESmtpServer::kStartTls);
    CHookScope hook(&server);
    CTempFolder folder("crash-mail-delivery");
    // The lone "." line checks that the log's text survives the SMTP end-of-data marker.
    const std::string logText = "12:00:00:0000 - Lirabelle 3D Screensaver\r\n.\r\nStarted in C:\\Program Files\\\r\n";
    const std::string dumpBytes = "MDMP" + Bytes(5000);
    const std::string log = folder.Write("Lirabelle.log", logText);
    const std::string dump = folder.Write("minidump.dmp", dumpBytes);

    ASSERT_TRUE(MailCrashReport({log, dump}, TestPeer(server.Port())));
    const CMailRecording recording = server.WaitFor(1);
    ASSERT_EQ(recording.messages.size(), 1u);
    EXPECT_EQ(recording.emptyConnections, 0);
    // The hook must run exactly once and only after the server holds the message.
    EXPECT_EQ(g_HookCalls, std::vector<size_t>{1}) << "once, after the server had the mail";

    const CRecordedMail& mail = recording.messages[0];
    EXPECT_TRUE(mail.tls);
    // Each entry marks whether a MAIL command arrived over TLS.
    EXPECT_EQ(recording.mailCommands, std::vector<bool>{true}) << "one MAIL command, after STARTTLS";
    EXPECT_EQ(mail.mailFrom, "reports@example.test");
    EXPECT_EQ(mail.recipients, std::vector<std::string>{"reports@example.test"});
    const CParsedMail parsed = ParseCrashMail(mail.data);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.to, "To: <reports@example.test>");
    // Spaces in the sender label become underscores, and the label with mailDomain forms the From
    // address.
    EXPECT_EQ(parsed.from, "From: Lirabelle_3D_Screensaver <Lirabelle_3D_Screensaver@example.test>");
    EXPECT_EQ(parsed.subject, "Subject: Crash report data");
    EXPECT_TRUE(parsed.mimeVersion);
    EXPECT_TRUE(parsed.date);
    ASSERT_EQ(parsed.parts.size(), 2u);
    EXPECT_EQ(parsed.parts[0].name, "Lirabelle.txt");
    EXPECT_EQ(parsed.parts[0].bytes, logText);
    EXPECT_EQ(parsed.parts[1].name, "minidump.dmp");
    EXPECT_EQ(parsed.parts[1].bytes, dumpBytes);
    // The same 72-character limit the composition cases show.
    EXPECT_LE(parsed.longestBase64Line, 72u);
    EXPECT_TRUE(parsed.closed);
}

// No mail leaves without STARTTLS to a server whose certificate chains to a trusted root and
// names the exchanger, and no address goes in the clear: a server that offers no STARTTLS
// never sees a MAIL command. Nothing listening or a server that never answers ends within the
// time-outs. None of them runs the hook.
TEST(CrashReportDelivery, UntrustedOrMissingPeersGetNothing)
{
    struct CCase {
        const char* name;
        ESmtpServer kind;
        EServerCertificate certificate;
        const char* logged; // the reason in the log
    };
    const CCase cases[] = {
        {"no STARTTLS offered", ESmtpServer::kPlain, EServerCertificate::kNone, "not delivered"},
        {"certificate from an unknown CA", ESmtpServer::kStartTls, EServerCertificate::kUntrusted,
         "is not trusted: certificate chain error"},
        {"certificate for another name", ESmtpServer::kStartTls, EServerCertificate::kWrongName,
         "is not trusted: SSL policy error 0x800b010f"},
        {"server that never answers", ESmtpServer::kStaller, EServerCertificate::kNone, "not delivered"},
    };
    CTempFolder folder("crash-mail-peers");
    const std::string log = folder.Write("Lirabelle.log", "the log\r\n");
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSmtpRecorder server(c.kind, c.certificate);
        CHookScope hook(&server);
        CCrashReportPeer peer = TestPeer(server.Port());
        // Short time-outs keep the never-answering case to a few seconds.
        peer.connectTimeoutSeconds = peer.stallSeconds = 2;
        // The log length before the attempt lets the search below look only at text this attempt
        // wrote.
        const size_t logged = g_Log.GetText().size();
        EXPECT_FALSE(MailCrashReport({log}, peer));
        EXPECT_NE(g_Log.GetText().find(c.logged, logged), std::string::npos) << g_Log.GetText().substr(logged);
        const CMailRecording recording = server.WaitFor(0, 1);
        EXPECT_TRUE(recording.messages.empty());
        // Every case expects exactly one connection that carried no message.
        EXPECT_EQ(recording.emptyConnections, 1);
        EXPECT_EQ(std::count(recording.mailCommands.begin(), recording.mailCommands.end(), false), 0)
            << "MAIL FROM sent in plain text";
        // Without STARTTLS or any answer there must be no MAIL command at all; the certificate
        // cases only need none of them sent in plain text.
        if (c.kind != ESmtpServer::kStartTls) {
            EXPECT_TRUE(recording.mailCommands.empty()) << recording.mailCommands.size() << " MAIL commands";
        }
        EXPECT_TRUE(g_HookCalls.empty());
    }
    SCOPED_TRACE("nothing listening");
    // With no server, a hook run would record ~0, so an empty log proves the hook never ran.
    CHookScope hook(nullptr);
    CRefusingPort refusing;
    EXPECT_FALSE(MailCrashReport({log}, TestPeer(refusing.Port())));
    EXPECT_TRUE(g_HookCalls.empty());
}
