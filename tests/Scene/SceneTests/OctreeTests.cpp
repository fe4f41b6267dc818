// The static-object octree: which objects it collects, the records of its nodes, its culling
// against known frusta next to each object's own frustum test, and the ways objects leave it.
#include "SceneTestSupport.h"

#include "Engine/Utils/FormatString.h"

#include "LogWatch.h"

#include <algorithm>

namespace {

class StaticOctree : public SceneFixture {
protected:
    GeomObject* AddBox(const std::string& name, const D3DXVECTOR3& at, float size = 1,
                       const std::string& parent = "")
    {
        const float h = size / 2;
        auto* object = new GeomObject(GeomMessage(name, {MeshMessage("", Quad(-h, -h, h, h, 0), kQuadIndices)},
                                                  Translation(at.x, at.y, at.z), parent),
                                      m_Scene.get());
        if (Object* parentObject = m_Scene->FindObject(parent, kObjectTypeAny))
            parentObject->AttachChild(object);
        EXPECT_TRUE(m_Scene->AddObject(object));
        return object;
    }

    // A square field of small boxes in the plane z = 0, 10 units apart, centred at the origin:
    // with an odd count the middle row and column lie on the centre lines.
    std::vector<GeomObject*> AddField(int count)
    {
        std::vector<GeomObject*> objects;
        const float first = -float(count - 1) * 5;
        for (int y = 0; y < count; ++y)
            for (int x = 0; x < count; ++x)
                objects.push_back(AddBox(FormatString("Box %02d %02d", x, y),
                                         D3DXVECTOR3(first + float(x) * 10, first + float(y) * 10, 0)));
        m_Scene->GetRoot()->UpdateHierarchy();
        return objects;
    }

    void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float fov)
    {
        m_Camera.SetAspectRatio(1);
        m_Camera.SetNearPlane(1);
        m_Camera.SetFarPlane(500);
        m_Camera.SetFov(fov);
        m_Camera.GetWorldMatrix() = CameraWorld(eye, target, {0, 0, 1});
        m_Camera.Apply(&m_Device);
    }

    // Outside unless some corner of the object's world box is in front of every plane's...
    // the same test a node makes: all corners behind one plane.
    static bool IsOutside(const GeomObject& object)
    {
        const D3DXVECTOR3 a = object.GetWorldMin(false), b = object.GetWorldMax(false);
        for (const D3DXPLANE& plane : g_CurrentFrustumPlanes.planes) {
            bool anyInFront = false;
            for (int i = 0; i < 8; ++i)
                anyInFront |= PlaneDistance(plane, D3DXVECTOR3(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y,
                                                               i & 4 ? b.z : a.z)) > 0;
            if (!anyInFront)
                return true;
        }
        return false;
    }

    Camera m_Camera{"Eye"};
};

} // namespace

TEST_F(StaticOctree, CullingAgreesWithEachObjectsOwnFrustumTest)
{
    // Six by six boxes: none lies on a centre line, so each settles in a leaf of its own.
    const std::vector<GeomObject*> field = AddField(6);
    m_Scene->BuildStaticOctree(OctreeNode::kOctree, 4);
    ASSERT_EQ(m_Scene->GetOctreeManager().GetStaticObjects().size(), field.size());
    for (GeomObject* object : field)
        EXPECT_TRUE(object->AreUpdatesSuspended());

    struct CCase {
        const char* what;
        D3DXVECTOR3 eye, target;
        float fov;
        int outside;
    } cases[] = {
        {"the whole field in view", {0, -100, 80}, {0, 0, 0}, 1.2f, 0},
        {"looking away", {0, -100, 10}, {0, -200, 10}, 1.0f, 36},
        {"a narrow view of one corner", {25, -55, 20}, {25, -25, 0}, 0.3f, 34},
        {"from above onto the middle", {0, -1, 40}, {0, 0, 0}, 0.6f, 32},
    };
    for (const CCase& c : cases) {
        Look(c.eye, c.target, c.fov);
        m_Scene->CullStaticObjects();
        int culled = 0, outside = 0;
        for (GeomObject* object : field) {
            const bool isOutside = IsOutside(*object);
            outside += isOutside ? 1 : 0;
            if (object->IsOctreeCulled()) {
                ++culled;
                EXPECT_TRUE(isOutside) << c.what << ": " << object->GetName() << " is culled but in view";
            }
        }
        EXPECT_EQ(outside, c.outside) << c.what;
        EXPECT_EQ(culled, m_Scene->CountCulledStaticObjects()) << c.what;
        // A leaf is a little larger than its box, so a box just outside may stay; no more.
        EXPECT_GE(culled, outside - 2) << c.what;
    }
}

