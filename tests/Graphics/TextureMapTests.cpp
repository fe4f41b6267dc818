// Colour and alpha texture maps on a real device: loading from the scene's images and the
// storage, sharing through the texture cache, sizes, formats, the half-size retry, alpha from
// colour, the diffuse-and-alpha combination, frames and the UV transform.
#include "TextureLoading.h"
#include "TextureMapFixtures.h"

#include "ChildProcess.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "LogWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// An empty subclass of the fixture, so that these tests share its device, scene images and clock
// under their own name.
class TextureMaps : public TextureMapFixture {};

// ---- Loading ----

TEST_F(TextureMaps, AddressModesChannelAndNameComeFromTheSceneMap)
{
    // One row per address-mode word: the two address modes it should give, with its low 16 bits
    // checked against GetAddressModeBits.
    struct CCase {
        int addressModes;
        DWORD u, v;
    } const cases[] = {
        {0x00, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {0x36, D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER}, // bit 1 (merge alpha) set, bit 0 clear
        {0x3C, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER},
        {0x10008, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP}, // only the low 16 bits count
    };
    // One cache serves every case, which works only because no case names a texture and nothing is
    // ever added to it.
    CTextureCache cache(&m_Device);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.addressModes);
        DiffuseMap map;
        // The map has no texture names and a size of 0 x 0. The last argument is 0x10002, and the
        // map reports texture coordinate index 2 from it.
        map.Load(MakeTextureMap({}, 0, 0, c.addressModes, 0x10002), m_Images, cache);
        EXPECT_EQ(map.GetAddressU(), c.u);
        EXPECT_EQ(map.GetAddressV(), c.v);
        // The map keeps the word cut to 16 bits, so 0x10008 comes back as 0x0008, and the modes
        // depend on those bits alone.
        EXPECT_EQ(map.GetAddressModeBits(), uint16_t(c.addressModes));
        EXPECT_EQ(map.GetTexCoordIndex(), 2u);
        // No texture names: nothing to show.
        EXPECT_EQ(map.GetName(), "Unloaded");
        EXPECT_EQ(map.GetFrameCount(), 0u);
        EXPECT_EQ(map.GetCurrentTexture(), nullptr);
        // With no frames the texture transform stays switched off.
        EXPECT_EQ(map.GetTransformFlags(), DWORD(D3DTTFF_DISABLE));
        // TakeChanged reports the change made by Load and then clears it, so a second call with
        // nothing new in between returns false.
        EXPECT_TRUE(map.TakeChanged());
        EXPECT_FALSE(map.TakeChanged());
    }
}

TEST_F(TextureMaps, ImagesComeFromTheSceneFirstThenFromTheStorage)
{
    // The storage holds stone.bmp and wood.bmp. The scene embeds its own wood.bmp and a
    // "Stone.bmp" that differs only in case, and each image has a colour of its own so the winner
    // can be told apart.
    CMountedFolder folder("texmap_sources");
    folder.Write("stone.bmp", Solid(D3DXIFF_BMP, 4, 4, 0xFF0000FF));
    folder.Write("wood.bmp", Solid(D3DXIFF_BMP, 4, 4, 0xFF00FF00));
    AddImage("wood.bmp", Solid(D3DXIFF_BMP, 4, 4, 0xFFFF0000));
    // Embedded images are found by their exact name; the storage ignores case.
    AddImage("Stone.bmp", Solid(D3DXIFF_BMP, 4, 4, 0xFFFFFFFF));

    CTextureCache cache(&m_Device);
    DiffuseMap map;
    CLogWatch log;
    // The names are tried in order. wood.bmp comes from the scene. missing.bmp exists nowhere, so
    // it is logged and skipped. STONE.BMP misses the scene's exact-name lookup, and the storage,
    // which ignores case, supplies stone.bmp.
    map.Load(MakeTextureMap({"wood.bmp", "missing.bmp", "STONE.BMP"}, 4, 4), m_Images, cache);
    EXPECT_EQ(log.Text(), "FAILED to find and load texture: missing.bmp\n");
    // The missing name leaves no empty frame behind: three names give two frames.
    ASSERT_EQ(map.GetFrameCount(), 2u);
    EXPECT_EQ(map.GetName(), "wood.bmp");
    // A red first pixel shows that the embedded wood.bmp won over the green one in storage.
    EXPECT_EQ(FirstPixel(AsTexture(map.GetFrame(0))) & 0xFFFFFF, 0xFF0000u);
    // A blue first pixel comes from the stored stone.bmp, not the white embedded "Stone.bmp".
    EXPECT_EQ(FirstPixel(AsTexture(map.GetFrame(1))) & 0xFFFFFF, 0x0000FFu);
    // The cache holds one texture for each name that loaded.
    EXPECT_EQ(cache.GetCount(), 2u);
}

