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

// ---- Dialog controls, worked as a user works them ----
// Each takes the dialog and a control id, and refuses (false) a control that is missing,
// hidden or disabled, as a user could not reach it either.

// Clicks a button or check box (BM_CLICK): an auto check box toggles, then the dialog gets
// BN_CLICKED. Waits until the dialog has handled it.
bool ClickControl(HWND dialog, int id);
// Selects the item of a drop-down list, then tells the dialog as a choice from the list does:
// CBN_SELCHANGE, then CBN_SELENDOK.
bool ChooseComboItem(HWND dialog, int id, int index);
// Moves a trackbar's thumb, then tells the dialog as a drag does: WM_HSCROLL with
// TB_THUMBTRACK at the position, then TB_ENDTRACK.
bool MoveTrackbar(HWND dialog, int id, int position);

std::wstring ControlText(HWND dialog, int id);
bool IsControlEnabled(HWND dialog, int id);
bool IsBoxChecked(HWND dialog, int id);
std::vector<std::wstring> ComboItems(HWND dialog, int id);
LPARAM ComboItemData(HWND dialog, int id, int index);
int ComboSelection(HWND dialog, int id); // CB_ERR for none
std::wstring ComboSelectedText(HWND dialog, int id);
int TrackbarPosition(HWND dialog, int id);

// List views: their messages carry pointers the system does not copy between processes, so
// the item records and texts are placed in the dialog's own process.
std::vector<std::wstring> ListViewItems(HWND dialog, int id);
// Selects exactly the items given; false when the control is out of reach.
bool SelectListViewItems(HWND dialog, int id, const std::vector<int>& items);

// Ways out of a dialog: the Escape key, Alt+F4, and a click on the caption's close box. The
// keys go to the dialog's thread as keyboard messages, the click through the system's input.
void PressEscape(HWND dialog);
void PressAltF4(HWND dialog);
bool ClickCloseBox(HWND dialog);

// What the screen shows in a rectangle (screen coordinates): rows from the top, 4 bytes per
// pixel in the order blue, green, red, unused. Empty when it cannot be read.
struct CScreenPixels {
    int width = 0, height = 0;
    std::vector<unsigned char> bgrx;
};
CScreenPixels ReadScreen(const RECT& rect);

// Saves what the screen shows of the window as a 24-bit PNG file.
bool SaveWindowPicture(HWND window, const std::string& path);
// Saves a picture as a 24-bit PNG file.
bool SavePicture(const CScreenPixels& picture, const std::string& path);
