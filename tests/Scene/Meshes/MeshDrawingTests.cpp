// Drawing mesh parts on the device: a textured quad read back, the pass loop with its state
// scopes and counters, the part's cull mode over the material's, the clip-plane priming draw
// that writes nothing, render dumps named safely, and the frustum and occlusion tests.
#include "MeshTestSupport.h"

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using MeshDrawing = MeshFixture;

// Render states that open every fixed-function pass here: no depth test and no lighting, so the
// read-back colour comes only from the texture stage and the blend.
const char kFixedFunction[] = "<RenderState State=\"ZENABLE\" Value=\"FALSE\"/>"
                              "<RenderState State=\"LIGHTING\" Value=\"FALSE\"/>";

// A pass that adds a colour through the texture factor.
std::string AddingPass(const char* colour)
{
    // Blending with One and One adds each pass's TEXTUREFACTOR colour to the target, and stage 0
    // outputs that factor. Passes of 0xFF400000, 0xFF004000 and 0xFF000040 drawn over black sum to
    // 0x404040.
    return std::string(kFixedFunction) +
           "<RenderState State=\"ALPHABLENDENABLE\" Value=\"TRUE\"/>"
           "<RenderState State=\"SRCBLEND\" Value=\"One\"/><RenderState State=\"DESTBLEND\" Value=\"One\"/>"
           "<RenderState State=\"TEXTUREFACTOR\" Value=\"" +
           colour +
           "\"/><Stage><TextureStageState State=\"COLOROP\" Value=\"SELECTARG1\"/>"
           "<TextureStageState State=\"COLORARG1\" Value=\"TFACTOR\"/></Stage>";
}

// Reads the whole file as raw bytes. If the file cannot be opened, the result is an empty string,
// so the comparison that uses it fails instead of throwing.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Folder names handed to the render-info dump callback, kept in call order. The test clears this
// list before it draws.
std::vector<std::string> g_DumpedFolders;
// A free function, so it can be passed to Mesh::SetRenderInfoDump as the callback.
void RecordDump(const std::string& folder)
{
    g_DumpedFolders.push_back(folder);
}

// An occluder set for the tests, made of volumes of five planes each. GetVolumePlanes points at
// the five planes of one volume, and its index must be below GetVolumeCount.
class CVolumes : public IOcclusionVolumes {
public:
    size_t GetVolumeCount() const override { return volumes.size(); }
    const D3DXPLANE* GetVolumePlanes(size_t volume) const override { return volumes[volume].data(); }
    std::vector<std::array<D3DXPLANE, 5>> volumes;
};

} // namespace

