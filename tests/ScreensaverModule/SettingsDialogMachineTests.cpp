// The built module's settings dialog on machines Wine cannot show, through the stand-in
// d3d9.dll beside it: two monitors of one adapter group, a skipped first adapter, an adapter
// that is not capable, and no Direct3D at all. Each test presets the product's settings key.
#include "SettingsDialogSupport.h"
#include "SettingsDlg.h"
#include "StandInMachines.h"

#include <gtest/gtest.h>

namespace {

class SettingsDialogMachines : public testing::Test {
protected:
    static CModuleRunOptions On(const char* machine)
    {
        CModuleRunOptions options;
        options.machine = machine;
        return options;
    }

    CProductSettingsKey m_Key;
};

std::vector<LPARAM> ItemData(HWND dialog, int id)
{
    std::vector<LPARAM> data;
    for (size_t i = 0; i < ComboItems(dialog, id).size(); ++i)
        data.push_back(ComboItemData(dialog, id, static_cast<int>(i)));
    return data;
}

} // namespace

// Two grouped monitors: each has a plain item and a "master" item for the multi-monitor mode,
// which needs no blank screens.
TEST_F(SettingsDialogMachines, GroupedMonitorsOfferTheMultiMonitorMode)
{
    m_Key.Write("EnableMultiMonitorMode", "2: 1");
    m_Key.Write("CurMonitor", "2: 1");
    RunSettingsDialog(On(kGroupedPair), [](HWND dialog) {
        const std::vector<std::wstring> items = ComboItems(dialog, kMonitorCombo);
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[2], L"Multi-monitor: " + items[0] + L" master");
        EXPECT_EQ(ItemData(dialog, kMonitorCombo), (std::vector<LPARAM>{0, 1, 1000, 1001}));
        EXPECT_EQ(ComboSelection(dialog, kMonitorCombo), 3);
        EXPECT_TRUE(IsControlEnabled(dialog, kMonitorCombo));
        EXPECT_FALSE(IsControlEnabled(dialog, kBlankScreensBox));

        EXPECT_TRUE(ChooseComboItem(dialog, kMonitorCombo, 1));
        EXPECT_TRUE(IsControlEnabled(dialog, kBlankScreensBox));
        PressButton(dialog, IDOK);
    });
    const RegistryValues stored = m_Key.Values();
    EXPECT_EQ(stored.at("EnableMultiMonitorMode"), Text("2: 0"));
    EXPECT_EQ(stored.at("CurMonitor"), Text("2: 1"));
}

// A stored monitor beyond the machine's is reset to the first one, and the reset is stored;
// the multi-monitor mode (on by default) selects that monitor's "master" item.
TEST_F(SettingsDialogMachines, MonitorBeyondTheMachineIsReset)
{
    m_Key.Write("CurMonitor", "2: 5");
    RunSettingsDialog(On(kGroupedPair), [](HWND dialog) {
        EXPECT_EQ(ComboItemData(dialog, kMonitorCombo, ComboSelection(dialog, kMonitorCombo)), 1000);
        EXPECT_EQ(ComboItems(dialog, kModeCombo),
                  (std::vector<std::wstring>{L"1024 x 768", L"800 x 600", L"640 x 480"}));
        PressButton(dialog, IDOK);
    });
    EXPECT_EQ(m_Key.Values().at("CurMonitor"), Text("2: 0"));
}