TEST_F(TextureMaps, TexturesAreSharedPerNameAndKindAndGoWithTheCache)
{
    AddImage("wood.bmp", Solid(D3DXIFF_BMP, 4, 4, 0xFF808080));
    // These baselines are read before the cache exists. The checks inside the scope, and the
    // device count after it, then measure only what this cache made.
    const ULONG deviceReferences = RefCount(m_TestDevice.Device());
    const uint32_t loadedBytes = DeviceStateManager::GetInstance()->GetLoadedTextureMemory();
    const uint32_t registeredBytes = CResourceManager::GetInstance()->GetTextureMemory();
    {
        CTextureCache cache(&m_Device);
        DiffuseMap first, second;
        LightMap light;
        first.Load(MakeTextureMap({"wood.bmp"}, 4, 4), m_Images, cache);
        // The first load of a name and kind creates the texture.
        EXPECT_TRUE(first.IsFreshlyLoaded());
        second.Load(MakeTextureMap({"wood.bmp"}, 4, 4), m_Images, cache);
        // Same name and same kind, so the cache hands back the existing texture and the map is not
        // marked as freshly loaded.
        EXPECT_FALSE(second.IsFreshlyLoaded());
        light.Load(MakeTextureMap({"wood.bmp"}, 4, 4), m_Images, cache);
        // Same name but a different map kind gives a separate cache entry, so the texture is
        // created again.
        EXPECT_TRUE(light.IsFreshlyLoaded());

        EXPECT_EQ(second.GetFirstTexture(), first.GetFirstTexture());
        EXPECT_NE(light.GetFirstTexture(), first.GetFirstTexture());
        EXPECT_EQ(cache.Find("wood.bmp", kMapKindDiffuse), first.GetFirstTexture());
        EXPECT_EQ(cache.Find("wood.bmp", kMapKindLight), light.GetFirstTexture());
        // The cache holds the only reference: maps and copies of maps take none.
        DiffuseMap copy = first;
        EXPECT_EQ(copy.GetFirstTexture(), first.GetFirstTexture());
        // The copy shares the texture pointer without raising its count.
        EXPECT_EQ(RefCount(first.GetFirstTexture()), 1u);
        // Two textures of 4 × 4 × 4 bytes were made, and counted once each.
        EXPECT_EQ(DeviceStateManager::GetInstance()->GetLoadedTextureMemory() - loadedBytes, 128u);
        EXPECT_EQ(CResourceManager::GetInstance()->GetTextureMemory() - registeredBytes, 128u);
    }
    // Leaving the scope destroys the cache. The device's count going back to the baseline shows
    // that no texture outlived it.
    EXPECT_EQ(RefCount(m_TestDevice.Device()), deviceReferences) << "every texture released with the cache";
}

// ---- Sizes ----

TEST_F(TextureMaps, TheApplicationsSizeRuleHalvesSizesAndCutsDxtFiles)
{
    // One colour per mip level, so the level that ends up on top can be identified.
    const std::vector<uint32_t> colours = LevelColours(10);
    CDdsWriter dxt5(512, 512, 10, "DXT5");
    dxt5.AddSolidChain(512, 512, colours);
    // A DXT5 file holding a full chain, 512, 256 and so on down to 1, which is ten levels.
    AddImage("tiles.dds", dxt5.Bytes());
    AddImage("tiles.png", Solid(D3DXIFF_PNG, 512, 512, 0xFF336699));
    AddImage("dot.bmp", Solid(D3DXIFF_BMP, 1, 1, 0xFF123456));
    // A 10 x 6 picture has levels of 10, 5, 2 and 1 along its longer side, which is 4 levels.
    AddImage("ten.bmp", Solid(D3DXIFF_BMP, 10, 6, 0xFF123456));

    struct CCase {
        const char* name;
        int sceneWidth, sceneHeight;
        bool highQuality;
        unsigned width, height, levels;
        uint32_t topColour;
    } const cases[] = {
        // Cut, not scaled: the second level of the file is now on top.
        {"tiles.dds", 512, 512, false, 256, 256, 9, 0xFF000000 | (colours[1] & 0xF8FCF8)},
        {"tiles.dds", 512, 512, true, 512, 512, 10, 0xFF000000 | (colours[0] & 0xF8FCF8)},
        {"tiles.png", 512, 512, false, 256, 256, 9, 0xFF336699},
        // A one-pixel texture halved to nothing keeps the file's own size.
        {"dot.bmp", 1, 1, false, 1, 1, 1, 0xFF123456},
        // No size in the scene: the file's own.
        {"ten.bmp", 0, 0, true, 10, 6, 4, 0xFF123456},
    };
    // The modifier is installed through a static on Map, so it applies to every map loaded while
    // this test runs. Its highQuality flag decides between the halved and the full size.
    CApplicationSizeModifier modifier;
    Map::SetTextureSizeModifier(&modifier);
    Map::SetMipLevelCount(Map::kMipGroupDiffuse, 0); // the whole chain
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.highQuality ? " high quality" : " halved"));
        modifier.highQuality = c.highQuality;
        // Clearing the names each time lets the check at the end show that each load asked the
        // modifier exactly once, about its own file.
        modifier.askedNames.clear();
        CTextureCache cache(&m_Device);
        DiffuseMap map;
        map.Load(MakeTextureMap({c.name}, c.sceneWidth, c.sceneHeight), m_Images, cache);
        IDirect3DTexture9* texture = AsTexture(map.GetFirstTexture());
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(TopLevel(texture).Width, c.width);
        EXPECT_EQ(TopLevel(texture).Height, c.height);
        EXPECT_EQ(texture->GetLevelCount(), c.levels);
        // OR-ing in 0xFF000000 ignores alpha, because the DXT5 and PNG cases may carry their own.
        EXPECT_EQ(FirstPixel(texture) | 0xFF000000, c.topColour);
        EXPECT_EQ(modifier.askedNames, std::vector<std::string>{c.name});
    }
}

