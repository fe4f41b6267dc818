// What the maps do to texture files and textures: the DXT mip cut, the format rules on the
// real adapter and on adapters Wine cannot show, alpha taken from colour, and the colour copy
// into an alpha texture.
#include "TextureLoading.h"
#include "TextureMapFixtures.h"

#include "LogWatch.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace {

// ---- DXT mip cut ----

struct CCutCase {
    const char* name;
    const char* fourCC; // "" for A8R8G8B8
    // Size and level count written to the file, and cut, the number of top levels asked to be
    // dropped.
    unsigned width, height, levels, cut;
    // Whether DropDdsMipLevels should report a cut; when false the new sizes and skipped bytes
    // stay zero and are not checked.
    bool reduced;
    unsigned newWidth, newHeight, newLevels;
    uint32_t skipped; // bytes of the cut levels
};

// A DXT1 block packs 16 pixels in 8 bytes and a DXT5 block in 16, so levels of 4 × 4 and up take
// half a byte or one byte per pixel; "DXT1 three levels" drops 64 × 32, 32 × 16 and 16 × 8, (2048
// + 512 + 128) / 2 = 1344 bytes, and keeps 8 × 4 with 7 − 3 = 4 levels. Asking for 5 cuts of a
// 3-level file cuts 2, keeping the last 4 × 4 level.
const CCutCase kCutCases[] = {
    // Halved by the application: the first level of a 512 × 512 DXT5 file is 512 × 512 bytes.
    {"DXT5 halved", "DXT5", 512, 512, 10, 1, true, 256, 256, 9, 512 * 512},
    {"DXT1 halved", "DXT1", 512, 512, 10, 1, true, 256, 256, 9, 512 * 512 / 2},
    {"DXT1 three levels", "DXT1", 64, 32, 7, 3, true, 8, 4, 4, (64 * 32 + 32 * 16 + 16 * 8) / 2},
    // Levels below 4 × 4 still fill whole 16-byte blocks.
    {"DXT5 down to one pixel", "DXT5", 8, 8, 4, 3, true, 1, 1, 1, 64 + 16 + 16},
    {"more cut than levels", "DXT1", 16, 16, 3, 5, true, 4, 4, 1, (16 * 16 + 8 * 8) / 2},
    {"single level", "DXT5", 512, 512, 1, 1, false, 0, 0, 0, 0},
    {"not DXT", "", 64, 64, 7, 1, false, 0, 0, 0, 0},
    {"nothing to cut", "DXT5", 64, 64, 7, 0, false, 0, 0, 0, 0},
};

TEST(DdsMipCut, CutsTheTopLevelsOfDxtFilesOnly)
{
    for (const CCutCase& c : kCutCases) {
        SCOPED_TRACE(c.name);
        CDdsWriter writer(c.width, c.height, c.levels, c.fourCC);
        writer.AddSolidChain(c.width, c.height, LevelColours(c.levels));
        const std::string& file = writer.Bytes();
        std::vector<uint8_t> reduced;
        // ASSERT rather than EXPECT: on a wrong answer the field reads below would look into an
        // empty or unexpected buffer.
        ASSERT_EQ(DropDdsMipLevels(file.data(), uint32_t(file.size()), c.cut, reduced), c.reduced);
        if (!c.reduced) {
            EXPECT_TRUE(reduced.empty());
            continue;
        }
        const std::string cut(reduced.begin(), reduced.end());
        // Offsets 12, 16 and 28 are where CDdsWriter puts height, width and level count.
        EXPECT_EQ(ReadDdsField(cut, 12), c.newHeight);
        EXPECT_EQ(ReadDdsField(cut, 16), c.newWidth);
        EXPECT_EQ(ReadDdsField(cut, 28), c.newLevels);
        EXPECT_EQ(cut.size(), file.size() - c.skipped);
        // Offset 84 holds the fourCC, which must survive the header rewrite.
        EXPECT_EQ(cut.substr(84, 4), file.substr(84, 4)) << "rest of the header kept";
        // After the header the cut file must be the original data with exactly the skipped bytes
        // removed from the front, so the kept levels are copied unchanged.
        EXPECT_EQ(cut.substr(CDdsWriter::kHeaderSize), file.substr(CDdsWriter::kHeaderSize + c.skipped));
    }
}

