// The resources of the built program: the dialog templates control by control: order, id, class, text,
// position and size in dialog units, the style bits each control's kind names, and in the
// settings dialog tab stops exactly on check boxes, buttons, combo boxes and trackbars; the
// icon and the preview still.
#include "ModuleTestSupport.h"
#include "ModuleTexts.h"

#include "Engine/Utils/StringCatalogue.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// One control of a dialog template as read from the resource: x, y, width and height are in dialog
// units, style and exStyle are the raw bits, and className is lower case or the name of a
// predefined class.
struct CControlTemplate {
    int id;
    std::string className;
    std::wstring text;
    short x, y, width, height;
    DWORD style, exStyle;
};

// The defaults matter: when the template is missing or not extended, LoadDialogTemplate returns
// this unchanged, so the size checks see zero and the control count sees no controls, and the
// tests fail instead of reading garbage.
struct CDialogTemplate {
    DWORD style = 0;
    short width = 0, height = 0;
    std::wstring caption, font;
    WORD pointSize = 0;
    std::vector<CControlTemplate> controls;
};

// Reads a DLGTEMPLATEEX and its items.
class CTemplateReader {
public:
    // The reader only moves a cursor forward and checks no bounds, so the bytes must hold a
    // complete, well-formed template.
    explicit CTemplateReader(const BYTE* bytes) : m_At(bytes) {}

    template <class T>
    T Read()
    {
        // memcpy is used because template fields are only WORD aligned, so a DWORD may sit at an
        // address a direct cast could not safely read.
        T value;
        memcpy(&value, m_At, sizeof value);
        m_At += sizeof value;
        return value;
    }
    // A text or an ordinal. Class names, which windows compare without case, come out in
    // lower case, ordinals of the predefined classes as their names.
    std::wstring ReadTextOrOrdinal(std::string* className = nullptr)
    {
        // A first WORD of 0xFFFF marks an ordinal and the next WORD is its value: for example FFFF
        // 0080 sets className to "button" and returns L"#128".
        if (Peek() == 0xFFFF) {
            Read<WORD>();
            const WORD ordinal = Read<WORD>();
            const char* names[] = {"button", "edit", "static", "listbox", "scrollbar", "combobox"};
            // Only the six predefined class ordinals 0x80 to 0x85 are named; any other ordinal
            // leaves className as it was.
            if (className && ordinal >= 0x80 && ordinal <= 0x85)
                *className = names[ordinal - 0x80];
            return L"#" + std::to_wstring(ordinal);
        }
        // Otherwise the field is a UTF-16 string ending in a zero WORD; the loop consumes that
        // terminator, so the cursor ends on the next field.
        std::wstring text;
        for (WORD c; (c = Read<WORD>()) != 0;)
            text += static_cast<wchar_t>(c);
        // Each character is lowered and narrowed to char, so a registered class such as
        // "SysListView32" becomes "syslistview32", the form ExpectKind compares against.
        if (className) {
            for (wchar_t c : text)
                className->push_back(static_cast<char>(towlower(c)));
        }
        return text;
    }
    // Items start on DWORD boundaries counted from the start of the resource, not from the current
    // item, so the distance is measured from start.
    void AlignToDword(const BYTE* start)
    {
        while ((m_At - start) % 4)
            ++m_At;
    }

private:
    // Peek reads the same bytes as Read<WORD> but leaves the cursor in place, so ReadTextOrOrdinal
    // can choose a branch before consuming anything.
    WORD Peek() const
    {
        WORD value;
        memcpy(&value, m_At, sizeof value);
        return value;
    }
    const BYTE* m_At;
};

