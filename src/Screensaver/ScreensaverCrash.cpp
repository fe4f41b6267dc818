// The application's crash callbacks: after a crash the program gives back a desktop it applied,
// starts itself in its report mode at most once a day after a report went out, and ends.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Wallpaper/RenderToDesktop.h"

#include "Engine/Utils/CrashCallback.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

namespace {

constexpr const char* kLastReportValue = "LastErrorReportTime";

// Today as "ddMMyy"; empty when the date cannot be formatted.
std::string ReportDate()
{
    char date[256] = {};
    if (!GetDateFormatA(0, 0, nullptr, "ddMMyy", date, sizeof(date)))
        return std::string();
    return date;
}

// The process may be damaged: nothing of the runtime's exit runs, only the log is closed.
[[noreturn]] void EndCrashedProcess()
{
    g_Log.Close();
    TerminateProcess(GetCurrentProcess(), 1);
    ExitProcess(1);
}

} // namespace

void CScreensaverApp::OnCrash()
{
    // A wallpaper run that dies with its desktop applied gives the user's desktop back now
    // rather than at the next start, which may never come.
    RestoreRecordedDesktop(kDesktopRecordOfThisProcess);
    const std::string productKey = ProductSettingsKey(g_strScreensaverKeyName);
    std::string lastReport;
    RegReadString(HKEY_LOCAL_MACHINE, productKey.c_str(), kLastReportValue, lastReport, true);
    if (lastReport == ReportDate())
        EndCrashedProcess();

    // The report mode attaches the log: the file must be complete and free.
    g_Log.Close();
    if (StartThisProgram("/SHOWEXCEPTION"))
        EndCrashedProcess();
    if (g_CrashReportHooks.showCrashReport)
        g_CrashReportHooks.showCrashReport({g_Log.GetPath(), GetCrashDumpPath()});
    EndCrashedProcess();
}

void CScreensaverApp::MarkErrorReported()
{
    const std::string date = ReportDate();
    const std::string productKey = ProductSettingsKey(g_strScreensaverKeyName);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, productKey.c_str(), 0, const_cast<char*>(""),
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, kLastReportValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(date.c_str()),
                   DWORD(date.size() + 1));
    RegFlushKey(key);
    RegCloseKey(key);
}
