// The settings dialog's adapter, mode and monitor tables filled from Direct3D objects that
// answer from tables: which modes are listed and in which order, which formats, vertex
// processing and depth formats, what a skipped adapter changes, the limits of the tables,
// and "CurMonitor"; the monitor table from GDI, on machines from a table and on Wine's display
// in desktops of chosen sizes; the plain helpers for the WMI monitor names and the display
// formats; the interface language and the text shift.
#include "DisplayTables.h"
#include "ModuleTestSupport.h"
#include "SettingsDlg.h"
#include "TableDirect3D.h"

#include "../Utils/TestRegistryKey.h"
#include "Engine/Utils/ScreensaverSettings.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <iterator>

namespace {

using Modes = std::vector<std::tuple<DWORD, DWORD, D3DFORMAT>>;

// Reads the listed modes of an entry's first device as width, height and format, in table order.
Modes ListedModes(const CDisplayTables& tables, DWORD entry)
{
    Modes modes;
    const DeviceEntry& device = tables.Adapter(entry).devices[0];
    for (DWORD i = 0; i < device.numModes; ++i)
        modes.emplace_back(device.modes[i].width, device.modes[i].height, device.modes[i].format);
    return modes;
}

// A device check that accepts every caps, behaviour and depth format, so only the adapter's own
// tables decide.
const CDisplayTables::DeviceCheck kAcceptEverything = [](const D3DCAPS9&, DWORD, D3DFORMAT) { return S_OK; };

// Fills tables from the adapters; the Direct3D object stays for the test to question.
class DisplayTables : public testing::Test {
protected:
    // Builds a table-driven Direct3D object from the adapters and enumerates it into m_Tables with
    // m_Settings; each call replaces m_Direct3D, and TearDown releases the last one.
    HRESULT Enumerate(std::vector<CTableAdapter> adapters, const CDisplayTables::DeviceCheck& check = kAcceptEverything)
    {
        m_Direct3D = new CTableDirect3D(std::move(adapters));
        return m_Tables->Enumerate(m_Direct3D, m_Settings, check);
    }
    void TearDown() override
    {
        if (m_Direct3D)
            m_Direct3D->Release();
    }
    static CTableAdapter Adapter(const std::vector<D3DDISPLAYMODE>& modes)
    {
        // Every adapter made here has a 1024 x 768 desktop and lists just the given modes.
        return CapableAdapter("Test adapter", Mode(1024, 768), modes);
    }

    std::unique_ptr<CDisplayTables> m_Tables = std::make_unique<CDisplayTables>();
    SettingsTree m_Settings;
    // The Direct3D object of the last Enumerate, kept so a test can read the monitor queries it
    // recorded.
    CTableDirect3D* m_Direct3D = nullptr;
};

} // namespace

