// The adapter and mode tables and the depth format, against adapters the forwarding object
// shows.
#include "ApplicationFixture.h"

#include "Engine/Graphics/AdapterQueries.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

// Runs the application's device enumeration against the forwarding Direct3D object. Each test
// first sets that object's adapters, modes and refusals.
class AdapterTable : public ApplicationFixture {
protected:
    // Enumerates with the forwarding object as the application's Direct3D object.
    HRESULT Enumerate(CTestApplication& application)
    {
        // This extra reference is the one handed to the application's holder; the fixture keeps
        // its own.
        Direct3D().AddRef();
        application.m_pD3D.Reset(&Direct3D());
        return application.EnumerateDevices();
    }

    // Reduces the mode table to width, height and format, dropping refresh rate and the other
    // fields, so that tests compare only the table's order and contents.
    static std::vector<std::tuple<DWORD, DWORD, D3DFORMAT>> Sizes(const DeviceEntry& device)
    {
        std::vector<std::tuple<DWORD, DWORD, D3DFORMAT>> sizes;
        for (DWORD i = 0; i < device.numModes; ++i)
            sizes.emplace_back(device.modes[i].width, device.modes[i].height, device.modes[i].format);
        return sizes;
    }
};

} // namespace

TEST_F(AdapterTable, ModesAreDistinctLargeEnoughAndSorted)
{
    Direct3D().m_Adapters[0].desktop = Mode(1024, 768, D3DFMT_X8R8G8B8);
    // The input repeats 1024x768 and 640x480 at two refresh rates and has sizes below 640x480
    // (320x240, 640x400) and a portrait 600x800. The table keeps each size and format once, drops
    // those smaller ones, and orders by width, then height, with the 16-bit format before the
    // 32-bit one at equal size.
    Direct3D().m_Adapters[0].modes = {
        Mode(1024, 768, D3DFMT_X8R8G8B8, 60), Mode(1024, 768, D3DFMT_X8R8G8B8, 85), Mode(640, 480, D3DFMT_R5G6B5, 60),
        Mode(800, 600, D3DFMT_X8R8G8B8),      Mode(640, 480, D3DFMT_R5G6B5, 75),    Mode(320, 240, D3DFMT_X8R8G8B8),
        Mode(640, 400, D3DFMT_X8R8G8B8),      Mode(800, 600, D3DFMT_R5G6B5),        Mode(600, 800, D3DFMT_X8R8G8B8),
    };
    auto application = MakeApplication();
    ASSERT_EQ(Enumerate(*application), S_OK);
    ASSERT_EQ(application->m_dwNumAdapters, 1u);
    const AdapterEntry& adapter = application->m_Adapters[0];
    ASSERT_EQ(adapter.numDevices, 1u);
    const DeviceEntry& device = adapter.devices[0];
    using Size = std::tuple<DWORD, DWORD, D3DFORMAT>;
    EXPECT_EQ(Sizes(device), (std::vector<Size>{Size(640, 480, D3DFMT_R5G6B5), Size(800, 600, D3DFMT_R5G6B5),
                                                Size(800, 600, D3DFMT_X8R8G8B8), Size(1024, 768, D3DFMT_X8R8G8B8)}));
    EXPECT_TRUE(device.canDoWindowed);
    // In the sorted table, index 3 is 1024x768 X8R8G8B8, which is the desktop mode, so windowed
    // use is possible and chosen.
    EXPECT_EQ(device.currentMode, 3u) << "the desktop mode";
    EXPECT_TRUE(application->m_bWindowed);
    for (DWORD i = 0; i < device.numModes; ++i) {
        // Every kept mode asks for hardware vertex processing and has a depth format found for it.
        EXPECT_EQ(device.modes[i].behavior, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
        EXPECT_NE(device.modes[i].depthStencilFormat, D3DFMT_UNKNOWN);
    }
}

TEST_F(AdapterTable, RefusedFormatsAndShaderModels)
{
    struct CCase {
        const char* name;
        std::set<D3DFORMAT> refusedDisplayFormats;
        std::set<D3DFORMAT> refusedDepthFormats;
        DWORD minPixelShader;
        DWORD modes;        // of adapter 0
        bool canDoWindowed;
        HRESULT result;
    };
    // When every format in this list is refused, no mode gets a depth buffer and the adapter is
    // dropped.
    const std::set<D3DFORMAT> allDepth = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1};
    // Adapter 0 offers 1024x768 in X8R8G8B8 and in R5G6B5. Refusing one format leaves one mode;
    // refusing the desktop format also loses windowed use. Refusing both, refusing all depth
    // formats, or needing a pixel shader of 31 leaves no adapter; a minimum of 30 still passes
    // against what the forwarding object reports.
    const CCase cases[] = {
        {"16-bit refused", {D3DFMT_R5G6B5}, {}, 0, 1, true, S_OK},
        {"desktop format refused", {D3DFMT_X8R8G8B8}, {}, 0, 1, false, S_OK},
        {"every format refused", {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}, {}, 0, 0, false, kErrorNoUsableAdapter},
        {"no depth format", {}, allDepth, 0, 0, false, kErrorNoUsableAdapter},
        {"pixel shader 3.0 enough", {}, {}, 30, 2, true, S_OK},
        {"pixel shader 3.0 too low", {}, {}, 31, 0, false, kErrorNoUsableAdapter},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the desktop, the modes and both refusal sets, since the forwarding
        // object is shared across iterations.
        Direct3D().m_Adapters[0].desktop = Mode(1024, 768, D3DFMT_X8R8G8B8);
        Direct3D().m_Adapters[0].modes = {Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_R5G6B5)};
        Direct3D().m_RefusedDeviceTypes = c.refusedDisplayFormats;
        Direct3D().m_RefusedDepthFormats = c.refusedDepthFormats;
        auto application = MakeApplication();
        application->m_dwMinPixelShaderVersion = c.minPixelShader;
        EXPECT_EQ(Enumerate(*application), c.result);
        // A failed enumeration leaves the adapter count at zero.
        EXPECT_EQ(application->m_dwNumAdapters, c.result == S_OK ? 1u : 0u);
        if (c.result == S_OK) {
            EXPECT_EQ(application->m_Adapters[0].devices[0].numModes, c.modes);
            EXPECT_EQ(application->m_Adapters[0].devices[0].canDoWindowed, c.canDoWindowed);
        }
    }
}

