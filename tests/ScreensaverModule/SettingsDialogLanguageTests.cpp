// The built module's settings dialog in each interface language: its title, control texts and
// list items as UTF-16 against the catalogue, each one-line text within its control in the
// dialog's font, a picture of it, and the maker's web site that "Visit..." opens.
#include "SettingsDialogSupport.h"
#include "SettingsDlg.h"
#include "ModuleTexts.h"

#include "Engine/Utils/StringCatalogue.h"
#include "../Utils/TestFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The interface languages tried in turn. For each one the text test stores "3: " plus the code
// under "Language" for the module, and selects the same code in the test's own catalogue.
const char* const kLanguages[] = {"en", "de", "fr", "ru"};

// One child control as read from a running dialog. The text test compares runs index by index, so
// every language must show the same children in the same order.
struct CShownControl {
    int id;
    std::string className;
    std::wstring text;
    RECT client;
};

// Walks the children in Z order, GW_CHILD and then GW_HWNDNEXT, so index i names the same control
// in two runs of one template. A dialog without children gives an empty vector.
std::vector<CShownControl> ShownControls(HWND dialog)
{
    std::vector<CShownControl> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        CShownControl control{GetDlgCtrlID(child), WindowClass(child), WindowText(child), {}};
        GetClientRect(child, &control.client);
        controls.push_back(control);
    }
    return controls;
}

// Only "Button" controls (push buttons, check boxes and group boxes alike) and "Static" controls
// with text are compared and measured. Combo boxes, trackbars and empty statics are skipped.
bool IsLabelled(const CShownControl& control)
{
    return (control.className == "Button" || control.className == "Static") && !control.text.empty();
}

// Only the first occurrence is replaced, so two calls fill two "%s" in turn: Replace(L"a %s %s",
// L"%s", L"x") gives L"a x %s". A missing placeholder appends " <no ...>", so the comparison fails
// with a readable message.
std::wstring Replace(std::wstring text, const std::wstring& what, const std::wstring& with)
{
    const size_t at = text.find(what);
    return at == std::wstring::npos ? text + L" <no " + what + L">" : text.replace(at, what.size(), with);
}

// The catalogue's text of an English text in the language selected.
std::wstring Catalogue(const std::wstring& english)
{
    // The English text is passed to the catalogue as UTF-8. The answer depends on the language and
    // text block selected beforehand.
    return ModuleCatalogue().TranslateW(WideToCodepage(english, CP_UTF8));
}

// The dialog template's font, "MS Shell Dlg" at 8 points, measuring one line.
class CDialogFont {
public:
    // A memory context compatible with the screen lets text be measured without a window. The
    // negative height asks for character height in pixels: at 96 DPI, -MulDiv(8, 96, 72) gives
    // -11.
    CDialogFont() : m_Screen(GetDC(nullptr)), m_Context(CreateCompatibleDC(m_Screen))
    {
        LOGFONTW font = {};
        font.lfHeight = -MulDiv(8, GetDeviceCaps(m_Screen, LOGPIXELSY), 72);
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
        lstrcpyW(font.lfFaceName, L"MS Shell Dlg");
        m_Font = CreateFontIndirectW(&font);
        m_Old = SelectObject(m_Context, m_Font);
    }
    // The previous font goes back into the context before ours is deleted, and the contexts are
    // freed in the reverse order of their creation.
    ~CDialogFont()
    {
        SelectObject(m_Context, m_Old);
        DeleteObject(m_Font);
        DeleteDC(m_Context);
        ReleaseDC(nullptr, m_Screen);
    }
    // Width in pixels of the text on a single line, with no wrapping.
    LONG Width(const std::wstring& text) const
    {
        SIZE size = {};
        GetTextExtentPoint32W(m_Context, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }

private:
    HDC m_Screen, m_Context;
    HFONT m_Font;
    HGDIOBJ m_Old;
};

// The room a control leaves for its one line of text.
LONG TextRoom(const CShownControl& control, HWND dialog)
{
    // The client rectangle starts at 0, so this is the control's width. Button type bits mean
    // nothing for a static, so the class is checked first.
    const LONG width = control.client.right - control.client.left;
    const DWORD type = GetWindowLongW(GetDlgItem(dialog, control.id), GWL_STYLE) & BS_TYPEMASK;
    if (control.className == "Static")
        return width;
    if (type == BS_AUTOCHECKBOX)
        return width - GetSystemMetrics(SM_CXMENUCHECK) - 4;
    if (type == BS_GROUPBOX)
        return width - 16;
    // Other button types not matched above also take the push-button room.
    return width - 8; // push buttons: the frame and a little air on each side
}

} // namespace

class SettingsDialogLanguages : public testing::Test {
protected:
    // Restores English for later tests in the process, even when a failed assertion ended the test
    // early.
    void TearDown() override
    {
        ModuleCatalogue().SelectLanguage("en");
    }

    CProductSettingsKey m_Key;
};