// A 3×3 point-filtered texture on a quad that covers the middle half of the target, with identity
// transforms. Each texel spans a third of the quad, so the sampled points near the quad's corners
// and centre each land inside a single texel.
TEST_F(MeshDrawing, TexturedQuadShowsItsTexture)
{
    // Point filtering for both magnification and minification keeps each texel a flat block with
    // no mixing between neighbours, so exact colours can be compared.
    WriteEffect("diffuse.xml",
                EffectText("BasicDiffuse", Condition({"Diffuse"}),
                           TechniqueText("T", {std::string(kFixedFunction) +
                                                   "<Stage><Texture Value=\"Variable:Diffuse\"/>"
                                                   "<TextureStageState State=\"COLOROP\" Value=\"SELECTARG1\"/>"
                                                   "<TextureStageState State=\"COLORARG1\" Value=\"TEXTURE\"/>"
                                                   "<SamplerState State=\"MAGFILTER\" Value=\"POINT\"/>"
                                                   "<SamplerState State=\"MINFILTER\" Value=\"POINT\"/></Stage>"})));
    // Nine texels: coloured corners and centre, grey edges.
    const uint32_t texels[3][3] = {{0xFFFF0000, 0xFF808080, 0xFF00FF00},
                                   {0xFF808080, 0xFF00FFFF, 0xFF808080},
                                   {0xFF0000FF, 0xFF808080, 0xFFFFFFFF}};
    // The lambda reads texels[y][x], so the first row is the image's top. That is why red is
    // expected at the upper-left sample (72, 72).
    AddImage("nine.bmp", MakeImageFile(m_TestDevice.Device(), D3DXIFF_BMP, 3, 3,
                                       [&](unsigned x, unsigned y) { return texels[y][x]; }));
    m_Scene.materials["Picture"] = MakeMaterial("Picture", {MapEntry("Diffuse", {"nine.bmp"})});
    SetIdentityTransforms();
    Mesh& mesh = Make(MeshMessage("Picture", Quad(-0.5f, -0.5f, 0.5f, 0.5f), kQuadIndices));

    // The target is cleared to 0xFF202020 before the draw. The expected pixels carry no alpha
    // byte.
    const std::vector<uint32_t> pixels = DrawAndRead(mesh, 0xFF202020);
    EXPECT_EQ(Pixel(pixels, 128, 128), 0x00FFFFu) << "the centre texel at the centre";
    EXPECT_EQ(Pixel(pixels, 72, 72), 0xFF0000u);
    EXPECT_EQ(Pixel(pixels, 184, 72), 0x00FF00u);
    EXPECT_EQ(Pixel(pixels, 72, 184), 0x0000FFu);
    EXPECT_EQ(Pixel(pixels, 184, 184), 0xFFFFFFu);
    EXPECT_EQ(Pixel(pixels, 30, 128), 0x202020u) << "outside the quad";
    // One pass drawing the quad's two triangles gives one draw call and two triangles.
    EXPECT_EQ(Mesh::GetDrawCalls(), 1u);
    EXPECT_EQ(Mesh::GetTrianglesDrawn(), 2u);
}

TEST_F(MeshDrawing, EveryPassDrawsInItsOwnStateScope)
{
    WriteEffect("three.xml", EffectText("BasicThree", Condition({}),
                                        TechniqueText("Three", {AddingPass("0xFF400000"), AddingPass("0xFF004000"),
                                                                AddingPass("0xFF000040")})));
    WriteEffect("empty.xml", EffectText("EmptyEffect", Condition({}), ""));
    m_Scene.materials["Flat"] = MakeMaterial("Flat", {});
    SetIdentityTransforms();
    // ALPHABLENDENABLE is set to FALSE through the state manager before the draw, so the test can
    // show that each pass's TRUE is taken back afterwards.
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    Mesh& mesh = Make(MeshMessage("Flat", Quad(-1, -1, 1, 1), kQuadIndices));

    std::vector<uint32_t> pixels = DrawAndRead(mesh);
    EXPECT_EQ(Pixel(pixels, 128, 128), 0x404040u) << "three passes, each added once";
    // Three passes, each drawing the quad's two triangles: 3 calls and 6 triangles.
    EXPECT_EQ(Mesh::GetDrawCalls(), 3u);
    EXPECT_EQ(Mesh::GetTrianglesDrawn(), 6u);
    // Depth 0 shows that the state scope opened for each pass was closed.
    EXPECT_EQ(states->GetScopeDepth(), 0u);
    EXPECT_EQ(states->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE)) << "each pass's states are undone";
    DWORD blend = TRUE;
    // Real() asks the device itself, not the manager's cached copy, so this proves the undo
    // reached the device.
    Real()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, DWORD(FALSE));

    // The part's cull mode is set after the material's: clockwise culling hides this quad.
    mesh.SetCullMode(D3DCULL_CW);
    // The three passes still issue their draws under culling, so the call count climbs from 3 to 6
    // even though nothing is visible.
    pixels = DrawAndRead(mesh);
    EXPECT_EQ(Pixel(pixels, 128, 128), 0u);
    EXPECT_EQ(Mesh::GetDrawCalls(), 6u);
    mesh.SetCullMode(0);

    // Without the material: one pass with the part's format and no shader.
    mesh.SetUseMaterial(false);
    // The part's own draw adds one call (6 → 7) and two triangles.
    DrawAndRead(mesh);
    EXPECT_EQ(Mesh::GetDrawCalls(), 7u);
    DWORD fvf = 0;
    Real()->GetFVF(&fvf);
    // With no material, the device is left with the part's vertex format.
    EXPECT_EQ(fvf, kFvfPositionNormalTex);
    mesh.SetUseMaterial(true);

    // A material without a technique draws nothing.
    Material* flat = m_Scene.materials["Flat"].get();
    // "Empty.*" selects EmptyEffect, whose technique text is empty. The count stays at 7 and the
    // triangles at 14 (6 + 6 + 2).
    flat->SetEffectPattern("Empty.*");
    DrawAndRead(mesh);
    EXPECT_EQ(Mesh::GetDrawCalls(), 7u);
    EXPECT_EQ(Mesh::GetTrianglesDrawn(), 14u);
}

