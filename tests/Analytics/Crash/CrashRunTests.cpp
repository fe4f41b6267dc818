// The crash path in whole processes: CrashTestApp crashes for real (main thread or worker) and
// its report mode shows dialog 199, which these tests read and answer as a user would. The
// report mail goes to a real SMTP server on 127.0.0.1.
//
// Every run gets a temporary folder of its own (TMP and TEMP), so its "minidump.dmp" is its own
// and no other test's dump is touched.
#include "Engine/Analytics/CrashReport.h"

#include "ChildProcess.h"
#include "CrashMailParser.h"
#include "LocalServer.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

constexpr DWORD kRunTime = 60000;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t CountLines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Sets environment variables for the children started while it lives.
class CEnvironmentScope {
public:
    CEnvironmentScope(std::initializer_list<std::pair<const char*, std::string>> values)
    {
        for (const auto& [name, value] : values) {
            char saved[32768];
            const DWORD length = GetEnvironmentVariableA(name, saved, sizeof(saved));
            m_Saved.push_back({name, length ? std::string(saved, length) : std::string(), length != 0});
            SetEnvironmentVariableA(name, value.c_str());
        }
    }
    ~CEnvironmentScope()
    {
        for (const CSaved& saved : m_Saved)
            SetEnvironmentVariableA(saved.name, saved.existed ? saved.value.c_str() : nullptr);
    }

private:
    struct CSaved {
        const char* name;
        std::string value;
        bool existed;
    };
    std::vector<CSaved> m_Saved;
};

// A process known only by its id (the report mode the crashed program started).
class CProcessById {
public:
    explicit CProcessById(DWORD id)
        : m_Id(id), m_Handle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id))
    {
    }
    ~CProcessById()
    {
        if (!m_Handle)
            return;
        if (WaitForSingleObject(m_Handle, 0) == WAIT_TIMEOUT)
            TerminateProcess(m_Handle, 1);
        CloseHandle(m_Handle);
    }
    bool Opened() const { return m_Handle != nullptr; }
    DWORD Id() const { return m_Id; }
    DWORD Wait(DWORD milliseconds = kRunTime)
    {
        DWORD code = ~0u;
        if (m_Handle && WaitForSingleObject(m_Handle, milliseconds) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_Handle, &code);
        return code;
    }

private:
    DWORD m_Id;
    HANDLE m_Handle;
};

// One run's folder: the temporary folder of the programs started through it, and their
// current folder.
class CCrashFolder {
public:
    explicit CCrashFolder(const std::string& name) : m_Folder("crash-run-" + name) {}

    std::string Path(const std::string& file = "") const { return m_Folder.Path(file); }
    std::string Read(const std::string& file) const { return ReadWholeFile(Path(file)); }
    std::string Write(const std::string& file, const std::string& bytes) const { return m_Folder.Write(file, bytes); }

    // Starts CrashTestApp (or the program given) in the folder, with TMP and TEMP as given
    // (the folder itself unless named).
    std::unique_ptr<CChildProcess> Start(const std::string& arguments, const std::string& program = "",
                                         const std::string& temporary = "") const
    {
        const std::string temp = temporary.empty() ? Path() : temporary;
        CEnvironmentScope environment({{"TMP", temp}, {"TEMP", temp}});
        return std::make_unique<CChildProcess>(program.empty() ? ProgramFolder() + "CrashTestApp.exe" : program,
                                               arguments, Path());
    }

private:
    CTempFolder m_Folder;
};

HWND WaitForReportDialog(DWORD processId)
{
    HWND found = nullptr;
    WaitFor([&] {
        for (HWND window : FindTopLevelWindows(processId, "#32770"))
            if (IsWindowVisible(window))
                found = window;
        return found != nullptr;
    }, kRunTime);
    return found;
}

