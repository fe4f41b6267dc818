// The settings both programs share: the capability rule of the adapter-dependent defaults,
// the defaults themselves, the names of the per-monitor values, the keys, and the renderer's
// writes of single values into Wine's registry.
#include "Engine/Utils/ScreensaverSettings.h"

#include "TestRegistryKey.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <map>

using namespace std::string_literals;

namespace {

std::map<std::string, int> IntValues(const SettingsTree& settings)
{
    std::map<std::string, int> values;
    for (const auto& [name, node] : settings.Nodes())
        if (node.GetType() == Node::kInt)
            values[name] = node.GetInt();
    return values;
}

} // namespace

TEST(ScreensaverSettings, CapabilityRule)
{
    struct CCase {
        DWORD vendor;
        DWORD pixelShader;
        DWORD textures;
        bool capable;
    } cases[] = {
        {0x8086, D3DPS_VERSION(1, 4), 8, false}, // 14 is not above 14
        {0x8086, D3DPS_VERSION(2, 0), 4, true},
        {0x8086, D3DPS_VERSION(3, 0), 4, true},
        {0x10DE, 0, 2, false}, // too few textures whatever the vendor
        {0x10DE, 0, 4, true},
        {0x1002, D3DPS_VERSION(1, 1), 4, true},
        {0x8086, D3DPS_VERSION(1, 9), 8, true}, // minor counts as written: 19
        {0, 0, 0, false},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(IsCapableAdapter(c.vendor, c.pixelShader, c.textures), c.capable)
            << std::hex << c.vendor << " " << c.pixelShader << " " << std::dec << c.textures;
}

TEST(ScreensaverSettings, DefaultsOfEveryAdapterAndOfACapableOne)
{
    const std::map<std::string, int> common = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},     {"ShowFPS", 0},
        {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},        {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},       {"HighQualityTextures", 1},
    };
    for (bool capable : {false, true}) {
        SCOPED_TRACE(capable ? "capable" : "not capable");
        SettingsTree settings;
        settings.At("GammaControl") = 80;
        DeclareCommonSettingDefaults(settings);
        DeclareDisplayModeDefaults(settings, capable);
        std::map<std::string, int> expected = common;
        expected.insert({{"ModeWidth", 800}, {"ModeHeight", 600}, {"ModeFormat", 22}});
        if (capable)
            expected["UseDesktopRes"] = 1;
        EXPECT_EQ(IntValues(settings), expected);
        EXPECT_EQ(settings.Nodes().size(), expected.size());
    }
}

// Reading takes the numbered value, also for monitor 0, and falls back to the plain one;
// writing uses the plain name below monitor 1.
TEST(ScreensaverSettings, PerMonitorNames)
{
    SettingsTree settings;
    settings.At("ModeWidth") = 800;
    settings.At("ModeWidth2") = 1280;
    EXPECT_EQ(PerMonitorSettingToRead(settings, "ModeWidth", 2).GetInt(), 1280);
    EXPECT_EQ(PerMonitorSettingToRead(settings, "ModeWidth", 1).GetInt(), 800);
    EXPECT_EQ(PerMonitorSettingToRead(settings, "ModeWidth", 0).GetInt(), 800);
    settings.At("ModeWidth0") = 640;
    EXPECT_EQ(PerMonitorSettingToRead(settings, "ModeWidth", 0).GetInt(), 640);

    PerMonitorSettingToWrite(settings, "ModeHeight", 0) = 600;
    PerMonitorSettingToWrite(settings, "ModeHeight", 3) = 1024;
    EXPECT_EQ(settings.At("ModeHeight").GetInt(), 600);
    EXPECT_EQ(settings.At("ModeHeight3").GetInt(), 1024);
    EXPECT_FALSE(settings.HasType("ModeHeight0", Node::kInt));
}

// The shipped product's key is where installed copies keep their settings; a product of
// another name has its own key beside it.
TEST(ScreensaverSettings, ProductKeys)
{
    EXPECT_STREQ(ScreensaverSettingsKey(), "Software\\Quillbyte\\Lirabelle 3D Screensaver");
    EXPECT_EQ(ProductSettingsKey("Other 3D Screensaver"), "Software\\Quillbyte\\Other 3D Screensaver");
}

// A value the renderer writes back itself is stored in the tree's own form, so the tree (and
// with it the settings dialog) loads it; nothing else under the key changes.
TEST(ScreensaverSettings, OneValueWrittenLoadsBackThroughTheTree)
{
    CTestRegistryKey key("OneSettingWritten");
    const std::string productKey = key.Path("Product");
    key.WriteRaw("GammaControl", "2: 75", REG_SZ, "Product");
    struct CCase {
        int value;
        std::string stored;
    };
    const CCase cases[] = {{1, "2: 1\0"s}, {0, "2: 0\0"s}, {-3, "2: -3\0"s}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(WriteIntSetting(productKey, "WidescreenMode", c.value));
        EXPECT_EQ(key.ReadRaw("WidescreenMode", "Product").bytes, c.stored);
        SettingsTree loaded;
        ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, productKey.c_str()));
        EXPECT_EQ(IntValues(loaded), (std::map<std::string, int>{{"GammaControl", 75}, {"WidescreenMode", c.value}}));
    }

    key.CreateVolatile("Volatile");
    EXPECT_FALSE(WriteIntSetting(key.Path("Volatile\\Product"), "WidescreenMode", 1)) << "a refused write says so";
}
