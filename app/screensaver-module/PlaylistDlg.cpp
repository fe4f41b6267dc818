/*
 * Edits the screensaver's playlist, which is kept as one string under the settings key in
 * HKEY_LOCAL_MACHINE. On opening, the dialog splits the stored list into both a list-view column
 * and a parallel StringList. Add runs the open-file dialog, converts each chosen path to the ANSI
 * code page, expands playlist files into their entries and appends everything to both. Remove
 * deletes the selected rows from both, and OK joins the StringList and writes it back. Row i of
 * the list view and entry i of m_Entries must always be the same entry, because removal deletes
 * the same index from each.
 */
#include "PlaylistDlg.h"

#include "ModuleNames.h"
#include "ModuleTexts.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/StringCatalogue.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cwchar>
#include <utility>
#include <vector>

namespace {

// The column is as wide as this long header text, so long paths fit; the list view's style
// hides the header itself.
constexpr size_t kColumnHeaderLength = 106;
// Pixels added to the measured width of the padded header text.
constexpr int kColumnMargin = 15;

// Characters the open-file dialog may write, room for many names in one multiple selection.
constexpr DWORD kFileNameBufferLength = 65535;

struct CFileFilter {
    EModuleText translated; // the description's translated start, or kCount for none
    const wchar_t* description;
    const wchar_t* pattern;
};
// The text shown for each filter is its translated start, if any, followed by the fixed
// description. For example, the translated "All supported files" followed by " (*.m3u,...)".
constexpr CFileFilter kFileFilters[] = {
    {EModuleText::kAllSupportedFiles, L" (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
     L"*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid"},
    {EModuleText::kPlaylistFiles, L" (*.m3u,*.pls)", L"*.m3u;*.pls"},
    {EModuleText::kCount, L"MP3 (*.mp3)", L"*.mp3"},
    {EModuleText::kCount, L"Windows Media Audio (*.wma)", L"*.wma"},
    {EModuleText::kCount, L"Advanced Audio Coding (*.aac)", L"*.aac"},
    {EModuleText::kCount, L"Ogg Vorbis (*.ogg)", L"*.ogg"},
    {EModuleText::kCount, L"Advanced Audio Coding (*.m4a)", L"*.m4a"},
    {EModuleText::kCount, L"FLAC (*.flac)", L"*.flac"},
    {EModuleText::kCount, L"Windows Audio File (*.wav)", L"*.wav"},
    {EModuleText::kCount, L"MIDI File (*.mid)", L"*.mid"},
};

// The open-file dialog's filter list: description and pattern of each, zero-terminated, and
// one more zero at the end. The descriptions stay UTF-16 so every language reads right.
std::wstring FileFilters()
{
    std::wstring filters;
    for (const CFileFilter& filter : kFileFilters) {
        if (filter.translated != EModuleText::kCount)
            filters += TranslateWide(filter.translated);
        filters += filter.description;
        filters.push_back(L'\0');
        filters += filter.pattern;
        filters.push_back(L'\0');
    }
    // This extra zero, after the last pattern's own terminator, makes the double zero that ends
    // the filter list.
    filters.push_back(L'\0');
    return filters;
}

} // namespace

bool ToAnsiPath(const std::wstring& path, std::string& ansi)
{
    // An empty path counts as a failure.
    if (path.empty())
        return false;
    // The UTF-8 page holds every character and takes no check of its own.
    const bool utf8 = GetACP() == CP_UTF8;
    // WC_NO_BEST_FIT_CHARS stops unmatched characters from becoming look-alikes, so lossy reports
    // them and such a path is refused.
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, flags, path.data(), static_cast<int>(path.size()), nullptr, 0,
                                           nullptr, utf8 ? nullptr : &lossy);
    if (length <= 0 || lossy)
        return false;
    // Sized by the first pass. Because the input length is passed explicitly, no terminator is
    // counted or written.
    ansi.assign(length, '\0');
    WideCharToMultiByte(CP_ACP, flags, path.data(), static_cast<int>(path.size()), &ansi[0], length, nullptr, nullptr);
    return true;
}

CPlaylistDlg::CPlaylistDlg(std::string settingsKey)
    : CModalDialog(kPlaylistDialogTemplate), m_SettingsKey(std::move(settingsKey))
{
}

bool CPlaylistDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        // TRUE lets the system set the default focus.
        result = TRUE;
        return true;
    case WM_CLOSE:
        EndDialog(0);
        return true;
    case WM_COMMAND:
        // Only button clicks are handled; other notifications fall through to default handling.
        return HIWORD(wParam) == BN_CLICKED && OnCommand(LOWORD(wParam));
    default:
        return false;
    }
}

bool CPlaylistDlg::OnCommand(int id)
{
    switch (id) {
    case kPlaylistAddButton:
        OnAdd();
        return true;
    case kPlaylistRemoveButton:
        OnRemove();
        return true;
    case IDOK:
        OnOK();
        return true;
    case IDCANCEL:
        EndDialog(0);
        return true;
    default:
        return false;
    }
}