TEST_F(StaticOctree, NodesListTheRecordsTheyWhollyHold)
{
    AddField(7);
    GeomObject* across = AddBox("Across the middle", D3DXVECTOR3(0, 0, 0), 4);
    m_Scene->GetRoot()->UpdateHierarchy();
    m_Scene->BuildStaticOctree(OctreeNode::kQuadtree, 2);
    const OctreeNode& root = m_Scene->GetOctreeManager().GetRoot();
    ExpectVectorNear(D3DXVECTOR3(-30.5f, -30.5f, 0), root.GetMinimum());
    ExpectVectorNear(D3DXVECTOR3(30.5f, 30.5f, 0), root.GetMaximum());
    ASSERT_EQ(root.GetChildren().size(), 4u);
    EXPECT_EQ(root.GetObjects().size(), 50u);
    auto holds = [&](const OctreeNode& node) {
        return std::any_of(node.GetObjects().begin(), node.GetObjects().end(),
                           [&](const StaticObjectRecord* r) { return r->object == across; });
    };
    EXPECT_TRUE(holds(root));
    for (const auto& child : root.GetChildren()) {
        EXPECT_FALSE(holds(*child)) << "a record across the centre stays in the root";
        EXPECT_EQ(child->GetChildren().size(), 4u);
        // Quadtree children keep the node's full z range; x and y are halved.
        EXPECT_EQ(child->GetMaximum().x - child->GetMinimum().x, 30.5f);
        EXPECT_EQ(child->GetMaximum().z, root.GetMaximum().z);
    }
    // Child 0 is the lower x and upper y half.
    EXPECT_EQ(root.GetChildren()[0]->GetMinimum().x, -30.5f);
    EXPECT_EQ(root.GetChildren()[0]->GetMinimum().y, 0.0f);
    // The boxes on the centre lines (x = 0 or y = 0) stay above the first level as well.
    EXPECT_EQ(root.GetChildren()[0]->GetObjects().size(), 9u);

    // A depth of 0 builds the root alone: it settles every record at once.
    m_Scene->GetOctreeManager().Rebuild(OctreeNode::kOctree, 0);
    EXPECT_TRUE(m_Scene->GetOctreeManager().GetRoot().GetChildren().empty());
    Look({0, -100, 40}, {0, 0, 0}, 0.2f); // sees only a few boxes, but the root in part
    m_Scene->CullStaticObjects();
    EXPECT_EQ(m_Scene->CountCulledStaticObjects(), 0);
    Look({0, -100, 10}, {0, -200, 10}, 1.0f);
    m_Scene->CullStaticObjects();
    EXPECT_EQ(m_Scene->CountCulledStaticObjects(), 50);
}

TEST_F(StaticOctree, WhatIsCollectedAndWhatResumes)
{
    GeomObject* still = AddBox("Still", D3DXVECTOR3(0, 0, 0));
    GeomObject* excluded = AddBox("Excluded", D3DXVECTOR3(5, 0, 0));
    auto* group = new Object("Group");
    ASSERT_TRUE(m_Scene->AddObject(group));
    GeomObject* underGroup = AddBox("Under the group", D3DXVECTOR3(9, 0, 0), 1, "Group");
    GeomObject* billboard = AddBox("Board", D3DXVECTOR3(0, 9, 0));
    billboard->SetBillboard(true);
    m_Scene->GetRoot()->UpdateHierarchy();
    m_Scene->AddExcludedStaticObjectByName("Excluded");
    CLogWatch log;
    m_Scene->AddExcludedStaticObjectByName("Nobody");
    EXPECT_EQ(log.Text(), "Error at function COctreeManager::AddExcludedStaticObject no object with name Nobody\n");

    m_Scene->BuildStaticOctree(OctreeNode::kOctree, 2);
    std::vector<const GeomObject*> collected;
    for (const auto& record : m_Scene->GetOctreeManager().GetStaticObjects())
        collected.push_back(record->object);
    EXPECT_EQ(collected, (std::vector<const GeomObject*>{still})) << "name order; the others stay dynamic";
    EXPECT_TRUE(still->AreUpdatesSuspended());
    EXPECT_FALSE(excluded->AreUpdatesSuspended());
    EXPECT_FALSE(underGroup->AreUpdatesSuspended()) << "its top-level group kept updating";
    EXPECT_FALSE(billboard->AreUpdatesSuspended());
    EXPECT_EQ(underGroup->GetOctreeManager(), &m_Scene->GetOctreeManager());

    CLogWatch listing;
    m_Scene->LogStaticObjects();
    EXPECT_EQ(listing.Text(), "==================================================\n"
                          "= Scene static objects (1)\n"
                          "(   1) Static object: \"Still\"\n"
                          "==================================================\n");
}