std::string WindowText(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

std::string ClassName(HWND window)
{
    char name[256] = {};
    GetClassNameA(window, name, sizeof(name));
    return name;
}

// A control's rectangle in the client coordinates of its dialog.
RECT ClientRect(HWND dialog, HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::string RectText(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Dialog units to pixels as the dialog's font gives them, measured on a hidden copy of dialog
// 199 made from this program's own copy of the renderer's resources. Position and size are
// mapped apart, as the dialog manager places its controls.
INT_PTR CALLBACK InertDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

RECT DialogUnitsToPixels(int x, int y, int width, int height)
{
    HWND copy = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kCrashReportDialogId), nullptr,
                                   InertDialogProc, 0);
    RECT mapped = {x, y, width, height};
    EXPECT_TRUE(copy && MapDialogRect(copy, &mapped));
    DestroyWindow(copy);
    return {mapped.left, mapped.top, mapped.left + mapped.right, mapped.top + mapped.bottom};
}

// Dialog 199 as the user sees it, read from the running report process.
void ExpectReportDialog(HWND dialog)
{
    EXPECT_EQ(WindowText(dialog), "Error");
    const LONG style = GetWindowLongA(dialog, GWL_STYLE);
    for (LONG bit : {LONG(WS_POPUP), LONG(WS_CAPTION), LONG(WS_SYSMENU), LONG(DS_MODALFRAME), LONG(DS_SETFONT),
                     LONG(DS_SETFOREGROUND), LONG(DS_CENTER)})
        EXPECT_EQ(style & bit, bit) << std::hex << "dialog style 0x" << style << " lacks 0x" << bit;

    struct CControl {
        int id;
        const char* className;
        LONG type; // the low style bits that tell the kind
        const char* text;
        int x, y, width, height;
    };
    const CControl controls[] = {
        {202, "Button", BS_DEFPUSHBUTTON, "Send Error Report", 137, 65, 67, 14},
        {200, "Button", BS_PUSHBUTTON, "Don't send", 89, 65, 43, 14},
        {201, "Static", SS_LEFT,
         "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience.", 7, 7,
         197, 24},
        {203, "Static", SS_LEFT,
         "We have created an error report that you can send to us.\nWe will treat this report as confidencial and "
         "anonymous.\nPlease tell Quillbyte about this problem.",
         7, 30, 197, 27},
    };
    for (const CControl& c : controls) {
        SCOPED_TRACE(c.id);
        HWND control = GetDlgItem(dialog, c.id);
        ASSERT_TRUE(control);
        EXPECT_EQ(ClassName(control), c.className);
        EXPECT_EQ(GetWindowLongA(control, GWL_STYLE) & 0x0F, c.type);
        EXPECT_EQ(WindowText(control), c.text);
        EXPECT_EQ(RectText(ClientRect(dialog, control)), RectText(DialogUnitsToPixels(c.x, c.y, c.width, c.height)));
    }
    EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0), MAKELONG(kCrashReportSendId, DC_HASDEFID));

    RECT window;
    GetWindowRect(dialog, &window);
    const int width = window.right - window.left, height = window.bottom - window.top;
    EXPECT_EQ(window.left, int(GetSystemMetrics(SM_CXSCREEN) * 0.5 - width / 2));
    EXPECT_EQ(window.top, int(GetSystemMetrics(SM_CYSCREEN) * 0.5 - height / 2));
}

enum class EAnswer { kSend, kDontSend, kEscape, kCloseBox };

void Answer(HWND dialog, EAnswer answer)
{
    switch (answer) {
    case EAnswer::kSend:
    case EAnswer::kDontSend: {
        const int id = answer == EAnswer::kSend ? kCrashReportSendId : kCrashReportDontSendId;
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
        break;
    }
    case EAnswer::kEscape: // to the focused default button, as the keyboard would
        PostMessageA(GetDlgItem(dialog, kCrashReportSendId), WM_KEYDOWN, VK_ESCAPE, 0);
        break;
    case EAnswer::kCloseBox:
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
}

std::string ReportArguments(const std::vector<std::string>& files, unsigned short port, const std::string& hook)
{
    std::string list;
    for (const std::string& file : files)
        list += (list.empty() ? "" : "|") + file;
    return "report \"--files=" + list + "\" --port=" + std::to_string(port) + " \"--hook=" + hook + "\"";
}

bool IsDump(const std::string& bytes) { return bytes.rfind("MDMP", 0) == 0; }

} // namespace

