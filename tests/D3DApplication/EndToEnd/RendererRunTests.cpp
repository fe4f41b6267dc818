// The renderer program run as its users' and the later tests' runs start it: testing runs
// with shots, the log they leave, and how runs end.
#include "RunFolder.h"
#include "TextChecks.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

constexpr DWORD kRunTime = 120000;
// Runs that render the product's scene for seconds of scene time in software on a machine that
// may be loaded.
constexpr DWORD kSceneRunTime = 900000;

// Field names of the caps lines, in the order a log reader expects them.
const char* const kCapsFieldOrder[] = {
    "Caps", "Caps2", "Caps3", "CursorCaps", "DevCaps", "PrimitiveMiscCaps", "RasterCaps", "ZCmpCaps",
    "SrcBlendCaps", "DestBlendCaps", "AlphaCmpCaps", "ShadeCaps", "TextureCaps", "TextureFilterCaps",
    "CubeTextureFilterCaps", "VolumeTextureFilterCaps", "TextureAddressCaps", "VolumeTextureAddressCaps",
    "LineCaps", "MaxTextureWidth", "MaxTextureHeight", "MaxVolumeExtent", "MaxTextureRepeat",
    "MaxTextureAspectRatio", "MaxAnisotropy", "MaxVertexW", "GuardBand Left,Top,Right,Botton", "ExtentsAdjust",
    "StencilCaps", "FVFCaps", "TextureOpCaps", "MaxTextureBlendStages", "MaxSimultaneousTextures",
    "VertexProcessingCaps", "MaxActiveLights", "MaxUserClipPlanes", "MaxVertexBlendMatrices",
    "MaxVertexBlendMatrixIndex", "MaxPointSize", "MaxPrimitiveCount", "MaxVertexIndex", "MaxStreams",
    "MaxStreamStride", "VertexShaderVersion", "MaxVertexShaderConst", "PixelShaderVersion",
    "PixelShader1xMaxValue", "DevCaps2", "MasterAdapterOrdinal", "AdapterOrdinalInGroup",
    "NumberOfAdaptersInGroup", "DeclTypes", "NumSimultaneousRTs", "StretchRectFilterCaps", "VS20Caps.Caps",
    "VS20Caps.DynamicFlowControlDepth", "VS20Caps.NumTemps", "VS20Caps.StaticFlowControlDepth", "PS20Caps.Caps",
    "PS20Caps.DynamicFlowControlDepth", "PS20Caps.NumTemps", "PS20Caps.StaticFlowControlDepth",
    "PS20Caps.NumInstructionSlots", "VertexTextureFilterCaps", "MaxVShaderInstructionsExecuted",
    "MaxPShaderInstructionsExecuted", "MaxVertexShader30InstructionSlots", "MaxPixelShader30InstructionSlots"};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The names of the "Name = value" lines after the first "Caps = " line, up to the empty line.
std::vector<std::string> CapsFieldNames(const std::string& log)
{
    std::vector<std::string> names;
    bool inCaps = false;
    for (const std::string& line : Lines(log)) {
        inCaps = inCaps || line.rfind("Caps = ", 0) == 0;
        if (!inCaps)
            continue;
        if (line.empty())
            break;
        names.push_back(line.substr(0, line.find(" = ")));
    }
    return names;
}

// The kept box shot and its comparison: pictures reduced to the average colour of each block
// (as tools/make_reference_shot.py reduces a shot), so the comparison sees the scene's shapes
// and colours, not a pixel's rounding.
constexpr UINT kBlock = 16;

CPicture BlockAverages(const CPicture& picture)
{
    CPicture blocks;
    blocks.width = picture.width / kBlock;
    blocks.height = picture.height / kBlock;
    for (UINT by = 0; by < blocks.height; ++by)
        for (UINT bx = 0; bx < blocks.width; ++bx) {
            uint32_t sums[3] = {};
            for (UINT y = by * kBlock; y < (by + 1) * kBlock; ++y)
                for (UINT x = bx * kBlock; x < (bx + 1) * kBlock; ++x)
                    for (int channel = 0; channel < 3; ++channel)
                        sums[channel] += (picture.At(x, y) >> (16 - 8 * channel)) & 0xFF;
            uint32_t colour = 0;
            for (uint32_t sum : sums)
                colour = (colour << 8) | (sum + kBlock * kBlock / 2) / (kBlock * kBlock);
            blocks.pixels.push_back(colour);
        }
    return blocks;
}

// The reference from this program's resources: a plain-text PPM of block averages.
CPicture BoxShot()
{
    CPicture picture;
    HRSRC found = FindResourceA(nullptr, "BOXSHOT.PPM", MAKEINTRESOURCEA(10));
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    if (!loaded)
        return picture;
    std::istringstream text(std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)));
    std::string magic, line;
    std::getline(text, magic);
    while (text.peek() == '#')
        std::getline(text, line);
    unsigned maximum = 0;
    if (magic != "P3" || !(text >> picture.width >> picture.height >> maximum) || maximum != 255)
        return CPicture();
    for (size_t i = 0; i < size_t(picture.width) * picture.height; ++i) {
        unsigned r, g, b;
        if (!(text >> r >> g >> b))
            return CPicture();
        picture.pixels.push_back(r << 16 | g << 8 | b);
    }
    return picture;
}

} // namespace

