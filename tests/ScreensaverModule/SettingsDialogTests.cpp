// The built module's settings dialog, driven as a user drives it, on Wine's registry and
// Direct3D in desktops of the test's own: what it shows of the stored settings, what reaches
// the registry and when, the video modes of the desktop and of stand-in machines, and its
// texts and web sites in every language. Each test presets the product's settings key.
#include "SettingsDialogSupport.h"
#include "SettingsDlg.h"
#include "StandInMachines.h"

#include "Engine/Utils/StringCatalogue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const char* const kLanguages[] = {"en", "de", "fr", "ru"};

// Every value "OK" writes on a fresh key on an adapter like Wine's (capable).
RegistryValues FirstRunValues()
{
    return {{"EnableMultiMonitorMode", Text("2: 1")}, {"ShowBlackScreens", Text("2: 1")},
            {"ShowFPS", Text("2: 0")},                {"GammaControl", Text("2: 50")},
            {"DisableOnMouseActivate", Text("2: 1")}, {"SoundsVolumePercentage", Text("2: 100")},
            {"MusicVolumePercentage", Text("2: 100")}, {"DisableSound", Text("2: 0")},
            {"DisableMusic", Text("2: 0")},           {"MonitorAspectRatio", Text("2: 4")},
            {"WidescreenMode", Text("2: 0")},         {"ModeWidth", Text("2: 800")},
            {"ModeHeight", Text("2: 600")},           {"ModeFormat", Text("2: 22")},
            {"UseDesktopRes", Text("2: 1")},          {"HighQualityTextures", Text("2: 1")}};
}

RegistryValues With(RegistryValues values, const RegistryValues& changes)
{
    for (const auto& [name, value] : changes)
        values[name] = value;
    return values;
}

// The item of a combo box that shows the text; -1 when none does.
int ItemIndex(HWND dialog, int id, const std::wstring& text)
{
    const std::vector<std::wstring> items = ComboItems(dialog, id);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text)
            return static_cast<int>(i);
    return -1;
}

class SettingsDialogTest : public testing::Test {
protected:
    void Preset(const RegistryValues& values) const
    {
        for (const auto& [name, value] : values)
            m_Key.Write(name, value.bytes.substr(0, value.bytes.find('\0')));
    }

    CProductSettingsKey m_Key;
};

} // namespace

// ---- Opening: the stored values in their controls ----

class SettingsDialogOpening : public SettingsDialogTest {};

TEST_F(SettingsDialogOpening, MusicControlsFollowEnableMusicAndPlayMyMusic)
{
    for (const char* usePlaylist : {"2: 1", "2: 0"}) {
        SCOPED_TRACE(usePlaylist);
        const bool playlist = usePlaylist == std::string("2: 1");
        Preset({{"DisableMusic", Text("2: 1")}, {"UsePlaylist", Text(usePlaylist)}});
        RunSettingsDialog({}, [&](HWND dialog) {
            EXPECT_FALSE(IsBoxChecked(dialog, kEnableMusicBox));
            EXPECT_EQ(IsBoxChecked(dialog, kPlayMyMusicBox), playlist);
            for (int id : {kPlayMyMusicBox, kPlaylistButton, kMusicVolumeTrackbar, kMusicVolumeLabel})
                EXPECT_FALSE(IsControlEnabled(dialog, id)) << id;

            EXPECT_TRUE(ClickControl(dialog, kEnableMusicBox));
            for (int id : {kPlayMyMusicBox, kMusicVolumeTrackbar, kMusicVolumeLabel})
                EXPECT_TRUE(IsControlEnabled(dialog, id)) << id;
            EXPECT_EQ(IsControlEnabled(dialog, kPlaylistButton), playlist);

            // "Play my music" alone decides the button while music is on.
            EXPECT_TRUE(ClickControl(dialog, kPlayMyMusicBox));
            EXPECT_EQ(IsControlEnabled(dialog, kPlaylistButton), !playlist);
            PressButton(dialog, IDCANCEL);
        });
    }
}

TEST_F(SettingsDialogOpening, TrackbarsAndTheirLabels)
{
    struct CCase {
        const char* gamma;
        const char* musicVolume;
        int gammaPosition;
        const wchar_t* gammaLabel;
        int musicPosition;
        const wchar_t* musicLabel;
    } cases[] = {
        {"2: 0", "2: 7", 0, L"Gamma control: 0.50", 7, L"Music volume: 7%"},
        {nullptr, nullptr, 50, L"Gamma control: 1.00", 100, L"Music volume: 100%"},
        {"2: 100", "2: 0", 100, L"Gamma control: 1.50", 0, L"Music volume: 0%"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.gammaLabel);
        m_Key.Remove();
        if (c.gamma)
            Preset({{"GammaControl", Text(c.gamma)}, {"MusicVolumePercentage", Text(c.musicVolume)}});
        RunSettingsDialog({}, [&](HWND dialog) {
            EXPECT_TRUE(IsControlEnabled(dialog, kGammaTrackbar)) << "Wine's adapter has full-screen gamma";
            EXPECT_EQ(TrackbarPosition(dialog, kGammaTrackbar), c.gammaPosition);
            EXPECT_EQ(ControlText(dialog, kGammaLabel), c.gammaLabel);
            EXPECT_EQ(TrackbarPosition(dialog, kMusicVolumeTrackbar), c.musicPosition);
            EXPECT_EQ(ControlText(dialog, kMusicVolumeLabel), c.musicLabel);

            // The labels follow the thumb.
            EXPECT_TRUE(MoveTrackbar(dialog, kGammaTrackbar, 25));
            EXPECT_EQ(ControlText(dialog, kGammaLabel), L"Gamma control: 0.75");
            EXPECT_TRUE(MoveTrackbar(dialog, kMusicVolumeTrackbar, 42));
            EXPECT_EQ(ControlText(dialog, kMusicVolumeLabel), L"Music volume: 42%");
            PressButton(dialog, IDCANCEL);
        });
    }
}

