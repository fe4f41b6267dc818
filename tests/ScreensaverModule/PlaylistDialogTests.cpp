// The playlist dialog opened from the built module's settings dialog, driven as a user drives
// it: what it shows of the stored "PlayList", files added through Wine's own open-file dialog
// (several at once, from a drive's root, playlist files in their entries' place, names the
// ANSI code page cannot hold), removal, what reaches the registry and when, and its texts in
// Russian. In the test's own process: a write that fails for real shows the error box.
#include "PlaylistDlg.h"
#include "SettingsDialogSupport.h"
#include "SettingsDlg.h"

#include "../Utils/TestFiles.h"
#include "../Utils/TestRegistryKey.h"
#include "Engine/Utils/StringCatalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Controls of the system's open-file dialog: the file-name box and the list of file types.
constexpr int kFileNameBox = 0x47C;
constexpr int kFileTypeList = 0x470;

using Texts = std::vector<std::wstring>;

std::wstring Wide(const std::string& ansi)
{
    return CodepageToWide(ansi, CP_ACP);
}

std::string Ansi(const std::wstring& text)
{
    return WideToCodepage(text, CP_ACP);
}

// "PlayList" as the module writes it: each entry followed by a line feed.
CRawRegistryValue PlaylistValue(const Texts& entries)
{
    std::string text;
    for (const std::wstring& entry : entries)
        text += Ansi(entry) + "\n";
    return Text(text);
}

DWORD ProcessOf(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId;
}

// The visible dialog of the window's process that holds the control; null when none shows in
// time.
HWND WaitForDialogWith(HWND ofProcess, int controlId)
{
    HWND found = nullptr;
    WaitFor([&] {
        for (HWND window : FindTopLevelWindows(ProcessOf(ofProcess), "#32770"))
            if (IsWindowVisible(window) && GetDlgItem(window, controlId))
                found = window;
        return found != nullptr;
    });
    return found;
}

void SendAndWait(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR ignored;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 30000, &ignored);
}

// Presses "Add..." and waits for the open-file dialog.
HWND OpenFileDialog(HWND playlist)
{
    PressButton(playlist, kPlaylistAddButton);
    return WaitForDialogWith(playlist, kFileNameBox);
}

// Types each text into the file-name box and presses "Open": a folder's path moves the dialog
// there, quoted names choose those files of its folder, a full path chooses that file.
void TypeAndOpen(HWND files, const Texts& inputs)
{
    for (const std::wstring& input : inputs) {
        SendAndWait(GetDlgItem(files, kFileNameBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(input.c_str()));
        SendAndWait(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(files, IDOK)));
    }
}

// The list's items once they are what is expected, or as they stand when the time is up.
Texts WaitForItems(HWND playlist, const Texts& expected)
{
    Texts items;
    WaitFor([&] { return (items = ListViewItems(playlist, kPlaylistView)) == expected; });
    return items;
}

// Empty files at the given full paths while the object lives.
class CFilesInRoot {
public:
    explicit CFilesInRoot(std::vector<std::string> paths) : m_Paths(std::move(paths))
    {
        for (const std::string& path : m_Paths)
            CloseHandle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    ~CFilesInRoot()
    {
        for (const std::string& path : m_Paths)
            DeleteFileA(path.c_str());
    }
    const std::string& operator[](size_t index) const { return m_Paths.at(index); }

private:
    std::vector<std::string> m_Paths;
};

class PlaylistDialogTest : public testing::Test {
protected:
    PlaylistDialogTest() : m_Folder("playlist-dialog") { m_Key.Write("UsePlaylist", "2: 1"); }

    // Opens the settings dialog, then the playlist dialog from its button, and hands that to
    // the script, which closes it; the settings dialog is then cancelled.
    void RunPlaylist(const std::function<void(HWND playlist)>& script)
    {
        const CModuleRunResult run = RunSettingsDialog({}, [&](HWND settings) {
            EXPECT_TRUE(IsControlEnabled(settings, kPlaylistButton));
            PressButton(settings, kPlaylistButton);
            HWND playlist = WaitForDialogWith(settings, kPlaylistView);
            EXPECT_NE(playlist, nullptr) << "the playlist dialog did not show";
            if (playlist) {
                EXPECT_EQ(GetWindow(playlist, GW_OWNER), settings);
                script(playlist);
                EXPECT_TRUE(WaitFor([&] { return !IsWindow(playlist); })) << "the playlist dialog did not close";
            }
            PressButton(settings, IDCANCEL);
        });
        EXPECT_EQ(run.exitCode, 0u);
    }