TEST_F(DisplayTables, ModesAreListedWidestFirstOnceEachFromTheFirstFormatThatHasAny)
{
    // 1920 x 1080 comes twice, at 60 and 75 Hz, and is listed once; the R5G6B5 1600 x 1200 is left
    // out because X8R8G8B8 modes exist; 640 x 400 and 320 x 200 are not listed.
    ASSERT_EQ(Enumerate({Adapter({Mode(1024, 768), Mode(1280, 720), Mode(640, 400), Mode(1920, 1080, D3DFMT_X8R8G8B8, 60),
                                  Mode(1920, 1080, D3DFMT_X8R8G8B8, 75), Mode(800, 600), Mode(1280, 1024), Mode(320, 200),
                                  Mode(1280, 960), Mode(640, 480), Mode(1600, 1200, D3DFMT_R5G6B5)})}),
              S_OK);
    ASSERT_EQ(m_Tables->AdapterCount(), 1u);
    // Widest first, and among equal widths the taller first: 1280 x 1024, then 960, then 720.
    EXPECT_EQ(ListedModes(*m_Tables, 0), (Modes{{1920, 1080, D3DFMT_X8R8G8B8},
                                                {1280, 1024, D3DFMT_X8R8G8B8},
                                                {1280, 960, D3DFMT_X8R8G8B8},
                                                {1280, 720, D3DFMT_X8R8G8B8},
                                                {1024, 768, D3DFMT_X8R8G8B8},
                                                {800, 600, D3DFMT_X8R8G8B8},
                                                {640, 480, D3DFMT_X8R8G8B8}}));
    const DeviceEntry& device = m_Tables->Adapter(0).devices[0];
    EXPECT_EQ(device.modes[0].behavior, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(device.modes[0].depthStencilFormat, D3DFMT_D24X8) << "D32 is not offered";
    EXPECT_TRUE(device.canDoWindowed);
    EXPECT_EQ(m_Tables->Adapter(0).numDevices, 1u);

    // With no X8R8G8B8 mode the R5G6B5 ones are listed.
    ASSERT_EQ(Enumerate({Adapter({Mode(800, 600, D3DFMT_R5G6B5), Mode(1024, 768, D3DFMT_R5G6B5)})}), S_OK);
    // The same order holds for the R5G6B5 modes.
    EXPECT_EQ(ListedModes(*m_Tables, 0), (Modes{{1024, 768, D3DFMT_R5G6B5}, {800, 600, D3DFMT_R5G6B5}}));
}

TEST_F(DisplayTables, VertexProcessingAndDepthFormats)
{
    struct CCase {
        const char* name;
        bool hardwareTransform;
        DWORD refused; // behaviour the hook refuses, 0 for none
        std::set<D3DFORMAT> depthFormats;
        DWORD behavior; // 0: the adapter is not recorded
        D3DFORMAT depth;
    } cases[] = {
        {"hardware", true, 0, {D3DFMT_D16, D3DFMT_D32}, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_D32},
        {"no hardware transform", false, 0, {D3DFMT_D16}, D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DFMT_D16},
        {"hardware refused", true, D3DCREATE_HARDWARE_VERTEXPROCESSING, {D3DFMT_D24S8}, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         D3DFMT_D24S8},
        {"software refused", false, D3DCREATE_SOFTWARE_VERTEXPROCESSING, {D3DFMT_D16}, 0, D3DFMT_UNKNOWN},
        {"no depth format", true, 0, {}, 0, D3DFMT_UNKNOWN},
    };
    // From the cases: hardware processing refused falls back to software, software refused on an
    // adapter without hardware transform leaves nothing, and of D16 and D32 the D32 is taken.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTableAdapter adapter = Adapter({Mode(800, 600), Mode(640, 480)});
        // Hardware vertex processing is expected only when the caps report hardware transform and
        // lighting.
        adapter.caps.DevCaps = c.hardwareTransform ? D3DDEVCAPS_HWTRANSFORMANDLIGHT : 0;
        adapter.depthFormats = c.depthFormats;
        const DWORD refused = c.refused;
        // The check refuses exactly the behaviour named in the case and accepts everything else,
        // every depth format included.
        const HRESULT result = Enumerate({adapter}, [refused](const D3DCAPS9&, DWORD behavior, D3DFORMAT) {
            return behavior == refused ? E_FAIL : S_OK;
        });
        // An adapter with no accepted behaviour or no depth format is not recorded, and with no
        // adapter recorded Enumerate answers E_FAIL.
        if (!c.behavior) {
            EXPECT_EQ(result, E_FAIL);
            EXPECT_EQ(m_Tables->AdapterCount(), 0u);
            continue;
        }
        ASSERT_EQ(m_Tables->AdapterCount(), 1u);
        const DeviceEntry& device = m_Tables->Adapter(0).devices[0];
        ASSERT_EQ(device.numModes, 2u);
        for (DWORD i = 0; i < device.numModes; ++i) {
            // Every listed mode carries the same behaviour and depth format.
            EXPECT_EQ(device.modes[i].behavior, c.behavior);
            EXPECT_EQ(device.modes[i].depthStencilFormat, c.depth);
        }
    }
}

