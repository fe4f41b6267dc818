#pragma once
// The module's own small window layer: a window handle with the control operations the
// dialogs use, a modal dialog over a resource template, a child window, and the message loop.
//
// Windows and dialogs are made with the UTF-16 functions, so texts set in UTF-16 show right in
// every language whatever the system's ANSI code page. A dialog or window object must outlive
// its window; the window's procedure reaches the object through a pointer stored in the window
// and forgets it when the window is destroyed.
//
// A derived class answers messages in ProcessWindowMessage: true when it handled the message
// (with the answer in result), false to leave it to the default processing.

#include <windows.h>

#include <string>

// A window handle, and the few operations on windows and controls the module needs. Every
// operation on a null handle does nothing and answers zero or empty.
class CWindow {
public:
    CWindow(HWND window = nullptr) : m_hWnd(window) {}
    operator HWND() const { return m_hWnd; }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    CWindow GetDlgItem(int id) const;

    std::wstring GetText() const;
    void SetText(const std::wstring& text) const;
    bool IsEnabled() const;
    void Enable(bool enabled) const;

    // Check boxes: BST_UNCHECKED or BST_CHECKED.
    int GetCheck() const;
    void SetCheck(int state) const;

    // Drop-down lists: items carry a number of their own.
    void ResetContent() const;
    int AddItem(const std::wstring& text, LPARAM data) const; // the item's index, or CB_ERR
    int GetCurSel() const;                                   // CB_ERR when nothing is selected
    void SetCurSel(int index) const;
    int GetCount() const;
    LPARAM GetItemData(int index) const; // CB_ERR for an index out of range

    // Trackbars.
    void SetRange(int minimum, int maximum) const;
    int GetPos() const;
    void SetPos(int position) const;

    HWND m_hWnd;
};

// Message handling of a window or dialog object.
class IMessageMap {
public:
    virtual bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

protected:
    ~IMessageMap() = default;
};

// A modal dialog made from a dialog template in the program's resources.
class CModalDialog : public CWindow, public IMessageMap {
public:
    explicit CModalDialog(int templateId) : m_TemplateId(templateId) {}
    virtual ~CModalDialog() = default;
    CModalDialog(const CModalDialog&) = delete;
    CModalDialog& operator=(const CModalDialog&) = delete;

    // Runs the dialog with the owner (null for none); WM_INITDIALOG carries initParam. Answers
    // what EndDialog was given, or -1 when the dialog could not be made.
    INT_PTR DoModal(HWND owner, LPARAM initParam = 0);
    // Ends the running dialog with the result once the current message is handled.
    bool EndDialog(INT_PTR result);

private:
    static INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    int m_TemplateId;
    LPARAM m_InitParam = 0;
};

// A child window of the module's own window class: no background of its own beyond the
// system's window colour, the arrow cursor, redrawn whole when its size changes.
class CChildWindow : public CWindow, public IMessageMap {
public:
    static constexpr DWORD kDefaultStyle = WS_CHILD | WS_VISIBLE;

    CChildWindow() = default;
    virtual ~CChildWindow();
    CChildWindow(const CChildWindow&) = delete;
    CChildWindow& operator=(const CChildWindow&) = delete;

    // Creates the window in the parent's client rectangle given; null when that fails (a child
    // without a parent cannot be made).
    HWND Create(HWND parent, const RECT& rect, const std::wstring& title = std::wstring(),
                DWORD style = kDefaultStyle, DWORD exStyle = 0);

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// Dispatches the thread's messages until WM_QUIT and answers its exit code. A failed
// GetMessage (-1) is skipped.
int RunMessageLoop();