TEST_F(TextureMaps, ARefusedTextureOf2048OrMoreIsTriedOnceAtHalfSize)
{
    // As large as the largest request, since a request is never larger than its picture; DXT1
    // keeps the file small.
    CDdsWriter sky(4096, 4096, 1, "DXT1");
    sky.AddSolidLevel(4096, 4096, 0xFF4080C0);
    AddImage("sky.dds", sky.Bytes());
    struct CCase {
        int width, height;
        // The device refuses a texture whose width or height reaches these values. A 0 refuses
        // nothing on that side: the first case has height 0 and still loads a 2048 x 2048 texture.
        UINT refuseFromWidth, refuseFromHeight;
        unsigned loadedWidth, loadedHeight; // 0: nothing loaded
        const char* log;
    } const cases[] = {
        {4096, 4096, 4096, 0, 2048, 2048,
         "Error loading texture sky.dds: E_OUTOFMEMORY\nTrying to load half sized texture: SUCCEEDED\n"},
        {1024, 2048, 0, 2048, 512, 1024,
         "Error loading texture sky.dds: E_OUTOFMEMORY\nTrying to load half sized texture: SUCCEEDED\n"},
        {1024, 1024, 1024, 0, 0, 0, "Error loading texture sky.dds: E_OUTOFMEMORY\n"},
        {4096, 4096, 1, 0, 0, 0,
         "Error loading texture sky.dds: E_OUTOFMEMORY\nTrying to load half sized texture: FAILED\n"
         "Error: E_OUTOFMEMORY\n"},
    };
    // In the first case, 4096 wide is refused and one retry at half size, 2048 x 2048, succeeds.
    // In the second, 2048 high is refused and 1024 x 2048 becomes 512 x 1024. In the third, 1024
    // is below 2048, so there is no retry. In the fourth, every width is refused, so the retry
    // fails as well and its error is logged.
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        m_Device.refuseFromWidth = c.refuseFromWidth;
        m_Device.refuseFromHeight = c.refuseFromHeight;
        CTextureCache cache(&m_Device);
        DiffuseMap map;
        CLogWatch log;
        map.Load(MakeTextureMap({"sky.dds"}, c.width, c.height), m_Images, cache);
        EXPECT_EQ(log.Text(), c.log);
        // A load that ends in failure leaves no frame behind and nothing in the cache.
        if (!c.loadedWidth) {
            EXPECT_EQ(map.GetFrameCount(), 0u);
            EXPECT_EQ(map.GetCurrentTexture(), nullptr);
            EXPECT_EQ(cache.GetCount(), 0u);
            continue;
        }
        ASSERT_EQ(map.GetFrameCount(), 1u);
        EXPECT_EQ(TopLevel(map.GetFirstTexture()).Width, c.loadedWidth);
        EXPECT_EQ(TopLevel(map.GetFirstTexture()).Height, c.loadedHeight);
    }
}

// ---- Damaged files and oversized requests ----

// A DDS header followed by the given number of data bytes.
std::string DdsFile(unsigned width, unsigned height, unsigned levels, const char* fourCC, size_t dataBytes,
                    bool cube = false)
{
    // Only the header is taken from CDdsWriter, with no levels added. Zero bytes follow as pixel
    // data, so each case controls exactly how much data the header has behind it.
    return CDdsWriter(width, height, levels, fourCC, cube).Bytes() + std::string(dataBytes, '\0');
}

// A DDS file whose header does not fit its data never reaches D3DX (which crashes or hangs on
// some): the map refuses it with one line naming the file and what is wrong, and goes on.
TEST_F(TextureMaps, DdsFilesThatAreNotWholeAreRefusedWithOneLine)
{
    // 64 x 64 DXT1 has seven levels of 2048, 512, 128, 32, 8, 8 and 8 bytes.
    const size_t kSevenLevels = 2048 + 512 + 128 + 32 + 8 + 8 + 8;
    struct CCase {
        const char* what;
        std::string file;
        const char* problem; // null: the file is whole and loads
    } const cases[] = {
        {"0x7FFFFFFF x 0x7FFFFFFF", DdsFile(0x7FFFFFFF, 0x7FFFFFFF, 1, "DXT1", 8),
         "it holds 8 bytes of image data, fewer than its header claims"},
        {"0xFFFFFFFF levels", DdsFile(4, 4, 0xFFFFFFFF, "DXT1", 8),
         "its header claims 4294967295 mip levels, a 4 x 4 image has 3"},
        {"40 levels over 7", DdsFile(64, 64, 40, "DXT1", kSevenLevels),
         "its header claims 40 mip levels, a 64 x 64 image has 7"},
        {"levels missing", DdsFile(64, 64, 7, "DXT1", 2048 + 512),
         "it holds 2560 bytes of image data, fewer than its header claims"},
        {"cube faces missing", DdsFile(8, 8, 1, "DXT1", 32, true),
         "it holds 32 bytes of image data, fewer than its header claims"},
        {"unknown fourCC", DdsFile(4, 4, 1, "DXT9", 16), "its pixel format \"DXT9\" is unknown"},
        {"header cut short", DdsFile(4, 4, 1, "DXT1", 8).substr(0, 64), "its DDS header is cut short at 64 bytes"},
        {"no size", DdsFile(0, 4, 1, "DXT1", 8), "its size is 0 x 4"},
        {"whole, with bytes to spare", DdsFile(64, 64, 7, "DXT1", kSevenLevels + 5), nullptr},
    };
    Map::SetMipLevelCount(Map::kMipGroupDiffuse, 0); // the file's whole chain
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        AddImage(c.what, c.file);
        CTextureCache cache(&m_Device);
        DiffuseMap map;
        CLogWatch log;
        // after.bmp exists nowhere. Its "FAILED" line, which the log must end with, shows that
        // loading goes on past the refused file to the next name.
        map.Load(MakeTextureMap({c.what, "after.bmp"}, 0, 0), m_Images, cache);
        if (!c.problem) {
            // A whole file produces no refusal line. Only after.bmp is reported.
            EXPECT_EQ(log.Text(), "FAILED to find and load texture: after.bmp\n");
            ASSERT_EQ(map.GetFrameCount(), 1u);
            EXPECT_EQ(AsTexture(map.GetFirstTexture())->GetLevelCount(), 7u);
            continue;
        }
        // The refusal is one line that names the file and the problem, followed by the after.bmp
        // line.
        EXPECT_EQ(log.Text(), std::string("Texture ") + c.what + " refused: " + c.problem +
                                  "\nFAILED to find and load texture: after.bmp\n");
        EXPECT_EQ(map.GetFrameCount(), 0u);
        EXPECT_EQ(cache.GetCount(), 0u);
    }
}