CDialogTemplate LoadDialogTemplate(HMODULE module, int id)
{
    CDialogTemplate dialog;
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    if (!resource)
        return dialog;
    const BYTE* start = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    CTemplateReader reader(start);
    // An extended template starts with version 1 and signature 0xFFFF; a classic DLGTEMPLATE fails
    // the first test, and the second WORD is then not read.
    if (reader.Read<WORD>() != 1 || reader.Read<WORD>() != 0xFFFF)
        return dialog; // not an extended template
    reader.Read<DWORD>(); // help id
    reader.Read<DWORD>(); // extended style
    dialog.style = reader.Read<DWORD>();
    const WORD count = reader.Read<WORD>();
    // These two reads skip the dialog's x and y, which the tests do not check.
    reader.Read<short>();
    reader.Read<short>();
    dialog.width = reader.Read<short>();
    dialog.height = reader.Read<short>();
    reader.ReadTextOrOrdinal(); // menu
    reader.ReadTextOrOrdinal(); // class
    dialog.caption = reader.ReadTextOrOrdinal();
    // The font block is present only with DS_SETFONT; it holds the point size, then weight, italic
    // and charset (skipped), then the typeface name.
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = reader.Read<WORD>();
        reader.Read<WORD>();
        reader.Read<BYTE>();
        reader.Read<BYTE>();
        dialog.font = reader.ReadTextOrOrdinal();
    }
    for (WORD i = 0; i < count; ++i) {
        // Each item is aligned first because the previous item's strings and extra data can end at
        // any WORD.
        reader.AlignToDword(start);
        CControlTemplate control;
        reader.Read<DWORD>(); // help id
        control.exStyle = reader.Read<DWORD>();
        control.style = reader.Read<DWORD>();
        control.x = reader.Read<short>();
        control.y = reader.Read<short>();
        control.width = reader.Read<short>();
        control.height = reader.Read<short>();
        // The extended id is a DWORD; the cast to int makes a stored 0xFFFFFFFF compare equal to
        // the -1 used for static controls in the expectations.
        control.id = static_cast<int>(reader.Read<DWORD>());
        reader.ReadTextOrOrdinal(&control.className);
        control.text = reader.ReadTextOrOrdinal();
        // The creation data count is a byte count; those bytes are skipped so the next item's
        // alignment starts from the right place.
        const WORD extra = reader.Read<WORD>();
        for (WORD b = 0; b < extra; ++b)
            reader.Read<BYTE>();
        dialog.controls.push_back(control);
    }
    return dialog;
}

enum EKind { kCheckBox, kGroupBox, kDefaultButton, kButton, kEdgeButton, kDropDownList, kText, kTrackbar, kListView };

struct CExpectedControl {
    int id;
    EKind kind;
    const wchar_t* text;
    short x, y, width, height;
};

// Checks the class and type bits that the kind implies; only the bits named in each case are
// compared, so other style bits may vary.
void ExpectKind(const CControlTemplate& control, EKind kind)
{
    const DWORD buttonType = control.style & BS_TYPEMASK;
    switch (kind) {
    case kCheckBox:
        EXPECT_EQ(control.className, "button");
        EXPECT_EQ(buttonType, static_cast<DWORD>(BS_AUTOCHECKBOX));
        break;
    case kGroupBox:
        EXPECT_EQ(control.className, "button");
        EXPECT_EQ(buttonType, static_cast<DWORD>(BS_GROUPBOX));
        break;
    case kDefaultButton:
        EXPECT_EQ(control.className, "button");
        EXPECT_EQ(buttonType, static_cast<DWORD>(BS_DEFPUSHBUTTON));
        break;
    case kButton:
    case kEdgeButton:
        EXPECT_EQ(control.className, "button");
        EXPECT_EQ(buttonType, static_cast<DWORD>(BS_PUSHBUTTON));
        // A plain push button and an edge button differ only by WS_EX_STATICEDGE, so kButton also
        // fails if that bit is present.
        EXPECT_EQ((control.exStyle & WS_EX_STATICEDGE) != 0, kind == kEdgeButton);
        break;
    case kDropDownList:
        EXPECT_EQ(control.className, "combobox");
        // CBS_SIMPLE, CBS_DROPDOWN and CBS_DROPDOWNLIST share the low two bits, so the mask of 3
        // isolates the combo box type.
        EXPECT_EQ(control.style & 3, static_cast<DWORD>(CBS_DROPDOWNLIST));
        EXPECT_TRUE(control.style & WS_VSCROLL);
        EXPECT_FALSE(control.style & CBS_SORT);
        break;
    case kText:
        EXPECT_EQ(control.className, "static");
        EXPECT_EQ(control.style & SS_TYPEMASK, static_cast<DWORD>(SS_LEFT));
        break;
    case kTrackbar:
        EXPECT_EQ(control.className, "msctls_trackbar32");
        EXPECT_FALSE(control.style & TBS_VERT);
        EXPECT_TRUE(control.style & TBS_NOTICKS);
        break;
    case kListView: {
        EXPECT_EQ(control.className, "syslistview32");
        EXPECT_EQ(control.style & LVS_TYPEMASK, static_cast<DWORD>(LVS_REPORT));
        const DWORD named = LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER | LVS_ALIGNLEFT;
        EXPECT_EQ(control.style & named, named);
        break;
    }
    }
}

// Group boxes and static texts must not be tab stops; every other kind, including trackbars and
// combo boxes, must be one.
bool IsTabStopKind(EKind kind)
{
    return kind != kGroupBox && kind != kText;
}