TEST_F(AdapterTable, TablesStopAtTheirSizesAndSayWhatIsLeftOut)
{
    // Adapter 0 is copied so that all eleven adapters share its identifier and caps. Each then
    // gets 200 modes 8 pixels apart in width, from 640 to 640 + 8*199 = 2232.
    CForwardingDirect3D::CAdapter adapter = Direct3D().m_Adapters[0];
    adapter.desktop = Mode(1024, 768, D3DFMT_X8R8G8B8);
    adapter.modes.clear();
    for (UINT i = 0; i < 200; ++i)
        adapter.modes.push_back(Mode(640 + 8 * i, 480, D3DFMT_X8R8G8B8));
    // There are eleven adapters against a table of ten, so the last one must be left out and
    // logged.
    Direct3D().m_Adapters.assign(11, adapter);
    for (UINT a = 0; a < 11; ++a)
        std::snprintf(Direct3D().m_Adapters[a].identifier.DeviceName, 32, "\\\\.\\DISPLAY%u", a + 1);
    Direct3D().m_RefusedDeviceTypes = {D3DFMT_R5G6B5};

    auto application = MakeApplication();
    ASSERT_EQ(Enumerate(*application), S_OK);
    EXPECT_EQ(application->m_dwNumAdapters, 10u);
    EXPECT_EQ(application->m_Adapters.size(), 10u);
    for (DWORD a = 0; a < 10; ++a) {
        EXPECT_EQ(application->m_Adapters[a].ordinal, a);
        // The table holds 150 modes, so modes[149] is the 150th input, 640 + 8*149 = 1832 wide.
        // The other 50 are only logged.
        EXPECT_EQ(application->m_Adapters[a].devices[0].numModes, 150u);
        EXPECT_EQ(application->m_Adapters[a].devices[0].modes[149].width, 640u + 8 * 149);
    }
    const std::string log = LogSince();
    EXPECT_NE(log.find("Adapter 0: 50 display modes left out, the table holds 150\n"), std::string::npos) << log;
    // The left-out adapter is logged by its ordinal, 10, which is the eleventh adapter.
    EXPECT_NE(log.find("Adapter 10 left out, the table holds 10 adapters\n"), std::string::npos) << log;
}