// Every kind of map's own loader, called without a scene, goes through the same checks: a
// damaged header took D3DX down (a crash for a size of 0x7FFFFFFF, a hang of 30 s or more for
// 4 billion levels). Each load runs in a child process of its own, all at once, so a missing
// check fails its case within a minute instead of the whole suite.
TEST(TextureMapLoaders, DamagedDdsFilesAreRefusedByEveryKindOfMap)
{
    // The header claims 0x7FFFFFFF square, but only one 16 x 16 level follows. That is 16 blocks
    // of 8 bytes, the 128 bytes named in the expected message.
    CDdsWriter hugeSize(0x7FFFFFFF, 0x7FFFFFFF, 1, "DXT1");
    hugeSize.AddSolidLevel(16, 16, 0xFF336699);
    // A 16 x 16 image has levels 16, 8, 4, 2 and 1, so five real levels follow a header that
    // claims 0xFFFFFFFF.
    CDdsWriter endlessLevels(16, 16, 0xFFFFFFFF, "DXT1");
    endlessLevels.AddSolidChain(16, 16, LevelColours(5));
    struct CCase {
        const char* file;
        // A reference into the writers above, which outlive the cases array and the children that
        // read the files.
        const std::string& bytes;
        const char* problem;
    } const cases[] = {
        {"huge.dds", hugeSize.Bytes(), "it holds 128 bytes of image data, fewer than its header claims"},
        {"endless.dds", endlessLevels.Bytes(), "its header claims 4294967295 mip levels, a 16 x 16 image has 5"},
    };
    const char* const kinds[] = {"Diffuse", "DiffuseAlpha", "Light", "Alpha", "Environment"};

    // The damaged files are written to disk, because each child loads from the folder passed on
    // its command line rather than from a scene.
    CTestFolder folder("TextureLoad");
    for (const CCase& c : cases)
        folder.Write(c.file, c.bytes);
    // Every child is started before any is waited on, so they all run at the same time. Ten
    // children are made: five kinds times two files.
    std::vector<std::unique_ptr<CChildProcess>> children;
    for (const char* kind : kinds) {
        for (const CCase& c : cases)
            children.push_back(std::make_unique<CChildProcess>(
                ProgramFolder() + "TextureLoadChild.exe",
                "\"" + folder.Path() + "\" " + kind + " " + c.file, CChildProcess::COptions{}));
    }
    const DWORD kLimit = 60000; // far beyond a healthy load; only a hang reaches it
    const DWORD start = GetTickCount();
    // The children are waited on in the order they were made. This loop repeats the same
    // kind-by-file nesting, so each one lines up with its case.
    auto child = children.begin();
    for (const char* kind : kinds) {
        for (const CCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.file << " on a " << kind << " map");
            // All waits share one budget that starts when the waiting begins, so the whole set
            // ends within about a minute even if every child hangs.
            const DWORD waited = GetTickCount() - start;
            // Once the budget is spent, the time left is clamped to 0 rather than allowed to wrap
            // around as an unsigned value. A zero wait then only collects children that have
            // already ended.
            const DWORD exitCode = (*child++)->Wait(waited < kLimit ? kLimit - waited : 0);
            EXPECT_EQ(exitCode, 0u) << std::hex << "0x" << exitCode
                                    << ": the load crashed, or did not end within a minute";
            EXPECT_EQ(WithoutLogPrefixes(ReadWholeFile(folder.Path() + "\\" + kind + "-" + c.file + ".log")),
                      std::string("Texture ") + c.file + " refused: " + c.problem +
                          "\nLoadTexture returned no texture\n");
        }
    }
}

// A scene may ask any size: a small picture is never blown up past its own size (a 4 x 4
// picture asked at 16384 x 16384 took a gigabyte).
TEST_F(TextureMaps, TheRequestedSizeIsBoundedByThePicturesOwn)
{
    AddImage("dot.bmp", Solid(D3DXIFF_BMP, 4, 4, 0xFF336699));
    // Pictures that are not square: each side is bounded by its own.
    AddImage("tall.bmp", Solid(D3DXIFF_BMP, 4, 16, 0xFF336699));
    AddImage("wide.bmp", Solid(D3DXIFF_BMP, 16, 4, 0xFF336699));
    struct CCase {
        const char* picture;
        int width, height;
        unsigned loadedWidth, loadedHeight;
    } const cases[] = {
        {"dot.bmp", 16384, 16384, 4, 4},
        {"dot.bmp", 2147483647, 2147483647, 4, 4},
        {"dot.bmp", 2, 16384, 2, 4},
        {"dot.bmp", 2, 2, 2, 2},
        {"tall.bmp", 16384, 16384, 4, 16},
        {"wide.bmp", 16384, 16384, 16, 4},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture << " at " << c.width << " x " << c.height);
        CTextureCache cache(&m_Device);
        DiffuseMap map;
        map.Load(MakeTextureMap({c.picture}, c.width, c.height), m_Images, cache);
        ASSERT_EQ(map.GetFrameCount(), 1u);
        EXPECT_EQ(TopLevel(map.GetFirstTexture()).Width, c.loadedWidth);
        EXPECT_EQ(TopLevel(map.GetFirstTexture()).Height, c.loadedHeight);
    }
}

