// Mesh queries and the object-information panel: the line-triangle test, the direct search
// against the triangle octree (scaled and turned objects included), the octree's leaves,
// triangle sorting, and picks at a pixel that cycle from near to far, with the description of
// the selection and its forgetting when the object goes.
#include "SceneTestSupport.h"

#include "Engine/Utils/FormatString.h"

#include "Engine/Scene/DebugInfo.h"
#include "Engine/Scene/ObjectInformationPanel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace {

class Picking : public SceneFixture {
protected:
    void TearDown() override
    {
        if (CObjectInformationPanel* panel = CObjectInformationPanel::GetExistingInstance()) {
            panel->SetSelectedObject(nullptr);
            panel->m_PickedIndex = -1;
            panel->m_LastPickPoint = {0, 0};
            panel->m_Camera = nullptr; // the fixture's camera goes with it
        }
        CDebugInfo::SetInstance(nullptr);
        SceneFixture::TearDown();
    }

    GeomObject* AddQuad(const std::string& name, float x0, float y0, float x1, float y1, float z,
                        const D3DXMATRIX& placement = Identity())
    {
        auto* object = new GeomObject(
            GeomMessage(name, {MeshMessage("", Quad(x0, y0, x1, y1, z), kQuadIndices)}, placement), m_Scene.get());
        EXPECT_TRUE(m_Scene->AddObject(object));
        return object;
    }

    // The camera at the origin looking along +Z (the quads' facing side), applied and drawn
    // once so that every part's frustum test has run.
    void LookAlongZ()
    {
        m_Camera.SetAspectRatio(1);
        m_Camera.SetNearPlane(1);
        m_Camera.SetFarPlane(100);
        m_Camera.GetWorldMatrix() = CameraWorld({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
        m_Scene->SetCurrentCamera(&m_Camera);
        DrawFrame(0);
    }

    Camera m_Camera{"Eye"};
};

D3DXMATRIX Scaled(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, x, y, z);
    return m;
}

size_t LeavesHolding(const TriangleOctree& node, uint32_t firstIndex)
{
    size_t count = 0;
    for (const TriangleOctree::CTriangle& t : node.GetTriangles())
        count += t.i0 == firstIndex ? 1 : 0;
    for (const TriangleOctree& child : node.GetChildren())
        count += LeavesHolding(child, firstIndex);
    return count;
}

} // namespace

TEST(LineTriangle, MollerTrumboreCases)
{
    const D3DXVECTOR3 cornerA(0, 0, 0), cornerB(2, 0, 0), cornerC(0, 2, 0);
    struct CCase {
        const char* what;
        D3DXVECTOR3 start, direction;
        bool hit;
        D3DXVECTOR3 point;
    } cases[] = {
        {"straight through the middle", {0.5f, 0.5f, -3}, {0, 0, 1}, true, {0.5f, 0.5f, 0}},
        {"a slanted line", {0, 0, -1}, {0.5f, 0.5f, 1}, true, {0.5f, 0.5f, 0}},
        {"on the edge u + v = 1", {1, 1, 5}, {0, 0, -2}, true, {1, 1, 0}},
        {"at a corner", {0, 0, 1}, {0, 0, -1}, true, {0, 0, 0}},
        {"the triangle behind the start counts", {0.5f, 0.5f, 3}, {0, 0, 1}, true, {0.5f, 0.5f, 0}},
        {"beside the triangle", {1.5f, 1.5f, -3}, {0, 0, 1}, false, {}},
        {"negative u", {-0.1f, 0.5f, -3}, {0, 0, 1}, false, {}},
        {"parallel to the plane", {0.5f, 0.5f, 1}, {1, 0, 0}, false, {}},
        {"within the parallel epsilon", {0.5f, 0.5f, 1}, {1, 0, 1e-8f}, false, {}},
    };
    for (const CCase& c : cases) {
        D3DXVECTOR3 out(-9, -9, -9);
        EXPECT_EQ(IntersectLineTriangle(out, cornerA, cornerB, cornerC, c.start, c.direction), c.hit) << c.what;
        if (c.hit) {
            SCOPED_TRACE(c.what);
            ExpectVectorNear(c.point, out, 1e-5f);
        }
    }
}