void CPlaylistDlg::OnInitDialog()
{
    m_List = GetDlgItem(kPlaylistView);
    std::wstring header = L"FileName";
    // Padding with spaces to 106 characters makes the measured width, in the list's font, wide
    // enough for long paths.
    header.resize(kColumnHeaderLength, L' ');
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = static_cast<int>(m_List.Send(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(header.c_str()))) +
                kColumnMargin;
    column.pszText = &header[0];
    m_List.Send(LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));

    std::string stored;
    RegReadString(HKEY_LOCAL_MACHINE, m_SettingsKey.c_str(), kPlaylistValueName, stored, true);
    StringList entries;
    // Each stored entry becomes both a row and a StringList entry through AppendEntry.
    AddPlaylistLines(entries, stored, std::string());
    for (size_t i = 0; i < entries.Count(); ++i)
        AppendEntry(entries.Get(i));

    StringCatalogue& catalogue = ModuleCatalogue();
    // The dialog's text block must be selected before TranslateWindow so the controls' texts come
    // from it.
    catalogue.SelectTextBlock(kDialogTextBlock);
    catalogue.TranslateWindow(m_hWnd);
}

void CPlaylistDlg::OnAdd()
{
    const std::wstring filters = FileFilters();
    // The buffer is allocated on the heap because of its size.
    std::vector<wchar_t> chosen(kFileNameBufferLength, L'\0');
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_hWnd;
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = kFileNameBufferLength;
    dialog.lpstrDefExt = L"*.*";
    dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&dialog)) {
        CommDlgExtendedError(); // cancelled or failed: nothing to add either way
        return;
    }
    // One file: its full path. Several: the folder, then each name, all zero-terminated, and
    // an empty name at the end.
    if (dialog.nFileOffset == 0 || chosen[dialog.nFileOffset - 1] != L'\0') {
        AddChosenFile(chosen.data());
        return;
    }
    std::wstring folder = chosen.data();
    // A root folder such as "C:\" already ends with a backslash, so no second one is added.
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    for (const wchar_t* name = chosen.data() + dialog.nFileOffset; *name; name += wcslen(name) + 1)
        AddChosenFile(folder + name);
}

void CPlaylistDlg::AddChosenFile(const std::wstring& path)
{
    std::string ansi;
    // Entries are stored as ANSI text, so a path the code page can't represent is logged in UTF-8
    // and skipped.
    if (!ToAnsiPath(path, ansi)) {
        LogPrint("Playlist: \"%s\" has characters the ANSI code page lacks; not added\n",
                 WideToCodepage(path, CP_UTF8).c_str());
        return;
    }
    AddFile(ansi);
}

void CPlaylistDlg::AddFile(const std::string& path)
{
    // A file that IsPlaylistFile accepts is expanded into its entries instead of being added as
    // one row.
    if (!IsPlaylistFile(path)) {
        AppendEntry(path);
        return;
    }
    StringList entries;
    LoadPlaylistFile(entries, path);
    for (size_t i = 0; i < entries.Count(); ++i)
        AppendEntry(entries.Get(i));
}

void CPlaylistDlg::AppendEntry(const std::string& entry)
{
    std::wstring text = CodepageToWide(entry, CP_ACP);
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    // The new row goes at index m_Entries.Count(), which keeps row i and m_Entries entry i the
    // same.
    item.iItem = static_cast<int>(m_Entries.Count());
    item.pszText = &text[0];
    m_List.Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    m_Entries.Add(entry);
}

void CPlaylistDlg::OnRemove()
{
    if (m_List.Send(LVM_GETSELECTEDCOUNT) == 0)
        return;
    // The item count is re-read on each pass, and i advances only past unselected rows, because
    // deleting row i shifts the next row into i. For example, with rows 0 to 3 and rows 1 and 2
    // selected, the loop deletes at i = 1 twice.
    for (int i = 0; i < static_cast<int>(m_List.Send(LVM_GETITEMCOUNT));) {
        if (m_List.Send(LVM_GETITEMSTATE, i, LVIS_SELECTED) & LVIS_SELECTED) {
            m_List.Send(LVM_DELETEITEM, i);
            // Erasing the same index keeps m_Entries in step with the list view.
            m_Entries.Erase(i);
        } else {
            ++i;
        }
    }
}

void CPlaylistDlg::OnOK()
{
    std::string text;
    m_Entries.Join(text);
    // Without write access the list would be lost without a word.
    if (FAILED(RegWriteString(HKEY_LOCAL_MACHINE, m_SettingsKey.c_str(), kPlaylistValueName, text, true)))
        ShowErrorBox(m_hWnd, TranslateWide(EModuleText::kRegistryWriteFailed));
    // The dialog closes whether or not the write succeeded.
    EndDialog(0);
}

void EditPlaylist(HWND owner, const std::string& settingsKey)
{
    // A new dialog is built on each call, so every edit starts from the list stored in the
    // registry.
    CPlaylistDlg dialog(settingsKey);
    dialog.DoModal(owner);
}