// ---- Formats and alpha ----

TEST_F(TextureMaps, EachMapChoosesItsFormatByTheFilesExtension)
{
    CDdsWriter dxt1(8, 8, 1, "DXT1");
    dxt1.AddSolidLevel(8, 8, 0xFF808080);
    CDdsWriter dxt5(8, 8, 1, "DXT5");
    dxt5.AddSolidLevel(8, 8, 0xFF808080);
    const std::string png = Solid(D3DXIFF_PNG, 8, 8, 0x80102030);
    const std::string bmp = Solid(D3DXIFF_BMP, 8, 8, 0xFF1E3C5A);
    const std::string jpg = Solid(D3DXIFF_JPG, 8, 8, 0xFF808080);

    struct CCase {
        const char* mapKind;
        const char* name;
        const std::string& bytes;
        D3DFORMAT format;
        // In the alpha column, 0x100 is out of the byte range and means the alpha is not checked.
        // The 60 for the BMP cases is the 0x3C in the middle of its (0x1E, 0x3C, 0x5A) colour.
        uint32_t alpha; // top-left pixel's alpha where it says something; 0x100 otherwise
    } const cases[] = {
        {"Diffuse", "wood.jpg", jpg, D3DFMT_X8R8G8B8, 0x100},
        // The extension test is case-sensitive: these take the opaque rule.
        {"Diffuse", "wood.JPG", jpg, D3DFMT_X8R8G8B8, 0x100},
        {"Diffuse", "leaf.PNG", png, D3DFMT_X8R8G8B8, 0x100},
        {"Diffuse", "tile.DDS", dxt1.Bytes(), D3DFMT_X8R8G8B8, 0x100},
        {"Diffuse", "leaf.png", png, D3DFMT_A8R8G8B8, 0x80},
        {"Diffuse", "tile.dds", dxt1.Bytes(), D3DFMT_DXT1, 0x100},
        {"Light", "lit.bmp", bmp, D3DFMT_A8R8G8B8, 0xFF},
        {"Light", "lit.DDS", dxt1.Bytes(), D3DFMT_A8R8G8B8, 0xFF},
        // Alpha maps keep a file's own alpha, and take alpha from colour otherwise.
        {"Alpha", "mask.bmp", bmp, D3DFMT_A8R8G8B8, 60},
        {"Alpha", "mask.png", png, D3DFMT_A8R8G8B8, 0x80},
        {"Alpha", "mask.dds", dxt5.Bytes(), D3DFMT_DXT5, 0x100},
        {"DiffuseAlpha", "glass.bmp", bmp, D3DFMT_A8R8G8B8, 60},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapKind << " " << c.name);
        // The map type is picked from the case's name string, and any name not listed falls
        // through to DiffuseAlphaMap.
        const std::unique_ptr<Map> map = std::string(c.mapKind) == "Diffuse" ? std::unique_ptr<Map>(new DiffuseMap)
                                         : std::string(c.mapKind) == "Light" ? std::unique_ptr<Map>(new LightMap)
                                         : std::string(c.mapKind) == "Alpha" ? std::unique_ptr<Map>(new AlphaMap)
                                                                             : std::unique_ptr<Map>(new DiffuseAlphaMap);
        // The fixture's image messages are cleared so that each case starts without any left from
        // the previous one.
        m_ImageMessages.clear();
        AddImage(c.name, c.bytes);
        CTextureCache cache(&m_Device);
        CLogWatch log;
        map->Load(MakeTextureMap({c.name}, 8, 8), m_Images, cache);
        // The format is read from the top level of whatever texture the map chose to build, so it
        // reflects the map's own rule for that extension.
        EXPECT_EQ(TopLevel(map->GetFirstTexture()).Format, c.format);
        if (c.alpha <= 0xFF) {
            EXPECT_EQ(FirstPixel(AsTexture(map->GetFirstTexture())) >> 24, c.alpha);
        }
        // No case writes anything to the log, including the upper-case extensions that fall back
        // to the opaque rule.
        EXPECT_EQ(log.Text(), "");
    }
}

TEST_F(TextureMaps, AnUpperCaseDdsAlphaTextureIsKeptAndRefusesAlphaFromColour)
{
    CDdsWriter dxt5(8, 8, 1, "DXT5");
    dxt5.AddSolidLevel(8, 8, 0xFF808080);
    AddImage("wood.DDS", dxt5.Bytes());
    CTextureCache cache(&m_Device);
    AlphaMap map;
    CLogWatch log;
    map.Load(MakeTextureMap({"wood.DDS"}, 8, 8), m_Images, cache);
    // Even with an upper-case extension, the alpha map keeps the file's DXT5 format.
    EXPECT_EQ(TopLevel(map.GetFirstTexture()).Format, D3DFMT_DXT5);
    // The only output is one error line naming the TexMap source and the position
    // kLineAlphaNoMasks.
    EXPECT_EQ(log.Text(), "Error in src\\Graphics\\TexMap, line " + std::to_string(kLineAlphaNoMasks) + "\n");
}

