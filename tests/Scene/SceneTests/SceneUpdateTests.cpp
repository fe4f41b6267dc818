// The frame of a scene: the render queue's order after a frame, the published cameras, lights
// set without anything to draw, and the tuning keys of lights.
#include "SceneTestSupport.h"

#include "Engine/Tuning/TuningControl.h"

namespace {

// Builds scenes in code through AddObject rather than from a pack file, and reads back the render
// queue that a drawn frame leaves behind.
class SceneUpdate : public SceneFixture {
protected:
    GeomObject* AddQuad(const std::string& name, const D3DXMATRIX& placement, bool transparent)
    {
        // One square mesh part per object, so each object puts exactly one part in the render
        // queue; the transparent flag set below decides which run of the queue it lands in.
        auto* object = new GeomObject(GeomMessage(name, {MeshMessage("", Quad(-1, -1, 1, 1, 0), kQuadIndices)}, placement),
                                      m_Scene.get());
        object->GetMesh(0)->SetTransparent(transparent);
        EXPECT_TRUE(m_Scene->AddObject(object));
        return object;
    }

    Camera* AddCamera(const std::string& name, const D3DXVECTOR3& eye)
    {
        // The camera sits at eye, looks at the origin and has z as its up axis, so with the quads
        // on the y axis the eye's y position alone sets every distance.
        auto* camera = new Camera(CameraMessage(name, CameraWorld(eye, {0, 0, 0}, {0, 0, 1})));
        EXPECT_TRUE(m_Scene->AddObject(camera));
        return camera;
    }

    std::vector<std::string> QueueNames() const
    {
        std::vector<std::string> names;
        // The cast takes every queued part to be a geometry part, which holds here because AddQuad
        // is the only source of parts.
        for (RenderQueueObjectPart* part : m_Scene->GetRenderQueue())
            names.push_back(static_cast<GeomObjectPart*>(part)->GetOwner()->GetName());
        return names;
    }
};

} // namespace

TEST_F(SceneUpdate, OpaquePartsNearToFarThenTransparentPartsFarToNear)
{
    // From the eye at y = -10 the distances are Glass near 12, Near 15, Glass far 20 and Far 30:
    // opaque Near (15) then Far (30), then transparent Glass far (20) before Glass near (12).
    AddQuad("Glass near", Translation(0, 2, 0), true);
    AddQuad("Far", Translation(0, 20, 0), false);
    AddQuad("Glass far", Translation(0, 10, 0), true);
    AddQuad("Near", Translation(0, 5, 0), false);
    m_Scene->SetCurrentCamera(AddCamera("Eye", {0, -10, 0}));
    DrawFrame(0);
    EXPECT_EQ(QueueNames(), (std::vector<std::string>{"Near", "Far", "Glass far", "Glass near"}));
    // After a drawn frame both globals point at the scene's current camera.
    EXPECT_EQ(g_pSceneCamera, m_Scene->GetCurrentCamera());
    EXPECT_EQ(g_pCurrentCamera, m_Scene->GetCurrentCamera());

    // Moving the camera to the other end reverses both runs.
    m_Scene->GetCurrentCamera()->GetLocalMatrix() = CameraWorld({0, 40, 0}, {0, 0, 0}, {0, 0, 1});
    // From y = 40 the distances become Far 20, Glass far 30, Near 35 and Glass near 38, which
    // flips the order inside each run.
    DrawFrame(0);
    EXPECT_EQ(QueueNames(), (std::vector<std::string>{"Far", "Near", "Glass near", "Glass far"}));
}

TEST_F(SceneUpdate, ASceneWithLightsAndNothingToDrawStillSetsTheLights)
{
    ScenePack::Light message = PointLight("Lamp", 1, 0.5f, 0.25f);
    *message.mutable_object() = Properties("Lamp", {{0, Translation(1, 2, 3)}});
    // The only object is a light, so no part is queued; slot 0 must still be enabled, with the
    // light's key-frame position and its diffuse colour.
    ASSERT_TRUE(m_Scene->AddObject(new Light(message)));
    DrawFrame(0);
    BOOL enabled = FALSE;
    Real()->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
    D3DLIGHT9 light = {};
    Real()->GetLight(0, &light);
    EXPECT_EQ(D3DXVECTOR3(light.Position), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(light.Diffuse.g, 0.5f);
}

TEST_F(SceneUpdate, WithoutACameraUpdateKeepsThePublishedCameraAndSetUpClearsIt)
{
    Camera* eye = AddCamera("Eye", {0, -10, 0});
    m_Scene->SetCurrentCamera(eye);
    m_Scene->Update();
    m_Scene->SetCurrentCamera(nullptr);
    // With no current camera, Update leaves g_pSceneCamera on the camera of the earlier frame;
    // only UpdateAndSetUp resets it to null.
    m_Scene->Update();
    EXPECT_EQ(g_pSceneCamera, eye);
    m_Scene->UpdateAndSetUp();
    EXPECT_EQ(g_pSceneCamera, nullptr);
}

TEST_F(SceneUpdate, LightTuningKeysNameEachLightWithUnderscores)
{
    ScenePack::Light message = PointLight("Key light.01", 0.5f, 0.25f, 1);
    message.set_attenlinear(0.125f);
    ASSERT_TRUE(m_Scene->AddObject(new Light(message)));
    Light* light = m_Scene->FindLight("Key light.01");
    TuningControl tuning;
    // Binding under the prefix "Scene." files each light's keys under its name with the space and
    // the dot turned into underscores, so "Key light.01" becomes "Key_light_01".
    m_Scene->BindTuning(&tuning, "Scene.");

    const std::string key = "Scene.Key_light_01.";
    EXPECT_EQ(*tuning.GetFloat(key + "AttenuationLinear"), 0.125f);
    // Range reads 1000 though the message sets none, while AttenuationLinear and Color.g carry the
    // message's own values.
    EXPECT_EQ(*tuning.GetFloat(key + "Range"), 1000.0f);
    EXPECT_EQ(*tuning.GetFloat(key + "Enable"), 1.0f);
    EXPECT_EQ(*tuning.GetFloat(key + "Color.g"), 0.25f);

    // A write reaches the light only once NotifyName is called for that key, so every change goes
    // through this pair.
    auto set = [&](const std::string& name, float value) {
        *tuning.GetFloat(key + name) = value;
        tuning.NotifyName(key + name);
    };
    set("Enable", 0);
    EXPECT_FALSE(light->IsEnabled());
    set("Color.r", 0.75f);
    // One colour key drives both the diffuse and the specular colour.
    EXPECT_EQ(light->GetLight().Diffuse.r, 0.75f);
    EXPECT_EQ(light->GetLight().Specular.r, 0.75f);
    set("Range", 64);
    EXPECT_EQ(light->GetShaderRange(), 64.0f);
    set("AttenuationQuadratic", 0.5f);
    EXPECT_EQ(light->GetLight().Attenuation2, 0.5f);
}
