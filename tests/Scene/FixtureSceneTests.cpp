// The scene graph's objects built from the fixture scene pack as the build writes it.
#include "SceneGraphTestSupport.h"

#include "Engine/ScenePack/SceneFile.h"
#include "Engine/Storage/DiskStorage.h"

#include <memory>

namespace {

// The storage singleton is replaced and the scenes folder is added before the pack is parsed. The
// destructor clears the singleton again so no later test inherits this folder.
class FixtureScene : public SceneGraphTest {
protected:
    FixtureScene()
    {
        Storage::CMainStorage::SetInstance(std::make_unique<Storage::CMainStorage>());
        m_Folder.SetPath("scenes");
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Folder, false);
        m_Scene = ScenePack::ParseSceneFile("small-scene.qpk");
    }
    ~FixtureScene() override { Storage::CMainStorage::SetInstance(nullptr); }

    Storage::CDiskStorage m_Folder;
    std::unique_ptr<ScenePack::Scene> m_Scene;
};

} // namespace

TEST_F(FixtureScene, CameraLightsAndAnimatedObjectComeOutAsAuthored)
{
    ASSERT_TRUE(m_Scene);
    // The expected camera and light values are those authored in the pack. Lights come in file
    // order point, spot, directional, and the directional one has range 0.
    ASSERT_EQ(m_Scene->camera_size(), 1);
    const Camera camera(m_Scene->camera(0));
    EXPECT_EQ(camera.GetName(), "Camera01");
    EXPECT_FLOAT_EQ(camera.GetFov(), 0.6f);
    EXPECT_FLOAT_EQ(camera.GetAspectRatio(), 1.3333334f);
    EXPECT_NEAR(camera.GetNearPlane(), 800, 0.1);
    EXPECT_NEAR(camera.GetFarPlane(), 3504.8, 0.1);
    EXPECT_EQ(camera.GetLocalPosition(), D3DXVECTOR3(0, 2, -10));

    ASSERT_EQ(m_Scene->light_size(), 3);
    const D3DLIGHTTYPE types[] = {D3DLIGHT_POINT, D3DLIGHT_SPOT, D3DLIGHT_DIRECTIONAL};
    const float ranges[] = {50, 30, 0};
    for (int i = 0; i < 3; ++i) {
        const Light light(m_Scene->light(i));
        EXPECT_EQ(light.GetLight().Type, types[i]) << light.GetName();
        EXPECT_FLOAT_EQ(light.GetLight().Range, ranges[i]) << light.GetName();
    }
    EXPECT_TRUE(Light(m_Scene->light(0)).IsExcluded("Arm"));

    // "Floor" has keys at 0, 33, 67 and 100 ms that lift it by one unit each.
    Object floor(m_Scene->geomobject(1).object());
    EXPECT_EQ(floor.GetParentName(), "Group");
    EXPECT_EQ(floor.GetFrameTable(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(floor.GetMetadata()["static"], false);
    // Playing 0 to 100 ms and sampling at 0.05 lands between the keys at 33 and 67, which lift it
    // to 1 and 2, so it should sit near 1.5.
    floor.PlayAnimation(0, 0, 100, 1, -1, false, false);
    SetClock(0.05);
    floor.Update(Identity());
    EXPECT_NEAR(floor.GetWorldPosition().y, 1.5f, 0.05f);
    // Loading and animating must log nothing.
    EXPECT_EQ(NewLog(), "");
}