TEST_F(StaticOctree, LeavingTheOctreeClearsTheCulledFlag)
{
    const std::vector<GeomObject*> field = AddField(7);
    m_Scene->BuildStaticOctree(OctreeNode::kOctree, 3);
    Look({0, -100, 10}, {0, -200, 10}, 1.0f);
    m_Scene->CullStaticObjects();
    ASSERT_EQ(m_Scene->CountCulledStaticObjects(), 49);

    // A static object that starts to move leaves the octree (and every node's list).
    field[0]->ResumeUpdates();
    EXPECT_FALSE(field[0]->IsOctreeCulled());
    EXPECT_EQ(m_Scene->GetOctreeManager().GetStaticObjects().size(), 48u);
    const auto& rootObjects = m_Scene->GetOctreeManager().GetRoot().GetObjects();
    EXPECT_EQ(std::count_if(rootObjects.begin(), rootObjects.end(),
                            [&](const StaticObjectRecord* r) { return r->object == field[0]; }),
              0);
    // So does one the scene forgets (its caller may delete it).
    m_Scene->RemoveObject(field[1]);
    m_Scene->GetRoot()->DetachChild(field[1]);
    delete field[1];
    EXPECT_EQ(m_Scene->GetOctreeManager().GetStaticObjects().size(), 47u);
    m_Scene->CullStaticObjects();
    EXPECT_EQ(m_Scene->CountCulledStaticObjects(), 47);

    // Switching culling off clears every flag, and a frame then culls nothing.
    m_Scene->SetStaticCulling(false);
    EXPECT_EQ(m_Scene->CountCulledStaticObjects(), 0);
    m_Scene->CullStaticObjects();
    EXPECT_EQ(m_Scene->CountCulledStaticObjects(), 0);
}

TEST_F(StaticOctree, WithoutStaticObjectsNothingIsCulled)
{
    GeomObject* dynamic = AddBox("Dynamic", D3DXVECTOR3(0, 0, 0));
    m_Scene->GetRoot()->UpdateHierarchy();
    dynamic->SetOctreeCulled(true);
    Look({0, -100, 10}, {0, -200, 10}, 1.0f);
    m_Scene->CullStaticObjects();
    EXPECT_TRUE(dynamic->IsOctreeCulled()) << "no flag changes without static objects";
    dynamic->SetOctreeCulled(false);
}

TEST_F(StaticOctree, TheFrameCullsThroughTheOctree)
{
    // Two static quads on either side of the centre: the frame's camera sees one, and the
    // frame marks the other culled and draws only the one in view.
    GeomObject* seen = AddBox("Seen", D3DXVECTOR3(3, 3, 5), 2);
    GeomObject* hidden = AddBox("Hidden", D3DXVECTOR3(-3, -3, -50), 2);
    m_Scene->GetRoot()->UpdateHierarchy();
    m_Scene->BuildStaticOctree(OctreeNode::kOctree, 3);
    Camera camera("Front");
    camera.SetAspectRatio(1);
    camera.SetNearPlane(1);
    camera.SetFarPlane(100);
    camera.GetWorldMatrix() = CameraWorld({0, 0, 0}, {3, 3, 5}, {0, 1, 0});
    m_Scene->SetCurrentCamera(&camera);
    Mesh::ResetDrawCalls();
    DrawFrame(0x000000);
    EXPECT_TRUE(hidden->IsOctreeCulled());
    EXPECT_FALSE(seen->IsOctreeCulled());
    EXPECT_EQ(Mesh::GetDrawCalls(), 1u);
    m_Scene->SetCurrentCamera(nullptr);
}
