// Render dumps: the value tables, one dump of the device's state with its text files and
// bitmaps, and a mesh pass dumped under an object whose name holds "%" and "..\".
#include "SceneTestSupport.h"

#include "Engine/Scene/RenderDump.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Fixture that runs each test inside a scratch folder, so dumps written to relative paths such as
// "Pass" or "." land under m_Work.Path(), where the tests look for them.
class RenderDumps : public SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // The folder switch comes after the base setup. Every later relative dump path resolves
        // inside m_Work.
        m_Inside = std::make_unique<CCurrentFolder>(m_Work.Path());
    }
    void TearDown() override
    {
        // Unbinds all eight texture stages (0 to 7, the same stages the dump lists) so no texture
        // a test bound stays on the device after the test.
        for (DWORD stage = 0; stage < 8; ++stage)
            Real()->SetTexture(stage, nullptr);
        // The folder switch is undone before the base fixture tears down.
        m_Inside.reset();
        SceneFixture::TearDown();
    }

    // Reads the whole file in binary mode so the "\r\n" line ends survive for the checks. A
    // missing file gives an empty string.
    static std::string Bytes(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The line of a text file that begins with the key.
    static std::string LineOf(const std::string& text, const std::string& key)
    {
        // Searching for "\n" plus the key matches the key only at a line start. The first line has
        // no "\n" before it, so it is tested separately as a prefix. The line ends at '\r', or at
        // the text's end if there is none. Example: in "A = 1\r\nSrcBlend = \r\n", the "\n" is at
        // 6, so start is 7 and the result is "SrcBlend = ".
        const size_t at = text.find("\n" + key);
        if (at == std::string::npos)
            return text.rfind(key, 0) == 0 ? text.substr(0, text.find('\r')) : std::string();
        const size_t start = at + 1;
        return text.substr(start, text.find('\r', start) - start);
    }

    // Makes a 16x16 A8R8G8B8 managed texture with the given level count. A failed create is
    // reported, but the empty holder is still returned.
    CComHolder<IDirect3DTexture9> Texture(UINT levels)
    {
        CComHolder<IDirect3DTexture9> texture;
        EXPECT_HRESULT_SUCCEEDED(
            Real()->CreateTexture(16, 16, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Receive(), nullptr));
        return texture;
    }

    // The process id in the name keeps test processes that run at once out of each other's
    // folders.
    CTestFolder m_Work{"Dumps-" + std::to_string(GetCurrentProcessId())};
    std::unique_ptr<CCurrentFolder> m_Inside;
};

} // namespace

// Values with no table entry, such as SrcBlend 14 or BlendOp 6, give empty text. States with no
// entry give "Undefined: n" for both name and text.
TEST(RenderDumpTables, NamesAndValues)
{
    struct CCase {
        DWORD state, value;
        const char* name;
        const char* text;
    } renderStates[] = {
        {D3DRS_SRCBLEND, 14, "SrcBlend", ""},
        {D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA, "SrcBlend", "InvSrcAlpha"},
        {D3DRS_CULLMODE, 3, "CullMode", "Back"},
        {D3DRS_ZENABLE, 2, "ZEnable", "True"},
        {D3DRS_ZWRITEENABLE, 0, "ZWriteEnable", "False"},
        {D3DRS_ALPHAREF, 128, "AlphaRef", "0x00000080"},
        {D3DRS_FOGDENSITY, 0x3F000000, "FogDensity", "0.500000"},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, "ZFunc", "LessEqual"},
        {D3DRS_FOGTABLEMODE, 0, "FogTableMode", "None"},
        {D3DRS_VERTEXBLEND, 255, "VertexBlend", "Tweening"},
        {D3DRS_VERTEXBLEND, 256, "VertexBlend", "0Weights"},
        {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, "MustisampleMask", "0xffffffff"},
        {D3DRS_BLENDOP, 6, "BlendOp", ""},
        {D3DRS_SRGBWRITEENABLE, 1, "Undefined: 194", "Undefined: 194"},
    };
    for (const CCase& c : renderStates) {
        EXPECT_EQ(RenderStateName(c.state), c.name);
        EXPECT_EQ(RenderStateValueText(c.state, c.value), c.text) << c.name << " " << c.value;
    }
    // Combined flag values, such as Texture|Complement and Count2|Projected, have no text of their
    // own and give an empty string.
    struct CCase stageStates[] = {
        {D3DTSS_COLOROP, D3DTOP_MODULATE, "ColorOp", "Modulate"},
        {D3DTSS_ALPHAOP, D3DTOP_LERP, "AlphaOp", "Lerp"},
        {D3DTSS_COLORARG1, D3DTA_TEXTURE, "ColorArg1", "Texture"},
        {D3DTSS_COLORARG2, D3DTA_TEXTURE | D3DTA_COMPLEMENT, "ColorArg2", ""},
        {D3DTSS_RESULTARG, D3DTA_ALPHAREPLICATE, "ResultArg", "AlphaReplicate"},
        {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2, "TextureTransformFlags", "Count2"},
        {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2 | D3DTTFF_PROJECTED, "TextureTransformFlags", ""},
        {D3DTSS_BUMPENVMAT00, 0x3F800000, "BumpenvMat00", "1.000000"},
        {D3DTSS_TEXCOORDINDEX, 0x10001, "TexcoordIndex", "0x00010001"},
        {30, 0, "Undefined: 30", "Undefined: 30"},
    };
    for (const CCase& c : stageStates) {
        EXPECT_EQ(TextureStageStateName(c.state), c.name);
        EXPECT_EQ(TextureStageStateValueText(c.state, c.value), c.text) << c.name << " " << c.value;
    }
    EXPECT_EQ(SamplerStateName(D3DSAMP_MIPFILTER), "MipFilter");
    EXPECT_EQ(SamplerStateValueText(D3DSAMP_ADDRESSU, D3DTADDRESS_MIRRORONCE), "MirrorOnce");
    EXPECT_EQ(SamplerStateValueText(D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC), "Anisotropic");
    EXPECT_EQ(SamplerStateName(11), "Undefined: 11");
    // The world matrices are 256 plus an index, so 259 names World3. A number that is no
    // transform, such as 4, gives "Undefined".
    EXPECT_EQ(TransformName(D3DTS_TEXTURE3), "Texture3");
    EXPECT_EQ(TransformName(259), "World3");
    EXPECT_EQ(TransformName(D3DTS_WORLD), "World");
    EXPECT_EQ(TransformName(4), "Undefined");
    // MatrixText separates values with commas and ends each row with "\n". The translation sits in
    // the fourth row, as in the row-major D3DX layout.
    EXPECT_EQ(MatrixText(Translation(1, 2, 3)), "1.000000, 0.000000, 0.000000, 0.000000\n"
                                                "0.000000, 1.000000, 0.000000, 0.000000\n"
                                                "0.000000, 0.000000, 1.000000, 0.000000\n"
                                                "1.000000, 2.000000, 3.000000, 1.000000\n");
}