TEST_F(TextureMaps, TheDiffuseAlphaThresholdFollowsAddressModeBitZero)
{
    // Pixel 0 is the colour (30, 60, 90), pixel 1 the near-black (3, 3, 3).
    AddImage("grate.bmp", MakeImageFile(m_TestDevice.Device(), D3DXIFF_BMP, 2, 1, [](unsigned x, unsigned) {
                 return x == 0 ? 0xFF1E3C5Au : 0xFF030303u;
             }));
    struct CCase {
        int addressModes;
        uint32_t alpha0, alpha1;
    } const cases[] = {{0x2, 60, 3}, {0x3, 255, 0}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.addressModes);
        CTextureCache cache(&m_Device);
        DiffuseAlphaMap map;
        map.Load(MakeTextureMap({"grate.bmp"}, 2, 1, c.addressModes), m_Images, cache);
        IDirect3DTexture9* texture = AsTexture(map.GetFirstTexture());
        ASSERT_NE(texture, nullptr);
        D3DLOCKED_RECT locked;
        // The texture is locked read-only so the two pixels can be read directly, and it is
        // unlocked again at the end of each case.
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const uint32_t* row = static_cast<const uint32_t*>(locked.pBits);
        EXPECT_EQ(row[0] >> 24, c.alpha0);
        EXPECT_EQ(row[1] >> 24, c.alpha1);
        texture->UnlockRect(0);
    }
}

// ---- Diffuse and alpha combined ----

class DiffuseAlphaCombination : public TextureMapFixture {
protected:
    void SetUp() override
    {
        TextureMapFixture::SetUp();
        // These images are BMP data under .jpg names. Contents are decoded whatever the name says,
        // while the name still sets each map's extension rules.
        AddImage("wood.jpg", Solid(D3DXIFF_BMP, 8, 8, 0xFFC08040));
        AddImage("wood_a.jpg", Solid(D3DXIFF_BMP, 8, 8, 0xFF808080));
        AddImage("wood2.jpg", Solid(D3DXIFF_BMP, 8, 8, 0xFF204060));
        AddImage("small_a.jpg", Solid(D3DXIFF_BMP, 4, 4, 0xFF808080));
        for (const char* name : {"a1.jpg", "a2.jpg", "a3.jpg"})
            AddImage(name, Solid(D3DXIFF_BMP, 8, 8, 0xFF808080));
    }
};

TEST_F(DiffuseAlphaCombination, TheAlphaImageTakesTheDiffuseColoursOnceForEveryMaterial)
{
    CTextureCache cache(&m_Device);
    DiffuseMap diffuse;
    // The diffuse map is loaded with address-mode bit 1 set before the combination is made from
    // it.
    diffuse.Load(MakeTextureMap({"wood.jpg"}, 8, 8, 0x2), m_Images, cache);
    DiffuseAlphaMap combined;
    CLogWatch log;
    combined.LoadFromDiffuse(MakeTextureMap({"wood_a.jpg"}, 8, 8), m_Images, cache, &diffuse);
    EXPECT_EQ(log.Text(), "");
    // The combined texture is named by concatenating the diffuse name and the alpha name, and it
    // is cached under that name with the DiffuseAlpha kind.
    EXPECT_EQ(combined.GetName(), "wood.jpgwood_a.jpg");
    IDirect3DBaseTexture9* texture = combined.GetFirstTexture();
    EXPECT_EQ(cache.Find("wood.jpgwood_a.jpg", kMapKindDiffuseAlpha), texture);
    // The alpha image's own name gets no cache entry of its own.
    EXPECT_EQ(cache.Find("wood_a.jpg", kMapKindDiffuseAlpha), nullptr);
    // C08040 is the colour of wood.jpg, and 0x80 is the alpha the grey 0x808080 image gives.
    EXPECT_EQ(FirstPixel(AsTexture(texture)), 0x80C08040u) << "diffuse colour, alpha from the alpha image";

    // A second material with the same pair takes the cached texture as it is: mark it to see
    // that nothing is copied into it again.
    D3DLOCKED_RECT locked;
    // A marker is written into the cached texture. If the second combination copied colours into
    // it again, the marker would be overwritten.
    AsTexture(texture)->LockRect(0, &locked, nullptr, 0);
    *static_cast<uint32_t*>(locked.pBits) = 0x11111111;
    AsTexture(texture)->UnlockRect(0);
    DiffuseMap otherDiffuse;
    otherDiffuse.Load(MakeTextureMap({"wood.jpg"}, 8, 8, 0x2), m_Images, cache);
    DiffuseAlphaMap other;
    other.LoadFromDiffuse(MakeTextureMap({"wood_a.jpg"}, 8, 8), m_Images, cache, &otherDiffuse);
    // The second material finds "wood.jpgwood_a.jpg" in the cache, so it neither loads nor
    // combines anything.
    EXPECT_FALSE(other.IsFreshlyLoaded());
    EXPECT_EQ(other.GetFirstTexture(), texture);
    EXPECT_EQ(FirstPixel(AsTexture(texture)), 0x11111111u);
}

TEST_F(DiffuseAlphaCombination, UnequalFramesOrSizesLeaveTheAlphaImageItsOwnColours)
{
    CTextureCache cache(&m_Device);
    DiffuseMap twoFrames;
    twoFrames.Load(MakeTextureMap({"wood.jpg", "wood2.jpg"}, 8, 8), m_Images, cache);
    DiffuseAlphaMap threeFrames;
    CLogWatch quiet;
    // Three alpha frames against two diffuse frames means no combination. The alpha images keep
    // their own colours, and nothing is logged.
    threeFrames.LoadFromDiffuse(MakeTextureMap({"a1.jpg", "a2.jpg", "a3.jpg"}, 8, 8), m_Images, cache, &twoFrames);
    ASSERT_TRUE(threeFrames.IsFreshlyLoaded());
    EXPECT_EQ(quiet.Text(), "") << "different frame counts: no combination and no message";
    // 0x80808080 is the grey image with the alpha taken from its own colour.
    EXPECT_EQ(FirstPixel(AsTexture(threeFrames.GetFirstTexture())), 0x80808080u);

    DiffuseMap diffuse;
    diffuse.Load(MakeTextureMap({"wood.jpg"}, 8, 8), m_Images, cache);
    DiffuseAlphaMap small;
    CLogWatch log;
    // The 0 x 0 size keeps the file's own 4 x 4, which does not match the diffuse's 8 x 8. The log
    // reports this using the combined name, and the map keeps the alpha image's colours.
    small.LoadFromDiffuse(MakeTextureMap({"small_a.jpg"}, 0, 0), m_Images, cache, &diffuse);
    EXPECT_EQ(log.Text(), "Can't combine two textures: 'wood.jpgsmall_a.jpg' and 'wood.jpg'. "
                          "There are have different sizes: (4, 4) and (8, 8).\n");
    EXPECT_EQ(FirstPixel(AsTexture(small.GetFirstTexture())), 0x80808080u);
}

