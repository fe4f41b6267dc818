// The module's window layer on real windows: a modal dialog over the settings template with
// its owner, answers and default processing; the control helpers on the template's controls;
// a child window and the message loop that ends with it.
#include "ModuleTestSupport.h"
#include "ModuleNames.h"
#include "WindowLayer.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <functional>

namespace {

// Posted from WM_INITDIALOG so that each test script runs from inside the modal loop, once the
// dialog exists and its owner is disabled. kAnswerProbe is a private message that both test
// windows answer with 42, which shows that a handled message's result reaches the sender.
constexpr UINT kRunScript = WM_APP;
constexpr UINT kAnswerProbe = WM_APP + 1;

// A dialog that runs a script once its modal loop runs, answers kAnswerProbe with 42 and a
// dialog-colour query with a brush, and ends on IDCANCEL with 7; WM_CLOSE is left unhandled.
class CScriptedDialog : public CModalDialog {
public:
    CScriptedDialog(int templateId, std::function<void(CScriptedDialog&)> script)
        : CModalDialog(templateId), m_Script(std::move(script))
    {
    }

    // Returning true means the message was handled and result is its answer. Returning false
    // leaves the message to default processing, which the WM_CLOSE and SetText checks rely on.
    bool ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        switch (message) {
        case WM_INITDIALOG:
            // The test compares this with the second argument of DoModal (1234), which shows that
            // the value reaches WM_INITDIALOG's lParam.
            m_InitParam = lParam;
            // The script is posted rather than called here, so it runs only after WM_INITDIALOG
            // returns and the modal loop is pumping messages.
            PostMessageW(m_hWnd, kRunScript, 0, 0);
            // Returning TRUE from WM_INITDIALOG lets the dialog manager set the default focus.
            result = TRUE;
            return true;
        case kRunScript:
            m_Script(*this);
            return true;
        case kAnswerProbe:
            result = 42;
            return true;
        case WM_CTLCOLORDLG:
            result = reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
            return true;
        case WM_COMMAND:
            // Any other command falls through to default processing. Only IDCANCEL ends the
            // dialog, and the 7 it passes is what DoModal returns.
            if (LOWORD(wParam) != IDCANCEL)
                return false;
            EndDialog(7);
            return true;
        default:
            return false;
        }
    }

    // Public so that the test can read it after DoModal returns.
    LPARAM m_InitParam = 0;

private:
    std::function<void(CScriptedDialog&)> m_Script;
};

// A visible top-level window whose enabled state shows that the modal loop disables and then
// re-enables its owner. The caller destroys it.
HWND MakeOwnerWindow()
{
    return CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                           nullptr, nullptr, nullptr);
}

// Answers the probe. On WM_DESTROY it posts quit code 5, so a message loop that is running ends
// with 5 once this window is destroyed.
class CProbeWindow : public CChildWindow {
public:
    bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result) override
    {
        if (message == kAnswerProbe) {
            result = 42;
            return true;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(5);
            return true;
        }
        return false;
    }
};

} // namespace

TEST(ModalDialog, OwnerAnswersAndDefaultProcessing)
{
    // Registers the bar control classes, trackbar among them, before the settings template is
    // loaded, so that its controls can be created.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    ASSERT_TRUE(ModuleTestDesktop().Run([] {
        HWND owner = MakeOwnerWindow();
        // Starts true so that EXPECT_FALSE later proves the script really saw a disabled owner.
        bool ownerEnabledInside = true;
        std::wstring caption;
        LRESULT probeAnswer = 0, colourAnswer = 0;
        CScriptedDialog dialog(kSettingsDialogTemplate, [&](CScriptedDialog& self) {
            ownerEnabledInside = IsWindowEnabled(owner);
            // Russian survives whatever the ANSI code page: the dialog is a UTF-16 window.
            self.SetText(L"\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438");
            caption = self.GetText();
            probeAnswer = SendMessageW(self, kAnswerProbe, 0, 0);
            // WM_CTLCOLORDLG answers a brush handle. A stock brush is the same handle on every
            // call, so the two can be compared.
            colourAnswer = SendMessageW(self, WM_CTLCOLORDLG, 0, reinterpret_cast<LPARAM>(self.m_hWnd));
            PostMessageW(self, WM_CLOSE, 0, 0); // unhandled: the default turns it into IDCANCEL
        });
        // The 7 comes from the IDCANCEL branch, which the posted WM_CLOSE reaches through default
        // processing.
        EXPECT_EQ(dialog.DoModal(owner, 1234), 7);
        EXPECT_EQ(dialog.m_InitParam, 1234);
        EXPECT_FALSE(ownerEnabledInside);
        // The owner is disabled only while the modal loop runs and is enabled again once DoModal
        // returns.
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(caption, L"\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438");
        EXPECT_EQ(probeAnswer, 42);
        EXPECT_EQ(colourAnswer, reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH)));
        // After DoModal the handle is cleared, so a further EndDialog has no window to end and
        // answers false.
        EXPECT_EQ(dialog.m_hWnd, nullptr);
        EXPECT_FALSE(dialog.EndDialog(0));
        DestroyWindow(owner);

        // No template has this id, and DoModal is expected to answer -1.
        CScriptedDialog missing(4242, [](CScriptedDialog&) {});
        EXPECT_EQ(missing.DoModal(nullptr), -1);
    }));
}

