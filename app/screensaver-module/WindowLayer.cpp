/*
 * Forwards each control operation as a message through Send, which turns a null handle into a call
 * that does nothing and answers zero. CModalDialog and CChildWindow each store their object
 * pointer in the window (DWLP_USER or GWLP_USERDATA) on the first message that carries it. They
 * pass every later message to ProcessWindowMessage and clear both the pointer and m_hWnd at
 * WM_NCDESTROY. Child windows share one window class, registered on the first Create, and
 * RunMessageLoop pumps the thread's queue for all of them.
 */
#include "WindowLayer.h"

#include <commctrl.h>

// ---- CWindow ----

LRESULT CWindow::Send(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_hWnd ? SendMessageW(m_hWnd, message, wParam, lParam) : 0;
}

CWindow CWindow::GetDlgItem(int id) const
{
    return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr;
}

std::wstring CWindow::GetText() const
{
    if (!m_hWnd)
        return std::wstring();
    // One extra character leaves room for the terminator that GetWindowTextW writes.
    std::wstring text(GetWindowTextLengthW(m_hWnd) + 1, L'\0');
    // Shrinking to the count actually copied drops the spare terminator; a failed copy answers 0
    // and leaves an empty string.
    text.resize(GetWindowTextW(m_hWnd, &text[0], static_cast<int>(text.size())));
    return text;
}

void CWindow::SetText(const std::wstring& text) const
{
    if (m_hWnd)
        SetWindowTextW(m_hWnd, text.c_str());
}

bool CWindow::IsEnabled() const
{
    return m_hWnd && ::IsWindowEnabled(m_hWnd);
}

void CWindow::Enable(bool enabled) const
{
    if (m_hWnd)
        ::EnableWindow(m_hWnd, enabled);
}

int CWindow::GetCheck() const
{
    return static_cast<int>(Send(BM_GETCHECK));
}

void CWindow::SetCheck(int state) const
{
    Send(BM_SETCHECK, state);
}

void CWindow::ResetContent() const
{
    Send(CB_RESETCONTENT);
}

int CWindow::AddItem(const std::wstring& text, LPARAM data) const
{
    if (!m_hWnd)
        return CB_ERR;
    // CB_ADDSTRING answers a negative code (CB_ERR or CB_ERRSPACE) on failure, so the item data is
    // set only for a real index.
    const int index = static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    if (index >= 0)
        Send(CB_SETITEMDATA, index, data);
    return index;
}

int CWindow::GetCurSel() const
{
    // Send alone would answer 0 for a null handle, which reads as "item 0 selected", so a null
    // handle answers CB_ERR here instead.
    return m_hWnd ? static_cast<int>(Send(CB_GETCURSEL)) : CB_ERR;
}

void CWindow::SetCurSel(int index) const
{
    Send(CB_SETCURSEL, index);
}

int CWindow::GetCount() const
{
    return static_cast<int>(Send(CB_GETCOUNT));
}

LPARAM CWindow::GetItemData(int index) const
{
    return m_hWnd ? Send(CB_GETITEMDATA, index) : CB_ERR;
}

void CWindow::SetRange(int minimum, int maximum) const
{
    // TRUE redraws the trackbar at once. MAKELPARAM packs each limit into 16 bits, minimum low and
    // maximum high: the range 0..100 becomes 0x00640000.
    Send(TBM_SETRANGE, TRUE, MAKELPARAM(minimum, maximum));
}

int CWindow::GetPos() const
{
    return static_cast<int>(Send(TBM_GETPOS));
}

void CWindow::SetPos(int position) const
{
    Send(TBM_SETPOS, TRUE, position);
}

// ---- CModalDialog ----

INT_PTR CModalDialog::DoModal(HWND owner, LPARAM initParam)
{
    // DialogBoxParamW's own parameter carries this object, so the caller's value is kept here and
    // handed on in WM_INITDIALOG by DialogProcedure.
    m_InitParam = initParam;
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_TemplateId), owner, DialogProcedure,
                           reinterpret_cast<LPARAM>(this));
}

bool CModalDialog::EndDialog(INT_PTR result)
{
    return m_hWnd && ::EndDialog(m_hWnd, result);
}

namespace {

// Messages whose answer a dialog procedure returns itself; every other handled message answers
// through DWLP_MSGRESULT.
bool AnswersDirectly(UINT message)
{
    switch (message) {
    case WM_INITDIALOG:
    case WM_CHARTOITEM:
    case WM_VKEYTOITEM:
    case WM_COMPAREITEM:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    default:
        return false;
    }
}

} // namespace

INT_PTR CALLBACK CModalDialog::DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // The lParam of WM_INITDIALOG is the object pointer DoModal passed. Storing it binds the
        // object to the window, and lParam is then swapped for the caller's init parameter.
        auto* self = reinterpret_cast<CModalDialog*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->m_hWnd = dialog;
        lParam = self->m_InitParam;
    }
    auto* self = reinterpret_cast<CModalDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!self)
        return FALSE; // messages before WM_INITDIALOG, such as WM_SETFONT
    // The pointer and m_hWnd are cleared before the handler runs, so during WM_NCDESTROY the
    // object already sees no window and EndDialog answers false.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        self->m_hWnd = nullptr;
    }

    LRESULT result = 0;
    if (!self->ProcessWindowMessage(dialog, message, wParam, lParam, result))
        return message == WM_INITDIALOG; // default focus for an unhandled WM_INITDIALOG
    if (AnswersDirectly(message))
        return result;
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

// ---- CChildWindow ----

namespace {

constexpr const wchar_t* kChildWindowClass = L"LirabelleModuleWindow";

bool RegisterChildWindowClass(WNDPROC procedure)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kChildWindowClass;
    return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

CChildWindow::~CChildWindow()
{
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

HWND CChildWindow::Create(HWND parent, const RECT& rect, const std::wstring& title, DWORD style, DWORD exStyle)
{
    // The static makes registration happen once per process, on the first Create; if it fails,
    // every later Create answers null.
    static const bool registered = RegisterChildWindowClass(WindowProcedure);
    if (!registered || m_hWnd)
        return nullptr;
    return CreateWindowExW(exStyle, kChildWindowClass, title.c_str(), style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                           GetModuleHandleW(nullptr), this);
}

LRESULT CALLBACK CChildWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The creation struct carries the object given to CreateWindowExW. Messages that arrive before
    // WM_NCCREATE find no pointer and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<CChildWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_hWnd = window;
    }
    auto* self = reinterpret_cast<CChildWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
    }
    LRESULT result = 0;
    if (self->ProcessWindowMessage(window, message, wParam, lParam, result))
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

// ---- Message loop ----

int RunMessageLoop()
{
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0)
            return static_cast<int>(message.wParam);
        if (got == -1)
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