TEST_F(DiffuseAlphaCombination, WithoutADiffuseMapTheMapLoadsOnItsOwn)
{
    CTextureCache cache(&m_Device);
    DiffuseAlphaMap map;
    // With no diffuse map, the map's name and cache key are just the alpha image's name.
    map.LoadFromDiffuse(MakeTextureMap({"wood_a.jpg"}, 8, 8), m_Images, cache, nullptr);
    EXPECT_EQ(map.GetName(), "wood_a.jpg");
    EXPECT_EQ(cache.Find("wood_a.jpg", kMapKindDiffuseAlpha), map.GetFirstTexture());
    EXPECT_EQ(FirstPixel(AsTexture(map.GetFirstTexture())), 0x80808080u);
}

// ---- Frames ----

class TextureMapFrames : public TextureMapFixture {
protected:
    void SetUp() override
    {
        TextureMapFixture::SetUp();
        for (IDirect3DBaseTexture9*& frame : m_Frames)
            frame = reinterpret_cast<IDirect3DBaseTexture9*>(&frame); // distinct, never dereferenced
        for (IDirect3DBaseTexture9* frame : m_Frames)
            m_Map.AddFrame(frame);
    }

    // Gives the index of the frame the map is showing now, or -1 when it shows none of the three.
    int ShownFrame()
    {
        for (int i = 0; i < 3; ++i) {
            if (m_Map.GetCurrentTexture() == m_Frames[i])
                return i;
        }
        return -1;
    }

    IDirect3DBaseTexture9* m_Frames[3];
    DiffuseMap m_Map;
};

TEST_F(TextureMapFrames, TheFrameFollowsRateClockAndFixedFrame)
{
    // At rate 2, 1 s later the position is 2, which is frame 2. Another 0.6 s brings it to 3.2,
    // and since 3 wraps around three frames, that is frame 0.
    EXPECT_EQ(ShownFrame(), 0) << "no frame rate: the first frame";
    m_Map.SetFrameRate(2.0f);
    AdvanceClock(1.0f);
    EXPECT_EQ(ShownFrame(), 2);
    AdvanceClock(0.6f); // position 3.2
    EXPECT_EQ(ShownFrame(), 0);
    // A fixed frame overrides the clock: 0.5 s later the map still shows frame 1.
    m_Map.SetFixedFrame(1);
    AdvanceClock(0.5f);
    EXPECT_EQ(ShownFrame(), 1);
    m_Map.SetFixedFrame(5);
    EXPECT_EQ(m_Map.GetCurrentTexture(), nullptr) << "a fixed frame past the frames shows nothing";
    // A fixed frame of -1 hands control back to the rate and the clock.
    m_Map.SetFixedFrame(-1);

    // A changed rate goes on from the position reached: 2.4 at rate 2, then 0.7 s at rate 1.
    m_Map.SetFrameRate(2.0f);
    AdvanceClock(1.2f);
    // ChangeFrameRate keeps 2.4, which is frame 2. 0.7 s at rate 1 then reaches 3.1, which wraps
    // to frame 0.
    m_Map.ChangeFrameRate(1.0f);
    EXPECT_EQ(ShownFrame(), 2);
    AdvanceClock(0.7f);
    EXPECT_EQ(ShownFrame(), 0);

    m_Map.SetFrameRate(2.0f);
    // A frame time of -0.5 counts as if the clock stood at 0.5 s, so rate 2 gives position 1.0,
    // which is frame 1.
    m_Map.SetFrameTime(-0.5f); // the clock stands at 0.5 s
    EXPECT_EQ(ShownFrame(), 1);
}

TEST_F(TextureMapFrames, AnimatedMapsReportChangesEveryFrameOthersOnce)
{
    // Adding frames marks the map as changed, and the first call clears that.
    EXPECT_TRUE(m_Map.TakeChanged()) << "frames were added";
    EXPECT_FALSE(m_Map.TakeChanged());
    m_Map.SetTextureOffset(0.5f, 0.5f);
    m_Map.SetTextureScale(2.0f, 2.0f);
    // Offset and scale are only folded into the transform by UpdateTransform, so setting them
    // marks nothing.
    EXPECT_FALSE(m_Map.TakeChanged()) << "offset and scale wait for the next update";
    m_Map.SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    EXPECT_TRUE(m_Map.TakeChanged());

    // While a frame rate is set, every call reports a change, because the frame may have moved.
    m_Map.SetFrameRate(1.0f);
    EXPECT_TRUE(m_Map.TakeChanged());
    EXPECT_TRUE(m_Map.TakeChanged());
    m_Map.SetFrameRate(0.0f);
    // With the rate back at 0, a fixed frame still reports a change on every call.
    m_Map.SetFixedFrame(2);
    EXPECT_TRUE(m_Map.TakeChanged());
    EXPECT_TRUE(m_Map.TakeChanged());
    // Clearing the frames reports one last change and then stops.
    m_Map.ClearFrames();
    EXPECT_TRUE(m_Map.TakeChanged());
    EXPECT_FALSE(m_Map.TakeChanged()) << "no frames left to animate";
}

