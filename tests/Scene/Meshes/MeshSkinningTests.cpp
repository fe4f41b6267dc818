// Skinned mesh parts: the "BoneInfo" records, the bind pose and palette, bones that name no
// object or a palette entry past the bones, the bone stream after the tangent stream, and the
// "BoneMatrices" variable looked up again when the material changes.
#include "MeshTestSupport.h"

namespace {

using MeshSkinning = MeshFixture;

ScenePack::Mesh SkinnedQuad(const std::string& material, const std::vector<std::pair<std::string, int>>& bones)
{
    std::vector<CSkinnedVertex> vertices;
    for (const CVertex& v : Quad(-1, -1, 1, 1))
        vertices.push_back({v.x, v.y, v.z, {0.5f, 0.25f, 0.25f}, {0, 1, 2, 255}, v.nx, v.ny, v.nz, v.u, v.v});
    vertices[0].weights[0] = 1, vertices[0].weights[1] = 0.3f, vertices[0].weights[2] = 0.2f;
    vertices[0].bones[0] = 3, vertices[0].bones[1] = vertices[0].bones[2] = vertices[0].bones[3] = 255;
    ScenePack::Mesh message = MeshMessage(material, kFvfSkinned, 4, Bytes(vertices), kQuadIndices);
    for (const auto& [name, index] : bones) {
        ScenePack::Bone* bone = message.add_bone();
        bone->set_name(name);
        bone->set_index(index);
    }
    return message;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// A pass that reads the palette (three rows for each of four bones) and draws with the part's
// position, and with the tangent frames too when asked.
std::string PalettePass(bool tangents)
{
    return std::string("<RenderState State=\"ZENABLE\" Value=\"FALSE\"/>") + Reads("BoneMatrices", "Float4Array", 12) +
           "<VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
           "</Stream>" +
           (tangents ? "<Stream><Register Number=\"1\" Type=\"Float4\" Semantics=\"Tangent\"/></Stream>" : "") +
           "</Declaration><Code><![CDATA[vs_2_0\ndcl_position v0\nmov oPos, v0\n]]></Code></VertexShader>";
}

} // namespace

TEST_F(MeshSkinning, BoneInfoRecordsDropUnusedBones)
{
    Mesh& mesh = Make(SkinnedQuad("M", {{"Arm", 0}}));
    EXPECT_EQ(mesh.GetBoneCount(), 1u);
    EXPECT_EQ(mesh.GetBone(0).name, "Arm");
    EXPECT_FALSE(mesh.GetBoneInfoBuffer()) << "loaded unskinned";
    EXPECT_TRUE(mesh.AreCullTestsEnabled());

    mesh.SetSkinned(true);
    EXPECT_TRUE(mesh.IsSkinned());
    EXPECT_FALSE(mesh.AreCullTestsEnabled()) << "the box does not follow the bones";
    const auto& info = mesh.GetBoneInfoBuffer();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetName(), "BoneInfo");
    EXPECT_EQ(info->GetFormat(), 0x42u);
    EXPECT_EQ(info->GetUsage(), 0u);
    ASSERT_EQ(info->GetSize(), 4u * 16);
    Mesh::CBoneRecord records[4];
    std::memcpy(records, info->GetData(false), sizeof records);
    EXPECT_EQ(records[0].weights[0], 1.0f);
    EXPECT_EQ(records[0].weights[1], 0.0f) << "its bone index is 255";
    EXPECT_EQ(records[0].weights[2], 0.0f);
    EXPECT_EQ((std::vector<int>{records[0].indices[0], records[0].indices[1], records[0].indices[2],
                                records[0].indices[3]}),
              (std::vector<int>{3, 0, 0, 0}));
    EXPECT_EQ(records[1].weights[1], 0.25f);
    EXPECT_EQ(records[1].indices[2], 2);
    EXPECT_EQ(records[1].indices[3], 0);

    const auto built = info;
    mesh.SetSkinned(false);
    mesh.SetSkinned(true);
    EXPECT_EQ(mesh.GetBoneInfoBuffer(), built) << "built once";
    mesh.SetSkinned(false);
    EXPECT_FALSE(mesh.IsSkinned());
    EXPECT_FALSE(mesh.AreCullTestsEnabled()) << "stays off";
}