// After a skipped adapter the entries keep their adapters' ordinals: the monitor items carry
// them, "CurMonitor" and the per-monitor names speak of them, and each monitor lists its own
// adapter's modes.
TEST_F(SettingsDialogMachines, MonitorsKeepTheirAdapterOrdinalsAfterASkippedAdapter)
{
    m_Key.Write("CurMonitor", "2: 2");
    RunSettingsDialog(On(kFirstSkipped), [](HWND dialog) {
        EXPECT_EQ(ItemData(dialog, kMonitorCombo), (std::vector<LPARAM>{1, 2}));
        EXPECT_EQ(ComboSelection(dialog, kMonitorCombo), 1);
        EXPECT_EQ(ComboItems(dialog, kModeCombo),
                  (std::vector<std::wstring>{L"1024 x 768", L"800 x 600", L"640 x 480"}));
        EXPECT_TRUE(ClickControl(dialog, kUseDesktopResBox));
        EXPECT_TRUE(ChooseComboItem(dialog, kModeCombo, 2));

        EXPECT_TRUE(ChooseComboItem(dialog, kMonitorCombo, 0));
        EXPECT_EQ(ComboItems(dialog, kModeCombo), (std::vector<std::wstring>{L"1280 x 1024", L"1024 x 768"}));
        EXPECT_TRUE(IsBoxChecked(dialog, kUseDesktopResBox)) << "monitor 1 still uses its desktop";
        EXPECT_TRUE(ChooseComboItem(dialog, kMonitorCombo, 1));
        EXPECT_FALSE(IsBoxChecked(dialog, kUseDesktopResBox));
        EXPECT_EQ(ComboSelectedText(dialog, kModeCombo), L"640 x 480");
        PressButton(dialog, IDOK);
    });
    const RegistryValues stored = m_Key.Values();
    EXPECT_EQ(stored.at("CurMonitor"), Text("2: 2"));
    EXPECT_EQ(stored.at("UseDesktopRes2"), Text("2: 0"));
    EXPECT_EQ(stored.at("ModeWidth2"), Text("2: 640"));
    EXPECT_EQ(stored.at("ModeHeight2"), Text("2: 480"));
    EXPECT_EQ(stored.at("ModeFormat2"), Text("2: 22"));
    EXPECT_EQ(stored.at("ModeWidth"), Text("2: 800")) << "monitor 0's value is not monitor 2's";
    EXPECT_EQ(stored.count("ModeWidth1") + stored.count("UseDesktopRes1"), 0u);
}

TEST_F(SettingsDialogMachines, WithoutCurMonitorTheFirstRecordedAdapterIsChosen)
{
    RunSettingsDialog(On(kFirstSkipped), [](HWND dialog) {
        EXPECT_EQ(ComboSelection(dialog, kMonitorCombo), 0);
        EXPECT_EQ(ComboItems(dialog, kModeCombo), (std::vector<std::wstring>{L"1280 x 1024", L"1024 x 768"}));
        PressButton(dialog, IDOK);
    });
    EXPECT_EQ(m_Key.Values().at("CurMonitor"), Text("2: 1"));
}

// An adapter that is not capable gets no "Use desktop settings" default, but full-size
// textures like every adapter: the renderer uses them there too.
TEST_F(SettingsDialogMachines, AdapterThatIsNotCapable)
{
    RunSettingsDialog(On(kNotCapable), [](HWND dialog) {
        EXPECT_TRUE(IsBoxChecked(dialog, kHighQualityTexturesBox));
        EXPECT_FALSE(IsBoxChecked(dialog, kUseDesktopResBox));
        EXPECT_TRUE(IsControlEnabled(dialog, kModeCombo));
        EXPECT_EQ(ComboSelectedText(dialog, kModeCombo), L"800 x 600");
        PressButton(dialog, IDOK);
    });
    const RegistryValues stored = m_Key.Values();
    EXPECT_EQ(stored.at("HighQualityTextures"), Text("2: 1"));
    EXPECT_EQ(stored.count("UseDesktopRes"), 0u);
}

// Without Direct3D the lists stay empty and gamma cannot be set, but the rest works and "OK"
// stores what is shown.
TEST_F(SettingsDialogMachines, WithoutDirect3DTheRestOfTheDialogWorks)
{
    const CModuleRunResult run = RunSettingsDialog(On(kNoDirect3D), [](HWND dialog) {
        EXPECT_TRUE(ComboItems(dialog, kModeCombo).empty());
        EXPECT_TRUE(ComboItems(dialog, kMonitorCombo).empty());
        for (int id : {kMonitorCombo, kBlankScreensBox, kGammaTrackbar, kGammaLabel})
            EXPECT_FALSE(IsControlEnabled(dialog, id)) << id;
        EXPECT_EQ(ComboItems(dialog, kAspectRatioCombo).size(), 6u);
        EXPECT_TRUE(ClickControl(dialog, kExitOnMouseMoveBox));
        PressButton(dialog, IDOK);
    });
    EXPECT_EQ(run.reloads, 1);
    const RegistryValues stored = m_Key.Values();
    EXPECT_EQ(stored.at("DisableOnMouseActivate"), Text("2: 0"));
    EXPECT_EQ(stored.at("HighQualityTextures"), Text("2: 1"));
    EXPECT_EQ(stored.count("UseDesktopRes") + stored.count("CurMonitor"), 0u);
}