TEST_F(RenderDumps, OneDumpWritesTheDevicesState)
{
    IDirect3DDevice9* device = Real();
    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    states.PushStates(); // the test's states go again with the scope
    states.SetRenderState(D3DRS_SRCBLEND, 14);
    states.SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    states.SetRenderState(D3DRS_ALPHAREF, 128);
    const float density = 0.5f;
    DWORD densityBits;
    // Copies the float's bits into the DWORD form that D3D takes for float states, without a
    // pointer cast.
    std::memcpy(&densityBits, &density, sizeof(densityBits));
    states.SetRenderState(D3DRS_FOGDENSITY, densityBits);
    // This value has no table text, so stage 2's line shows nothing after "= " (checked further
    // down).
    states.SetTextureStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2 | D3DTTFF_PROJECTED);
    D3DMATERIAL9 material = {};
    material.Diffuse = {1, 0.5f, 0.25f, 1};
    material.Power = 8;
    device->SetMaterial(&material);
    const D3DXMATRIX world = Translation(4, 5, 6);
    states.SetTransform(D3DTS_WORLD, &world);
    // Textures on stages 0 and 2, none on 1: only stage 0's levels are written.
    CComHolder<IDirect3DTexture9> first = Texture(2), third = Texture(1);
    device->SetTexture(0, first.Get());
    device->SetTexture(2, third.Get());

    RenderInfoDump("Pass");
    const std::filesystem::path folder = std::filesystem::path(m_Work.Path()) / "Pass";
    const std::string renderStates = Bytes(folder / "RenderStates.txt");
    // ZEnable coming first shows the dump follows its state list order, not the order in which
    // states were set.
    EXPECT_EQ(renderStates.rfind("ZEnable = ", 0), 0u) << "the list's order";
    EXPECT_NE(renderStates.find("\r\n"), std::string::npos) << "written as text";
    // SrcBlend 14 has no text, so the line ends right after "= ".
    EXPECT_EQ(LineOf(renderStates, "SrcBlend"), "SrcBlend = ");
    EXPECT_EQ(LineOf(renderStates, "CullMode"), "CullMode = Back");
    EXPECT_EQ(LineOf(renderStates, "AlphaRef"), "AlphaRef = 0x00000080");
    EXPECT_EQ(LineOf(renderStates, "FogDensity"), "FogDensity = 0.500000");

    const std::string stages = Bytes(folder / "TextureStageStates.txt");
    // Starting the search at stage 2's header makes LineOf find stage 2's line, not stage 0's. The
    // key carries the tab because stage lines are indented.
    const size_t stageTwo = stages.find("Stage: 2\r\n");
    ASSERT_NE(stageTwo, std::string::npos);
    EXPECT_EQ(LineOf(stages.substr(stageTwo), "\tTextureTransformFlags"), "\tTextureTransformFlags = ");
    EXPECT_NE(stages.find("Stage: 7\r\n"), std::string::npos);

    const std::string matrices = Bytes(folder / "Matrices.txt");
    // Matrices.txt separates values with spaces and ends each row with a space, unlike MatrixText.
    // The world translation 4, 5, 6 ends the fourth row just before "View:".
    EXPECT_EQ(matrices.rfind("World:\r\n1.000000 0.000000 0.000000 0.000000 \r\n", 0), 0u);
    EXPECT_NE(matrices.find("4.000000 5.000000 6.000000 1.000000 \r\nView:\r\n"), std::string::npos);
    EXPECT_NE(matrices.find("Projections:\r\n"), std::string::npos);
    EXPECT_NE(matrices.find("Texture07:\r\n"), std::string::npos);

    // The whole material is written in a fixed field order. Only Diffuse and Power were set, so
    // the rest read zero.
    EXPECT_EQ(Bytes(folder / "Material.txt"), "Ambient: R:0.000000 G:0.000000 B:0.000000 A:0.000000\r\n"
                                              "Diffuse: R:1.000000 G:0.500000 B:0.250000 A:1.000000\r\n"
                                              "Emissive: R:0.000000 G:0.000000 B:0.000000 A:0.000000\r\n"
                                              "Specular: R:0.000000 G:0.000000 B:0.000000 A:0.000000\r\n"
                                              "Power: 8.000000\r\n");
    EXPECT_EQ(Bytes(folder / "Shaders.txt").rfind("VertexShader: 0x", 0), 0u);

    // Bitmaps are named Texture_<stage>_<level>.bmp. The two-level texture on stage 0 gives levels
    // 0 and 1.
    EXPECT_TRUE(std::filesystem::exists(folder / "Texture_0_0.bmp"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Texture_0_1.bmp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Texture_2_0.bmp")) << "the dump stops at stage 1";
    // "BM" is the bitmap file signature.
    EXPECT_EQ(Bytes(folder / "Texture_0_1.bmp").substr(0, 2), "BM");
    // PopStates restores what PushStates saved. The material went straight to the device, so it is
    // cleared by hand here, and the textures are cleared in TearDown.
    states.PopStates();
    const D3DMATERIAL9 none = {};
    device->SetMaterial(&none);
}

// A cube texture on stage 0 gives one bitmap per face, named Texture_<stage>_<face>_<level>.bmp.
// "." is the scratch folder.
TEST_F(RenderDumps, CubeTexturesAreWrittenFaceByFace)
{
    CComHolder<IDirect3DCubeTexture9> cube;
    ASSERT_HRESULT_SUCCEEDED(
        Real()->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.Receive(), nullptr));
    Real()->SetTexture(0, cube.Get());
    DumpTextures(".");
    for (const char* face : {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(m_Work.Path()) /
                                            (std::string("Texture_0_") + face + "_0.bmp")))
            << face;
}