// A ratio no item carries shows the first item and stays stored until the user picks one.
TEST_F(SettingsDialogOpening, UnknownAspectRatioShowsTheFirstItemAndIsKept)
{
    Preset({{"MonitorAspectRatio", Text("2: 7")}});
    const CModuleRunResult run = RunSettingsDialog({}, [&](HWND dialog) {
        EXPECT_EQ(ComboSelection(dialog, kAspectRatioCombo), 0);
        EXPECT_EQ(ComboSelectedText(dialog, kAspectRatioCombo), L"5:4 (most LCDs 17-19\")");
        PressButton(dialog, IDOK);
    });
    EXPECT_EQ(m_Key.Values().at("MonitorAspectRatio"), Text("2: 7"));
    EXPECT_EQ(run.reloads, 1);
}

// ---- Saving: the registry changes on "OK" only ----

class SettingsDialogSaving : public SettingsDialogTest {};

TEST_F(SettingsDialogSaving, OkOnAFreshKeyWritesTheDefaultsAndNotifiesOnce)
{
    const CModuleRunResult run = RunSettingsDialog({}, [](HWND dialog) { PressButton(dialog, IDOK); });
    EXPECT_EQ(m_Key.Values(), FirstRunValues());
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.reloads, 1);
}

// Typed values the dialog does not edit are written back as they were, values in other forms
// are neither read nor touched, and the stored values win over the defaults.
TEST_F(SettingsDialogSaving, OkKeepsWhatTheDialogDoesNotEdit)
{
    const RegistryValues stored = {{"Language", Text("3: de")},     {"GraphicsQuality", Text("2: 3")},
                                   {"GammaControl", Text("2: 80")}, {"ModeWidth1", Text("2: 1024")},
                                   {"PlayList", Text("C:\\music\\one.ogg\n")}, {"AppPath", Text("C:\\Program Files\\Lirabelle")}};
    Preset(stored);
    RunSettingsDialog({}, [](HWND dialog) { PressButton(dialog, IDOK); });
    EXPECT_EQ(m_Key.Values(), With(FirstRunValues(), stored));
}

TEST_F(SettingsDialogSaving, ControlsReachTheRegistryOnlyOnOk)
{
    const RegistryValues preset = {{"Language", Text("3: en")}};
    Preset(preset);
    const CModuleRunResult run = RunSettingsDialog({}, [&](HWND dialog) {
        EXPECT_TRUE(ClickControl(dialog, kExitOnMouseMoveBox));
        EXPECT_TRUE(ClickControl(dialog, kHighQualityTexturesBox));
        EXPECT_TRUE(ClickControl(dialog, kWidescreenBox));
        EXPECT_TRUE(ClickControl(dialog, kPlayMyMusicBox));
        EXPECT_TRUE(ClickControl(dialog, kEnableMusicBox));
        EXPECT_TRUE(MoveTrackbar(dialog, kGammaTrackbar, 75));
        EXPECT_TRUE(ChooseComboItem(dialog, kAspectRatioCombo, 2));
        EXPECT_TRUE(ClickControl(dialog, kUseDesktopResBox));
        EXPECT_TRUE(ChooseComboItem(dialog, kModeCombo, ItemIndex(dialog, kModeCombo, L"640 x 480")));
        EXPECT_EQ(m_Key.Values(), preset) << "nothing is stored before OK";
        PressButton(dialog, IDOK);
    });
    EXPECT_EQ(run.reloads, 1);
    EXPECT_EQ(m_Key.Values(), With(FirstRunValues(), {{"Language", Text("3: en")},
                                                      {"DisableOnMouseActivate", Text("2: 0")},
                                                      {"HighQualityTextures", Text("2: 0")},
                                                      {"WidescreenMode", Text("2: 1")},
                                                      {"UsePlaylist", Text("2: 1")},
                                                      {"DisableMusic", Text("2: 1")},
                                                      {"GammaControl", Text("2: 75")},
                                                      {"MonitorAspectRatio", Text("2: 2")},
                                                      {"UseDesktopRes", Text("2: 0")},
                                                      {"ModeWidth", Text("2: 640")},
                                                      {"ModeHeight", Text("2: 480")},
                                                      {"ModeFormat", Text("2: 22")}}));
}

