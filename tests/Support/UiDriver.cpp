/*
 * Drives the windows of other processes for UI tests: it finds their visible top-level windows and
 * dialogs, reads and answers message boxes, reads and sets dialog controls, closes dialogs by key
 * or mouse, and saves screen areas as PNG files. Messages to controls go through SendAndWait,
 * which gives the receiver up to 30 seconds. Setters first check that the control is visible and
 * enabled, as a user would need. List-view messages carry pointers, so their structures are placed
 * in memory allocated inside the list's process. Pictures are copied from the screen and written
 * as uncompressed PNG with checksums computed here.
 */
#include "UiDriver.h"

#include "ChildProcess.h"

#include <algorithm>
#include <set>

#include <commctrl.h>

#include <cstdint>
#include <cstdio>

std::wstring WindowText(HWND window)
{
    // GetWindowTextLengthW leaves out the terminator, hence the +1; the string is then cut to the
    // count GetWindowTextW actually copied, which is 0 on failure.
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, &text[0], static_cast<int>(text.size())));
    return text;
}

std::string WindowClass(HWND window)
{
    char name[256];
    const int length = GetClassNameA(window, name, sizeof name);
    // GetClassNameA returns 0 on failure, which gives an empty string.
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
    // "#32770" is the system dialog class, which message boxes also use; the first visible one is
    // taken.
    for (HWND window : FindTopLevelWindows(processId, "#32770")) {
        if (IsWindowVisible(window))
            return window;
    }
    return nullptr;
}

HWND WaitForProcessDialog(const CChildProcess& process)
{
    HWND dialog = nullptr;
    // The dialog is assigned inside the check, so the window found last is returned, or null if
    // none was found while waiting.
    WaitFor([&] { return (dialog = FindProcessDialog(process.Id())) != nullptr; }, 30000, process.Handle());
    return dialog;
}

void PressButton(HWND dialog, int id)
{
    // The click is posted rather than sent, so the caller does not block while the dialog handles
    // it, for example when the button closes a modal box; lParam carries the button's handle, as a
    // real notification does.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

CMessageBoxContent ReadMessageBox(HWND box)
{
    CMessageBoxContent content;
    content.caption = WindowText(box);
    // LoadIconW with a null instance returns the shared system icon, so comparing handles tells
    // the stop icon apart from other icons.
    const HICON stopIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_HAND));
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string className = WindowClass(child);
        if (className == "Button") {
            content.buttons.push_back(WindowText(child));
        } else if (className == "Static") {
            // Icon-style statics are checked for the stop icon; any other static with text is
            // taken as the message, and the last non-empty one wins.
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
            // The set makes each box read and answered once, since a box is still found after the
            // click is posted until it actually closes.
            if (box && answered.insert(box).second) {
                boxes.push_back(ReadMessageBox(box));
                // The first child of class Button in child order is pressed.
                HWND first = GetWindow(box, GW_CHILD);
                while (first && WindowClass(first) != "Button")
                    first = GetWindow(first, GW_HWNDNEXT);
                if (first)
                    PressButton(box, GetDlgCtrlID(first));
            }
            // The wait ends when the process exits, or after 30 seconds; boxes are returned in the
            // order they were found.
            return !process.Running();
        },
        30000, process.Handle());
    return boxes;
}

// ---- Dialog controls ----

namespace {

constexpr UINT kHandledWithin = 30000; // milliseconds a dialog may take to handle a message

LRESULT SendAndWait(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    // If the call fails or times out, result stays 0, so callers then read 0.
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kHandledWithin, &result);
    return static_cast<LRESULT>(result);
}

// The control, when a user could reach it.
HWND ReachableControl(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    // Hidden or disabled controls give null, so setters return false instead of acting where a
    // user could not.
    return control && IsWindowVisible(control) && IsWindowEnabled(control) ? control : nullptr;
}