// The filter writes the dump of the crashing thread's exception and calls the callback, which
// ends the process with 1. A dump left by an earlier crash is replaced, not written over.
TEST(CrashRun, MinidumpOnTheMainThreadAndOnAWorker)
{
    for (const char* thread : {"main", "worker"}) {
        SCOPED_TRACE(thread);
        CCrashFolder folder(std::string("dump-") + thread);
        const std::string older(4 << 20, 'o');
        folder.Write("minidump.dmp", older);
        auto program = folder.Start(std::string("crash ") + thread + " dump");
        ASSERT_TRUE(program->Started());
        EXPECT_EQ(program->Wait(kRunTime), 1u);
        const std::string dump = folder.Read("minidump.dmp");
        EXPECT_TRUE(IsDump(dump));
        EXPECT_LT(dump.size(), older.size()) << "the older dump's end is left over";
        EXPECT_EQ(CountLines(folder.Read("callback.txt")), 1u);
    }
}

TEST(CrashRun, DumpLibraryBesideTheProgramWins)
{
    CCrashFolder folder("stand-in-dbghelp");
    const std::string copy = folder.Path("program\\CrashTestApp.exe");
    std::filesystem::create_directories(folder.Path("program"));
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "CrashTestApp.exe").c_str(), copy.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "stand-in-dbghelp\\DBGHELP.DLL").c_str(),
                          folder.Path("program\\DBGHELP.DLL").c_str(), FALSE));
    auto program = folder.Start("crash main dump", copy);
    ASSERT_TRUE(program->Started());
    EXPECT_EQ(program->Wait(kRunTime), 1u);
    EXPECT_EQ(folder.Read("minidump.dmp").substr(0, 32), "stand-in dump");
}

// A temporary folder whose name is too long for GetTempPathA: the dump goes into the current
// folder.
TEST(CrashRun, WithoutATemporaryFolderTheDumpGoesIntoTheCurrentFolder)
{
    CCrashFolder folder("no-temp");
    const std::string tooLong = folder.Path(std::string(MAX_PATH, 't'));
    auto program = folder.Start("crash worker dump", "", tooLong);
    ASSERT_TRUE(program->Started());
    EXPECT_EQ(program->Wait(kRunTime), 1u);
    EXPECT_TRUE(IsDump(folder.Read("minidump.dmp")));
}

TEST(CrashRun, LogFilterWritesTheException)
{
    CCrashFolder folder("log-filter");
    auto program = folder.Start("crash worker log \"--log=" + folder.Path("Lirabelle.log") + "\"");
    ASSERT_TRUE(program->Started());
    EXPECT_EQ(program->Wait(kRunTime), 1u);
    const std::string log = WithoutLogPrefixes(folder.Read("Lirabelle.log"));
    EXPECT_TRUE(Contains(log, "\nException Code: c0000005\nStack:\n0x")) << log;
    EXPECT_TRUE(Contains(log, "\tRIP: 0x")) << log;
    EXPECT_EQ(CountLines(folder.Read("callback.txt")), 1u);
    EXPECT_FALSE(Exists(folder.Path("minidump.dmp")));
}

