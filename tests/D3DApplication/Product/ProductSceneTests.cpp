// The product's scene on a real device: a small pack of the product's shape loaded by the
// product object, its glass and gold set up once per material, the references it takes and
// gives back, missing items skipped while frames go on, and the glass drawn heart by heart
// with its own refraction values.
#include "ProductTestSupport.h"

#include <array>
#include <cmath>
#include <set>
#include <tuple>

namespace {

using Names = std::vector<std::string>;

// Keeps the vector's order, so comparing the result with a list also checks that the objects were
// gathered in that order.
Names NamesOf(const std::vector<GeomObject*>& objects)
{
    Names names;
    for (const GeomObject* object : objects)
        names.push_back(object->GetName());
    return names;
}

// What a texture's count is without the reference the test takes to read it.
ULONG OthersHolding(IUnknown* texture)
{
    // AddRef and then Release leave the count where it was, and Release returns the count after
    // the call, so the result is the count as it stood, including any reference the caller holds.
    texture->AddRef();
    return texture->Release();
}

} // namespace

TEST_F(ProductSetUp, GlassAndGoldGetTheirMapsAndEffectOncePerMaterial)
{
    Load(ProductPack());
    CLirabelleApp& app = *m_App;
    // Each texture must exist before its address can be compared with what the materials hold.
    ASSERT_TRUE(app.m_pEnvironmentCubeTexture && app.m_pSpecularCubeTexture);
    ASSERT_TRUE(app.m_pSphereEnvTexture && app.m_pSphereSpecTexture);
    ASSERT_TRUE(app.m_pRoseTexture);
    // The rose picture is the rose bed's diffuse map, and it is the same texture the refracting
    // glass projects further down.
    EXPECT_EQ(app.m_pRoseTexture, FindMaterial("Rosescreen 01")->GetMap(kMapKindDiffuse).GetFirstTexture());

    struct CCase {
        const char* material;
        bool refracting;
        const char* effect;
    };
    // Only the glass refracts, so only it should get the projection map and the effect with
    // refraction in its name.
    const CCase cases[] = {
        {"Red glass", true, "VertexReflectionRefractionSpecular"},
        {"Gold", false, "VertexReflectionSpecular"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.material);
        ::Material* material = FindMaterial(c.material);
        ASSERT_TRUE(material);
        // Each material is shared by several meshes, and took its textures once.
        for (auto [slot, cube, sphere] :
             {std::make_tuple(kMapKindEnvironment, app.m_pEnvironmentCubeTexture.Get(), app.m_pSphereEnvTexture.Get()),
              std::make_tuple(kMapKindSpecular, app.m_pSpecularCubeTexture.Get(), app.m_pSphereSpecTexture.Get())}) {
            // The environment and specular slots are read as EnvironmentMap, to reach the cube
            // texture beside the frames.
            auto& map = static_cast<EnvironmentMap&>(material->GetMap(slot));
            EXPECT_TRUE(material->IsMapPresent(slot));
            EXPECT_EQ(map.GetCubeTexture(), cube);
            // Any frame count other than 1 would mean the sphere picture was added more than once,
            // so the first-frame check below would not be enough on its own.
            ASSERT_EQ(map.GetFrameCount(), 1u);
            EXPECT_EQ(map.GetFirstTexture(), sphere);
        }
        // For gold the projection slot must be absent with zero frames, not present and empty.
        EXPECT_EQ(material->IsMapPresent(kMapKindProjection), c.refracting);
        EXPECT_EQ(material->GetMap(kMapKindProjection).GetFrameCount(), c.refracting ? 1u : 0u);
        if (c.refracting) {
            EXPECT_EQ(material->GetMap(kMapKindProjection).GetFirstTexture(), app.m_pRoseTexture);
        }
        // The pattern and the name of the effect actually bound must both match, so a pattern that
        // resolved to another effect fails here.
        EXPECT_EQ(material->GetEffectPattern(), c.effect);
        ASSERT_TRUE(material->GetTechnique());
        EXPECT_EQ(material->GetEffectState().GetEffect().GetName(), c.effect);
    }
    EXPECT_EQ(FindMaterial("Rosescreen 01")->GetEffectPattern(), "Basic.*") << "the bed stays as the pack made it";

    // The order matters: the refraction test expects Heart_red01 to be drawn before Heart_red02.
    EXPECT_EQ(NamesOf(app.m_RefractiveHearts), (Names{"Heart_red01", "Heart_red02"}));
    ASSERT_TRUE(app.m_pHeart01 && app.m_pHeart02);
    EXPECT_EQ(app.m_pHeart01->GetName(), "Heart_01");
    EXPECT_EQ(app.m_pHeart02->GetName(), "Heart_02");
    EXPECT_EQ(app.m_Heart02Base, kHeart02Placement);
    ASSERT_TRUE(app.m_pRotatingCamera);
    EXPECT_EQ(app.m_pRotatingCamera->GetName(), "Camera01");
    // Both cameras are checked, not only the rotating one.
    for (const char* camera : {"Camera01", "Camera02"})
        EXPECT_FLOAT_EQ(m_App->m_pMainScene->FindCamera(camera)->GetAspectRatio(), 4.0f / 3.0f) << camera;
}