void ExpectControls(const CDialogTemplate& dialog, const std::vector<CExpectedControl>& expected, bool checkTabStops)
{
    // The count is asserted before the loop so the index stays in range; the comparison is by
    // position, so the control order in the template is checked too.
    ASSERT_EQ(dialog.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const CControlTemplate& control = dialog.controls[i];
        const CExpectedControl& wanted = expected[i];
        SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(wanted.id));
        EXPECT_EQ(control.id, wanted.id);
        EXPECT_EQ(control.text, wanted.text);
        EXPECT_EQ(control.x, wanted.x);
        EXPECT_EQ(control.y, wanted.y);
        EXPECT_EQ(control.width, wanted.width);
        EXPECT_EQ(control.height, wanted.height);
        // Every control, whatever its kind, must be a visible child window.
        EXPECT_EQ(control.style & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
        ExpectKind(control, wanted.kind);
        if (checkTabStops) {
            EXPECT_EQ((control.style & WS_TABSTOP) != 0, IsTabStopKind(wanted.kind));
        }
    }
}

class ModuleResources : public testing::Test {
protected:
    void SetUp() override
    {
        // Loading as a data file maps only the resources, so no code in the module runs during
        // these tests.
        m_Module = LoadLibraryExA(ModuleProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(m_Module, nullptr) << ModuleProgramPath();
    }
    void TearDown() override
    {
        if (m_Module)
            FreeLibrary(m_Module);
    }
    HMODULE m_Module = nullptr;
};

// A popup with caption, system menu and modal frame in "MS Shell Dlg" 8 point; centred or not.
void ExpectDialogFrame(const CDialogTemplate& dialog, bool centred, short width, short height, const wchar_t* caption)
{
    // Only the frame bits and DS_CENTER are masked, so a non-centred dialog fails if DS_CENTER is
    // set, while other style bits are ignored.
    const DWORD modalPopup = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    EXPECT_EQ(dialog.style & (modalPopup | DS_CENTER), modalPopup | (centred ? DS_CENTER : 0));
    EXPECT_EQ(dialog.width, width);
    EXPECT_EQ(dialog.height, height);
    EXPECT_EQ(dialog.font, L"MS Shell Dlg");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.caption, caption);
}

} // namespace

TEST_F(ModuleResources, SettingsDialog)
{
    // For the settings dialog, tab stops are checked exactly: the flag must be set on every
    // control kind that takes one and missing on texts and group boxes.
    const CDialogTemplate dialog = LoadDialogTemplate(m_Module, 2003);
    ExpectDialogFrame(dialog, true, 356, 198, L"Lirabelle 3D Screensaver 1.0 Configuration");
    ExpectControls(dialog,
                   {
                       {1012, kCheckBox, L"Use desktop settings", 10, 16, 114, 10},
                       {1014, kGroupBox, L"Video mode selection", 7, 7, 119, 39},
                       {1, kDefaultButton, L"OK", 296, 11, 53, 14},
                       {2, kButton, L"Cancel", 296, 30, 53, 14},
                       {1001, kDropDownList, L"", 10, 28, 114, 100},
                       {-1, kGroupBox, L"Products", 7, 146, 342, 22},
                       {1027, kText, L"Please take a look at our web site for more great 3D screensavers", 12, 156, 240,
                        10},
                       {-1, kGroupBox, L"Options", 7, 45, 342, 54},
                       {1023, kCheckBox, L"Exit on mouse move", 10, 70, 110, 10},
                       {6, kEdgeButton, L"Visit...", 268, 152, 77, 14},
                       {1042, kText, L"Gamma control: 1.0", 125, 57, 87, 9},
                       {1043, kTrackbar, L"", 216, 56, 131, 12},
                       {1013, kCheckBox, L"Show a blank screen on all monitors", 132, 16, 154, 10},
                       {1002, kDropDownList, L"", 132, 28, 156, 60},
                       {1015, kGroupBox, L"Monitor selection", 129, 7, 162, 39},
                       {1030, kCheckBox, L"High texture quality", 10, 56, 102, 11},
                       {1058, kDropDownList, L"", 220, 82, 123, 30},
                       {-1, kText, L"Monitor aspect ratio:", 125, 84, 88, 8},
                       {1059, kCheckBox, L"Widescreen emulation", 10, 84, 104, 8},
                       {-1, kGroupBox, L"Sound options", 7, 100, 342, 45},
                       {1045, kText, L"Music volume: 100%", 125, 113, 90, 8},
                       {1032, kCheckBox, L"Enable music", 10, 112, 87, 9},
                       {1044, kTrackbar, L"", 216, 112, 131, 12},
                       {4, kEdgeButton, L"Edit Playlist...", 125, 125, 116, 14},
                       {1062, kCheckBox, L"Play my music", 10, 127, 102, 10},
                   },
                   true);
}

TEST_F(ModuleResources, PlaylistDialog)
{
    const CDialogTemplate dialog = LoadDialogTemplate(m_Module, 162);
    ExpectDialogFrame(dialog, false, 246, 216, L"Playlist");
    // The playlist dialog passes false, so its tab stops are not compared.
    ExpectControls(dialog,
                   {
                       {1, kDefaultButton, L"OK", 68, 195, 50, 14},
                       {2, kButton, L"Cancel", 127, 195, 50, 14},
                       {1053, kListView, L"", 14, 16, 218, 148},
                       {1054, kButton, L"Add...", 14, 170, 54, 12},
                       {1055, kButton, L"Remove", 72, 170, 54, 12},
                       {-1, kGroupBox, L"", 7, 7, 232, 182},
                   },
                   false);
}