TEST_F(Picking, OctreeAnswersWhatTheDirectSearchAnswersOnPlacedObjects)
{
    std::vector<CVertex> vertices;
    std::vector<uint16_t> indices;
    Grid(17, 13, vertices, indices); // 16 × 12 cells in z = 0
    struct CCase {
        const char* what;
        D3DXMATRIX world;
    } cases[] = {
        {"in place", Identity()},
        {"moved and turned", RotationZ(0.7f) * Translation(5, -3, 2)},
        {"scaled unevenly", Scaled(3, 0.5f, 2) * Translation(1, 2, 3)},
        {"scaled and turned about x", Scaled(0.25f, 4, 1) * CameraWorld({0, 0, 0}, {0, 1, 1}, {0, 0, 1})},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(0.5f, 15.5f), down(0.5f, 11.5f), tilt(-0.3f, 0.3f);
    for (const CCase& c : cases) {
        Mesh& direct = Make(MeshMessage("", vertices, indices));
        Mesh& indexed = Make(MeshMessage("", vertices, indices));
        indexed.BuildTriangleOctree();
        ASSERT_FALSE(indexed.GetTriangleOctree().IsEmpty());
        ASSERT_FALSE(indexed.GetTriangleOctree().GetChildren().empty()) << "a grid of many cells splits";
        for (int ray = 0; ray < 40; ++ray) {
            // A ray from above the grid (in its own space) down onto a point of it, into world space.
            const D3DXVECTOR3 target(across(random), down(random), 0);
            const D3DXVECTOR3 localStart = target + D3DXVECTOR3(tilt(random), tilt(random), 10);
            const D3DXVECTOR3 start = PointTransformed(localStart, c.world);
            const D3DXVECTOR3 direction = PointTransformed(target, c.world) - start;
            D3DXVECTOR3 directHit, octreeHit;
            uint32_t triangle = 999, untouched = 999;
            ASSERT_TRUE(direct.Intersect(directHit, triangle, start, direction, c.world)) << c.what;
            ASSERT_TRUE(indexed.Intersect(octreeHit, untouched, start, direction, c.world)) << c.what;
            SCOPED_TRACE(c.what);
            ExpectVectorNear(PointTransformed(target, c.world), directHit, 1e-3f);
            ExpectVectorNear(directHit, octreeHit, 1e-3f);
            EXPECT_LT(triangle, indices.size() / 3);
            EXPECT_EQ(untouched, 999u) << "the octree does not report the triangle";
        }
        // A ray that passes beside the grid meets nothing either way.
        const D3DXVECTOR3 start = PointTransformed(D3DXVECTOR3(-5, -5, 10), c.world);
        const D3DXVECTOR3 direction = PointTransformed(D3DXVECTOR3(-5, -5, 0), c.world) - start;
        D3DXVECTOR3 out;
        uint32_t triangle = 0;
        EXPECT_FALSE(direct.Intersect(out, triangle, start, direction, c.world)) << c.what;
        EXPECT_FALSE(indexed.Intersect(out, triangle, start, direction, c.world)) << c.what;
    }
}

TEST_F(Picking, DirectSearchTakesTheNearestHitAndTheEarlierOfEqualOnes)
{
    // Three copies of one quad: at z = 2, z = 0.5 and z = 0.5 again (triangles 4 and 5 repeat
    // 2 and 3).
    std::vector<CVertex> vertices = Quad(-1, -1, 1, 1, 2);
    const std::vector<CVertex> nearQuad = Quad(-1, -1, 1, 1, 0.5f);
    vertices.insert(vertices.end(), nearQuad.begin(), nearQuad.end());
    std::vector<uint16_t> indices = kQuadIndices;
    for (uint16_t i : kQuadIndices)
        indices.push_back(uint16_t(i + 4));
    for (uint16_t i : kQuadIndices)
        indices.push_back(uint16_t(i + 4));
    Mesh& mesh = Make(MeshMessage("", vertices, indices), 0, false);
    D3DXVECTOR3 out;
    uint32_t triangle = 0;
    ASSERT_TRUE(mesh.Intersect(out, triangle, D3DXVECTOR3(0.5f, -0.5f, -5), D3DXVECTOR3(0, 0, 1), Identity()));
    ExpectVectorNear(D3DXVECTOR3(0.5f, -0.5f, 0.5f), out);
    EXPECT_EQ(triangle, 3u) << "the first of the two equal hits";
}

TEST_F(Picking, OctreeLeavesHoldEveryTriangleThatTouchesThem)
{
    // One triangle: the root is a leaf holding it.
    const std::vector<CVertex> one = {{0, 0, 0, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 0, -1, 0, 0}, {0, 1, 0, 0, 0, -1, 0, 0}};
    Mesh& single = Make(MeshMessage("", one, {0, 1, 2}));
    single.BuildTriangleOctree();
    EXPECT_TRUE(single.GetTriangleOctree().GetChildren().empty());
    ASSERT_EQ(single.GetTriangleOctree().GetTriangles().size(), 1u);
    EXPECT_FLOAT_EQ(single.GetTriangleOctree().GetSize(), 2.0f) << "twice the largest coordinate";

    // A triangle in the plane x = 0 lies on the boundary of the octants and is kept in both
    // halves; one beside it makes the root split.
    const std::vector<CVertex> two = {{0, -1, -1, 1, 0, 0, 0, 0}, {0, 1, -1, 1, 0, 0, 0, 0}, {0, -1, 1, 1, 0, 0, 0, 0},
                                      {2, 2, 2, 0, 0, 1, 0, 0},   {1.5f, 2, 2, 0, 0, 1, 0, 0}, {2, 1.5f, 2, 0, 0, 1, 0, 0}};
    Mesh& split = Make(MeshMessage("", two, {0, 1, 2, 3, 4, 5}), 0, false);
    split.BuildTriangleOctree();
    ASSERT_EQ(split.GetTriangleOctree().GetChildren().size(), 8u);
    EXPECT_GE(LeavesHolding(split.GetTriangleOctree(), 0), 2u);
}

TEST_F(Picking, TrianglesSortByMeanDistance)
{
    // Three quads' triangles at z = 1, 5 and 3.
    std::vector<CVertex> vertices;
    std::vector<uint16_t> indices;
    for (float z : {1.0f, 5.0f, 3.0f}) {
        const uint16_t base = uint16_t(vertices.size());
        const std::vector<CVertex> quad = Quad(-1, -1, 1, 1, z);
        vertices.insert(vertices.end(), quad.begin(), quad.end());
        for (uint16_t i : kQuadIndices)
            indices.push_back(uint16_t(base + i));
    }
    Mesh& mesh = Make(MeshMessage("", vertices, indices), 0, false);
    auto firstDepths = [&]() {
        std::vector<float> depths;
        const std::vector<CVertex> buffer = BufferVertices(mesh);
        const std::vector<uint16_t> order = BufferIndices(mesh);
        for (size_t t = 0; t < mesh.GetIndexCount(); t += 3)
            depths.push_back(buffer[order[t]].z);
        return depths;
    };
    mesh.SortTriangles(D3DXVECTOR3(0, 0, 0), Identity(), true);
    EXPECT_EQ(firstDepths(), (std::vector<float>{5, 5, 3, 3, 1, 1}));
    EXPECT_FALSE(mesh.GetManagedIndexBuffer()->IsUploaded()) << "uploaded again before the next draw";
    mesh.SortTriangles(D3DXVECTOR3(0, 0, 0), Identity(), false);
    EXPECT_EQ(firstDepths(), (std::vector<float>{1, 1, 3, 3, 5, 5}));
    // The object's world matrix counts: moved to z = −10, the point at z = −20 sees the
    // triangles (now at −9, −5, −7) nearest first the other way round.
    mesh.SortTriangles(D3DXVECTOR3(0, 0, -20), Translation(0, 0, -10), false);
    EXPECT_EQ(firstDepths(), (std::vector<float>{1, 1, 3, 3, 5, 5}));
    mesh.SortTriangles(D3DXVECTOR3(0, 0, 20), Translation(0, 0, -10), false);
    EXPECT_EQ(firstDepths(), (std::vector<float>{5, 5, 3, 3, 1, 1}));
}

// Made anew here, so that what is checked is the constructor's state and not what an earlier
// test's tear-down left in the process-wide panel.
TEST_F(Picking, ANewPanelHasNothingPickedAndDrawsWithTheSharedFont)
{
    CObjectInformationPanel::DestroyInstance();
    CObjectInformationPanel* panel = CObjectInformationPanel::GetInstance();
    EXPECT_EQ(&panel->m_Font, BitmapFont::GetShared());
    EXPECT_EQ(panel->m_PickedIndex, -1);
    EXPECT_EQ(panel->m_LastPickPoint.x, 0);
    EXPECT_EQ(panel->m_LastPickPoint.y, 0);
    EXPECT_EQ(panel->m_Camera, nullptr);
    EXPECT_EQ(panel->GetSelectedObject(), nullptr);
}

TEST_F(Picking, RepeatedPicksCycleFromNearToFar)
{
    GeomObject* nearest = AddQuad("Near", -1, -1, 1, 1, 5);
    GeomObject* middle = AddQuad("Middle", -2, -2, 2, 2, 9);
    GeomObject* farthest = AddQuad("Far", -3, -3, 3, 3, 12);
    AddQuad("Aside", 5, 5, 6, 6, 7);
    LookAlongZ();
    CObjectInformationPanel* panel = CObjectInformationPanel::GetInstance();
    const GeomObject* expected[] = {nearest, middle, farthest, nearest};
    for (const GeomObject* object : expected) {
        panel->HandleInput(0, 128, 128);
        ASSERT_EQ(panel->GetSelectedObject(), object);
        EXPECT_EQ(object->GetDebugDrawFlags(), uint32_t(GeomObject::kDebugAll));
    }
    EXPECT_EQ(middle->GetDebugDrawFlags(), 0u) << "the previous selection hides its drawing";
    EXPECT_EQ(farthest->GetDebugDrawFlags(), 0u);

    // Kind 1 hides and shows the selection (and its geometry children).
    panel->HandleInput(1, 0, 0);
    EXPECT_FALSE(nearest->IsVisible());
    panel->HandleInput(1, 0, 0);
    EXPECT_TRUE(nearest->IsVisible());

    // A pick at a new pixel that hits nothing leaves the selection and the last pick's pixel but
    // ends the cycle: the next pick at that pixel starts again from the nearest, which is the
    // selection, and so deselects it.
    panel->HandleInput(0, 2, 2);
    EXPECT_EQ(panel->GetSelectedObject(), nearest);
    EXPECT_EQ(panel->m_PickedIndex, -1);
    EXPECT_EQ(panel->m_LastPickPoint.x, 128);
    EXPECT_EQ(panel->m_LastPickPoint.y, 128);
    panel->HandleInput(0, 128, 128);
    EXPECT_EQ(panel->GetSelectedObject(), nullptr);
    EXPECT_EQ(nearest->GetDebugDrawFlags(), 0u);
}

TEST_F(Picking, OneObjectIsSelectedAndDeselectedInTurn)
{
    GeomObject* only = AddQuad("Only", -1, -1, 1, 1, 5);
    AddQuad("Behind the eye", -1, -1, 1, 1, -5);
    LookAlongZ();
    CObjectInformationPanel* panel = CObjectInformationPanel::GetInstance();
    const GeomObject* expected[] = {only, nullptr, only};
    for (const GeomObject* object : expected) {
        panel->HandleInput(0, 120, 136);
        EXPECT_EQ(panel->GetSelectedObject(), object);
    }
    EXPECT_EQ(only->GetDebugDrawFlags(), uint32_t(GeomObject::kDebugAll));

    float distance = 0;
    EXPECT_TRUE(only->IntersectRay(128, 128, &distance));
    EXPECT_NEAR(distance, 5.0f, 1e-3f);
    EXPECT_FALSE(only->IntersectRay(250, 250, &distance));
}

TEST_F(Picking, ScaledObjectsArePickedWhereTheyAreDrawn)
{
    // A unit quad scaled 4 × 0.25 in x and y at depth 6: the pixel at 3/4 of the way right hits
    // it, even after its triangle octree is built.
    GeomObject* wide = AddQuad("Wide", -1, -1, 1, 1, 0, Scaled(4, 0.25f, 1) * Translation(0, 0, 6));
    LookAlongZ();
    wide->BuildMeshTriangleOctrees();
    const int x = 128 + int(128 * 3.0f / 6.0f * 0.9f); // x = 2.7 at depth 6 with a 90° view
    float distance = 0;
    EXPECT_TRUE(wide->IntersectRay(x, 128, &distance));
    EXPECT_NEAR(distance, std::sqrt(2.7f * 2.7f + 36.0f), 0.05f);
    EXPECT_FALSE(wide->IntersectRay(128, 128 + 40, &distance)) << "above its quarter height";
    D3DXVECTOR3 hit;
    EXPECT_TRUE(wide->FindRayHit(D3DXVECTOR3(3.5f, 0.1f, 0), D3DXVECTOR3(0, 0, 1), hit));
    ExpectVectorNear(D3DXVECTOR3(3.5f, 0.1f, 6), hit, 1e-4f);
}

TEST_F(Picking, ASelectionThatGoesIsForgotten)
{
    GeomObject* doomed = AddQuad("Doomed", -1, -1, 1, 1, 5);
    LookAlongZ();
    CObjectInformationPanel* panel = CObjectInformationPanel::GetInstance();
    panel->HandleInput(0, 128, 128);
    ASSERT_EQ(panel->GetSelectedObject(), doomed);
    m_Scene->RemoveObject(doomed);
    m_Scene->GetRoot()->DetachChild(doomed);
    delete doomed;
    EXPECT_EQ(panel->GetSelectedObject(), nullptr);
    panel->Describe(); // nothing selected: nothing described, nothing touched
}

TEST_F(Picking, DescriptionOfTheSelection)
{
    CTestFolder fonts("PanelFonts-" + std::to_string(GetCurrentProcessId()));
    CCurrentFolder inside(fonts.Path());
    CDebugInfo::SetInstance(new CDebugInfo);
    Object group("Group");
    auto* object = new GeomObject(
        GeomMessage("Described", {MeshMessage("", Quad(-1, -1, 1, 1, 0), kQuadIndices)}, Translation(1, 2, 3)),
        m_Scene.get());
    group.AttachChild(object);
    ASSERT_TRUE(m_Scene->AddObject(object));
    object->Update(Identity());
    CObjectInformationPanel* panel = CObjectInformationPanel::GetInstance();
    panel->SetCamera(&m_Camera);
    panel->SetSelectedObject(object);
    panel->Describe();
    const std::deque<std::string>& lines = CDebugInfo::Instance()->GetConsoleLines();
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Object: Described");
    EXPECT_EQ(lines[1], "Position: 1.000000, 2.000000, 3.000000");
    EXPECT_EQ(lines[2], "Animation time: 0.000000");
    EXPECT_EQ(lines[3], FormatString("Distance from camera: %f", std::sqrt(14.0f)));
    EXPECT_EQ(lines[4], "Parent: Group");
    EXPECT_EQ(lines[5], "Visible: true");
    EXPECT_EQ(lines[6].rfind("Mesh 0: [faces: 2   vertices: 4   material: ", 0), 0u) << lines[6];
    EXPECT_EQ(lines[7].rfind("   effect: ", 0), 0u) << lines[7];
    EXPECT_EQ(lines[8], "   format: S: POSITION NORMAL TEXCOORD0(2) \n");
    EXPECT_EQ(lines[9].rfind("   material props: (D ", 0), 0u) << lines[9];
    EXPECT_EQ(lines.back(), "   metadata: ]");
    m_Scene->RemoveObject(object);
    group.DetachChild(object);
    delete object;
}

TEST_F(Picking, ColourAndVertexFormatTexts)
{
    EXPECT_EQ(ColourText({1, 0.5f, 0.25f, 1}), "1.00 0.50 0.25 1.00");
    struct CCase {
        uint32_t fvf;
        const char* text;
    } cases[] = {
        {D3DFVF_XYZ | D3DFVF_TEX1, "S: POSITION TEXCOORD0(2) "},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, "S: POSITION NORMAL COLOR0 COLOR1 "},
        {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1), "S: POSITION TEXCOORD0(2) TEXCOORD1(3) "},
        {D3DFVF_XYZ | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE1(2),
         "S: POSITION TEXCOORD0(4) TEXCOORD1(2) TEXCOORD2(1) "},
    };
    for (const CCase& c : cases) {
        const uint32_t stride = D3DXGetFVFVertexSize(c.fvf);
        Mesh& mesh = Make(MeshMessage("", c.fvf, 3, std::string(3 * stride, '\0'), {0, 1, 2}));
        EXPECT_EQ(VertexFormatText(mesh), c.text) << std::hex << c.fvf;
    }
}