// The whole road: the crash restarts the program in its report mode, which shows dialog 199;
// "Send Error Report" mails the closed log and the dump over TLS, then the hook runs once.
TEST(CrashRun, CrashRestartsIntoTheReportThatMailsLogAndDump)
{
    CSmtpRecorder server(ESmtpServer::kStartTls);
    CCrashFolder folder("report");
    auto crashed = folder.Start("crash main dump \"--log=" + folder.Path("Lirabelle.log") + "\" --report-port=" +
                                std::to_string(server.Port()) + " \"--hook=" + folder.Path("hook.txt") + "\"");
    ASSERT_TRUE(crashed->Started());
    EXPECT_EQ(crashed->Wait(kRunTime), 1u);
    CProcessById report(DWORD(std::strtoul(folder.Read("report.pid").c_str(), nullptr, 10)));
    ASSERT_TRUE(report.Opened());
    HWND dialog = WaitForReportDialog(report.Id());
    ASSERT_TRUE(dialog);
    ExpectReportDialog(dialog);
    Answer(dialog, EAnswer::kSend);
    EXPECT_EQ(report.Wait(), 1u) << (IsWindow(dialog) ? "the dialog is still open" : "the dialog is gone")
                                 << "; the report's log:\n" << folder.Read("report.log");

    const CMailRecording recording = server.WaitFor(1);
    ASSERT_EQ(recording.messages.size(), 1u);
    EXPECT_TRUE(recording.messages[0].tls);
    const CParsedMail mail = ParseCrashMail(recording.messages[0].data);
    EXPECT_EQ(mail.error, "");
    EXPECT_EQ(mail.subject, "Subject: Crash report data");
    ASSERT_EQ(mail.parts.size(), 2u);
    EXPECT_EQ(mail.parts[0].name, "Lirabelle.txt");
    EXPECT_EQ(mail.parts[0].bytes, folder.Read("Lirabelle.log"));
    EXPECT_TRUE(Contains(mail.parts[0].bytes, "About to crash on the main thread"));
    EXPECT_EQ(mail.parts[1].name, "minidump.dmp");
    const std::string dump = folder.Read("minidump.dmp");
    EXPECT_TRUE(IsDump(dump));
    EXPECT_TRUE(mail.parts[1].bytes == dump) << mail.parts[1].bytes.size() << " bytes mailed of " << dump.size();
    EXPECT_TRUE(mail.closed);
    EXPECT_EQ(folder.Read("hook.txt"), "hook\n");
}

// Every way of saying no leaves the server untouched; a report the server cannot be trusted
// with is not sent. No hook, and exit code 1 every time.
TEST(CrashRun, DeclinedOrUndeliveredReportsEndWithOne)
{
    struct CCase {
        const char* name;
        EAnswer answer;
        EServerCertificate certificate;
        int connections;
    };
    const CCase cases[] = {
        {"Don't send", EAnswer::kDontSend, EServerCertificate::kTrusted, 0},
        {"Esc", EAnswer::kEscape, EServerCertificate::kTrusted, 0},
        {"the close box", EAnswer::kCloseBox, EServerCertificate::kTrusted, 0},
        {"send to a server with an unknown CA", EAnswer::kSend, EServerCertificate::kUntrusted, 1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSmtpRecorder server(ESmtpServer::kStartTls, c.certificate);
        CCrashFolder folder("declined");
        const std::string log = folder.Write("Lirabelle.log", "the log\r\n");
        const std::string dump = folder.Write("minidump.dmp", "MDMP");
        auto report = folder.Start(ReportArguments({log, dump}, server.Port(), folder.Path("hook.txt")));
        ASSERT_TRUE(report->Started());
        HWND dialog = WaitForReportDialog(report->Id());
        ASSERT_TRUE(dialog);
        Answer(dialog, c.answer);
        EXPECT_EQ(report->Wait(kRunTime), 1u);
        const CMailRecording recording = server.WaitFor(0, c.connections, c.connections ? kRecorderWaitMilliseconds : 0);
        EXPECT_TRUE(recording.messages.empty());
        EXPECT_EQ(recording.emptyConnections, c.connections);
        EXPECT_FALSE(Exists(folder.Path("hook.txt")));
    }
}

// The Simple MAPI report hands the text to the mail program (our stand-in provider beside the
// program) for the support mailbox, and runs the hook once the mail program took it.
TEST(CrashRun, MapiReportGoesToTheMailProgram)
{
    CCrashFolder folder("mapi");
    CEnvironmentScope record({{"LIRABELLE_MAPI_RECORD", folder.Path("mapi.txt")}});
    auto report = folder.Start("mapi \"--hook=" + folder.Path("hook.txt") + "\"");
    ASSERT_TRUE(report->Started());
    HWND dialog = WaitForReportDialog(report->Id());
    ASSERT_TRUE(dialog);
    Answer(dialog, EAnswer::kSend);
    EXPECT_EQ(report->Wait(kRunTime), 1u);
    const std::string sent = folder.Read("mapi.txt");
    EXPECT_TRUE(Contains(sent, "subject Error report\n")) << sent;
    EXPECT_TRUE(Contains(sent, "note [The renderer crashed; the report is attached.]\n")) << sent;
    EXPECT_TRUE(Contains(sent, "recipient 1 crashreports@quillbyte.com <none>\n")) << sent;
    EXPECT_EQ(folder.Read("hook.txt"), "hook\n");
}