TEST_F(SettingsDialogLanguages, TextsComeFromTheCatalogueAndFitTheirControls)
{
    // The reference run happens before any language is stored. Its label texts serve as the
    // English keys, and its control order is the order the other runs are compared against.
    std::vector<CShownControl> english;
    RunSettingsDialog({}, [&](HWND dialog) {
        english = ShownControls(dialog);
        PressButton(dialog, IDCANCEL);
    });
    ASSERT_FALSE(english.empty());

    const CDialogFont font;
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        m_Key.Write("Language", std::string("3: ") + language);
        ASSERT_TRUE(ModuleCatalogue().SelectLanguage(language));
        // The dialog's texts are looked up in this text block, selected after the language.
        ASSERT_TRUE(ModuleCatalogue().SelectTextBlock(kDialogTextBlock));
        RunSettingsDialog({}, [&](HWND dialog) {
            // The translated title has two "%s", filled in order with the name and then the
            // version.
            EXPECT_EQ(WindowText(dialog),
                      Replace(Replace(Catalogue(L"%s %s Configuration"), L"%s", L"Lirabelle 3D Screensaver"), L"%s",
                              L"1.2"));
            const std::vector<CShownControl> shown = ShownControls(dialog);
            ASSERT_EQ(shown.size(), english.size());
            for (size_t i = 0; i < shown.size(); ++i) {
                const CShownControl& control = shown[i];
                SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(control.id));
                // Formatted labels are compared with their translated format filled with the fresh
                // key's values. "%.01i%%" is replaced as a whole, because "%%" prints as a single
                // percent sign.
                if (control.id == kGammaLabel) {
                    EXPECT_EQ(control.text, Replace(Catalogue(L"Gamma control: %.2f"), L"%.2f", L"1.00"));
                } else if (control.id == kMusicVolumeLabel) {
                    EXPECT_EQ(control.text, Replace(Catalogue(L"Music volume: %.01i%%"), L"%.01i%%", L"100%"));
                } else if (IsLabelled(english[i])) {
                    EXPECT_EQ(control.text, Catalogue(english[i].text));
                }
                // The fit check uses the shown control, so a label that is empty only in English
                // is still measured.
                if (IsLabelled(control)) {
                    EXPECT_LE(font.Width(control.text), TextRoom(control, dialog)) << "does not fit: " << control.text;
                }
            }

            const std::vector<std::wstring> ratios = ComboItems(dialog, kAspectRatioCombo);
            const wchar_t* englishRatios[] = {L"5:4 (most LCDs 17-19\")",       L"4:3 (CRT, most LCDs 15, 20-21\")",
                                              L"16:9 (widescreen LCDs)",        L"16:10 (most widescreen LCDs)",
                                              L"21:9 (ultra widescreen LCDs)",  L"Autodetect"};
            ASSERT_EQ(ratios.size(), std::size(englishRatios));
            RECT combo;
            GetClientRect(GetDlgItem(dialog, kAspectRatioCombo), &combo);
            for (size_t i = 0; i < ratios.size(); ++i) {
                EXPECT_EQ(ratios[i], Catalogue(englishRatios[i]));
                // The combo's client width, minus the drop-down button (a vertical scroll bar
                // wide) and 4 pixels, is the room left for an item.
                EXPECT_LE(font.Width(ratios[i]), combo.right - GetSystemMetrics(SM_CXVSCROLL) - 4)
                    << "does not fit: " << ratios[i];
            }
            EXPECT_TRUE(SaveWindowPicture(dialog, ProgramFolder() + "SettingsDialog-" + language + ".png"));
            PressButton(dialog, IDCANCEL);
        });
    }
}

TEST_F(SettingsDialogLanguages, VisitOpensTheSiteOfTheLanguage)
{
    struct CCase {
        const char* stored;
        const char* site;
    } cases[] = {
        {"3: en", "https://www.quillbyte.com"}, {"3: de", "https://www.quillbyte.de"},
        {"3: fr", "https://www.quillbyte.fr"},  {"3: ru", "https://www.quillbyte.ru"},
        {"3: DE", "https://www.quillbyte.com"},
    };
    // Each run writes to its own numbered file, so a line from an earlier run cannot end a later
    // wait.
    CTempFolder folder("settings-visit");
    int run = 0;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.stored);
        m_Key.Write("Language", c.stored);
        CModuleRunOptions options;
        options.openedUrls = folder.Path("opened-" + std::to_string(++run) + ".txt");
        std::string opened;
        RunSettingsDialog(options, [&](HWND dialog) {
            EXPECT_TRUE(ClickControl(dialog, kVisitButton));
            // Waits for the recorded address before cancelling, while the module process still
            // runs.
            opened = WaitForOpenedUrls(options.openedUrls);
            PressButton(dialog, IDCANCEL);
        });
        // The whole recorded line, newline included, must match. The "DE" case shows that an
        // uppercase code gets the default site.
        EXPECT_EQ(opened, std::string(c.site) + "?source=lirabelle&url=settings_more\n");
    }
}