// A desktop in a format the device refuses still lists the modes, but not for a window.
TEST_F(DisplayTables, RefusedDesktopFormatRunsNoWindow)
{
    CTableAdapter adapter = Adapter({Mode(800, 600)});
    adapter.desktop.Format = D3DFMT_X1R5G5B5;
    ASSERT_EQ(Enumerate({adapter}), S_OK);
    EXPECT_EQ(m_Tables->Adapter(0).devices[0].numModes, 1u);
    // The mode stays listed for full screen, while both windowed flags are false.
    EXPECT_FALSE(m_Tables->Adapter(0).devices[0].canDoWindowed);
    EXPECT_FALSE(m_Tables->Adapter(0).devices[0].windowed);
}

// Entries keep their adapters' ordinals: the monitor is asked for by ordinal, and each
// device's current mode is the stored mode of its own monitor.
TEST_F(DisplayTables, EntriesKeepTheirOrdinalsAfterASkippedAdapter)
{
    using namespace ScreensaverSetting;
    // Declares the default mode values; ModeWidth2 and ModeHeight2 then give the adapter of
    // ordinal 2 its own stored mode.
    DeclareDisplayModeDefaults(m_Settings, true);
    m_Settings.At("ModeWidth2") = 1024;
    m_Settings.At("ModeHeight2") = 768;
    // CurMonitor 0 names the adapter that is skipped below.
    m_Settings.At(kCurMonitor) = 0;
    // The first adapter has only 640 x 400, which is not listed, so it is skipped; the other two
    // become entries 0 and 1 with ordinals 1 and 2.
    ASSERT_EQ(Enumerate({Adapter({Mode(640, 400)}), Adapter({Mode(1024, 768), Mode(800, 600)}),
                         Adapter({Mode(1024, 768), Mode(800, 600), Mode(640, 480)})}),
              S_OK);
    ASSERT_EQ(m_Tables->AdapterCount(), 2u);
    EXPECT_EQ(m_Tables->MonitorCount(), 2u);
    EXPECT_EQ(m_Tables->Adapter(0).ordinal, 1u);
    EXPECT_EQ(m_Tables->Adapter(1).ordinal, 2u);
    // Monitors are asked for only for recorded adapters, by their ordinals.
    EXPECT_EQ(m_Direct3D->m_MonitorQueries, (std::vector<UINT>{1, 2}));
    EXPECT_EQ(m_Tables->EntryOfOrdinal(2), 1);
    // The skipped ordinal maps to no entry, -1.
    EXPECT_EQ(m_Tables->EntryOfOrdinal(0), -1);
    EXPECT_EQ(m_Tables->Adapter(0).devices[0].currentMode, 1u) << "800 x 600, the plain values";
    EXPECT_EQ(m_Tables->Adapter(1).devices[0].currentMode, 0u) << "1024 x 768, monitor 2's own values";
    // The reset value is 1, the ordinal of the first recorded adapter.
    EXPECT_EQ(m_Settings.At(kCurMonitor).GetInt(), 1) << "adapter 0 was skipped";

    // Each monitor entry describes the real monitor behind the adapter.
    const CDisplayTables::MonitorEntry& monitor = m_Tables->Monitor(1);
    EXPECT_STREQ(monitor.description, "Test adapter");
    EXPECT_NE(monitor.monitor, nullptr);
    EXPECT_GT(monitor.rect.right - monitor.rect.left, 0);
    EXPECT_STRNE(monitor.name, "");
    EXPECT_EQ(monitor.index, -1);
}

