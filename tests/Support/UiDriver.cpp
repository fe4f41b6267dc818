#include "UiDriver.h"

#include "ChildProcess.h"

#include <algorithm>
#include <set>

std::wstring WindowText(HWND window)
{
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, &text[0], static_cast<int>(text.size())));
    return text;
}

std::string WindowClass(HWND window)
{
    char name[256];
    const int length = GetClassNameA(window, name, sizeof name);
    return std::string(name, length > 0 ? length : 0);
}

std::vector<HWND> ProcessWindows(DWORD processId)
{
    std::vector<HWND> windows = FindTopLevelWindows(processId, nullptr);
    windows.erase(std::remove_if(windows.begin(), windows.end(), [](HWND window) { return !IsWindowVisible(window); }),
                  windows.end());
    return windows;
}

HWND FindProcessDialog(DWORD processId)
{
    for (HWND window : FindTopLevelWindows(processId, "#32770")) {
        if (IsWindowVisible(window))
            return window;
    }
    return nullptr;
}

HWND WaitForProcessDialog(const CChildProcess& process)
{
    HWND dialog = nullptr;
    WaitFor([&] { return (dialog = FindProcessDialog(process.Id())) != nullptr; }, 30000, process.Handle());
    return dialog;
}

void PressButton(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

CMessageBoxContent ReadMessageBox(HWND box)
{
    CMessageBoxContent content;
    content.caption = WindowText(box);
    const HICON stopIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_HAND));
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string className = WindowClass(child);
        if (className == "Button") {
            content.buttons.push_back(WindowText(child));
        } else if (className == "Static") {
            if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                content.stopIcon = content.stopIcon || reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) ==
                                                           stopIcon;
            else if (!WindowText(child).empty())
                content.text = WindowText(child);
        }
    }
    return content;
}

std::vector<CMessageBoxContent> AnswerMessageBoxesUntilExit(CChildProcess& process)
{
    std::vector<CMessageBoxContent> boxes;
    std::set<HWND> answered;
    WaitFor(
        [&] {
            HWND box = FindProcessDialog(process.Id());
            if (box && answered.insert(box).second) {
                boxes.push_back(ReadMessageBox(box));
                HWND first = GetWindow(box, GW_CHILD);
                while (first && WindowClass(first) != "Button")
                    first = GetWindow(first, GW_HWNDNEXT);
                if (first)
                    PressButton(box, GetDlgCtrlID(first));
            }
            return !process.Running();
        },
        30000, process.Handle());
    return boxes;
}