// The header is read only when all of it is there: short files are left alone without a read
// past their end. The bytes sit right before a page that may not be read.
TEST(DdsMipCut, ShortFilesAreNotReadPastTheirEnd)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    // Two committed pages; the second is made no-access below, so any read beyond the copied bytes
    // faults instead of passing unnoticed.
    uint8_t* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));

    CDdsWriter writer(512, 512, 10, "DXT5");
    writer.AddSolidChain(512, 512, LevelColours(10));
    // Every size is below the 128-byte header, from an empty file to one byte short.
    for (uint32_t size : {0u, 3u, 4u, 20u, 86u, 127u}) {
        SCOPED_TRACE(size);
        // The copy ends exactly at the page boundary, so the first byte past the file lies in the
        // no-access page.
        uint8_t* start = pages + page - size;
        std::memcpy(start, writer.Bytes().data(), size);
        std::vector<uint8_t> reduced;
        EXPECT_FALSE(DropDdsMipLevels(start, size, 1, reduced));
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

// The top level of a 512 x 512 DXT1 file is 131,072 bytes: a file holding less after its
// 128-byte header has nothing to cut, even when the whole file is longer than that level.
TEST(DdsMipCut, AFileShorterThanItsHeaderSaysIsLeftAlone)
{
    // Both amounts fall short of the 131,072 bytes the top level needs, the second by only 72
    // bytes.
    for (size_t dataBytes : {size_t(128), size_t(131000)}) {
        SCOPED_TRACE(dataBytes);
        CDdsWriter writer(512, 512, 10, "DXT1");
        // No level chain is added: the data after the header is padding of the given length.
        const std::string file = writer.Bytes() + std::string(dataBytes, '\x5A');
        std::vector<uint8_t> reduced;
        EXPECT_FALSE(DropDdsMipLevels(file.data(), uint32_t(file.size()), 1, reduced));
        EXPECT_TRUE(reduced.empty()) << "nothing cut";
    }
}

// Only whole DXT files are cut: every claimed level present, no more levels than the size has,
// a DXT kind D3DX knows.
TEST(DdsMipCut, FilesThatAreNotWholeDxtFilesAreNotCut)
{
    // claimedLevels goes into the header, heldLevels is how many levels are actually written after
    // it.
    struct CCase {
        const char* what;
        const char* fourCC;
        unsigned claimedLevels, heldLevels;
    } const cases[] = {
        {"levels missing", "DXT1", 7, 5},
        {"40 levels claimed over 7", "DXT1", 40, 7},
        {"4 billion levels claimed over 7", "DXT5", 4000000000u, 7},
        {"unknown fourCC", "DXT9", 7, 7},
    };
    // A 64 × 64 texture has at most 7 levels, 64 down to 1, so 40 and 4,000,000,000 claim more
    // than the size allows.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // For "DXT9" AddSolidLevel writes DXT5-shaped blocks, since the fourCC does not end in
        // '1', so the data is whole and only the kind is wrong.
        CDdsWriter writer(64, 64, c.claimedLevels, c.fourCC);
        writer.AddSolidChain(64, 64, LevelColours(c.heldLevels));
        std::vector<uint8_t> reduced;
        EXPECT_FALSE(DropDdsMipLevels(writer.Bytes().data(), uint32_t(writer.Bytes().size()), 1, reduced));
        EXPECT_TRUE(reduced.empty());
    }
}

// Runs on the real test device so the cut file can be handed to D3DX.
class DdsMipCutDevice : public TextureMapFixture {};

TEST_F(DdsMipCutDevice, TheCutFileLoadsWithTheNextLevelOnTop)
{
    for (const char* fourCC : {"DXT1", "DXT5"}) {
        SCOPED_TRACE(fourCC);
        const std::vector<uint32_t> colours = LevelColours(10);
        CDdsWriter writer(512, 512, 10, fourCC);
        writer.AddSolidChain(512, 512, colours);
        std::vector<uint8_t> reduced;
        ASSERT_TRUE(DropDdsMipLevels(writer.Bytes().data(), uint32_t(writer.Bytes().size()), 1, reduced));
        CComHolder<IDirect3DTexture9> texture;
        // D3DFMT_UNKNOWN keeps the file's DXT format, so FirstPixel reads the block end point
        // directly.
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_TestDevice.Device(), reduced.data(), UINT(reduced.size()), 0, 0,
                                                      0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, texture.Receive()),
                  D3D_OK);
        // A 256 × 256 top level has nine levels, 256 down to 1.
        EXPECT_EQ(texture->GetLevelCount(), 9u);
        EXPECT_EQ(TopLevel(texture.Get()).Width, 256u);
        // Level 1 of the written file is now on top; the mask keeps the bits a 5:6:5 end point
        // holds, so colours[1], 0xFF18E740, is expected as 0xFF18E440.
        EXPECT_EQ(FirstPixel(texture.Get(), 0), 0xFF000000 | (colours[1] & 0xF8FCF8));
        // Level 8 of the cut texture was level 9 of the file, so the whole chain moved up by one.
        EXPECT_EQ(FirstPixel(texture.Get(), 8), 0xFF000000 | (colours[9] & 0xF8FCF8));
    }
}