TEST(RendererTestingRun, ShotsRepeatMatchTheBoxShotAndFollowTheHearts)
{
    // Shots after 3 s (past the fade), then 1 s of scene time later.
    std::vector<CPicture> firstRun;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        CRunFolder folder("renderer-shots");
        auto renderer = folder.StartRenderer("/TESTINGMODE=2,3,1");
        ASSERT_TRUE(renderer->Started());
        ASSERT_EQ(renderer->Wait(kSceneRunTime), 0u) << folder.Log();
        EXPECT_FALSE(folder.Exists("Lirabelle03.jpg"));
        std::vector<CPicture> shots;
        for (const char* name : {"Lirabelle01.jpg", "Lirabelle02.jpg"}) {
            shots.push_back(folder.Picture(name));
            ASSERT_EQ(shots.back().pixels.size(), 1024u * 768u) << name;
        }
        if (run == 1) {
            firstRun = shots;
            continue;
        }
        for (size_t shot = 0; shot < shots.size(); ++shot)
            EXPECT_TRUE(shots[shot].pixels == firstRun[shot].pixels) << "shot " << shot + 1 << " differs between runs";
    }
    // The first shot is the kept box shot: two glass hearts with gold over the roses, each where
    // its turn and noise have taken it by then. Another Mesa may round a little differently.
    const CPicture reference = BoxShot(), blocks = BlockAverages(firstRun[0]);
    ASSERT_EQ(reference.width, blocks.width);
    ASSERT_EQ(reference.height, blocks.height);
    size_t differing = 0;
    std::ostringstream firstDifferences;
    for (UINT y = 0; y < blocks.height; ++y)
        for (UINT x = 0; x < blocks.width; ++x)
            if (!NearColour(blocks.At(x, y), reference.At(x, y), 16) && ++differing <= 5)
                firstDifferences << " block " << x << "," << y << ": " << ColourText(blocks.At(x, y)) << " against "
                                 << ColourText(reference.At(x, y)) << ";";
    EXPECT_LE(differing, blocks.pixels.size() / 100) << firstDifferences.str();

    // The hearts float and turn in the middle of the picture: a second later they look different.
    int changed = 0;
    for (UINT y = 284; y < 484; ++y)
        for (UINT x = 412; x < 612; ++x)
            changed += !NearColour(firstRun[0].At(x, y), firstRun[1].At(x, y), 24);
    EXPECT_GT(changed, 200 * 200 / 10);
}

TEST(RendererTestingRun, LogDescribesMonitorDeviceAndCaps)
{
    CRunFolder folder("renderer-log");
    auto renderer = folder.StartRenderer("/TESTINGMODE=1,0,0");
    ASSERT_TRUE(renderer->Started());
    ASSERT_EQ(renderer->Wait(kRunTime), 0u);
    const std::string log = folder.Log();
    EXPECT_NE(log.find("Monitor 0 found. l: 0 r: 1024 t: 0 b: 768 0 Hz\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nUsing device: HAL (hw vp): NVIDIA GeForce GTX 470\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nFree video memory: "), std::string::npos);
    EXPECT_EQ(CapsFieldNames(log), std::vector<std::string>(std::begin(kCapsFieldOrder), std::end(kCapsFieldOrder)));
    EXPECT_EQ(Count(log, "FinalCleanup\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Release m_pd3dDevice\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Release m_pD3D\n"), 1u) << log;
    EXPECT_TRUE(folder.Exists("Lirabelle01.jpg"));
}

TEST(RendererTestingRun, QuitMessageEndsTheRunWithOne)
{
    CRunFolder folder("renderer-quit");
    // The second shot would come 1000 scene seconds after the first: the quit arrives first.
    auto renderer = folder.StartRenderer("/TESTINGMODE=3,1,1000");
    ASSERT_TRUE(renderer->Started());
    ASSERT_TRUE(WaitFor([&] { return folder.Exists("Lirabelle01.jpg") || !renderer->Running(); }, kRunTime));
    PostThreadMessageA(renderer->ThreadId(), WM_QUIT, 0, 0);
    EXPECT_EQ(renderer->Wait(kRunTime), 1u);
    EXPECT_FALSE(folder.Exists("Lirabelle02.jpg"));
    const std::string log = folder.Log();
    EXPECT_NE(log.find("Testing mode: WM_QUIT received, the run stops\n"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "FinalCleanup\n"), 1u) << log;
}

TEST(RendererTestingRun, ShotThatCannotBeWrittenEndsTheRunWithOne)
{
    CRunFolder folder("renderer-shot-fails");
    CreateDirectoryA(folder.Path("Lirabelle01.jpg").c_str(), nullptr);
    auto renderer = folder.StartRenderer("/TESTINGMODE=2,0,1");
    ASSERT_TRUE(renderer->Started());
    EXPECT_EQ(renderer->Wait(kRunTime), 1u) << "logged and ended, not a crash";
    const std::string log = folder.Log();
    EXPECT_NE(log.find("Testing mode: screenshot \"Lirabelle01.jpg\" failed (Function \"Screenshot\": The file "
                       "\"Lirabelle01.jpg\" could not be created.), the run stops\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(folder.Exists("Lirabelle02.jpg"));
    EXPECT_EQ(Count(log, "FinalCleanup\n"), 1u) << log;
    RemoveDirectoryA(folder.Path("Lirabelle01.jpg").c_str());
}