TEST_F(MeshDrawing, ClipPlanePrimingWritesNothing)
{
    // A shader pass adding a quarter of red; a user clip plane that keeps everything.
    WriteEffect("shaded.xml",
                EffectText("BasicShaded", Condition({}),
                           TechniqueText("T", {std::string(kFixedFunction) +
                                                   "<RenderState State=\"ALPHABLENDENABLE\" Value=\"TRUE\"/>"
                                                   "<RenderState State=\"SRCBLEND\" Value=\"One\"/>"
                                                   "<RenderState State=\"DESTBLEND\" Value=\"One\"/>"
                                                   "<PixelShaderConstant Type=\"Float4\" Value=\"(0.25, 0, 0, 1)\"/>"
                                                   "<VertexShader><Declaration><Stream><Register Number=\"0\" "
                                                   "Type=\"Float3\" Semantics=\"Position\"/></Stream></Declaration>"
                                                   "<Code><![CDATA[vs_2_0\ndcl_position v0\nmov oPos, v0\n]]></Code>"
                                                   "</VertexShader><PixelShader><Code><![CDATA[ps_2_0\n"
                                                   "mov oC0, c0\n]]></Code></PixelShader>"})));
    m_Scene.materials["Shaded"] = MakeMaterial("Shaded", {});
    SetIdentityTransforms();
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    // The plane (0, 0, 0, 1) gives 1 for every point, never below zero, so Direct3D clips nothing
    // with it.
    const float keepAll[4] = {0, 0, 0, 1};
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    states->SetClipPlane(0, keepAll);
    Mesh& mesh = Make(MeshMessage("Shaded", Quad(-1, -1, 1, 1), kQuadIndices));

    // Counts are reset so that Calls covers only the next draw.
    m_Device.ResetCounts();
    std::vector<uint32_t> pixels = DrawAndRead(mesh);
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kDrawIndexedPrimitive), 2u) << "primed, then drawn";
    // 0.25 of 255 rounds to 0x40. Finding that value, and not 0x80, shows the priming draw wrote
    // no colour.
    EXPECT_EQ(Pixel(pixels, 40, 40), 0x400000u) << "the first triangle is added once";
    EXPECT_EQ(Pixel(pixels, 216, 216), 0x400000u);
    // Colour writes are back on for all four channels after the priming draw.
    EXPECT_EQ(states->GetRenderState(D3DRS_COLORWRITEENABLE), 0xFu);
    EXPECT_EQ(Mesh::GetDrawCalls(), 1u);

    m_Device.ResetCounts();
    pixels = DrawAndRead(mesh);
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kDrawIndexedPrimitive), 1u) << "the plane is on the device now";
    EXPECT_EQ(Pixel(pixels, 40, 40), 0x400000u);
    // The clip plane is switched off so later tests do not inherit it.
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