// Pass folders are named <owner>_MeshNN_PassNN. Backslash and slash become underscores and "%"
// stays literal, so ".." ends up as part of the name instead of a step out.
TEST_F(RenderDumps, AMeshPassIsDumpedInsideItsOwnFolder)
{
    // The owner's name holds a format directive and a way out of the folder.
    Mesh& mesh = Make(MeshMessage("", Quad(-1, -1, 1, 1), kQuadIndices));
    CMeshOwner owner("..\\%s%n Bad/Name");
    // The 2 given here becomes "Mesh02" in the folder name.
    mesh.SetOwner(&owner, 2);
    mesh.SetRenderDump(true);
    // Sets RenderInfoDump as the hook a dumping mesh calls, so drawing writes one folder per pass.
    Mesh::SetRenderInfoDump(RenderInfoDump);
    DrawAndRead(mesh);
    const std::filesystem::path inside = std::filesystem::path(m_Work.Path());
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(inside))
        folders.push_back(entry.path().filename().string());
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders[0], ".._%s%n Bad_Name_Mesh02_Pass00");
    for (const std::string& folder : folders) {
        EXPECT_EQ(folder.rfind(".._%s%n Bad_Name_Mesh02_Pass", 0), 0u) << folder;
        EXPECT_TRUE(std::filesystem::exists(inside / folder / "RenderStates.txt")) << folder;
        EXPECT_TRUE(std::filesystem::exists(inside / folder / "Shaders.txt")) << folder;
    }
    // Nothing may appear beside the scratch folder, which is where the "..\" prefix would have
    // led.
    EXPECT_FALSE(std::filesystem::exists(inside.parent_path() / "%s%n Bad_Name_Mesh02_Pass00"));

    // A folder whose path is longer than Windows takes writes nothing and harms nothing.
    RenderInfoDump(std::string(300, 'a'));
    // Turns dumping off so later draws of this mesh write nothing.
    mesh.SetRenderDump(false);
}