// ---- Format rules ----

// An adapter that answers with a chosen display format and a chosen set of texture formats.
class CChosenAdapter : public IDirect3D9 {
public:
    CChosenAdapter(IDirect3D9* real, D3DFORMAT display, std::set<D3DFORMAT> formats)
        : m_Real(real), m_Display(display), m_Formats(std::move(formats))
    {
    }

    // Every method but the display mode, the format check, reference counting and device creation
    // passes straight to the real Direct3D object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        return m_Real->QueryInterface(riid, object);
    }
    // References are only counted, starting at 1; reaching zero frees nothing, as the adapter
    // lives in the test's deque.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_References; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_References; }
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* function) override
    {
        return m_Real->RegisterSoftwareDevice(function);
    }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return m_Real->GetAdapterCount(); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) override
    {
        return m_Real->GetAdapterIdentifier(adapter, flags, id);
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        return m_Real->GetAdapterModeCount(adapter, format);
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                               D3DDISPLAYMODE* displayMode) override
    {
        return m_Real->EnumAdapterModes(adapter, format, mode, displayMode);
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        ++displayModeReads;
        // The real call fills the rest of the mode and its result is kept; only the format is
        // replaced, and each read is counted.
        const HRESULT hr = m_Real->GetAdapterDisplayMode(adapter, mode);
        mode->Format = m_Display;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                                              BOOL windowed) override
    {
        return m_Real->CheckDeviceType(adapter, type, display, back, windowed);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, DWORD usage,
                                                D3DRESOURCETYPE resource, D3DFORMAT format) override
    {
        // Checks against any other display format are refused as invalid, so a format is only
        // reported when the caller passes the display format it read.
        if (display != m_Display)
            return D3DERR_INVALIDCALL;
        // Availability is purely membership in the case's set, whatever the usage or resource
        // type.
        return m_Formats.count(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                                         BOOL windowed, D3DMULTISAMPLE_TYPE multiSample,
                                                         DWORD* quality) override
    {
        return m_Real->CheckDeviceMultiSampleType(adapter, type, format, windowed, multiSample, quality);
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                     D3DFORMAT target, D3DFORMAT depth) override
    {
        return m_Real->CheckDepthStencilMatch(adapter, type, adapterFormat, target, depth);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                                          D3DFORMAT target) override
    {
        return m_Real->CheckDeviceFormatConversion(adapter, type, source, target);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        return m_Real->GetDeviceCaps(adapter, type, caps);
    }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override { return m_Real->GetAdapterMonitor(adapter); }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags,
                                           D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override
    {
        // No device is created through this adapter.
        return D3DERR_NOTAVAILABLE;
    }

    // Public so the test can check how many times the display mode was read.
    int displayModeReads = 0;

private:
    // Borrowed from the test device without a reference of its own.
    IDirect3D9* m_Real;
    D3DFORMAT m_Display;
    std::set<D3DFORMAT> m_Formats;
    ULONG m_References = 1;
};

// The device reports the chosen adapter and its display format.
class CChosenDisplayDevice : public CForwardingDevice {
public:
    CChosenDisplayDevice(IDirect3DDevice9* real, CChosenAdapter& adapter, D3DFORMAT display)
        : CForwardingDevice(real), m_Adapter(adapter), m_Display(display)
    {
    }
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** direct3D) override
    {
        // A reference is added before handing the adapter out, as callers of GetDirect3D release
        // what they get; here that only moves the counter.
        m_Adapter.AddRef();
        *direct3D = &m_Adapter;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override
    {
        const HRESULT hr = CForwardingDevice::GetDisplayMode(swapChain, mode);
        // The real mode is read for its other fields and only the format replaced, matching the
        // adapter's answer.
        mode->Format = m_Display;
        return hr;
    }

private:
    // Held by reference: the adapter must outlive the device.
    CChosenAdapter& m_Adapter;
    D3DFORMAT m_Display;
};

