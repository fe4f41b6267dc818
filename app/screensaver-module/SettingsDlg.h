#pragma once
// The settings dialog (template 2003): opens, and closes with "OK", "Cancel" or the close box.

#include "WindowLayer.h"

class CSettingsDlg : public CModalDialog {
public:
    CSettingsDlg();
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};