TEST_F(ProductSetUp, ReferencesComeBackWhenTheProductAndTheSceneLetGo)
{
    Load(ProductPack());
    CLirabelleApp& app = *m_App;
    // Each holder shares a reference, so every count read below includes one reference that
    // belongs to the test.
    std::vector<CComHolder<IUnknown>> textures;
    for (IUnknown* texture : std::initializer_list<IUnknown*>{app.m_pEnvironmentCubeTexture.Get(), app.m_pSpecularCubeTexture.Get(),
                                                              app.m_pSphereEnvTexture.Get(), app.m_pSphereSpecTexture.Get()})
        textures.push_back(CComHolder<IUnknown>::Share(texture));
    // The product's own reference, and one per material given a cube (glass and gold); the
    // sphere pictures are frames, which take none.
    const ULONG heldAfterSetUp[] = {3, 3, 1, 1};
    // Subtracting 1 removes the holder's reference. For example, a cube reading 4 gives 3: the
    // product's reference plus one for each of the two materials.
    for (size_t i = 0; i < textures.size(); ++i)
        EXPECT_EQ(OthersHolding(textures[i].Get()) - 1, heldAfterSetUp[i]) << "texture " << i;

    // Releasing twice checks that a second call does not drop the materials' references again. The
    // cubes fall from 3 to 2 only once.
    app.ReleaseProductObjects();
    app.ReleaseProductObjects();
    const ULONG heldByMaterials[] = {2, 2, 0, 0};
    for (size_t i = 0; i < textures.size(); ++i)
        EXPECT_EQ(OthersHolding(textures[i].Get()) - 1, heldByMaterials[i]) << "texture " << i;
    // The product's pointers must be cleared as well as released, so that the second call above
    // has nothing left to release.
    EXPECT_FALSE(app.m_pEnvironmentCubeTexture || app.m_pSphereSpecTexture);

    // After the scene lets go, each holder's reference is the last one, so releasing it must bring
    // the count to 0.
    app.DeleteResources();
    for (CComHolder<IUnknown>& texture : textures)
        EXPECT_EQ(texture.Detach()->Release(), 0u) << "nothing else holds it";
}