TEST_F(DisplayTables, CurMonitorIsResetOnlyWhenItNamesNoRecordedAdapter)
{
    using namespace ScreensaverSetting;
    struct CCase {
        const char* name;
        bool stored;
        int value;
        int expected;
        int type;
    } cases[] = {
        {"absent", false, 0, 0, Node::kNone},
        {"second", true, 1, 1, Node::kInt},
        {"beyond", true, 5, 0, Node::kInt},
        {"negative", true, -1, 0, Node::kInt},
    };
    // Both adapters are recorded, with ordinals 0 and 1: a stored 1 stays, 5 and -1 name no
    // recorded adapter and become 0, the first recorded ordinal, and an absent value is not
    // written.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own settings so no value carries over.
        SettingsTree settings;
        if (c.stored)
            settings.At(kCurMonitor) = c.value;
        CTableDirect3D* direct3D = new CTableDirect3D({Adapter({Mode(800, 600)}), Adapter({Mode(800, 600)})});
        EXPECT_EQ(m_Tables->Enumerate(direct3D, settings, kAcceptEverything), S_OK);
        // This Direct3D object belongs to the test, not to the fixture, so it is released here.
        direct3D->Release();
        EXPECT_EQ(settings.At(kCurMonitor).GetType(), c.type) << "an absent value stays absent";
        EXPECT_EQ(settings.At(kCurMonitor).GetInt(), c.expected);
    }

    // Nothing recorded: the stored value is left alone.
    m_Settings.At(kCurMonitor) = 5;
    // The only adapter lists nothing usable, so nothing is recorded, Enumerate fails and
    // CurMonitor keeps 5.
    EXPECT_EQ(Enumerate({Adapter({Mode(640, 400)})}), E_FAIL);
    EXPECT_EQ(m_Settings.At(kCurMonitor).GetInt(), 5);
    // A null Direct3D object also gives E_FAIL.
    EXPECT_EQ(m_Tables->Enumerate(nullptr, m_Settings, kAcceptEverything), E_FAIL);
}

// More adapters and modes than the tables hold fill them to their limits and no further.
TEST_F(DisplayTables, TablesFillToTheirLimits)
{
    // 300 widths from 640 in steps of 8, all 480 high, far more than an entry keeps.
    std::vector<D3DDISPLAYMODE> manyModes;
    for (UINT width = 640; manyModes.size() < 300; width += 8)
        manyModes.push_back(Mode(width, 480));
    // Twelve equal adapters, more than kMaxMonitors.
    std::vector<CTableAdapter> adapters(12, Adapter(manyModes));
    ASSERT_EQ(Enumerate(adapters), S_OK);
    EXPECT_EQ(m_Tables->AdapterCount(), kMaxMonitors);
    EXPECT_EQ(m_Tables->MonitorCount(), kMaxMonitors);
    EXPECT_EQ(m_Direct3D->m_MonitorQueries.size(), size_t(kMaxMonitors));
    // Each entry holds kMaxDistinctModes modes; the widest kept, 640 + 99 x 8 = 1432, comes first.
    for (DWORD entry = 0; entry < m_Tables->AdapterCount(); ++entry)
        EXPECT_EQ(m_Tables->Adapter(entry).devices[0].numModes, CDisplayTables::kMaxDistinctModes);
    // The first hundred distinct modes are kept, then sorted.
    EXPECT_EQ(std::get<0>(ListedModes(*m_Tables, 0).front()), 640u + 99 * 8);
    // FindModeIndex answers 0 for an entry that does not exist, beyond the table or negative, and
    // Device answers null.
    EXPECT_EQ(m_Tables->FindModeIndex(9, Mode(640, 480)), 0u) << "no entry 9";
    EXPECT_EQ(m_Tables->FindModeIndex(-1, Mode(640, 480)), 0u);
    EXPECT_EQ(m_Tables->Device(9), nullptr);
}

TEST(DisplayModeOrder, WidthThenHeightDescendingThenFormatAscending)
{
    struct CCase {
        D3DDISPLAYMODE a, b;
        int sign;
    } cases[] = {
        {Mode(1280, 720), Mode(1024, 768), -1},
        {Mode(1280, 720), Mode(1280, 1024), 1},
        {Mode(800, 600, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_R5G6B5), -1},
        {Mode(800, 600, D3DFMT_X8R8G8B8, 60), Mode(800, 600, D3DFMT_X8R8G8B8, 85), 0},
        {Mode(0x80000000u, 1), Mode(1, 1), -1}, // widths compare unsigned
    };
    // Wider sorts first, then taller, then the lower D3DFORMAT value; the refresh rate is ignored,
    // so 60 and 85 Hz compare equal.
    for (const CCase& c : cases) {
        const int order = CompareDisplayModes(c.a, c.b);
        // Only the sign of the comparison is checked: negative means a sorts before b.
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a.Width << "x" << c.a.Height << " " << c.b.Width;
    }
}