    CRawRegistryValue StoredPlaylist() const
    {
        const RegistryValues values = m_Key.Values();
        const auto found = values.find("PlayList");
        return found == values.end() ? CRawRegistryValue() : found->second;
    }

    CProductSettingsKey m_Key;
    CTempFolder m_Folder;
};

} // namespace

// ---- Opening: the stored value by the reading rule ----

class PlaylistDialogOpening : public PlaylistDialogTest {};

// Only lines naming existing files show, in order; a carriage return stays part of its line
// and so names no file. "OK" writes back what shows.
TEST_F(PlaylistDialogOpening, ShowsTheExistingEntriesInOrder)
{
    const std::string a = m_Folder.Write("a.ogg", "x"), b = m_Folder.Write("b.mp3", "x");
    const std::string c = m_Folder.Write("c d.wma", "x");
    m_Key.Write("PlayList", c + "\n" + m_Folder.Path("missing.ogg") + "\n#" + a + "\n\n" + b + "\r\n" + a + "\n" + c);
    RunPlaylist([&](HWND playlist) {
        EXPECT_EQ(ListViewItems(playlist, kPlaylistView), (Texts{Wide(c), Wide(a), Wide(c)}));
        PressButton(playlist, IDOK);
    });
    EXPECT_EQ(StoredPlaylist(), PlaylistValue({Wide(c), Wide(a), Wide(c)}));
}

// ---- Adding through the system's open-file dialog ----

class PlaylistDialogAdding : public PlaylistDialogTest {};

