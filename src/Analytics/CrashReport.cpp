/*
 * Asks the user, through a modal dialog, whether to send a crash report, mails the given files
 * when they agree, and then ends the process with exit code 1 whatever the answer. The dialog proc
 * only centres the dialog and maps its buttons to two results; the mail itself is built and sent
 * by CrashReportMail, and the pre-send hook runs only after a delivered mail.
 */
#include "Engine/Analytics/CrashReport.h"

#include "Engine/Analytics/CrashFilter.h"

#include <algorithm>

INT_PTR CALLBACK CrashReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        RECT window;
        GetWindowRect(dialog, &window);
        const int width = window.right - window.left;
        const int height = window.bottom - window.top;
        // Centred on the primary screen: a 400-pixel-wide dialog on a 1920-pixel screen lands at x
        // 760.
        const int x = int(GetSystemMetrics(SM_CXSCREEN) * 0.5 - width / 2);
        const int y = int(GetSystemMetrics(SM_CYSCREEN) * 0.5 - height / 2);
        SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kCrashReportSendId:
            EndDialog(dialog, kCrashReportSendId);
            return TRUE;
        case kCrashReportDontSendId:
        // Cancel (which Esc also sends) and closing the window both count as declining.
        case IDCANCEL:
            EndDialog(dialog, kCrashReportDontSendId);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, kCrashReportDontSendId);
        return TRUE;
    }
    return FALSE;
}

std::string CrashReportDisplayName(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t point = name.rfind('.');
    // Only a final ".log" in that letter case becomes ".txt": C:\Logs\Run.log is attached as
    // "Run.txt", while "Run.LOG" keeps its name.
    if (point != std::string::npos && name.compare(point, std::string::npos, ".log") == 0)
        name.replace(point, std::string::npos, ".txt");
    return name;
}

bool MailCrashReport(const std::vector<std::string>& files, const CCrashReportPeer& peer)
{
    std::string sender = peer.senderLabel;
    // The label becomes the local part of the From address, so spaces are replaced: "A B" with
    // domain d sends as "A_B@d".
    std::replace(sender.begin(), sender.end(), ' ', '_');
    CrashReportMail mail;
    mail.SetTo(peer.mailbox);
    mail.SetFrom(sender, sender + "@" + peer.mailDomain);
    mail.SetSubject(kCrashReportSubject);
    for (const std::string& path : files)
        mail.AddAttachment(path, CrashReportDisplayName(path));
    if (!mail.Send(peer))
        return false;
    // Only a report that went out marks the day: after a failed one the next crash asks again.
    if (g_pfnPreSendHook)
        g_pfnPreSendHook();
    return true;
}

bool AskToSendCrashReport()
{
    // No owner window; a dialog that fails to open returns -1, which counts as not sending.
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kCrashReportDialogId), nullptr,
                           CrashReportDialogProc, 0) == kCrashReportSendId;
}

void ShowCrashReport(const std::vector<std::string>& files, const CCrashReportPeer& peer)
{
    if (AskToSendCrashReport())
        MailCrashReport(files, peer);
    // Not the runtime's exit: this may run on the crashed thread, where tearing down the
    // damaged objects could fault again and overwrite the dump.
    ExitProcess(1);
}