TEST(MonitorNames, SecondPathToken)
{
    struct CCase {
        const wchar_t* text;
        const wchar_t* token;
    } cases[] = {
        {L"MONITOR\\GSM5B08\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", L"GSM5B08"},
        {L"DISPLAY\\DEL4071\\5&2a2f5fd6&0&UID4353_0", L"DEL4071"},
        {L"MONITOR\\Default_Monitor", L"Default_Monitor"},
        {L"MONITOR\\\\rest", L""},
        {L"MONITOR", L""},
        {L"", L""},
    };
    // The token is the text between the first and the second backslash, or to the end when there
    // is no second; a missing or empty second segment gives an empty string.
    for (const CCase& c : cases)
        EXPECT_EQ(GetSecondPathToken(c.text), c.token) << c.text;
}

namespace {

// A WMI-style array of the characters' codes as the given element type.
VARIANT CodeArray(const std::string& text, VARTYPE type)
{
    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | type;
    // A zero-based, one-dimensional array with one element per character.
    array.parray = SafeArrayCreateVector(type, 0, static_cast<ULONG>(text.size()));
    for (LONG i = 0; i < static_cast<LONG>(text.size()); ++i) {
        // SafeArrayPutElement copies the element's size from the start of the 8-byte code, which
        // on little-endian Windows is its low bytes.
        LONGLONG code = static_cast<unsigned char>(text[i]) | (type == VT_I4 ? 0x4100 : 0); // high bytes are dropped
        SafeArrayPutElement(array.parray, &i, &code);
    }
    return array;
}

// The WMI length value as a 4-byte integer.
VARIANT Length(LONG length)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = length;
    return value;
}

} // namespace

TEST(MonitorNames, FriendlyNameFromWmi)
{
    const std::string seventy(70, 'N');
    struct CCase {
        const char* name;
        std::string text;
        VARTYPE type;
        LONG length;
        std::string expected;
    } cases[] = {
        {"whole", "DELL U2412M", VT_I4, 11, "DELL U2412M"},
        {"to the length", "Generic Monitor", VT_UI2, 7, "Generic"},
        {"cut at 63", seventy, VT_I4, 70, std::string(63, 'N')},
        {"length 0", "Unused", VT_I4, 0, ""},
        {"length beyond the array", "Short", VT_UI1, 40, "Short"},
    };
    // The length cuts the name (7 keeps the first word of Generic Monitor), names stop at 63
    // characters, and a length beyond the array stops at the array's end.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT array = CodeArray(c.text, c.type);
        EXPECT_EQ(DecodeFriendlyName(Length(c.length), array), c.expected);
        VariantClear(&array);
    }
    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    VARIANT array = CodeArray("Name", VT_I4);
    // A VT_NULL in place of either the length or the array gives an empty name.
    EXPECT_EQ(DecodeFriendlyName(null, array), "");
    EXPECT_EQ(DecodeFriendlyName(Length(4), null), "");
    VariantClear(&array);
}

TEST(InterfaceLanguage, OnlyTheExactStoredTextsChooseALanguage)
{
    CTestRegistryKey key("InterfaceLanguage");
    struct CCase {
        const char* stored; // null: no value
        const char* tag;
    } cases[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"},   {"3: en", "en"}, {"3: de ", "en"}, {"3: DE", "en"},
        {"de", "en"},    {"3:de", "en"},  {"2: 1", "en"},    {"", "en"},      {nullptr, "en"},
    };
    // Only the exact texts "3: de", "3: fr", "3: ru" and "3: en" pick their tag; a trailing blank,
    // upper case, a missing prefix or space, another number, empty text or no value all give "en".
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        // The key's tree is deleted before each case so an earlier value cannot carry over, and
        // the nullptr case sees no value at all.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.Path().c_str());
        if (c.stored)
            key.WriteRaw("Language", std::string(c.stored) + '\0');
        EXPECT_EQ(ReadUiLanguage(key.Path().c_str()), c.tag);
    }
}

