// The settings dialog in the test's own process, on registry keys of the test's own: every
// control stores its value in the dialog's tree at once and nothing reaches the registry
// before "OK"; a save that fails for real shows the translated error box, then notifies and
// closes; and the usage analytics of the settings screen and of "Visit...", read back from a
// local recorder.
#include "ModuleAnalytics.h"
#include "SettingsDialogSupport.h"
#include "SettingsDlg.h"

#include "../Analytics/HitRecorder.h"
#include "../Utils/TestFiles.h"
#include "../Utils/TestRegistryKey.h"
#include "Engine/Utils/StringCatalogue.h"

#include <gtest/gtest.h>

namespace {

int Stored(CSettingsDlg& dialog, const char* name)
{
    return dialog.Settings().At(name).GetInt();
}

} // namespace

// Each test gets its own registry keys and the analytics recorder of CHitRecorderTest.
class SettingsDialogInProcess : public CHitRecorderTest {
protected:
    // Points the dialog at the test's keys and the recorder, so no product key is touched.
    std::unique_ptr<CSettingsDlg> MakeDialog()
    {
        CSettingsDlgOptions options;
        options.settingsKey = m_Settings.Path("Lirabelle 3D Screensaver");
        options.analyticsKey = m_Identity.Path();
        options.analytics = RecorderOptions();
        return std::make_unique<CSettingsDlg>(options);
    }
    // Resets the process-wide analytics client and language, so the next test starts in English
    // with no client.
    void TearDown() override
    {
        ModuleAnalyticsClient().reset();
        ModuleCatalogue().SelectLanguage("en");
    }

    CTestRegistryKey m_Settings{"SettingsDialogSettings"};
    CTestRegistryKey m_Identity{"SettingsDialogIdentity"};
};

TEST_F(SettingsDialogInProcess, EachControlStoresItsValueAtOnce)
{
    // std::string("1", 2) writes the character and its terminating null as raw bytes.
    m_Identity.WriteRaw("DisableAnalytics", std::string("1", 2));
    auto dialog = MakeDialog();
    using namespace ScreensaverSetting;
    // Each step acts on one control and names the setting and the value the dialog's tree must
    // hold right after it.
    struct CStep {
        const char* what;
        std::function<bool(HWND)> act;
        const char* setting;
        int value;
    } steps[] = {
        {"exit on mouse move", [](HWND d) { return ClickControl(d, kExitOnMouseMoveBox); }, kDisableOnMouseActivate, 0},
        {"and back", [](HWND d) { return ClickControl(d, kExitOnMouseMoveBox); }, kDisableOnMouseActivate, 1},
        {"textures", [](HWND d) { return ClickControl(d, kHighQualityTexturesBox); }, kHighQualityTextures, 0},
        {"widescreen", [](HWND d) { return ClickControl(d, kWidescreenBox); }, kWidescreenMode, 1},
        {"aspect ratio", [](HWND d) { return ChooseComboItem(d, kAspectRatioCombo, 4); }, kMonitorAspectRatio, 5},
        {"play my music", [](HWND d) { return ClickControl(d, kPlayMyMusicBox); }, kUsePlaylist, 1},
        {"music volume", [](HWND d) { return MoveTrackbar(d, kMusicVolumeTrackbar, 33); }, kMusicVolumePercentage, 33},
        {"music", [](HWND d) { return ClickControl(d, kEnableMusicBox); }, kDisableMusic, 1},
        {"gamma", [](HWND d) { return MoveTrackbar(d, kGammaTrackbar, 61); }, kGammaControl, 61},
        {"desktop mode", [](HWND d) { return ClickControl(d, kUseDesktopResBox); }, kUseDesktopRes, 0},
        {"video mode", [](HWND d) { return ChooseComboItem(d, kModeCombo, 0); }, kModeWidth, 1024},
    };
    // Every value is checked in the tree while the dialog is open, before OK is pressed.
    RunInProcess(*dialog, [&](HWND window) {
        for (const CStep& step : steps) {
            SCOPED_TRACE(step.what);
            EXPECT_TRUE(step.act(window));
            EXPECT_EQ(Stored(*dialog, step.setting), step.value);
        }
        EXPECT_FALSE(m_Settings.KeyExists("Lirabelle 3D Screensaver")) << "nothing is stored before OK";
        PressButton(window, IDOK);
    });
    // After OK each value is stored as "2: " plus the number plus a null, e.g. gamma 61 gives "2:
    // 61" and a null byte.
    for (const CStep& step : steps) {
        EXPECT_EQ(m_Settings.ReadRaw(step.setting, "Lirabelle 3D Screensaver").bytes,
                  "2: " + std::to_string(Stored(*dialog, step.setting)) + std::string(1, '\0'))
            << step.setting;
    }
}