TEST_F(ProductSetUp, MissingItemsAreSkippedAndFramesGoOn)
{
    struct CCase {
        const char* what;
        // Named items are removed from the pack before loading, so the product meets a scene that
        // lacks them.
        std::set<std::string> leftOut;  // items of the pack
        Names resources;                // the product's texture files the program holds
        const char* logLine;
    };
    // These are the four texture files the product loads when nothing is left out.
    const Names allTextures = {"Environment.dds", "Specular.dds", "Sphere_env.jpg", "Sphere_spec.jpg"};
    // The line for the case with no cameras has no trailing newline, so only that prefix has to
    // appear in the log. The last two cases leave the pack whole and take away texture files
    // instead.
    const CCase cases[] = {
        {"no Camera01", {"Camera01"}, allTextures, "Camera \"Camera01\" not found: the scene's own camera stays\n"},
        {"no Heart_01", {"Heart_01"}, allTextures, "Object \"Heart_01\" not found: it does not turn\n"},
        {"no Heart_02", {"Heart_02"}, allTextures, "Object \"Heart_02\" not found: it does not turn\n"},
        {"no rose bed", {"Rosescreen 01"}, allTextures, "Material \"Rosescreen 01\" not found: the glass shows no roses\n"},
        {"no cameras at all", {"Camera01", "Camera02"}, allTextures, "Camera \"Camera01\" not found"},
        {"no sphere pictures", {}, {"Environment.dds", "Specular.dds"}, "FAILED to load Sphere_spec.jpg texture\n"},
        {"no textures", {}, {}, "FAILED to load Sphere_env.jpg texture\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The watch starts before the restart and the load, so it catches messages written while
        // loading.
        CLogWatch log;
        CTextureSource source(c.resources);
        RestartProduct();
        // The source must be set before Load, because loading reads the texture files through it.
        m_App->m_TextureResources = &source;
        Load(ProductPack(c.leftOut));
        // Drawing 100 frames shows that the skipped item stops nothing later on, such as turning
        // or refraction.
        for (int frame = 0; frame < 100; ++frame)
            DrawProductFrame();
        EXPECT_NE(log.Text().find(c.logLine), std::string::npos) << log.Text();

        // A texture that could not be made leaves no empty entry in the maps.
        if (::Material* glass = FindMaterial("Red glass"))
            for (int slot : {kMapKindEnvironment, kMapKindSpecular, kMapKindProjection}) {
                const Map& map = glass->GetMap(slot);
                // A texture that failed to load would show up as a null frame counted in the map.
                for (size_t i = 0; i < map.GetFrameCount(); ++i)
                    EXPECT_TRUE(map.GetFrame(i)) << "slot " << slot << " frame " << i;
            }
        // Resources are freed inside the loop so that each case loads into a clean product.
        m_App->DeleteResources();
    }
}

TEST_F(ProductSetUp, EnvironmentFileInTheCurrentFolderWinsOverTheResource)
{
    // The process id in the folder name keeps separate test runs from writing into the same
    // folder.
    CTestFolder folder("ProductFiles-" + std::to_string(GetCurrentProcessId()));
    CDdsWriter cube(4, 4, 1, "", true);
    // Every face gets the same solid value, so any face read back proves the file came from the
    // folder.
    for (int face = 0; face < 6; ++face)
        cube.AddSolidLevel(4, 4, 0xFF00FF00);
    folder.Write("Environment.dds", cube.Bytes());
    {
        // The current folder is changed only while loading, and it is restored when this scope
        // closes.
        CCurrentFolder current(folder.Path());
        Load(ProductPack());
    }
    for (unsigned face = 0; face < 6; ++face)
        EXPECT_EQ(FirstFacePixel(m_App->m_pEnvironmentCubeTexture.Get(), face), 0xFF00FF00u) << "face " << face;
    // No Specular.dds is written to the folder, so the specular cube must still come from the
    // resource.
    EXPECT_NE(FirstFacePixel(m_App->m_pSpecularCubeTexture.Get(), 0), 0xFF00FF00u) << "the resource's";
}

TEST_F(ProductSetUp, EachGlassHeartIsDrawnWithItsOwnRefractionValues)
{
    Load(ProductPack());
    CLirabelleApp& app = *m_App;
    Camera* camera = app.m_pRotatingCamera;
    ASSERT_TRUE(camera);
    D3DXMATRIX scaling;
    // The scaling here and the start view make up the expected refraction matrix at the end.
    D3DXMatrixScaling(&scaling, 0.000625f, 0.000625f, 1);
    // The view is read before any frame, because the rotating camera moves once frames are drawn.
    const D3DXMATRIX startView = camera->GetViewMatrix();
    camera->SetFov(D3DX_PI / 4);

    Technique* technique = FindMaterial("Red glass")->GetTechnique();
    ASSERT_TRUE(technique);
    std::vector<std::array<float, 4>> drawnWith;
    // A value is recorded before every pass, so one heart drawn with several passes leaves
    // repeated entries.
    technique->SetBeforePass([&](Technique& drawn) {
        drawnWith.push_back(drawn.GetVariable("RefractPerVertexParams")->GetVector());
    });
    // The first frame also draws the glass in the scene's queue, as it was loaded visible.
    DrawProductFrame();
    ASSERT_FALSE(drawnWith.empty());
    EXPECT_EQ(drawnWith.front()[1], 30) << "the values of the first glass heart from the start";
    drawnWith.clear();
    DrawProductFrame();
    DrawProductFrame();
    ASSERT_FALSE(drawnWith.empty());
    // Heart_red01 over 30 units of depth, then Heart_red02 over 60, in every frame.
    std::vector<float> depths;
    for (const auto& values : drawnWith)
        if (depths.empty() || depths.back() != values[1])
            depths.push_back(values[1]);
    EXPECT_EQ(depths, (std::vector<float>{30, 60, 30, 60}));

    const std::array<float, 4> last = drawnWith.back();
    // With a field of view of π/4, the first value 4/π is 1 divided by the field of view.
    EXPECT_FLOAT_EQ(last[0], 4 / D3DX_PI);
    EXPECT_FLOAT_EQ(last[1], 60);
    EXPECT_NEAR(last[2], -0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(last[3], -0.004f);
    EXPECT_EQ(technique->GetVariable("CameraDirection")->GetVector(), (std::array<float, 4>{0, 0, 1, 0}));
    // The matrix stays the one of the camera's start, however far it turned since.
    D3DXMATRIX expected = startView * scaling;
    // The expected matrix is the start view times the scaling, then transposed, which is how it is
    // compared with the variable.
    D3DXMatrixTranspose(&expected, &expected);
    EXPECT_EQ(D3DXMATRIX(technique->GetVariable("RefractionMatrix")->GetMatrix()), expected);
}

TEST_F(ProductSetUp, RefractionValuesStayWithoutACameraOrAFieldOfView)
{
    struct CCase {
        const char* what;
        std::set<std::string> leftOut;
        float fov;
    };
    // Each case leaves the product with nothing usable to compute refraction: a zero field of
    // view, or no camera at all.
    const CCase cases[] = {
        {"field of view 0", {}, 0.0f},
        {"no camera", {"Camera01", "Camera02"}, 1.0f},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        RestartProduct();
        Load(ProductPack(c.leftOut));
        if (Camera* camera = m_App->m_pMainScene->GetCurrentCamera())
            camera->SetFov(c.fov);
        Technique* technique = FindMaterial("Red glass")->GetTechnique();
        ASSERT_TRUE(technique);
        // The 7s mark the old values, so any write to the variable shows in the check below.
        technique->GetVariable("RefractPerVertexParams")->SetVector(7, 7, 7, 7);
        // The explicit call and the frame after it must both leave the marked values alone.
        m_App->SetRefractionParameters("Heart_red01");
        DrawProductFrame();
        EXPECT_EQ(technique->GetVariable("RefractPerVertexParams")->GetVector(), (std::array<float, 4>{7, 7, 7, 7}));
        m_App->DeleteResources();
    }
}

TEST_F(ProductSetUp, ClearColourFollowsTheTuningFromTheNextFrame)
{
    Load(ProductPack());
    *m_App->m_Tuning.GetFloat("ClearColorR") = 256;
    *m_App->m_Tuning.GetFloat("ClearColorG") = 17.2f;
    *m_App->m_Tuning.GetFloat("ClearColorB") = -1;
    // Changes to the tuning take effect on the next frame. The expected colour shows 256 clamped
    // to 255, 17.2 cut to 17, and -1 clamped to 0, with alpha at 255.
    DrawProductFrame();
    EXPECT_EQ(m_App->m_ClearColour, D3DCOLOR_ARGB(255, 0, 17, 255));
}

TEST_F(ProductSetUp, HeartsTurnTogetherAcrossTheFullTurn)
{
    Load(ProductPack());
    CLirabelleApp& app = *m_App;
    *app.m_Tuning.GetFloat("HeartRotationSpeed") = 0.5f;
    GetGlobalTimer()->SetSpeed(0.04f);
    // The angle starts just short of a full turn, so the next step carries it past 2π.
    app.m_HeartAngle = 2 * D3DX_PI - 0.005f;
    GetGlobalTimer()->Update();
    app.RotateHearts();
    // 0.015 is 2π − 0.005 plus a step of 0.02, which is the speed 0.5 times 0.04, brought back
    // below 2π.
    EXPECT_NEAR(app.m_HeartAngle, 0.015f, 1e-5f);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, app.m_HeartAngle);
    // Both hearts apply the same turn after their own base matrix, so they stay together.
    EXPECT_EQ(app.m_pHeart01->GetLocalMatrix(), app.m_Heart01Base * turn);
    EXPECT_EQ(app.m_pHeart02->GetLocalMatrix(), app.m_Heart02Base * turn);
}