// A rule and the format it must choose; D3DFMT_UNKNOWN when no offered format serves it.
struct CRuleCase {
    ETextureFormatRule rule;
    D3DFORMAT chosen;
};

struct CAdapterCase {
    const char* name;
    D3DFORMAT display;
    std::set<D3DFORMAT> formats;
    CRuleCase rules[4];
};

// The eight formats offered when a case takes everything.
const std::set<D3DFORMAT> kEveryFormat = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8,   D3DFMT_R5G6B5,
                                          D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_R3G3B2};

// The display decides the order tried: on 16-bit the alpha rules take A4R4G4B4 while on 32-bit
// they take A8R8G8B8 from the same set. Diffuse alpha on a 16-bit display gives UNKNOWN with only
// A8R8G8B8 and X1R5G5B5 offered, and in these cases the light rule accepts only A8R8G8B8.
const CAdapterCase kAdapterCases[] = {
    {"16-bit display, every format",
     D3DFMT_R5G6B5,
     kEveryFormat,
     {{kFormatRuleAlpha, D3DFMT_A4R4G4B4},
      {kFormatRuleDiffuseAlpha, D3DFMT_A4R4G4B4},
      {kFormatRuleOpaque, D3DFMT_X8R8G8B8},
      {kFormatRuleLight, D3DFMT_A8R8G8B8}}},
    {"16-bit display, few formats",
     D3DFMT_R5G6B5,
     {D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5},
     {{kFormatRuleAlpha, D3DFMT_A8R8G8B8},
      {kFormatRuleDiffuseAlpha, D3DFMT_UNKNOWN},
      {kFormatRuleOpaque, D3DFMT_X1R5G5B5},
      {kFormatRuleLight, D3DFMT_A8R8G8B8}}},
    {"32-bit display, every format",
     D3DFMT_X8R8G8B8,
     kEveryFormat,
     {{kFormatRuleAlpha, D3DFMT_A8R8G8B8},
      {kFormatRuleDiffuseAlpha, D3DFMT_A8R8G8B8},
      {kFormatRuleOpaque, D3DFMT_X8R8G8B8},
      {kFormatRuleLight, D3DFMT_A8R8G8B8}}},
    {"32-bit display, 16-bit formats only",
     D3DFMT_X8R8G8B8,
     {D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_R3G3B2},
     {{kFormatRuleAlpha, D3DFMT_A4R4G4B4},
      {kFormatRuleDiffuseAlpha, D3DFMT_A4R4G4B4},
      {kFormatRuleOpaque, D3DFMT_R5G6B5},
      {kFormatRuleLight, D3DFMT_UNKNOWN}}},
    {"32-bit display, only the 3:3:2 formats",
     D3DFMT_X8R8G8B8,
     {D3DFMT_A8R3G3B2, D3DFMT_R3G3B2},
     {{kFormatRuleAlpha, D3DFMT_A8R3G3B2},
      {kFormatRuleDiffuseAlpha, D3DFMT_A8R3G3B2},
      {kFormatRuleOpaque, D3DFMT_R3G3B2},
      {kFormatRuleLight, D3DFMT_UNKNOWN}}},
};

TEST(TextureFormatRules, TakeTheFirstFormatOfTheDisplaysListThatTheAdapterTakes)
{
    CTestDevice testDevice;
    ASSERT_TRUE(testDevice.IsValid());
    // Every case keeps its own objects to the end, so no device of a later case can stand at
    // the address of an earlier one.
    std::deque<CChosenAdapter> adapters;
    std::deque<CChosenDisplayDevice> devices;
    for (const CAdapterCase& c : kAdapterCases) {
        SCOPED_TRACE(c.name);
        // Adding to a deque does not move earlier elements, so the reference each device keeps to
        // its adapter stays valid.
        CChosenAdapter& adapter = adapters.emplace_back(testDevice.Direct3D(), c.display, c.formats);
        CChosenDisplayDevice& device = devices.emplace_back(testDevice.Device(), adapter, c.display);
        for (const CRuleCase& rule : c.rules) {
            SCOPED_TRACE(rule.rule);
            // Each rule is asked of the same device in the order of the case's list.
            EXPECT_EQ(ChooseTextureFormat(&device, rule.rule), rule.chosen);
        }
        // The adapter is read once for all checks of a device; a 16-bit display reads it
        // again for the opaque and light rules.
        EXPECT_EQ(adapter.displayModeReads, c.display == D3DFMT_R5G6B5 ? 3 : 1);
    }
    // The next device reads its own adapter again.
    EXPECT_TRUE(IsTextureFormatSupported(testDevice.Device(), D3DFMT_A8R8G8B8, false));
}

