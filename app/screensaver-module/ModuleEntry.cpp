/*
 * Runs the screensaver's command-line modes. Settings and preview each bring up COM and the common
 * controls, run their window and then uninitialize COM. Run mode starts the renderer, the password
 * mode calls the system's password change from MPR.DLL, and test mode does nothing. RunModule
 * returns 0 whichever mode ran.
 */
#include "ModuleEntry.h"

#include "CommandLine.h"
#include "PreviewWnd.h"
#include "RendererLaunch.h"
#include "SettingsDlg.h"

#include "Engine/Utils/SystemLibraries.h"

#include <commctrl.h>
#include <objbase.h>

#include <string>

namespace {

// COM and the common controls for the modes that show windows: the settings dialog's
// trackbars and the playlist dialog's list view.
void InitializeUserInterface()
{
    InitializeComSecurity();
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
}

void RunSettings(HWND owner)
{
    InitializeUserInterface();
    // Static, so the dialog outlives this call and ends at process exit. DoModal returns only when
    // the dialog closes, so COM is still up while it runs.
    static CSettingsDlg dialog;
    dialog.DoModal(owner, 0);
    CoUninitialize();
}

void RunPreviewMode(HWND parent)
{
    InitializeUserInterface();
    RunPreview(parent);
    CoUninitialize();
}

} // namespace

void InitializeComSecurity()
{
    // CoInitializeSecurity sets process-wide security and needs COM already initialized on this
    // thread, hence this order.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                         nullptr, EOAC_NONE, nullptr);
}

void ChangeScreensaverPassword()
{
    // Loaded from the system folder and freed after the call. A missing library or export just
    // skips the password change.
    HMODULE mpr = LoadSystemFolderLibrary("MPR.DLL");
    if (!mpr)
        return;
    using PwdChangePasswordProc = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, LPVOID);
    // The cast goes through void* to turn the FARPROC into the export's own function type.
    if (auto change = reinterpret_cast<PwdChangePasswordProc>(
            reinterpret_cast<void*>(GetProcAddress(mpr, "PwdChangePasswordA"))))
        change("SCRSAVE", nullptr, 0, nullptr);
    FreeLibrary(mpr);
}

int RunModule(const char* commandLine)
{
    const CCommandLine parsed = ParseCommandLine(commandLine);
    switch (parsed.mode) {
    case ScreensaverMode::Settings:
        RunSettings(parsed.window);
        break;
    case ScreensaverMode::Preview:
        RunPreviewMode(parsed.window);
        break;
    case ScreensaverMode::Run:
        RunRenderer();
        break;
    case ScreensaverMode::Test:
        break;
    case ScreensaverMode::ChangePassword:
        ChangeScreensaverPassword();
        break;
    }
    return 0;
}