TEST_F(SettingsDialogSaving, EveryOtherWayOutLeavesTheKeyAsItWas)
{
    Preset({{"Language", Text("3: fr")}, {"GammaControl", Text("2: 10")}, {"PlayList", Text("")}});
    const RegistryValues before = m_Key.Values();
    for (const CWayOut& c : WaysOutWithoutOk()) {
        SCOPED_TRACE(c.name);
        const CModuleRunResult run = RunSettingsDialog({}, [&](HWND dialog) {
            EXPECT_TRUE(ClickControl(dialog, kHighQualityTexturesBox));
            EXPECT_TRUE(MoveTrackbar(dialog, kGammaTrackbar, 90));
            c.leave(dialog);
        });
        EXPECT_EQ(run.exitCode, 0u) << "the dialog did not close";
        EXPECT_EQ(run.reloads, 0);
        EXPECT_EQ(m_Key.Values(), before);
    }
}

// ---- Video modes, monitors and the desktop's shape ----

class SettingsDialogDisplay : public SettingsDialogTest {};

TEST_F(SettingsDialogDisplay, AutodetectFollowsTheDesktopShape)
{
    Preset({{"WidescreenMode", Text("2: 1")}});
    struct CCase {
        int width, height;
        bool enabled;
    } cases[] = {{1280, 1024, true}, {1680, 1050, false}, {1920, 1080, false}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CModuleRunOptions options;
        options.desktopWidth = c.width;
        options.desktopHeight = c.height;
        RunSettingsDialog(options, [&](HWND dialog) {
            EXPECT_EQ(ComboSelectedText(dialog, kAspectRatioCombo), L"Autodetect");
            EXPECT_EQ(IsControlEnabled(dialog, kWidescreenBox), c.enabled);
            EXPECT_TRUE(IsBoxChecked(dialog, kWidescreenBox)) << "enabling never changes the box";
            // Choosing a ratio applies its rule at once: wide ratios never letterbox.
            EXPECT_TRUE(ChooseComboItem(dialog, kAspectRatioCombo, 2));
            EXPECT_FALSE(IsControlEnabled(dialog, kWidescreenBox));
            EXPECT_TRUE(ChooseComboItem(dialog, kAspectRatioCombo, 1));
            EXPECT_TRUE(IsControlEnabled(dialog, kWidescreenBox));
            EXPECT_TRUE(IsBoxChecked(dialog, kWidescreenBox));
            PressButton(dialog, IDCANCEL);
        });
    }
}

// A 1920 x 1080 desktop lists Wine's modes of at least 640 x 480 on the screen, widest first;
// "Use desktop settings" shows the desktop's mode (not among them: the first item) and locks
// the list, and unchecked shows the stored mode, later the mode chosen last.
TEST_F(SettingsDialogDisplay, VideoModesOfTheDesktop)
{
    CModuleRunOptions options;
    options.desktopWidth = 1920;
    options.desktopHeight = 1080;
    RunSettingsDialog(options, [&](HWND dialog) {
        EXPECT_EQ(ComboItems(dialog, kModeCombo),
                  (std::vector<std::wstring>{L"1024 x 768", L"800 x 600", L"768 x 576", L"640 x 480"}));
        EXPECT_TRUE(IsBoxChecked(dialog, kUseDesktopResBox));
        EXPECT_FALSE(IsControlEnabled(dialog, kModeCombo));
        EXPECT_EQ(ComboSelection(dialog, kModeCombo), 0);

        EXPECT_TRUE(ClickControl(dialog, kUseDesktopResBox));
        EXPECT_TRUE(IsControlEnabled(dialog, kModeCombo));
        EXPECT_EQ(ComboSelectedText(dialog, kModeCombo), L"800 x 600");
        EXPECT_TRUE(ChooseComboItem(dialog, kModeCombo, 3));
        EXPECT_TRUE(ClickControl(dialog, kUseDesktopResBox));
        EXPECT_EQ(ComboSelection(dialog, kModeCombo), 0);
        EXPECT_TRUE(ClickControl(dialog, kUseDesktopResBox));
        EXPECT_EQ(ComboSelectedText(dialog, kModeCombo), L"640 x 480");

        // One monitor: nothing to choose, no multi-monitor entry.
        EXPECT_EQ(ComboItems(dialog, kMonitorCombo).size(), 1u);
        EXPECT_EQ(ComboSelection(dialog, kMonitorCombo), 0);
        EXPECT_FALSE(IsControlEnabled(dialog, kMonitorCombo));
        EXPECT_FALSE(IsControlEnabled(dialog, kBlankScreensBox));
        PressButton(dialog, IDOK);
    });
    EXPECT_EQ(m_Key.Values(), With(FirstRunValues(), {{"UseDesktopRes", Text("2: 0")},
                                                      {"ModeWidth", Text("2: 640")},
                                                      {"ModeHeight", Text("2: 480")}}));
}