TEST_F(ModuleResources, IconAndPreviewPicture)
{
    HRSRC icon = FindResourceW(m_Module, MAKEINTRESOURCEW(100), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
    ASSERT_NE(icon, nullptr);
    // The group lists the sizes the shell and the dialog's title bar pick from.
    const BYTE* group = static_cast<const BYTE*>(LockResource(LoadResource(m_Module, icon)));
    // An icon group header holds reserved, type and count WORDs, with count at offset 4; the
    // 14-byte entries start at offset 6, and their first byte is the width.
    WORD count;
    memcpy(&count, group + 4, sizeof count);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i)
        sizes.push_back(group[6 + 14 * i] ? group[6 + 14 * i] : 256);
    for (int wanted : {16, 32, 48, 256})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end()) << wanted;

    // The preview still is stored under the custom resource type "JPEGFILE" rather than a standard
    // type.
    HRSRC picture = FindResourceA(m_Module, MAKEINTRESOURCEA(150), "JPEGFILE");
    ASSERT_NE(picture, nullptr);
    const BYTE* jpeg = static_cast<const BYTE*>(LockResource(LoadResource(m_Module, picture)));
    const DWORD size = SizeofResource(m_Module, picture);
    ASSERT_GT(size, 4u);
    // A JPEG file starts with the start-of-image marker FF D8.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    // The frame header (SOF0) gives height then width.
    int width = 0, height = 0;
    // Walks the marker segments: each one is FF, a type byte, then a big-endian length that
    // includes the two length bytes; at + 9 < size keeps bytes up to at + 8 readable. A segment FF
    // E0 00 10 moves at forward by 2 + 16 = 18. The walk stops at the first byte that is not FF.
    for (DWORD at = 2; at + 9 < size && jpeg[at] == 0xFF;) {
        const int length = jpeg[at + 2] << 8 | jpeg[at + 3];
        // In the SOF0 segment, at + 4 holds the precision, at + 5 and 6 the height, and at + 7 and
        // 8 the width.
        if (jpeg[at + 1] == 0xC0) {
            height = jpeg[at + 5] << 8 | jpeg[at + 6];
            width = jpeg[at + 7] << 8 | jpeg[at + 8];
            break;
        }
        at += 2 + length;
    }
    EXPECT_EQ(width, 152);
    EXPECT_EQ(height, 112);
}

// Every text the module shows has its entry in the dialogs' block, in every language: the
// template texts of both dialogs (but the three the settings dialog always replaces) and every
// text the code looks up.
TEST_F(ModuleResources, EveryShownTextHasAnEntryInEveryLanguage)
{
    // These three texts are left out because the settings dialog always writes its own text over
    // them, so their template wording is never shown.
    const std::set<std::wstring> replaced = {L"Gamma control: 1.0", L"Music volume: 100%",
                                             L"Lirabelle 3D Screensaver 1.0 Configuration"};
    std::vector<std::string> texts;
    for (int id : {2003, 162}) {
        const CDialogTemplate dialog = LoadDialogTemplate(m_Module, id);
        ASSERT_FALSE(dialog.controls.empty()) << id;
        std::vector<std::wstring> shown = {dialog.caption};
        for (const CControlTemplate& control : dialog.controls)
            shown.push_back(control.text);
        for (const std::wstring& text : shown)
            if (!text.empty() && !replaced.count(text))
                texts.push_back(WideToCodepage(text, CP_ACP));
    }
    // Every text the code looks up is added in its English form, which is also the key the
    // catalogue translates from.
    for (int text = 0; text < static_cast<int>(EModuleText::kCount); ++text)
        texts.push_back(EnglishText(static_cast<EModuleText>(text)));

    StringCatalogue& catalogue = ModuleCatalogue();
    for (const char* language : {"en", "de", "fr", "ru"}) {
        // A language is selected before the text block, for each language in turn, so each lookup
        // runs against that language's dialog block.
        ASSERT_TRUE(catalogue.SelectLanguage(language));
        ASSERT_TRUE(catalogue.SelectTextBlock(kDialogTextBlock));
        for (const std::string& text : texts) {
            std::string translation;
            EXPECT_TRUE(catalogue.TryTranslate(text, translation)) << language << ": " << text;
        }
    }
    // The catalogue returned by ModuleCatalogue is put back to English after the loop, so whatever
    // later uses it does not inherit the last language tried.
    catalogue.SelectLanguage("en");
}