TEST_F(MeshDrawing, RenderDumpsStayInsideTheirFolder)
{
    WriteEffect("two.xml", EffectText("BasicTwo", Condition({}),
                                      TechniqueText("Two", {AddingPass("0xFF400000"), AddingPass("0xFF004000")})));
    m_Scene.materials["Flat"] = MakeMaterial("Flat", {});
    m_Scene.materials["Flat"]->GetPassCount(); // its effect is read before the log is watched
    // A folder named after the process id, so parallel runs do not share dump folders.
    CTestFolder work("MeshDumps-" + std::to_string(GetCurrentProcessId()));
    // The work folder becomes the current folder, so relative dump folders are created inside it.
    CCurrentFolder inside(work.Path());
    // An owner name holding "..\" and "%s". The dump folder turns the backslash into "_", and the
    // log prints "%s" literally.
    CMeshOwner owner("..\\Odd%s");
    // The part index 4 shows up as "4" in the log and as "Mesh04" in folder names.
    Mesh mesh(MeshMessage("Flat", Quad(-1, -1, 1, 1), kQuadIndices), &m_Scene, &owner, 4, true);
    mesh.SetRenderDump(true);
    Mesh::SetRenderInfoDump(RecordDump);
    g_DumpedFolders.clear();
    CLogWatch log;
    DrawAndRead(mesh);
    Mesh::SetRenderInfoDump(nullptr);

    // One log line for each of the two passes.
    const std::string line = "Out render information 4 mesh of ..\\Odd%s object\n";
    EXPECT_EQ(log.Text(), line + line);
    // Folder names are built from the owner name with its backslash replaced, the two-digit part
    // index, and the two-digit pass index.
    EXPECT_EQ(g_DumpedFolders, (std::vector<std::string>{".._Odd%s_Mesh04_Pass00", ".._Odd%s_Mesh04_Pass01"}));
    for (const std::string& folder : g_DumpedFolders)
        EXPECT_EQ(ReadFile(std::filesystem::path(work.Path()) / folder / "MeshInfo.txt"),
                  "Effect: BasicTwo; Technique: Two [2]\n")
            << folder;
    // Nothing was written in the parent folder, where "..\Odd%s" would otherwise have led.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(work.Path()).parent_path() / "Odd%s_Mesh04_Pass00"));
}

TEST_F(MeshDrawing, FrustumTestIsCachedPerCameraAndWorld)
{
    // The quad's box: x and y in [−1, 1], z = 0.5 (flat).
    Mesh& mesh = Make(MeshMessage("M", Quad(-1, -1, 1, 1), kQuadIndices));
    // The plane (0, 0, 0, 1) puts every point in front of it, so it never rejects the box.
    const D3DXPLANE keepAll(0, 0, 0, 1);
    SetIdentityTransforms();
    struct CCase {
        const char* what;
        D3DXPLANE plane;
        bool inside;
    } cases[] = {
        {"straddling a plane", D3DXPLANE(1, 0, 0, 0), true},
        {"one corner just in front", D3DXPLANE(1, 1, 0, -1.99f), true},
        {"wholly behind", D3DXPLANE(1, 0, 0, -2), false},
        {"lying on the plane", D3DXPLANE(0, 0, 1, -0.5f), false},
    };
    // All planes keep everything and only the far plane takes the case's plane. For (1, 1, 0,
    // −1.99), the corner (1, 1, 0.5) gives 0.01 > 0, so the box is inside. For (1, 0, 0, −2), the
    // largest x of 1 gives −1, so the box is outside. For (0, 0, 1, −0.5), every corner gives
    // exactly 0 and counts as outside.
    for (const CCase& c : cases) {
        for (D3DXPLANE& plane : g_CurrentFrustumPlanes.planes)
            plane = keepAll;
        g_CurrentFrustumPlanes.planes[CFrustumPlanes::kFar] = c.plane;
        // The cached test and the explicit-plane test must agree on every case.
        EXPECT_EQ(mesh.IsInFrustum(true), c.inside) << c.what;
        EXPECT_EQ(mesh.IsInsideFrustum(g_CurrentFrustumPlanes.planes), c.inside) << c.what;
    }

    // Tested again only when the planes or the WORLD transform change.
    g_CurrentFrustumPlanes.planes[CFrustumPlanes::kFar] = D3DXPLANE(1, 0, 0, -5);
    // With the plane x − 5, the box's largest x of 1 gives −4, so the box is outside.
    EXPECT_FALSE(mesh.IsInFrustum(true));
    // Only the owner's matrix moves, not the device's WORLD transform.
    D3DXMatrixTranslation(&m_Owner.GetWorldMatrix(), 10, 0, 0);
    EXPECT_FALSE(mesh.IsInFrustum(true)) << "same planes, same WORLD: the cached answer";
    // IsInsideFrustum places the box with its owner's matrix: x runs over [9, 11], and 9 − 5 = 4 >
    // 0.
    EXPECT_TRUE(mesh.IsInsideFrustum(g_CurrentFrustumPlanes.planes)) << "moved by its owner";
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10, 0, 0);
    // Once the device's WORLD transform changes, IsInFrustum(true) tests again.
    DeviceStateManager::GetInstance()->SetTransform(D3DTS_WORLD, &world);
    EXPECT_TRUE(mesh.IsInFrustum(true));
    g_CurrentFrustumPlanes.planes[CFrustumPlanes::kFar] = D3DXPLANE(1, 0, 0, -20);
    // Passing false returns the last answer even though the plane changed.
    EXPECT_TRUE(mesh.IsInFrustum(false)) << "the last answer, without looking";
    // Against x − 20, the box's largest x of 11 gives −9, so the box is outside.
    EXPECT_FALSE(mesh.IsInFrustum(true));
    // The owner's matrix is reset so later tests start at the identity.
    D3DXMatrixIdentity(&m_Owner.GetWorldMatrix());
}

