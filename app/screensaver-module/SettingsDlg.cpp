#include "SettingsDlg.h"

#include "ModuleNames.h"

CSettingsDlg::CSettingsDlg() : CModalDialog(kSettingsDialogTemplate) {}

bool CSettingsDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    const bool closing = message == WM_CLOSE ||
                         (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED &&
                          (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL));
    if (!closing)
        return false;
    EndDialog(0);
    return true;
}
