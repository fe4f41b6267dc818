// Occluders: the volume behind a quad as the camera sees it, from either side; quads out of
// view or behind the camera make none; a box beside the volume stays visible.
#include "SceneTestSupport.h"

namespace {

class Occluders : public SceneFixture {
protected:
    // A geometry object of one part: a box of half-size h at a place.
    std::unique_ptr<GeomObject> Box(const std::string& name, const D3DXVECTOR3& at, float h)
    {
        std::vector<CVertex> vertices;
        for (int i = 0; i < 8; ++i)
            vertices.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h, 0, 0, 1, 0, 0});
        auto box = std::make_unique<GeomObject>(
            GeomMessage(name, {MeshMessage("", vertices, {0, 1, 2, 4, 5, 6})}, Translation(at.x, at.y, at.z)),
            m_Scene.get());
        box->GetWorldMatrix() = box->GetLocalMatrix();
        box->GetMesh(0)->SetOccluderSet(&m_Set);
        return box;
    }

    // A quad of half-size h flat in its XY plane at a place (its normal along +Z).
    std::unique_ptr<GeomObject> Quad(const D3DXVECTOR3& at, float h)
    {
        auto quad = std::make_unique<GeomObject>(
            GeomMessage("Occluder", {MeshMessage("", ::Quad(-h, -h, h, h, 0), kQuadIndices)},
                        Translation(at.x, at.y, at.z)),
            m_Scene.get());
        quad->GetWorldMatrix() = quad->GetLocalMatrix();
        return quad;
    }

    void LookFrom(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        m_Camera.SetAspectRatio(1);
        m_Camera.SetNearPlane(1);
        m_Camera.SetFarPlane(1000);
        m_Camera.GetWorldMatrix() = CameraWorld(eye, target, {0, 1, 0});
        m_Camera.Apply(&m_Device);
        m_Set.Prepare(&m_Camera);
    }

    bool Hidden(GeomObject& object)
    {
        DeviceStateManager::GetInstance()->SetTransform(D3DTS_WORLD, &object.GetWorldMatrix());
        return object.GetMesh(0)->IsOccluded(&m_Device);
    }

    OccluderSet m_Set;
    Camera m_Camera{"Eye"};
};

} // namespace

TEST_F(Occluders, TheSpaceBehindTheQuadAsSeenFromEitherSideIsHidden)
{
    const auto quad = Quad({0, 0, 0}, 4);
    m_Set.AddOccluder(quad.get());
    ASSERT_TRUE(m_Set.IsEnabled());
    const auto back = Box("Far", {0, 0, 10}, 1);
    const auto front = Box("Near", {0, 0, -10}, 1);
    const auto beside = Box("Beside", {4.5f, 0, 10}, 1); // one corner past a side plane

    struct CCase {
        const char* what;
        D3DXVECTOR3 eye;
        bool backHidden, frontHidden;
    } cases[] = {
        {"camera on the quad's back", {0, 0, -30}, true, false},
        {"camera on the quad's front", {0, 0, 30}, false, true},
    };
    for (const CCase& c : cases) {
        LookFrom(c.eye, {0, 0, 0});
        ASSERT_EQ(m_Set.GetVolumeCount(), 1u) << c.what;
        EXPECT_EQ(Hidden(*back), c.backHidden) << c.what;
        EXPECT_EQ(Hidden(*front), c.frontHidden) << c.what;
        EXPECT_FALSE(Hidden(*beside)) << c.what;
        // The camera lies on the positive side of the quad's plane.
        EXPECT_GT(PlaneDistance(m_Set.GetVolumes()[0].planes[0], c.eye), 0) << c.what;
    }

    // An object that is not occlusion-tested is never hidden.
    back->DisableOcclusionTest();
    LookFrom({0, 0, -30}, {0, 0, 0});
    EXPECT_FALSE(Hidden(*back));
}

TEST_F(Occluders, QuadsOutOfViewMakeNoVolume)
{
    const auto behind = Quad({0, 0, 50}, 4);
    const auto aside = Quad({500, 0, 0}, 4);
    m_Set.AddOccluder(behind.get());
    m_Set.AddOccluder(aside.get());
    LookFrom({0, 0, 30}, {0, 0, 0});
    EXPECT_EQ(m_Set.GetVolumeCount(), 0u);
    m_Set.Prepare(nullptr);
    EXPECT_EQ(m_Set.GetVolumeCount(), 0u);
}

TEST_F(Occluders, ASetWithoutQuadsNeverBuildsVolumes)
{
    EXPECT_FALSE(m_Set.IsEnabled());
    LookFrom({0, 0, 30}, {0, 0, 0});
    EXPECT_EQ(m_Set.GetVolumeCount(), 0u);

    // A part without vertices has no quad: refused, the set stays off.
    CLogWatch log;
    GeomObject empty(GeomMessage("EmptyOccluder", {MeshMessage("", {}, {})}), m_Scene.get());
    m_Set.AddOccluder(&empty);
    EXPECT_FALSE(m_Set.IsEnabled());
    EXPECT_NE(log.Text().find("Occluder \"EmptyOccluder\" has no vertices; it hides nothing\n"), std::string::npos);
}