TEST_F(MeshDrawing, OneVolumeMustHoldTheWholeBox)
{
    Mesh& mesh = Make(MeshMessage("M", Quad(-1, -1, 1, 1), kQuadIndices));
    SetIdentityTransforms();
    const D3DXPLANE all(0, 0, 0, -1); // every point lies behind it
    const std::array<D3DXPLANE, 5> holdsAll = {all, all, all, all, all};
    const std::array<D3DXPLANE, 5> leftHalf = {all, all, all, all, D3DXPLANE(1, 0, 0, 0)};
    const std::array<D3DXPLANE, 5> rightHalf = {all, all, all, all, D3DXPLANE(-1, 0, 0, 0)};
    struct CCase {
        const char* what;
        std::vector<std::array<D3DXPLANE, 5>> volumes;
        bool tested;
        bool occluded;
    } cases[] = {
        {"no volume", {}, true, false},
        {"one volume holds it", {leftHalf, holdsAll}, true, true},
        {"halves behind two volumes", {leftHalf, rightHalf}, true, false},
        {"an owner occluders never hide", {holdsAll}, false, false},
    };
    CVolumes volumes;
    // With no occluder set, the part is never occluded.
    EXPECT_FALSE(mesh.IsOccluded(&m_Device)) << "no occluders";
    mesh.SetOccluderSet(&volumes);
    // A volume hides the box only when all of the box lies behind its five planes. leftHalf's
    // fifth plane (1, 0, 0, 0) holds only x < 0, so the box, spanning [−1, 1], is never held whole
    // by it.
    for (const CCase& c : cases) {
        volumes.volumes = c.volumes;
        m_Owner.occlusionTested = c.tested;
        EXPECT_EQ(mesh.IsOccluded(&m_Device), c.occluded) << c.what;
        // The call without a device gives the same answer.
        EXPECT_EQ(mesh.IsOccluded(), c.occluded) << c.what;
    }
    // The box is placed by the device's WORLD transform.
    m_Owner.occlusionTested = true;
    volumes.volumes = {leftHalf};
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, -5, 0, 0);
    DeviceStateManager::GetInstance()->SetTransform(D3DTS_WORLD, &world);
    // WORLD moves the box to x in [−6, −4], wholly behind leftHalf's x plane.
    EXPECT_TRUE(mesh.IsOccluded(&m_Device));
}