TEST(SettingsDialogText, ShiftCharCodesDownLowersEveryByteBy13)
{
    struct CCase {
        std::string text, shifted;
    } cases[] = {
        {"Uryy|", "Hello"},
        {"", ""},
        {std::string("a\rb", 3), std::string("T\0U", 3)}, // a code of 13 becomes a zero that stays inside
        {std::string("\0\x05\x0C", 3), "\xF3\xF8\xFF"},   // low codes wrap
        {"\xE9\xFF\x8D", "\xDC\xF2\x80"},                  // high codes too
    };
    // Each byte is lowered by 13 modulo 256: code 0 becomes 0xF3 and 0x0C becomes 0xFF, and the
    // length never changes, embedded zeros included.
    for (const CCase& c : cases) {
        const std::string shifted = ShiftCharCodesDown(c.text);
        EXPECT_EQ(shifted, c.shifted) << testing::PrintToString(c.text);
    }
}

TEST(DisplayFormats, BitsPerPixel)
{
    struct CCase {
        D3DFORMAT format;
        unsigned bits;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 32}, {D3DFMT_X8R8G8B8, 32}, {D3DFMT_R5G6B5, 16},   {D3DFMT_X1R5G5B5, 16},
        {D3DFMT_A1R5G5B5, 0},  {D3DFMT_R8G8B8, 0},    {D3DFMT_A4R4G4B4, 0},  {D3DFMT_A2R10G10B10, 0},
        {D3DFMT_D24S8, 0},     {D3DFMT_UNKNOWN, 0},   {D3DFORMAT(0x7FFFFFFF), 0},
    };
    // Only A8R8G8B8 and X8R8G8B8 (32) and R5G6B5 and X1R5G5B5 (16) have a size here; every other
    // listed format, depth, unknown or out of range, answers 0.
    for (const CCase& c : cases)
        EXPECT_EQ(GetFormatBitsPerPixel(c.format), c.bits) << "format " << c.format;
}

namespace {

// A display device of a machine the test display cannot show.
struct CTableDisplay {
    const char* deviceName;
    const char* deviceString;
    // DISPLAY_DEVICE state flags, such as kAttached, kPrimary or kMirroring.
    DWORD stateFlags;
    // Desktop position that CurrentSettings reports for the device.
    POINT position;
    DWORD width, height;
    const char* monitorString; // null: the device has no monitor
};

constexpr DWORD kAttached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
constexpr DWORD kPrimary = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
// Attached but mirroring, which takes no entry in the monitor table.
constexpr DWORD kMirroring = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_MIRRORING_DRIVER;

// Answers GDI's questions from a table, and keeps the display devices asked for.
class CTableDisplayDevices : public IDisplayDevices {
public:
    explicit CTableDisplayDevices(std::vector<CTableDisplay> displays) : m_Displays(std::move(displays)) {}

    // With a null device it answers the display devices by index, recording each index asked for
    // and answering false past the end; with a device name it answers that device's one monitor,
    // at index 0 only, named after the device with "\Monitor0" added.
    bool EnumDevice(const char* device, DWORD index, DISPLAY_DEVICEA& info) const override
    {
        if (!device) {
            m_AskedIndexes.push_back(index);
            if (index >= m_Displays.size())
                return false;
            lstrcpynA(info.DeviceName, m_Displays[index].deviceName, sizeof info.DeviceName);
            lstrcpynA(info.DeviceString, m_Displays[index].deviceString, sizeof info.DeviceString);
            info.StateFlags = m_Displays[index].stateFlags;
            return true;
        }
        const CTableDisplay* display = Find(device);
        // A device without a monitor string has no monitor, which leaves its entry's monitor name
        // empty.
        if (!display || !display->monitorString || index > 0)
            return false;
        lstrcpynA(info.DeviceName, (std::string(device) + "\\Monitor0").c_str(), sizeof info.DeviceName);
        lstrcpynA(info.DeviceString, display->monitorString, sizeof info.DeviceString);
        info.StateFlags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
        return true;
    }
    // Reports only position and size, flagged in dmFields; an unknown device answers false.
    bool CurrentSettings(const char* device, DEVMODEA& settings) const override
    {
        const CTableDisplay* display = Find(device);
        if (!display)
            return false;
        settings.dmPosition = POINTL{display->position.x, display->position.y};
        settings.dmPelsWidth = display->width;
        settings.dmPelsHeight = display->height;
        settings.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
        return true;
    }