TEST(TextureFormatRules, OnTheTestDisplayEveryRuleFindsA32BitFormat)
{
    CTestDevice testDevice;
    ASSERT_TRUE(testDevice.IsValid());
    // Wine refuses R8G8B8, A8R3G3B2 and R3G3B2; the 32-bit formats head every list here.
    EXPECT_EQ(ChooseTextureFormat(testDevice.Device(), kFormatRuleAlpha), D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseTextureFormat(testDevice.Device(), kFormatRuleDiffuseAlpha), D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseTextureFormat(testDevice.Device(), kFormatRuleOpaque), D3DFMT_X8R8G8B8);
    EXPECT_EQ(ChooseTextureFormat(testDevice.Device(), kFormatRuleLight), D3DFMT_A8R8G8B8);
    EXPECT_FALSE(IsTextureFormatSupported(testDevice.Device(), D3DFMT_R8G8B8, false));
}

// ---- Alpha from colour ----

class AlphaFromColour : public TextureMapFixture {
protected:
    // A managed texture of two levels, every pixel of both the given raw value.
    CComHolder<IDirect3DTexture9> Filled(D3DFORMAT format, uint32_t pixel)
    {
        CComHolder<IDirect3DTexture9> texture;
        // On failure the empty holder is returned, which AveragesTheRawChannelsOfEveryLevel stops
        // on with ASSERT_TRUE.
        if (FAILED(D3DXCreateTexture(m_TestDevice.Device(), 4, 4, 2, 0, format, D3DPOOL_MANAGED, texture.Receive())))
            return texture;
        // Bytes per pixel from the format's masks: 4 for the 8-bit-channel formats, 2 for A4R4G4B4
        // and R5G6B5.
        const unsigned bytes = GetPixelFormatMasks(format).bitsPerPixel / 8;
        for (UINT level = 0; level < 2; ++level) {
            D3DLOCKED_RECT locked;
            texture->LockRect(level, &locked, nullptr, 0);
            // Level 1 is 2 × 2: the 4 × 4 side shifted right by the level.
            for (unsigned y = 0; y < 4u >> level; ++y)
                for (unsigned x = 0; x < 4u >> level; ++x)
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes, &pixel, bytes);
            texture->UnlockRect(level);
        }
        return texture;
    }
};

struct CAlphaCase {
    D3DFORMAT format;
    uint32_t pixel;
    // Whether the average is turned into a hard alpha of full or none instead of kept as is.
    bool threshold;
    uint32_t expected;
};

// With the threshold an average of 60 gives full alpha and 3 gives none; any alpha already there
// is replaced, so 0xAA goes. A4R4G4B4 works in 4-bit channels: 3, 6 and 9 average to 6, giving
// 0x6369.
const CAlphaCase kAlphaCases[] = {
    // Channels are averaged raw: (30 + 60 + 90) / 3.
    {D3DFMT_A8R8G8B8, 0x001E3C5A, false, 0x3C1E3C5A},
    {D3DFMT_A8R8G8B8, 0x001E3C5A, true, 0xFF1E3C5A},
    {D3DFMT_A8R8G8B8, 0xAA030303, true, 0x00030303},
    {D3DFMT_A8R8G8B8, 0xAA030303, false, 0x03030303},
    {D3DFMT_X8R8G8B8, 0x00FFFFFF, false, 0xFFFFFFFF},
    {D3DFMT_A4R4G4B4, 0x0369, false, 0x6369},
    {D3DFMT_A4R4G4B4, 0x0369, true, 0xF369},
    {D3DFMT_A4R4G4B4, 0xF111, true, 0x0111},
    // No alpha bits: the colour stays as it is.
    {D3DFMT_R5G6B5, 0xFFFF, true, 0xFFFF},
};