void Notify(HWND dialog, HWND control, int id, int code)
{
    SendAndWait(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

} // namespace

bool ClickControl(HWND dialog, int id)
{
    HWND control = ReachableControl(dialog, id);
    // BM_CLICK makes the button send its own BN_CLICKED to the dialog, as a mouse click would.
    if (control)
        SendAndWait(control, BM_CLICK, 0, 0);
    return control != nullptr;
}

bool ChooseComboItem(HWND dialog, int id, int index)
{
    HWND combo = ReachableControl(dialog, id);
    // CB_SETCURSEL returns the new index, or CB_ERR for an index out of range, so choosing index 5
    // in a three-item list returns false.
    if (!combo || SendAndWait(combo, CB_SETCURSEL, index, 0) != index)
        return false;
    // CB_SETCURSEL notifies no one, so the two notifications that a user's choice brings are sent
    // by hand, in this order.
    Notify(dialog, combo, id, CBN_SELCHANGE);
    Notify(dialog, combo, id, CBN_SELENDOK);
    return true;
}

bool MoveTrackbar(HWND dialog, int id, int position)
{
    HWND trackbar = ReachableControl(dialog, id);
    if (!trackbar)
        return false;
    // TRUE redraws the thumb; TBM_SETPOS sends no notification, so the dialog then gets the
    // WM_HSCROLL pair that a drag would send, with the position in the high word of the first.
    SendAndWait(trackbar, TBM_SETPOS, TRUE, position);
    SendAndWait(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(trackbar));
    SendAndWait(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(trackbar));
    return true;
}

std::wstring ControlText(HWND dialog, int id)
{
    return WindowText(GetDlgItem(dialog, id));
}

bool IsControlEnabled(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control && IsWindowEnabled(control);
}

bool IsBoxChecked(HWND dialog, int id)
{
    // Only BST_CHECKED counts, so an indeterminate box reads as unchecked.
    return SendAndWait(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::vector<std::wstring> ComboItems(HWND dialog, int id)
{
    HWND combo = GetDlgItem(dialog, id);
    std::vector<std::wstring> items;
    // CB_GETCOUNT returns CB_ERR (-1) on error, so the loop then runs zero times.
    const LRESULT count = combo ? SendAndWait(combo, CB_GETCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendAndWait(combo, CB_GETLBTEXTLEN, i, 0);
        // One extra character for the terminator; a failed length query still leaves a buffer of
        // one.
        std::wstring text(length > 0 ? length + 1 : 1, L'\0');
        const LRESULT copied = SendAndWait(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
        // CB_GETLBTEXT returns the count without the terminator, and CB_ERR on failure, which cuts
        // the text to empty.
        text.resize(copied > 0 ? copied : 0);
        items.push_back(text);
    }
    return items;
}

LPARAM ComboItemData(HWND dialog, int id, int index)
{
    return SendAndWait(GetDlgItem(dialog, id), CB_GETITEMDATA, index, 0);
}

int ComboSelection(HWND dialog, int id)
{
    HWND combo = GetDlgItem(dialog, id);
    // A missing combo gives CB_ERR, the same value CB_GETCURSEL returns when nothing is selected.
    return combo ? static_cast<int>(SendAndWait(combo, CB_GETCURSEL, 0, 0)) : CB_ERR;
}

std::wstring ComboSelectedText(HWND dialog, int id)
{
    const int selected = ComboSelection(dialog, id);
    const std::vector<std::wstring> items = ComboItems(dialog, id);
    // No selection, or an index beyond the items, gives an empty string.
    return selected >= 0 && static_cast<size_t>(selected) < items.size() ? items[selected] : std::wstring();
}

int TrackbarPosition(HWND dialog, int id)
{
    return static_cast<int>(SendAndWait(GetDlgItem(dialog, id), TBM_GETPOS, 0, 0));
}

// ---- List views ----

namespace {

// A block of memory in the process of a window, for messages whose pointers must point there.
class CMemoryOfWindowProcess {
public:
    CMemoryOfWindowProcess(HWND window, size_t size)
    {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        // If opening the process or allocating fails, m_Address stays null, At returns null, and
        // Write and Read return false.
        m_Process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
        if (m_Process)
            m_Address = static_cast<char*>(
                VirtualAllocEx(m_Process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~CMemoryOfWindowProcess()
    {
        if (m_Address)
            VirtualFreeEx(m_Process, m_Address, 0, MEM_RELEASE);
        if (m_Process)
            CloseHandle(m_Process);
    }
    CMemoryOfWindowProcess(const CMemoryOfWindowProcess&) = delete;
    CMemoryOfWindowProcess& operator=(const CMemoryOfWindowProcess&) = delete;

    char* At(size_t offset) const { return m_Address ? m_Address + offset : nullptr; }
    bool Write(size_t offset, const void* data, size_t size) const
    {
        return m_Address && WriteProcessMemory(m_Process, m_Address + offset, data, size, nullptr);
    }
    bool Read(size_t offset, void* data, size_t size) const
    {
        return m_Address && ReadProcessMemory(m_Process, m_Address + offset, data, size, nullptr);
    }

private:
    HANDLE m_Process = nullptr;
    char* m_Address = nullptr;
};

constexpr int kListItemTextLimit = 4096; // characters

} // namespace

std::vector<std::wstring> ListViewItems(HWND dialog, int id)
{
    std::vector<std::wstring> items;
    HWND list = GetDlgItem(dialog, id);
    if (!list)
        return items;
    // One block holds the LVITEMW followed by a text buffer of 4096 wide characters, which the
    // list fills through pszText.
    CMemoryOfWindowProcess memory(list, sizeof(LVITEMW) + kListItemTextLimit * sizeof(wchar_t));
    const LRESULT count = SendAndWait(list, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LVITEMW item = {};
        item.iSubItem = 0;
        // pszText must be an address in the list's process, since the control writes the text
        // there.
        item.pszText = reinterpret_cast<LPWSTR>(memory.At(sizeof(LVITEMW)));
        item.cchTextMax = kListItemTextLimit;
        std::wstring text(kListItemTextLimit, L'\0');
        // Stops at the first failed write and returns the items read so far.
        if (!memory.Write(0, &item, sizeof item))
            break;
        const LRESULT length = SendAndWait(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(memory.At(0)));
        memory.Read(sizeof(LVITEMW), &text[0], text.size() * sizeof(wchar_t));
        // LVM_GETITEMTEXTW returns the count of characters copied; it is clamped to 0..4096, so a
        // length of 5 keeps the first five characters and a negative result gives an empty item.
        text.resize(std::min<LRESULT>(std::max<LRESULT>(length, 0), kListItemTextLimit));
        items.push_back(text);
    }
    return items;
}

bool SelectListViewItems(HWND dialog, int id, const std::vector<int>& items)
{
    HWND list = ReachableControl(dialog, id);
    if (!list)
        return false;
    CMemoryOfWindowProcess memory(list, sizeof(LVITEMW));
    const LRESULT count = SendAndWait(list, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED;
        // Every item is set: listed indices are selected and all others cleared, so the selection
        // ends up exactly the given set; indices beyond the list are ignored.
        item.state = std::find(items.begin(), items.end(), i) != items.end() ? LVIS_SELECTED : 0;
        // Returns false at the first item that fails, with earlier items already changed.
        if (!memory.Write(0, &item, sizeof item) ||
            !SendAndWait(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(memory.At(0))))
            return false;
    }
    return true;
}

// ---- Ways out ----

namespace {

// Keyboard data: the repeat count 1 and the key's scan code; Alt held for system keys.
LPARAM KeyData(UINT virtualKey, bool up, bool alt)
{
    const UINT scanCode = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // Bit 0 holds the repeat count 1, and bits 16 and up hold the scan code mapped from the
    // virtual key.
    LPARAM data = 1 | (static_cast<LPARAM>(scanCode) << 16);
    // Bit 29 is the context code, which is set while Alt is held.
    if (alt)
        data |= 1 << 29;
    // Bits 30 (previous state down) and 31 (key being released) are both set for a key-up.
    if (up)
        data |= (1u << 30) | (1u << 31);
    return data;
}

} // namespace

void PressEscape(HWND dialog)
{
    // Posted straight to the dialog, so the keys reach it whichever window has the keyboard focus.
    PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, KeyData(VK_ESCAPE, false, false));
    PostMessageW(dialog, WM_KEYUP, VK_ESCAPE, KeyData(VK_ESCAPE, true, false));
}

void PressAltF4(HWND dialog)
{
    // With Alt held, F4 arrives as system keys, so the WM_SYSKEY messages carry the context bit.
    PostMessageW(dialog, WM_SYSKEYDOWN, VK_F4, KeyData(VK_F4, false, true));
    PostMessageW(dialog, WM_SYSKEYUP, VK_F4, KeyData(VK_F4, true, true));
}

bool ClickCloseBox(HWND dialog)
{
    RECT frame;
    if (!GetWindowRect(dialog, &frame))
        return false;
    // Scans the top 48 rows and the rightmost 95 columns of the frame, right to left, and asks the
    // dialog which point is its close box; the first hit is clicked.
    for (LONG y = frame.top; y < frame.top + 48 && y < frame.bottom; ++y) {
        for (LONG x = frame.right - 1; x > frame.right - 96 && x > frame.left; --x) {
            // WM_NCHITTEST takes screen coordinates, which GetWindowRect gives.
            if (SendAndWait(dialog, WM_NCHITTEST, 0, MAKELPARAM(x, y)) != HTCLOSE)
                continue;
            const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
            const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
            INPUT clicks[3] = {};
            for (INPUT& click : clicks) {
                click.type = INPUT_MOUSE;
                // Absolute coordinates run 0..65535 across the virtual screen: x 959 on a
                // 1920-wide screen starting at 0 gives 959*65535/1919 = 32750.
                click.mi.dx = static_cast<LONG>((x - left) * 65535LL / (width - 1));
                click.mi.dy = static_cast<LONG>((y - top) * 65535LL / (height - 1));
                click.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_MOVE;
            }
            // Three inputs at the same point: a move, a press, then a release.
            clicks[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
            clicks[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
            // This is real input, so the close box must be uncovered on screen; the result is true
            // only if all three events were inserted.
            return SendInput(3, clicks, sizeof(INPUT)) == 3;
        }
    }
    return false;
}

// ---- Pictures ----

namespace {

uint32_t Crc32(const std::string& bytes)
{
    static uint32_t table[256];
    // The table is filled once, on the first call, for the standard CRC-32 that PNG chunks use.
    static const bool filled = [] {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return true;
    }();
    (void)filled;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes)
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string BigEndian(uint32_t value)
{
    // PNG stores lengths and CRCs most significant byte first: 0x0000010A becomes the bytes 00 00
    // 01 0A.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string PngChunk(const char* type, const std::string& data)
{
    // The CRC covers the chunk type and data but not the length.
    const std::string typed = type + data;
    return BigEndian(static_cast<uint32_t>(data.size())) + typed + BigEndian(Crc32(typed));
}

// A zlib stream of stored (uncompressed) blocks.
std::string StoredZlib(const std::string& data)
{
    std::string stream = "\x78\x01";
    // The Adler-32 checksum of the uncompressed data, which zlib appends big-endian after the
    // blocks.
    uint32_t a = 1, b = 0;
    for (unsigned char byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    size_t at = 0;
    // A do-while, so empty data still gives one final empty block; 70000 bytes give blocks of
    // 65535 and 4465 bytes, and only the second is marked last.
    do {
        const size_t length = std::min<size_t>(65535, data.size() - at);
        const bool last = at + length == data.size();
        // Each block starts with a byte marking whether it is last, then its length and that
        // length's complement, both low byte first: 4465 (0x1171) gives 71 11 8E EE.
        stream.push_back(last ? 1 : 0);
        stream.push_back(static_cast<char>(length & 0xFF));
        stream.push_back(static_cast<char>(length >> 8));
        stream.push_back(static_cast<char>(~length & 0xFF));
        stream.push_back(static_cast<char>((~length >> 8) & 0xFF));
        stream.append(data, at, length);
        at += length;
    } while (at < data.size());
    return stream + BigEndian((b << 16) | a);
}

} // namespace

CScreenPixels ReadScreen(const RECT& rect)
{
    CScreenPixels picture;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return picture;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so row 0 is the top of the rect, as
    // SavePicture expects.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // CAPTUREBLT also copies layered windows; if the copy fails, the picture stays empty.
    if (BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT) && bits) {
        const auto* bytes = static_cast<const unsigned char*>(bits);
        picture.width = width;
        picture.height = height;
        // Four bytes per pixel in B, G, R, X order; rows of 32-bit pixels have no padding.
        picture.bgrx.assign(bytes, bytes + static_cast<size_t>(width) * height * 4);
    }
    // The bitmap is deselected before it is deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

bool SaveWindowPicture(HWND window, const std::string& path)
{
    RECT rect;
    // The window rect is in screen coordinates, so the picture includes the frame and anything
    // covering the window.
    return GetWindowRect(window, &rect) && SavePicture(ReadScreen(rect), path);
}

bool SavePicture(const CScreenPixels& picture, const std::string& path)
{
    // An empty picture, for example from a failed screen read, writes no file.
    if (picture.bgrx.empty())
        return false;
    std::string rows;
    for (int y = 0; y < picture.height; ++y) {
        // Each row starts with filter byte 0, followed by R, G, B taken in reverse from B, G, R,
        // with X dropped.
        rows.push_back(0); // no filter
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* bgrx = &picture.bgrx[(static_cast<size_t>(y) * picture.width + x) * 4];
            rows.push_back(static_cast<char>(bgrx[2]));
            rows.push_back(static_cast<char>(bgrx[1]));
            rows.push_back(static_cast<char>(bgrx[0]));
        }
    }
    const std::string header =
        BigEndian(picture.width) + BigEndian(picture.height) + std::string("\x08\x02\x00\x00\x00", 5);
    // The PNG signature, then IHDR, one IDAT holding all rows, and an empty IEND.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
                            PngChunk("IDAT", StoredZlib(rows)) + PngChunk("IEND", "");
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = fwrite(png.data(), 1, png.size(), file) == png.size();
    // A failed close counts as failure even when every byte was written.
    return fclose(file) == 0 && written;
}
