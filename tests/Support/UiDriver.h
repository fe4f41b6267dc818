#pragma once
// Drives the windows of a program under test from a test thread in the same desktop: finds
// one process's windows, reads their texts as UTF-16, presses buttons, answers message boxes.

#include <windows.h>

#include <string>
#include <vector>

class CChildProcess;

std::wstring WindowText(HWND window);
std::string WindowClass(HWND window);

// The visible top-level windows of the process, in z order.
std::vector<HWND> ProcessWindows(DWORD processId);
// The first visible dialog ("#32770") of the process, or null.
HWND FindProcessDialog(DWORD processId);
// Waits for a dialog of the process to show; null when the process ends first.
HWND WaitForProcessDialog(const CChildProcess& process);

// Presses a dialog's button as a click does: the dialog gets BN_CLICKED from that control.
void PressButton(HWND dialog, int id);

struct CMessageBoxContent {
    std::wstring caption;
    std::wstring text;
    std::vector<std::wstring> buttons;
    bool stopIcon = false; // shows the system's stop icon (MB_ICONHAND); seen in the test's own process only
};
CMessageBoxContent ReadMessageBox(HWND box);

// Reads and answers every message box the process shows (with its first button) until the
// process ends; what the boxes held, in order.
std::vector<CMessageBoxContent> AnswerMessageBoxesUntilExit(CChildProcess& process);