    // mutable because EnumDevice is a const override.
    mutable std::vector<DWORD> m_AskedIndexes; // display devices asked for, in order

private:
    // Linear search by exact device name; null when no display has it.
    const CTableDisplay* Find(const char* device) const
    {
        for (const CTableDisplay& display : m_Displays)
            if (std::string(display.deviceName) == device)
                return &display;
        return nullptr;
    }

    std::vector<CTableDisplay> m_Displays;
};

// A capable adapter with one 1024 x 768 mode, named like a GDI display device so the monitor table
// can match it by name.
CTableAdapter AdapterNamed(const char* deviceName)
{
    CTableAdapter adapter = CapableAdapter("Test adapter", Mode(1024, 768), {Mode(1024, 768)});
    lstrcpynA(adapter.identifier.DeviceName, deviceName, sizeof adapter.identifier.DeviceName);
    return adapter;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string RectText(const RECT& rect)
{
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + " - " + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom);
}

} // namespace

// Mirroring drivers and devices off the desktop take no entry; each entry is described by
// its device and first monitor, placed by its settings (the primary at 0, 0 whatever they
// say), and names the adapter entry of exactly its device name.
TEST_F(DisplayTables, GdiMonitorTableSkipsMirrorsAndDevicesOffTheDesktop)
{
    // Entry 0 is DISPLAY10 and entry 1 is DISPLAY1; exact name matching keeps DISPLAY1 from
    // matching DISPLAY10.
    ASSERT_EQ(Enumerate({AdapterNamed("\\\\.\\DISPLAY10"), AdapterNamed("\\\\.\\DISPLAY1")}), S_OK);
    // Of the six devices, the mirror and both detached ones take no entry, leaving DISPLAY1,
    // DISPLAY10 and DISPLAY4 in device order.
    const CTableDisplayDevices machine({
        {"\\\\.\\DISPLAY1", "Primary adapter", kPrimary, {500, 400}, 1024, 768, "Primary monitor"},
        {"\\\\.\\DISPLAY2", "Mirror driver", kMirroring, {0, 0}, 1024, 768, "Mirror monitor"},
        {"\\\\.\\DISPLAY3", "Detached adapter", 0, {0, 0}, 640, 480, "Detached monitor"},
        {"\\\\.\\DISPLAY10", "Far adapter", kAttached, {20000, 100}, 800, 600, nullptr},
        {"\\\\.\\DISPLAY4", "Unknown adapter", kAttached, {-1280, 0}, 1280, 1024, "Left monitor"},
        {"\\\\.\\DISPLAY5", "Detached last", 0, {0, 0}, 640, 480, "Never shown"},
    });
    struct CExpected {
        const char* description;
        const char* name;
        int index;
        RECT rect;
    } expected[] = {
        {"Primary adapter", "Primary monitor", 1, {0, 0, 1024, 768}},
        {"Far adapter", "", 0, {20000, 100, 20800, 700}},
        {"Unknown adapter", "Left monitor", -1, {-1280, 0, 0, 1024}},
    };
    // The primary at 500, 400 is placed at 0, 0 with its own 1024 x 768; DISPLAY10 runs from
    // 20000, 100 to 20800, 700 with no monitor name; DISPLAY4 has no adapter entry and index -1.
    const std::vector<CDisplayTables::MonitorEntry> monitors = m_Tables->EnumerateMonitors(machine);
    ASSERT_EQ(monitors.size(), std::size(expected));
    for (size_t k = 0; k < monitors.size(); ++k) {
        SCOPED_TRACE(expected[k].description);
        EXPECT_STREQ(monitors[k].description, expected[k].description);
        EXPECT_STREQ(monitors[k].name, expected[k].name);
        EXPECT_EQ(monitors[k].index, expected[k].index);
        EXPECT_TRUE(SameRect(monitors[k].rect, expected[k].rect)) << RectText(monitors[k].rect);
    }
    // The monitor is the one on the rectangle, and none where no monitor is.
    EXPECT_EQ(monitors[0].monitor, MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
    // No monitor covers the rectangle at 20000, 100, so that entry has no monitor handle.
    EXPECT_EQ(monitors[1].monitor, nullptr);
}

// Nine entries fill the table: the tenth display device attached is not even asked for, and
// devices that take no entry do not count.
TEST_F(DisplayTables, GdiMonitorTableStopsAtNineEntries)
{
    // The names get their own vector because CTableDisplay holds only pointers, which must stay
    // valid while machine is in use.
    std::vector<std::string> names;
    for (int i = 0; i < 14; ++i)
        names.push_back("\\\\.\\DISPLAY" + std::to_string(i + 1));
    std::vector<CTableDisplay> displays;
    for (int i = 0; i < 14; ++i) {
        // Device 1 mirrors and device 3 is off the desktop; the other twelve are attached, side by
        // side 1024 apart.
        const DWORD flags = i == 1 ? kMirroring : i == 3 ? 0 : kAttached;
        displays.push_back({names[i].c_str(), names[i].c_str(), flags, {1024 * i, 0}, 1024, 768, "Monitor"});
    }
    const CTableDisplayDevices machine(displays);
    const std::vector<CDisplayTables::MonitorEntry> monitors = m_Tables->EnumerateMonitors(machine);
    ASSERT_EQ(monitors.size(), size_t(kMaxMonitors));
    EXPECT_STREQ(monitors.front().description, "\\\\.\\DISPLAY1");
    EXPECT_STREQ(monitors.back().description, "\\\\.\\DISPLAY11") << "two of the first eleven take no entry";
    // Indexes 0 to 10 give nine entries, all but 1 and 3; with the table full, index 11 is never
    // asked for.
    EXPECT_EQ(machine.m_AskedIndexes.back(), 10u);
    for (const CDisplayTables::MonitorEntry& monitor : monitors)
        EXPECT_EQ(monitor.index, -1) << "no adapter was enumerated";

    // A machine without display devices gives an empty table.
    const CTableDisplayDevices none({});
    EXPECT_TRUE(m_Tables->EnumerateMonitors(none).empty());
}

// Wine's own display in desktops of chosen sizes: one entry, the desktop's size at 0, 0 on
// the real monitor, and the adapter entry that Wine's Direct3D made for the same device.
TEST_F(DisplayTables, GdiMonitorTableOfWinesDisplay)
{
    // Each size runs in its own desktop; Run answers whether the body ran at all.
    for (const SIZE size : {SIZE{800, 600}, SIZE{640, 480}}) {
        SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy));
        const bool ran = ModuleTestDesktop(size.cx, size.cy).Run([&] {
            IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
            ASSERT_NE(direct3D, nullptr);
            // Enumerates the real Direct3D so the monitor table has an adapter entry to match.
            const HRESULT enumerated = m_Tables->Enumerate(direct3D, m_Settings, kAcceptEverything);
            direct3D->Release();
            ASSERT_EQ(enumerated, S_OK);
            // SystemDisplayDevices answers from GDI itself rather than from a table.
            const std::vector<CDisplayTables::MonitorEntry> monitors = m_Tables->EnumerateMonitors(SystemDisplayDevices());
            ASSERT_EQ(monitors.size(), 1u);
            EXPECT_TRUE(SameRect(monitors[0].rect, RECT{0, 0, size.cx, size.cy})) << RectText(monitors[0].rect);
            EXPECT_EQ(monitors[0].monitor, MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
            // Index 0 ties the one monitor to adapter entry 0, made for the same device name.
            EXPECT_EQ(monitors[0].index, 0) << m_Tables->Adapter(0).identifier.DeviceName;
            EXPECT_STRNE(monitors[0].description, "");
        });
        EXPECT_TRUE(ran);
    }
}