// The registry becomes unwritable while the dialog is open: "OK" shows the error box in the
// user's language, then still tells the renderer and closes.
TEST_F(SettingsDialogInProcess, FailedSaveShowsTheErrorThenNotifiesAndCloses)
{
    m_Identity.WriteRaw("DisableAnalytics", std::string("1", 2));
    // The settings key sits under "Parent" so the test can remove and replace its parent while the
    // dialog is open.
    const std::string settings = "Parent\\Lirabelle 3D Screensaver";
    m_Settings.WriteRaw("Language", std::string("3: ru", 6), REG_SZ, settings);
    CSettingsDlgOptions options;
    options.settingsKey = m_Settings.Path(settings);
    options.analyticsKey = m_Identity.Path();
    CSettingsDlg dialog(options);
    CMessageBoxContent box;
    int reloads = -1;
    const INT_PTR result = RunInProcess(
        dialog,
        [&](HWND window) {
            // The parent becomes a volatile key, and the registry refuses a non-volatile subkey
            // under a volatile one, so the save fails for real.
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_Settings.Path("Parent").c_str());
            m_Settings.CreateVolatile("Parent");
            // The answer is set up before OK, because the box blocks the dialog until it is
            // answered.
            AnswerBoxOwnedBy(window, box);
            PressButton(window, IDOK);
        },
        &reloads);
    EXPECT_EQ(result, 0);
    // The renderer is told exactly once, although the save failed.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(box.caption, L"\u041e\u0448\u0438\u0431\u043a\u0430!");
    EXPECT_EQ(box.text, ModuleCatalogue().TranslateW("Error writing to the system registry. Please NOTE: You need to "
                                                       "have sufficient administrative rights to run this program "
                                                       "successfully."));
    // The equality alone would also pass if both sides fell back to the English source; this
    // checks for Russian text.
    EXPECT_NE(box.text.find(L"\u0440\u0435\u0435\u0441\u0442\u0440"), std::wstring::npos) << "Russian text";
    EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_TRUE(box.stopIcon);
    // The failed save leaves no settings key behind.
    EXPECT_FALSE(m_Settings.KeyExists(settings));
}

// Analytics on: opening reports the settings screen, "Visit..." reports the click and opens
// the site of the language, and the session ends with the process's client.
TEST_F(SettingsDialogInProcess, AnalyticsReportTheSettingsScreenAndTheVisit)
{
    m_Settings.WriteRaw("Language", std::string("3: fr", 6), REG_SZ, "Lirabelle 3D Screensaver");
    CTempFolder folder("settings-analytics");
    const std::string opened = folder.Path("opened.txt");
    SetEnvironmentVariableA("LIRABELLE_OPENED_URLS", opened.c_str());
    auto dialog = MakeDialog();
    RECT screen = {};
    std::string resolution;
    RunInProcess(*dialog, [&](HWND window) {
        EXPECT_TRUE(ClickControl(window, kVisitButton));
        // Read while the dialog exists, for the expected screen_size of each hit.
        screen = dialog->Display().Monitor(0).rect;
        resolution = std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" + std::to_string(GetSystemMetrics(SM_CYSCREEN));
        PressButton(window, IDCANCEL);
    });
    EXPECT_EQ(WaitForOpenedUrls(opened), "https://www.quillbyte.fr?source=lirabelle&url=settings_more\n");
    SetEnvironmentVariableA("LIRABELLE_OPENED_URLS", nullptr);
    // Resetting the client ends the session, which sends the fourth hit, "end".
    ModuleAnalyticsClient().reset();

    const std::vector<CHit> hits = Hits(4);
    EXPECT_EQ(EventNames(hits), (std::vector<std::string>{"page_view", "ScreenView", "VisitWebsiteClicked", "end"}));
    const std::string size = std::to_string(screen.right - screen.left) + "x" + std::to_string(screen.bottom - screen.top);
    for (const CHit& hit : hits)
        ExpectKeys(hit, {{"_fv", hit.Number() == 1 ? "1" : "<absent>"},
                         {"sct", "1"},
                         {"sr", resolution},
                         {"ul", "fr"},
                         {"up.app_name", "Lirabelle"},
                         {"up.app_version", "1.2.13"},
                         {"up.language", "fr"},
                         {"upn.screen_count", "1"},
                         {"up.screen_size", size}});
    EXPECT_EQ(hits[1]["ep.page_location"], "Lirabelle%2FSettings");
    EXPECT_EQ(hits[2]["dl"], "Lirabelle%2FSettings");
}

// Analytics off: no client, nothing sent, and "Visit..." still opens the site.
TEST_F(SettingsDialogInProcess, WithoutAnalyticsVisitOnlyOpensTheSite)
{
    m_Identity.WriteRaw("DisableAnalytics", std::string("0", 2));
    CTempFolder folder("settings-no-analytics");
    const std::string opened = folder.Path("opened.txt");
    SetEnvironmentVariableA("LIRABELLE_OPENED_URLS", opened.c_str());
    auto dialog = MakeDialog();
    RunInProcess(*dialog, [&](HWND window) {
        EXPECT_TRUE(ClickControl(window, kVisitButton));
        PressButton(window, IDCANCEL);
    });
    EXPECT_EQ(WaitForOpenedUrls(opened), "https://www.quillbyte.com?source=lirabelle&url=settings_more\n");
    SetEnvironmentVariableA("LIRABELLE_OPENED_URLS", nullptr);
    // With this value no client is created, no identity is written and the recorder receives
    // nothing.
    EXPECT_FALSE(ModuleAnalyticsClient());
    EXPECT_FALSE(m_Identity.ReadRaw("ClientGuid").found);
    EXPECT_TRUE(s_Recorder->WaitFor(0).requests.empty());
}