TEST_F(PlaylistDialogAdding, ChosenFilesAndTheEntriesOfPlaylistFiles)
{
    const std::wstring folder = Wide(m_Folder.Path());
    for (const char* name : {"one.ogg", "two.mp3", "three.wma", "caf\xe9.ogg"})
        m_Folder.Write(name, "x");
    const std::wstring other = Wide(m_Folder.Write("other\\four.flac", "x"));
    const std::wstring cyrillic = folder + L"\u041c\u0443\u0437\u044b\u043a\u0430.ogg";
    CloseHandle(CreateFileW(cyrillic.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const std::string m3u = "#EXTM3U\r\n#EXTINF:1,One\r\none.ogg\r\n\r\n" + Ansi(other) + "\r\nmissing.ogg\r\n";
    m_Folder.Write("list.m3u", m3u);
    m_Folder.Write("LOUD.M3U", m3u);
    m_Folder.Write("list.pls", "[playlist]\r\nFile1=two.mp3\r\nTitle1=Two\r\nFile2=missing.mp3\r\nFile3=" +
                                   Ansi(other) + "\r\nNumberOfEntries=3\r\n");
    // In a drive's root the folder the dialog gives already ends in a backslash.
    const CFilesInRoot roots({"C:\\lirabelle-root-1.ogg", "C:\\lirabelle-root-2.ogg"});
    struct CStep {
        const char* what;
        Texts typed;
        Texts added;
    } steps[] = {
        {"three files of one folder, in the typed order",
         {folder, L"\"three.wma\" \"one.ogg\" \"two.mp3\""},
         {folder + L"three.wma", folder + L"one.ogg", folder + L"two.mp3"}},
        {"one file by its full path", {folder + L"two.mp3"}, {folder + L"two.mp3"}},
        {"several in a drive's root", {L"C:\\", L"\"lirabelle-root-2.ogg\" \"lirabelle-root-1.ogg\""},
         {Wide(roots[1]), Wide(roots[0])}},
        {"an .m3u file's existing entries", {folder + L"list.m3u"}, {folder + L"one.ogg", other}},
        {"the extension in capitals", {folder + L"LOUD.M3U"}, {folder + L"one.ogg", other}},
        {"a .pls file's existing entries", {folder + L"list.pls"}, {folder + L"two.mp3", other}},
        {"a name the ANSI code page holds", {folder + L"caf\u00e9.ogg"}, {folder + L"caf\u00e9.ogg"}},
        {"a name it cannot hold is left out", {folder, L"\"\u041c\u0443\u0437\u044b\u043a\u0430.ogg\" \"one.ogg\""},
         {folder + L"one.ogg"}},
    };
    Texts expected;
    RunPlaylist([&](HWND playlist) {
        for (const CStep& step : steps) {
            SCOPED_TRACE(step.what);
            HWND files = OpenFileDialog(playlist);
            ASSERT_NE(files, nullptr);
            TypeAndOpen(files, step.typed);
            EXPECT_TRUE(WaitFor([&] { return !IsWindow(files); })) << "the file dialog stayed open";
            expected.insert(expected.end(), step.added.begin(), step.added.end());
            EXPECT_EQ(WaitForItems(playlist, expected), expected);
        }
        PressButton(playlist, IDOK);
    });
    EXPECT_EQ(StoredPlaylist(), PlaylistValue(expected));
}

// ---- Removing, and the ways out ----

class PlaylistDialogRemoving : public PlaylistDialogTest {};

TEST_F(PlaylistDialogRemoving, ExactlyTheSelectedItemsGoAndOkWritesTheRest)
{
    Texts files;
    for (const char* name : {"a.ogg", "b.ogg", "c.ogg", "d.ogg", "e.ogg"})
        files.push_back(Wide(m_Folder.Write(name, "x")));
    struct CCase {
        const char* what;
        Texts stored;
        std::vector<int> selected;
        Texts left;
    } cases[] = {
        {"two items apart", files, {1, 3}, {files[0], files[2], files[4]}},
        {"first and last", files, {0, 4}, {files[1], files[2], files[3]}},
        {"nothing selected", {files[0], files[1]}, {}, {files[0], files[1]}},
        {"the only item: the empty text", {files[2]}, {0}, {}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_Key.Write("PlayList", PlaylistValue(c.stored).bytes.c_str());
        RunPlaylist([&](HWND playlist) {
            EXPECT_EQ(ListViewItems(playlist, kPlaylistView), c.stored);
            EXPECT_TRUE(SelectListViewItems(playlist, kPlaylistView, c.selected));
            EXPECT_TRUE(ClickControl(playlist, kPlaylistRemoveButton));
            EXPECT_EQ(ListViewItems(playlist, kPlaylistView), c.left);
            PressButton(playlist, IDOK);
        });
        EXPECT_EQ(StoredPlaylist(), PlaylistValue(c.left));
    }
}

// "Cancel", Escape, the close box and Alt+F4 keep the stored value byte for byte, even one
// that "OK" would rewrite.
TEST_F(PlaylistDialogRemoving, EveryOtherWayOutWritesNothing)
{
    const std::string a = m_Folder.Write("a.ogg", "x");
    m_Key.Write("PlayList", a + "\r\n" + a + "\n" + m_Folder.Path("missing.ogg") + "\n");
    const CRawRegistryValue before = StoredPlaylist();
    for (const CWayOut& c : WaysOutWithoutOk()) {
        SCOPED_TRACE(c.name);
        RunPlaylist([&](HWND playlist) {
            EXPECT_TRUE(SelectListViewItems(playlist, kPlaylistView, {0}));
            EXPECT_TRUE(ClickControl(playlist, kPlaylistRemoveButton));
            EXPECT_TRUE(ListViewItems(playlist, kPlaylistView).empty());
            c.leave(playlist);
        });
        EXPECT_EQ(StoredPlaylist(), before);
    }
}

// ---- Languages ----

class PlaylistDialogLanguages : public PlaylistDialogTest {};

// In Russian the dialog and the open-file dialog's own filter descriptions read as Cyrillic
// UTF-16, whatever the system's ANSI code page.
TEST_F(PlaylistDialogLanguages, RussianTextsAndFileTypes)
{
    m_Key.Write("Language", "3: ru");
    RunPlaylist([&](HWND playlist) {
        EXPECT_EQ(WindowText(playlist), L"Плейлист");
        EXPECT_EQ(ControlText(playlist, kPlaylistAddButton), L"Добавить...");
        EXPECT_EQ(ControlText(playlist, kPlaylistRemoveButton), L"Удалить");
        EXPECT_EQ(ControlText(playlist, IDCANCEL), L"Отмена");
        EXPECT_EQ(ControlText(playlist, IDOK), L"OK");
        // The picture once the module has painted every control.
        RedrawWindow(playlist, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(SaveWindowPicture(playlist, ProgramFolder() + "PlaylistDialog-ru.png"));

        HWND files = OpenFileDialog(playlist);
        ASSERT_NE(files, nullptr);
        const Texts types = ComboItems(files, kFileTypeList);
        ASSERT_EQ(types.size(), 10u);
        EXPECT_EQ(types[0], L"Все поддерживаем"
                            L"ые файлы "
                            L"(*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)");
        EXPECT_EQ(types[1], L"Файлы плейлистов "
                            L"(*.m3u,*.pls)");
        EXPECT_EQ(types[2], L"MP3 (*.mp3)");
        EXPECT_EQ(types[9], L"MIDI File (*.mid)");
        EXPECT_EQ(ComboSelection(files, kFileTypeList), 0);
        PressButton(files, IDCANCEL);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(files); }));
        EXPECT_TRUE(ListViewItems(playlist, kPlaylistView).empty());
        PressButton(playlist, IDCANCEL);
    });
    EXPECT_EQ(StoredPlaylist(), CRawRegistryValue());
}

// ---- In the test's own process ----

class PlaylistDialogInProcess : public testing::Test {
protected:
    CTestRegistryKey m_Settings{"PlaylistDialogSettings"};
    CTempFolder m_Folder{"playlist-in-process"};
};

// The registry becomes unwritable while the dialog is open: "OK" shows the error box over the
// playlist dialog instead of losing the list without a word, then closes.
TEST_F(PlaylistDialogInProcess, FailedWriteShowsTheErrorBox)
{
    const std::string a = m_Folder.Write("a.ogg", "x");
    const std::string settings = "Parent\\Lirabelle 3D Screensaver";
    m_Settings.WriteRaw(kPlaylistValueName, a + "\n", REG_SZ, settings);
    CPlaylistDlg dialog(m_Settings.Path(settings));
    CMessageBoxContent box;
    const INT_PTR result = RunInProcess(dialog, [&](HWND window) {
        EXPECT_EQ(ListViewItems(window, kPlaylistView), Texts{Wide(a)});
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_Settings.Path("Parent").c_str());
        m_Settings.CreateVolatile("Parent");
        AnswerBoxOwnedBy(window, box);
        PressButton(window, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(box.caption, L"Error!");
    EXPECT_EQ(box.text, L"Error writing to the system registry. Please NOTE: You need to have sufficient administrative "
                        L"rights to run this program successfully.");
    EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_TRUE(box.stopIcon);
    EXPECT_FALSE(m_Settings.KeyExists(settings));
}

TEST_F(PlaylistDialogInProcess, ChosenPathsInTheAnsiCodePage)
{
    ASSERT_EQ(GetACP(), 1252u) << "the cases below are written for Wine's Western page";
    struct CCase {
        const wchar_t* path;
        bool kept;
        const char* ansi;
    } cases[] = {
        {L"C:\\Music\\a.ogg", true, "C:\\Music\\a.ogg"},
        {L"C:\\Musique\\caf\u00e9 \u00e0 l'op\u00e9ra.mp3", true, "C:\\Musique\\caf\xe9 \xe0 l'op\xe9ra.mp3"},
        {L"C:\\\u041c\u0443\u0437\u044b\u043a\u0430\\a.ogg", false, ""},
        {L"C:\\Music\\\u0101.ogg", false, ""}, // a Latin letter the page lacks, no look-alike either
        {L"C:\\Music\\\u266b.ogg", false, ""},
        {L"", false, ""},
    };
    for (const CCase& c : cases) {
        std::string ansi = "unchanged";
        EXPECT_EQ(ToAnsiPath(c.path, ansi), c.kept) << c.ansi;
        if (c.kept) {
            EXPECT_EQ(ansi, c.ansi);
        }
    }
}