TEST_F(AdapterTable, DepthFormatByBitsAndWhatTheDeviceOffers)
{
    struct CCase {
        DWORD depthBits, stencilBits;
        std::set<D3DFORMAT> refused;
        D3DFORMAT expected; // D3DFMT_UNKNOWN: none
    };
    // At 16/0 the choice moves from D24X8 to D24S8 once D24X8 is refused, and to D16 once every
    // 24-bit format is refused. A need of 4 stencil bits is met by D24S8. With 8 stencil bits and
    // D24S8 refused, or 24 depth bits with the 24- and 32-bit formats refused, nothing qualifies.
    const CCase cases[] = {
        {16, 0, {D3DFMT_D32}, D3DFMT_D24X8},
        {16, 0, {D3DFMT_D32, D3DFMT_D24X8}, D3DFMT_D24S8},
        {16, 4, {}, D3DFMT_D24S8},
        {16, 8, {D3DFMT_D24S8}, D3DFMT_UNKNOWN},
        {24, 0, {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4}, D3DFMT_UNKNOWN},
        {16, 0, {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4}, D3DFMT_D16},
        {32, 0, {}, D3DFMT_UNKNOWN}, // Wine offers no D32
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.depthBits) + "/" + std::to_string(c.stencilBits) + " refusing " +
                     std::to_string(c.refused.size()));
        Direct3D().m_RefusedDepthFormats = c.refused;
        auto application = MakeApplication();
        // The object is handed over directly without enumeration, since only the depth choice is
        // under test.
        Direct3D().AddRef();
        application->m_pD3D.Reset(&Direct3D());
        application->m_dwMinDepthBits = c.depthBits;
        application->m_dwMinStencilBits = c.stencilBits;
        D3DFORMAT chosen = D3DFMT_UNKNOWN;
        // The return value says whether a format was found. When none is, chosen is expected to be
        // D3DFMT_UNKNOWN.
        EXPECT_EQ(application->ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, chosen),
                  c.expected != D3DFMT_UNKNOWN);
        EXPECT_EQ(chosen, c.expected);
    }
}

// Wine's adapter: no D32 depth, no R8G8B8 textures, DXT1 only as a texture, not as a target.
TEST_F(AdapterTable, SingleFormatChecksOfTheLists)
{
    struct CCase {
        const char* name;
        bool depth;
        DWORD usage;
        D3DFORMAT format;
        bool supported;
    };
    const CCase cases[] = {
        {"A8R8G8B8 texture", false, 0, D3DFMT_A8R8G8B8, true},
        {"R8G8B8 texture", false, 0, D3DFMT_R8G8B8, false},
        {"DXT1 texture", false, 0, D3DFMT_DXT1, true},
        {"DXT1 target", false, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, false},
        {"A8R8G8B8 target", false, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, true},
        {"D24S8 depth", true, 0, D3DFMT_D24S8, true},
        {"D32 depth", true, 0, D3DFMT_D32, false},
        {"A8R8G8B8 as depth", true, 0, D3DFMT_A8R8G8B8, false},
    };
    // Before any Direct3D object is set, every check answers false, whatever format or usage is
    // asked.
    auto application = MakeApplication();
    for (const CCase& c : cases)
        EXPECT_FALSE(c.depth ? application->IsDepthFormatSupported(D3DFMT_X8R8G8B8, c.format)
                             : application->IsTextureFormatSupported(c.usage, D3DFMT_X8R8G8B8, c.format))
            << c.name << " without a Direct3D object";
    Direct3D().AddRef();
    application->m_pD3D.Reset(&Direct3D());
    // With the object set, texture checks pass the usage through. DXT1 is accepted as a plain
    // texture but not as a render target, and a colour format is not accepted as a depth format.
    for (const CCase& c : cases)
        EXPECT_EQ(c.depth ? application->IsDepthFormatSupported(D3DFMT_X8R8G8B8, c.format)
                          : application->IsTextureFormatSupported(c.usage, D3DFMT_X8R8G8B8, c.format),
                  c.supported)
            << c.name;
}

// The log's "Free video memory": the figure WMI gave at window creation, DirectDraw's when there
// is none (0: not found; all bits set: not measured).
TEST_F(AdapterTable, VideoMemoryFromWmiElseFromDirectDraw)
{
    // On this system DirectDraw's figure must be non-zero, since it is the fallback the getter
    // returns.
    const DWORD directDraw = QueryVideoMemoryDirectDraw();
    EXPECT_GT(directDraw, 0u);
    CTestApplication application(&Direct3D());
    // Both sentinels, 0 and all bits set, make the getter fall back to DirectDraw.
    for (const DWORD notFound : {0u, ~0u}) {
        application.m_dwVideoMemory = notFound;
        EXPECT_EQ(application.GetAdapterVideoMemory(), directDraw) << notFound;
    }
    // Any other stored figure, here 256 MiB, is returned unchanged.
    application.m_dwVideoMemory = 256u << 20;
    EXPECT_EQ(application.GetAdapterVideoMemory(), 256u << 20);
}