TEST_F(MeshSkinning, PaletteCarriesTheBindPoseToTheBonesPlacement)
{
    WriteEffect("bones.xml", EffectText("BasicBones", Condition({}), TechniqueText("T", {PalettePass(false)})));
    WriteEffect("bump.xml", EffectText("BumpBones", Condition({}), TechniqueText("T", {PalettePass(true)})));
    // The owner's bind pose is its first key frame; the arm's is its own times its parent's.
    m_Owner.AddKeyFrame(0, Translation(1, 2, 3));
    Object body("Body");
    body.AddKeyFrame(0, Translation(10, 0, 0));
    Object arm("Arm");
    arm.AddKeyFrame(0, Translation(0, 0, 5));
    body.AttachChild(&arm);
    m_Scene.objects = {{"Arm", &arm}, {"Body", &body}};
    const D3DXMATRIX armPose = BindPoseWorld(&arm);
    EXPECT_EQ(D3DXVECTOR3(armPose._41, armPose._42, armPose._43), D3DXVECTOR3(10, 0, 5));

    Mesh& mesh = Make(SkinnedQuad("Skin", {{"Arm", 0}, {"Ghost", 1}, {"Far", 7}, {"Spare", 2}}));
    mesh.GetMaterial()->GetPassCount(); // its effect is read before the log is watched
    CLogWatch log;
    mesh.SetSkinned(true);
    mesh.RenameBone("Spare", "Body");
    arm.GetWorldMatrix() = armPose;
    body.GetWorldMatrix() = Translation(10, 0, 1);
    SetIdentityTransforms();
    DrawAndRead(mesh);
    EXPECT_EQ(log.Text(), "Object Tree[0]: bone Ghost names no object with a usable pose; the bone is skipped\n"
                          "Object Tree[0]: bone Far has palette index 7, past its 4 bones; the bone is skipped\n");

    // Rows hold the first three columns: the translation is the fourth entry of each row.
    auto translationOf = [&](size_t bone) {
        const std::vector<D3DXVECTOR4>& rows = mesh.GetPalette();
        return D3DXVECTOR3(rows[3 * bone].w, rows[3 * bone + 1].w, rows[3 * bone + 2].w);
    };
    ASSERT_EQ(mesh.GetPalette().size(), 12u);
    EXPECT_EQ(translationOf(0), D3DXVECTOR3(1, 2, 3)) << "a bone at its bind pose leaves the part at the owner's";
    EXPECT_EQ(translationOf(1), D3DXVECTOR3(1, 2, 3)) << "a bone without object keeps the bind pose";
    EXPECT_EQ(translationOf(2), D3DXVECTOR3(1, 2, 4)) << "the body moved up by one";
    EXPECT_EQ(translationOf(3), D3DXVECTOR3(1, 2, 3)) << "no bone names entry 3";
    EXPECT_EQ(mesh.GetPalette()[0], D3DXVECTOR4(1, 0, 0, 1));

    Material* skin = m_Scene.defaults[0].get();
    const EffectVariablePtr basic = skin->GetTechnique()->GetVariable("BoneMatrices");
    EXPECT_EQ(basic->GetVectorArray(), &mesh.GetPalette()[0].x);
    EXPECT_EQ(basic->GetVectorCount(), 12u);
    UINT offset = 0, stride = 0;
    IDirect3DVertexBuffer9* bound = nullptr;
    Real()->GetStreamSource(1, &bound, &offset, &stride);
    EXPECT_EQ(bound, mesh.GetBoneInfoBuffer()->GetBuffer()) << "no tangents: the bones take stream 1";
    EXPECT_EQ(stride, 16u);
    if (bound)
        bound->Release();

    // Moving the arm moves its palette entry at the next draw.
    arm.GetWorldMatrix() = Translation(10, 3, 5);
    DrawAndRead(mesh);
    EXPECT_EQ(translationOf(0), D3DXVECTOR3(1, 5, 3));

    // Another material: its own variable is found; under tangents the bones take stream 2.
    Material other;
    other.SetEffectPattern("Bump.*");
    mesh.SetMaterial(&other);
    DrawAndRead(mesh);
    const EffectVariablePtr bump = other.GetTechnique()->GetVariable("BoneMatrices");
    EXPECT_EQ(bump->GetVectorArray(), &mesh.GetPalette()[0].x);
    Real()->GetStreamSource(2, &bound, &offset, &stride);
    EXPECT_EQ(bound, mesh.GetBoneInfoBuffer()->GetBuffer());
    if (bound)
        bound->Release();
    EXPECT_EQ(mesh.GetVertexCount(), 4u);

    // Back to the first material, whose variable is written again.
    basic->SetVectorArray(nullptr, 0);
    mesh.SetMaterial(skin);
    DrawAndRead(mesh);
    EXPECT_EQ(basic->GetVectorArray(), &mesh.GetPalette()[0].x);
    mesh.SetMaterial(nullptr);
    body.DetachChild(&arm);
}