// ---- UV animation ----

// Where the texture transform takes the coordinates (u, v), which enter it as (u, v, 1).
D3DXVECTOR2 Transformed(const D3DXMATRIX& m, float u, float v)
{
    // This is D3DX's row-vector convention: (u, v, 1) times the matrix, with the third row adding
    // the translation.
    return D3DXVECTOR2(u * m._11 + v * m._21 + m._31, u * m._12 + v * m._22 + m._32);
}

TEST_F(TextureMapFrames, TheUVTransformScalesRotatesAboutTheCentreThenScrolls)
{
    // After 1 s this animation has turned a quarter, scrolled u by 0.25, and scaled u by 2.
    // Together with the map's own offset and scale, for (1, 0) that gives su 1.5 and sv -0.5, and
    // so (1.25, 2.125).
    UVAnimation animation;
    animation.rotationSpeed = D3DX_PI / 2; // a quarter turn per second
    animation.rotationCentreU = 0.5f;
    animation.rotationCentreV = 0.5f;
    animation.scrollSpeedU = 0.25f;
    animation.scaleU = 2.0f;
    m_Map.SetTextureOffset(0.0f, 0.125f);
    m_Map.SetTextureScale(1.0f, 0.5f);
    m_Map.SetUVAnimation(animation, 0.0f);
    // Setting an animation on a map that has frames turns on two-coordinate texture transforms at
    // once.
    EXPECT_EQ(m_Map.GetTransformFlags(), DWORD(D3DTTFF_COUNT2));
    AdvanceClock(1.0f);
    // The changes pending from the setup are drained first, so the next check shows that
    // UpdateTransform itself marks the map as changed.
    m_Map.TakeChanged();
    m_Map.UpdateTransform();
    EXPECT_TRUE(m_Map.TakeChanged());

    const struct {
        float u, v;
    } points[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.25f, 1.0f}};
    for (const auto& p : points) {
        // Scaled by (2, 0.5), a quarter turn about (0.5, 0.5), then moved by (0.25, 0.125).
        const float su = p.u * 2.0f - 0.5f, sv = p.v * 0.5f - 0.5f;
        const D3DXVECTOR2 expected(0.5f - sv + 0.25f, 0.5f + su + 0.125f);
        const D3DXVECTOR2 actual = Transformed(m_Map.GetTransform(), p.u, p.v);
        EXPECT_NEAR(actual.x, expected.x, 1e-5f) << p.u << ", " << p.v;
        EXPECT_NEAR(actual.y, expected.y, 1e-5f) << p.u << ", " << p.v;
    }

    // Restarting the animation starts again from the identity.
    m_Map.SetUVAnimation(animation * 2.0f, 0.0f);
    EXPECT_EQ(m_Map.GetUVAnimation().rotationSpeed, D3DX_PI);
    EXPECT_EQ(m_Map.GetUVAnimation().scaleU, 2.0f);
    EXPECT_TRUE(IsIdentity(m_Map.GetTransform()));
}

TEST_F(TextureMaps, WithoutFramesTheUVAnimationLeavesTheTransformAlone)
{
    // This map has no frames, unlike the fixture's. So the animation, the clock and the update
    // together leave the transform at identity and transforms switched off.
    DiffuseMap map;
    UVAnimation animation;
    animation.scrollSpeedU = 1.0f;
    map.SetUVAnimation(animation, 0.0f);
    AdvanceClock(1.0f);
    map.UpdateTransform();
    EXPECT_TRUE(IsIdentity(map.GetTransform()));
    EXPECT_EQ(map.GetTransformFlags(), DWORD(D3DTTFF_DISABLE));
}

// ---- Noise parameters ----

// Six phases from the C library generator scaled into [0, 1000], everything else 0.
TEST(TextureMapNoise, ABuiltBlockHasRandomPhasesAndZeroParameters)
{
    // The expected values are drawn from the generator seeded with 7, each divided by 32767 and
    // multiplied by 1000. The generator is then seeded with 7 again, so the constructor below
    // draws the same six numbers.
    std::srand(7);
    std::vector<float> expected;
    for (int i = 0; i < 6; ++i)
        expected.push_back(float(std::rand()) / 32767.0f * 1000.0f);
    std::srand(7);
    const NoiseAnimation noise;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(noise.parameters[i], 0.0f) << "parameter " << i;
    EXPECT_EQ(noise.lastParameter, 0.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(noise.phases[i / 3][i % 3], expected[i]) << "phase " << i;
}

TEST(TextureMapNoise, AMapKeepsTheBlockItIsGivenAndItsCopiesToo)
{
    DiffuseMap map;
    EXPECT_FALSE(map.IsNoiseSet());
    // Any pending change is drained, so the check after SetNoiseAnimation sees only what that call
    // did.
    map.TakeChanged();
    NoiseAnimation noise;
    noise.parameters[2] = 0.5f;
    noise.phases[1][2] = 42.0f;
    noise.lastParameter = 3.0f;
    map.SetNoiseAnimation(noise);
    EXPECT_TRUE(map.IsNoiseSet());
    EXPECT_FALSE(map.TakeChanged()) << "nothing the material reads changed";
    DiffuseMap copy;
    // Both the original and a copy made by assignment must hold the block byte for byte, as
    // compared with memcmp.
    copy = map;
    for (const Map* held : {static_cast<const Map*>(&map), static_cast<const Map*>(&copy)}) {
        EXPECT_TRUE(held->IsNoiseSet());
        EXPECT_EQ(std::memcmp(&held->GetNoiseAnimation(), &noise, sizeof noise), 0);
    }
}

} // namespace