TEST_F(AlphaFromColour, AveragesTheRawChannelsOfEveryLevel)
{
    for (const CAlphaCase& c : kAlphaCases) {
        SCOPED_TRACE(testing::Message() << c.format << " 0x" << std::hex << c.pixel << " threshold " << c.threshold);
        CComHolder<IDirect3DTexture9> texture = Filled(c.format, c.pixel);
        ASSERT_TRUE(texture);
        // Both levels are checked below, so the derivation must cover the whole chain, not only
        // the top.
        DeriveAlphaFromColour(texture.Get(), c.threshold);
        EXPECT_EQ(FirstPixel(texture.Get(), 0), c.expected);
        EXPECT_EQ(FirstPixel(texture.Get(), 1), c.expected);
    }
}

TEST_F(AlphaFromColour, AFormatWithoutMasksStopsWithThePlaceMessage)
{
    CDdsWriter writer(8, 8, 2, "DXT5");
    writer.AddSolidChain(8, 8, {0xFF102030, 0xFF405060});
    CComHolder<IDirect3DTexture9> texture;
    // Loaded with D3DFMT_UNKNOWN the texture stays DXT5, a format with no channel masks.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_TestDevice.Device(), writer.Bytes().data(),
                                                  UINT(writer.Bytes().size()), 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                                  D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr,
                                                  nullptr, texture.Receive()),
              D3D_OK);
    // Collects the log from here on, so only what the call writes is compared.
    CLogWatch log;
    DeriveAlphaFromColour(texture.Get(), false);
    // The message gives only the place: a fixed file and the line held in kLineAlphaNoMasks.
    EXPECT_EQ(log.Text(), "Error in src\\Graphics\\TexMap, line " + std::to_string(kLineAlphaNoMasks) + "\n");
}

// ---- Colour copy into an alpha texture ----

TEST_F(AlphaFromColour, ColourCopyKeepsTheAlphaAndRescalesOtherLayouts)
{
    // The destination's alpha must stay and its colour come from the source: 0x80000000 under
    // 0x11223344 gives 0x80223344. A4R4G4B4 rescales each channel to 4 bits, FF to F and 0 to 0.
    struct CCopyCase {
        D3DFORMAT destinationFormat;
        uint32_t destinationPixel;
        uint32_t sourcePixel; // A8R8G8B8
        uint32_t expected;
    } const cases[] = {
        {D3DFMT_A8R8G8B8, 0x80000000, 0x11223344, 0x80223344},
        // 0x80 of 255 is 7.5 of 15, truncated to 7.
        {D3DFMT_A4R4G4B4, 0x9000, 0x00FF8000, 0x9F70},
    };
    for (const CCopyCase& c : cases) {
        SCOPED_TRACE(c.destinationFormat);
        CComHolder<IDirect3DTexture9> destination = Filled(c.destinationFormat, c.destinationPixel);
        CComHolder<IDirect3DTexture9> source = Filled(D3DFMT_A8R8G8B8, c.sourcePixel);
        CLogWatch log;
        // The two names only appear in the error message: the first as the diffuse, the second as
        // the alpha.
        CopyColourIntoTexture("wood.jpg", "wood_a.jpg", destination.Get(), source.Get());
        EXPECT_EQ(FirstPixel(destination.Get(), 0), c.expected);
        EXPECT_EQ(FirstPixel(destination.Get(), 1), c.expected);
        // Equal sizes log nothing.
        EXPECT_EQ(log.Text(), "");
    }
}

TEST_F(AlphaFromColour, ColourCopyStopsAtSurfacesOfUnequalSize)
{
    CComHolder<IDirect3DTexture9> destination;
    // An 8 × 8 single-level destination against the 4 × 4 source from Filled.
    ASSERT_EQ(D3DXCreateTexture(m_TestDevice.Device(), 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                destination.Receive()),
              D3D_OK);
    CComHolder<IDirect3DTexture9> source = Filled(D3DFMT_A8R8G8B8, 0x11223344);
    CLogWatch log;
    CopyColourIntoTexture("wood.jpg", "wood_a.jpg", destination.Get(), source.Get());
    EXPECT_EQ(log.Text(), "Error: Diffuse and alpha surfaces has not equal size!\n\tAlpha: wood_a.jpg\n"
                          "\tDiffuse: wood.jpg\n");
    // Nothing is copied once the sizes differ: the destination's first pixel lacks the source
    // colour.
    EXPECT_NE(FirstPixel(destination.Get()) & 0xFFFFFF, 0x223344u);
}

} // namespace