TEST(ModalDialog, ControlHelpersOnTheSettingsTemplate)
{
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    ASSERT_TRUE(ModuleTestDesktop().Run([] {
        CScriptedDialog dialog(kSettingsDialogTemplate, [](CScriptedDialog& self) {
            const CWindow aspect = self.GetDlgItem(1058);
            // AddItem returns the new item's index: 0, then 1 in order of adding. The second
            // number is stored as item data, which GetItemData later returns (4).
            EXPECT_EQ(aspect.AddItem(L"16:9", 2), 0);
            EXPECT_EQ(aspect.AddItem(L"Autodetect", 4), 1);
            // Nothing is selected yet, so the combo box answers CB_ERR.
            EXPECT_EQ(aspect.GetCurSel(), CB_ERR);
            aspect.SetCurSel(1);
            EXPECT_EQ(aspect.GetCount(), 2);
            EXPECT_EQ(aspect.GetItemData(aspect.GetCurSel()), 4);
            // Index 5 is past the two items, so the combo box answers CB_ERR.
            EXPECT_EQ(aspect.GetItemData(5), CB_ERR);
            aspect.ResetContent();
            EXPECT_EQ(aspect.GetCount(), 0);

            const CWindow gamma = self.GetDlgItem(1043);
            gamma.SetRange(0, 100);
            gamma.SetPos(73);
            EXPECT_EQ(gamma.GetPos(), 73);
            // The trackbar clamps to its range, so 150 reads back as 100.
            gamma.SetPos(150);
            EXPECT_EQ(gamma.GetPos(), 100);

            const CWindow desktopRes = self.GetDlgItem(1012);
            desktopRes.SetCheck(BST_CHECKED);
            EXPECT_EQ(desktopRes.GetCheck(), BST_CHECKED);
            desktopRes.Enable(false);
            EXPECT_FALSE(desktopRes.IsEnabled());
            desktopRes.SetText(L"\u00e9t\u00e9");
            EXPECT_EQ(desktopRes.GetText(), L"\u00e9t\u00e9");

            // An id the template lacks gives a null window on which everything is harmless.
            const CWindow missing = self.GetDlgItem(1021);
            EXPECT_EQ(missing.m_hWnd, nullptr);
            missing.SetCheck(BST_CHECKED);
            missing.Enable(true);
            EXPECT_EQ(missing.GetCheck(), 0);
            EXPECT_FALSE(missing.IsEnabled());
            EXPECT_EQ(missing.GetText(), L"");
            EXPECT_EQ(missing.GetItemData(0), CB_ERR);
            EXPECT_EQ(missing.AddItem(L"x", 1), CB_ERR);
            // Ending from inside the script makes DoModal return 3.
            self.EndDialog(3);
        });
        EXPECT_EQ(dialog.DoModal(nullptr), 3);
    }));
}

TEST(ChildWindow, FillsItsParentAndEndsTheLoopWithIt)
{
    ASSERT_TRUE(ModuleTestDesktop().Run([] {
        // A borderless popup of 152 x 112, so its client area is (0, 0, 152, 112), the rectangle
        // the child must fill.
        HWND parent = CreateWindowExW(0, L"STATIC", L"preview area", WS_POPUP | WS_VISIBLE, 10, 10, 152, 112,
                                      nullptr, nullptr, nullptr, nullptr);
        RECT area;
        GetClientRect(parent, &area);
        CProbeWindow window;
        ASSERT_NE(window.Create(parent, area), nullptr);
        // Masks the three style bits so the child is shown to be visible and a child, never a
        // popup.
        EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_POPUP), WS_CHILD | WS_VISIBLE);
        EXPECT_EQ(GetParent(window), parent);
        RECT placed;
        GetWindowRect(window, &placed);
        // Converts both corners of the screen rectangle into the parent's client coordinates so it
        // can be compared with area.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_TRUE(EqualRect(&placed, &area));
        EXPECT_EQ(window.Send(kAnswerProbe), 42);
        window.SetText(L"left to the default"); // unhandled: DefWindowProc keeps the text
        EXPECT_EQ(window.GetText(), L"left to the default");
        // A second Create on an object that already has a window is expected to give null.
        EXPECT_EQ(window.Create(parent, area), nullptr) << "one window per object";

        // The STATIC window leaves WM_CLOSE to DefWindowProc, which destroys it. The child's
        // WM_DESTROY then posts quit code 5.
        PostMessageW(parent, WM_CLOSE, 0, 0); // destroys the parent, and the child with it
        EXPECT_EQ(RunMessageLoop(), 5);
        // The object forgets its handle once its window is destroyed.
        EXPECT_EQ(window.m_hWnd, nullptr);

        CProbeWindow orphan;
        // With no parent, Create is expected to fail and leave the handle null.
        EXPECT_EQ(orphan.Create(nullptr, area), nullptr);
        EXPECT_EQ(orphan.m_hWnd, nullptr);
    }));
}
