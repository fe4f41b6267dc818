// Environment maps (cubes from six images or a DDS cube file, shared by name; sphere textures)
// and projection maps on a real device: what they load, what they show, their transforms and
// the references they hold.
#include "TextureMapFixtures.h"

#include "LogWatch.h"

#include <gtest/gtest.h>

namespace {

// One colour per cube face, indexed by face number. LoadedFaces compares each face with this table
// at a tolerance of 24, so the entries must stay further apart than that for a face to match only
// its own image.
const uint32_t kFaceColours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
// Differs from every face colour, so a test can tell whether frame zero came from "sphere.jpg" or
// from "sky0.jpg".
const uint32_t kSphereColour = 0xFF808080;

// Before each test, every map here can load from the same named 8×8 JPEG images held in m_Images:
// six faces plus one sphere image.
class EnvironmentMaps : public TextureMapFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs before any image is added.
        TextureMapFixture::SetUp();
        // Face images are named in face order, and FaceNames lists them in that same order. So
        // position i in a list of names is expected to become cube face i, which LoadedFaces
        // checks.
        for (unsigned face = 0; face < 6; ++face)
            AddImage(FaceName(face), Solid(D3DXIFF_JPG, 8, 8, kFaceColours[face]));
        AddImage("sphere.jpg", Solid(D3DXIFF_JPG, 8, 8, kSphereColour));
    }

    // For example, face 3 gives "sky3.jpg".
    static std::string FaceName(unsigned face) { return "sky" + std::to_string(face) + ".jpg"; }

    static std::vector<std::string> FaceNames()
    {
        std::vector<std::string> names;
        for (unsigned face = 0; face < 6; ++face)
            names.push_back(FaceName(face));
        return names;
    }

    // The faces that show their image's colour, by number.
    static std::vector<unsigned> LoadedFaces(IDirect3DCubeTexture9* cube, unsigned firstImage = 0)
    {
        // With the default firstImage of 0, face f must show colour f. With firstImage 1, face 5
        // is compared with kFaceColours[(5 + 1) % 6], which is colour 0.
        std::vector<unsigned> faces;
        for (unsigned face = 0; face < 6; ++face) {
            if (NearColour(FirstFacePixel(cube, face), kFaceColours[(face + firstImage) % 6], 24))
                faces.push_back(face);
        }
        return faces;
    }

    // What LoadedFaces answers when every face shows its expected colour.
    const std::vector<unsigned> kAllFaces = {0, 1, 2, 3, 4, 5};
};

// ---- Loading ----

TEST_F(EnvironmentMaps, SixImagesMakeACubeAndTheFirstIsAlsoFrameZero)
{
    CTextureCache cache(&m_Device);
    EnvironmentMap map;
    CLogWatch log;
    // All six face names are given, so the first name plays two roles: frame zero and face 0.
    map.Load(MakeTextureMap(FaceNames(), 8, 8), m_Images, cache);
    // An empty log means the load reported nothing.
    EXPECT_EQ(log.Text(), "");
    ASSERT_EQ(map.GetFrameCount(), 1u);
    EXPECT_TRUE(NearColour(FirstPixel(AsTexture(map.GetFrame(0))), kFaceColours[0], 24));
    // Frame zero is cached under the first face's name with the environment kind. Only that one
    // entry exists, although six images were read.
    EXPECT_EQ(cache.Find("sky0.jpg", kMapKindEnvironment), map.GetFrame(0));
    EXPECT_EQ(cache.GetCount(), 1u) << "faces are not cached as textures";

    IDirect3DCubeTexture9* cube = map.GetCubeTexture();
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(LoadedFaces(cube), kAllFaces);
    EXPECT_TRUE(map.IsCubeComplete());
    // A complete cube is registered under the map's first image name, so later maps with the same
    // names can share it.
    EXPECT_EQ(EnvironmentMap::FindSharedCube("sky0.jpg"), cube);
    EXPECT_EQ(map.GetCurrentTexture(), cube);
    // With a cube, texture coordinates come from camera-space reflection vectors and use three
    // components.
    EXPECT_EQ(map.GetTexCoordIndex(), DWORD(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
    EXPECT_EQ(map.GetTransformFlags(), DWORD(D3DTTFF_COUNT3));
}

TEST_F(EnvironmentMaps, WithSevenImagesTheFirstIsTheSphereTextureOnly)
{
    std::vector<std::string> names = FaceNames();
    // The sphere image goes first, so the six faces move to list positions 1 to 6. They still fill
    // faces 0 to 5, and the cube is registered under "sphere.jpg" instead of a face name.
    names.insert(names.begin(), "sphere.jpg");
    CTextureCache cache(&m_Device);
    EnvironmentMap map;
    map.Load(MakeTextureMap(names, 8, 8), m_Images, cache);
    ASSERT_EQ(map.GetFrameCount(), 1u);
    EXPECT_TRUE(NearColour(FirstPixel(AsTexture(map.GetFrame(0))), kSphereColour, 24));
    EXPECT_EQ(LoadedFaces(map.GetCubeTexture()), kAllFaces);
    EXPECT_EQ(EnvironmentMap::FindSharedCube("sphere.jpg"), map.GetCubeTexture());
}

TEST_F(EnvironmentMaps, OneImageGivesFrameZeroAndAnUnsharedCubeWithOneFace)
{
    CTextureCache cache(&m_Device);
    EnvironmentMap map;
    // With only one name, the cube gets just face 0. It is incomplete and not registered, but the
    // map still uses reflection vectors.
    map.Load(MakeTextureMap({"sky0.jpg"}, 8, 8), m_Images, cache);
    EXPECT_EQ(map.GetFrameCount(), 1u);
    ASSERT_NE(map.GetCubeTexture(), nullptr);
    EXPECT_EQ(LoadedFaces(map.GetCubeTexture()), std::vector<unsigned>{0});
    EXPECT_FALSE(map.IsCubeComplete());
    EXPECT_EQ(EnvironmentMap::FindSharedCube("sky0.jpg"), nullptr);
    EXPECT_EQ(map.GetTexCoordIndex(), DWORD(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
    EXPECT_EQ(map.GetTransformFlags(), DWORD(D3DTTFF_COUNT3));
}

TEST_F(EnvironmentMaps, ADdsCubeFileBecomesTheCubeAndNoFrame)
{
    // The same checks run for an uncompressed file (an empty fourCC) and for a DXT1 file.
    for (const char* fourCC : {"", "DXT1"}) {
        SCOPED_TRACE(*fourCC ? fourCC : "A8R8G8B8");
        CDdsWriter writer(8, 8, 1, fourCC, true);
        // One solid level per face colour, in face order, so LoadedFaces can expect every face.
        for (uint32_t colour : kFaceColours)
            writer.AddSolidLevel(8, 8, colour);
        m_ImageMessages.clear();
        AddImage("room.dds", writer.Bytes());

        CTextureCache cache(&m_Device);
        EnvironmentMap first, second;
        // A DDS cube yields no frame, even when a second name follows it, and nothing is put in
        // the texture cache.
        first.Load(MakeTextureMap({"room.dds", "sky1.jpg"}, 8, 8), m_Images, cache);
        EXPECT_EQ(first.GetFrameCount(), 0u);
        ASSERT_NE(first.GetCubeTexture(), nullptr);
        EXPECT_EQ(LoadedFaces(first.GetCubeTexture()), kAllFaces);
        EXPECT_EQ(first.GetCurrentTexture(), first.GetCubeTexture());
        EXPECT_EQ(cache.GetCount(), 0u);
        // Each map that names the file makes its own cube; the registry keeps the latest.
        second.Load(MakeTextureMap({"room.dds"}, 8, 8), m_Images, cache);
        ASSERT_NE(second.GetCubeTexture(), nullptr);
        // The second map does not reuse the first map's cube; only the registry entry moves to the
        // newer one.
        EXPECT_NE(second.GetCubeTexture(), first.GetCubeTexture());
        EXPECT_EQ(EnvironmentMap::FindSharedCube("room.dds"), second.GetCubeTexture());
    }
}

TEST_F(EnvironmentMaps, ADdsFileThatIsNoCubeLeavesTheMapEmpty)
{
    // A single level without the writer's extra argument is not a cube. Loading it leaves the
    // frame, the cube and the current texture empty, and registers nothing.
    CDdsWriter writer(8, 8, 1, "DXT1");
    writer.AddSolidLevel(8, 8, 0xFFFFFFFF);
    AddImage("flat.dds", writer.Bytes());
    CTextureCache cache(&m_Device);
    EnvironmentMap map;
    map.Load(MakeTextureMap({"flat.dds"}, 8, 8), m_Images, cache);
    EXPECT_EQ(map.GetFrameCount(), 0u);
    EXPECT_EQ(map.GetCubeTexture(), nullptr);
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);
    EXPECT_EQ(EnvironmentMap::FindSharedCube("flat.dds"), nullptr);
}

TEST_F(EnvironmentMaps, ASecondMaterialTakesTheCachedFrameAndTheSharedCube)
{
    CTextureCache cache(&m_Device);
    EnvironmentMap first;
    first.Load(MakeTextureMap(FaceNames(), 8, 8), m_Images, cache);
    // Counts are cleared after the first load, so the zero counts checked below cover only the
    // second load.
    m_Device.ResetCounts();
    EnvironmentMap second;
    second.Load(MakeTextureMap(FaceNames(), 8, 8), m_Images, cache);
    // Both the frame and the cube are the same pointers the first map holds.
    EXPECT_EQ(second.GetFrame(0), first.GetFrame(0));
    EXPECT_EQ(second.GetCubeTexture(), first.GetCubeTexture());
    EXPECT_TRUE(second.IsCubeComplete());
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kCreateTexture), 0u) << "no image loaded again";
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kCreateCubeTexture), 0u);
}

TEST_F(EnvironmentMaps, ARefusedCubeLeavesTheSphereTextureAndStopsLoading)
{
    // The device refuses to make cube textures for this test.
    m_Device.refuseCubes = true;
    CTextureCache cache(&m_Device);
    EnvironmentMap map;
    CLogWatch log;
    map.Load(MakeTextureMap(FaceNames(), 8, 8), m_Images, cache);
    // The refused cube gives exactly this one warning and stops loading. The map keeps frame zero
    // as a sphere texture, and IsCubeComplete still answers true.
    EXPECT_EQ(log.Text(), "Warning: Can't create cube environment map!\n");
    EXPECT_EQ(map.GetCubeTexture(), nullptr);
    EXPECT_TRUE(map.IsCubeComplete());
    EXPECT_EQ(map.GetCurrentTexture(), map.GetFrame(0));
    EXPECT_NE(map.GetFrame(0), nullptr);
    // Without a cube, the map falls back to camera-space normals with two coordinates.
    EXPECT_EQ(map.GetTexCoordIndex(), DWORD(D3DTSS_TCI_CAMERASPACENORMAL));
    EXPECT_EQ(map.GetTransformFlags(), DWORD(D3DTTFF_COUNT2));
}

TEST_F(EnvironmentMaps, AnImageThatCannotBeReadIsReportedAndTheOthersStillLoad)
{
    // Content that is not an image, placed in slot 0 of the name list.
    AddImage("broken.jpg", "not an image");
    std::vector<std::string> names = FaceNames();
    names[0] = "broken.jpg";
    CTextureCache cache(&m_Device);
    EnvironmentMap map;
    CLogWatch log;
    map.Load(MakeTextureMap(names, 8, 8), m_Images, cache);
    const std::string text = log.Text();
    // The log must hold the location line, the map and image name, and an error line.
    EXPECT_NE(text.find("Error in src\\Graphics\\TexMap, line "), std::string::npos) << text;
    EXPECT_NE(text.find("Error creating EnvironmentMap broken.jpg: "), std::string::npos) << text;
    EXPECT_NE(text.find("Error: "), std::string::npos) << text;
    // Slot 0 failed, so there is no frame zero, but faces 1 to 5 are still filled from their
    // images.
    EXPECT_EQ(map.GetFrameCount(), 0u);
    EXPECT_EQ(LoadedFaces(map.GetCubeTexture()), (std::vector<unsigned>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(map.IsCubeComplete());
}

// ---- Drawn ----

// A quad facing the camera, drawn with the map's texture, coordinate source, transform and
// flags as the fixed-function pipeline takes them: its middle reflects the view straight back,
// so it shows the cube face behind the camera.
class EnvironmentMapDrawing : public EnvironmentMaps {
protected:
    void TearDown() override
    {
        // The scene camera is cleared so that no later test sees a camera published during this
        // fixture.
        EnvironmentMap::SetSceneCamera(nullptr);
        EnvironmentMaps::TearDown();
    }

    uint32_t DrawAndReadMiddle(EnvironmentMap& map, const D3DXMATRIX& view)
    {
        DeviceStateManager* states = DeviceStateManager::GetInstance();
        IDirect3DDevice9* device = m_TestDevice.Device();
        D3DXMATRIX world, projection;
        // World is the inverse of view, so world times view is the identity. The quad's vertices
        // are therefore camera-space positions: z 5 is five units straight ahead.
        D3DXMatrixInverse(&world, nullptr, &view); // the quad stays in front of the camera
        // A 90-degree vertical field of view with aspect 1, near plane 1 and far plane 100.
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
        states->SetTransform(D3DTS_WORLD, &world);
        states->SetTransform(D3DTS_VIEW, &view);
        states->SetTransform(D3DTS_PROJECTION, &projection);
        // No lighting, culling or depth test, so nothing hides the quad. Stage 0 outputs the
        // texture colour alone, and point filtering makes the middle pixel a single cube texel.
        states->SetRenderState(D3DRS_LIGHTING, FALSE);
        states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        states->SetRenderState(D3DRS_ZENABLE, FALSE);
        states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        states->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);

        EnvironmentMap::SetSceneCamera(nullptr);
        CFixedViewCamera camera(view);
        EnvironmentMap::SetSceneCamera(&camera);
        // UpdateTransform reads the camera just published. It must come after SetSceneCamera and
        // before GetTransform is applied.
        map.UpdateTransform();
        device->SetTexture(0, map.GetCurrentTexture());
        states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, map.GetTexCoordIndex());
        states->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, map.GetTransformFlags());
        states->SetTransform(D3DTS_TEXTURE0, &map.GetTransform());

        struct CVertex {
            float x, y, z, nx, ny, nz;
        } const quad[] = {{-1, -1, 5, 0, 0, -1}, {-1, 1, 5, 0, 0, -1}, {1, -1, 5, 0, 0, -1}, {1, 1, 5, 0, 0, -1}};
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVertex));
        device->EndScene();
        // The texture is unbound after the draw.
        device->SetTexture(0, nullptr);
        const std::vector<uint32_t> pixels = m_TestDevice.ReadBackBuffer();
        // For an even height, size / 2 is the first pixel of row height / 2. Adding width / 2
        // gives the centre: at 640×480 that is 153600 + 320, row 240, column 320. An empty
        // read-back returns a fixed marker value instead.
        return pixels.empty() ? 0xDEADBEEF : pixels[pixels.size() / 2 + m_TestDevice.Width() / 2];
    }
};

TEST_F(EnvironmentMapDrawing, TheMiddleOfAFacingQuadShowsTheFaceBehindTheCamera)
{
    CTextureCache cache(&m_Device);
    EnvironmentMap map;
    map.Load(MakeTextureMap(FaceNames(), 8, 8), m_Images, cache);
    // The up vector is world +z.
    const D3DXVECTOR3 eye(0, 0, 0), up(0, 0, 1);
    struct CCase {
        const char* name;
        D3DXVECTOR3 lookAt;
        unsigned face; // the scene is Z-up: the cube's y is the world's z
    } const cases[] = {
        {"looking along +y", {0, 1, 0}, D3DCUBEMAP_FACE_NEGATIVE_Z},
        {"looking along +x", {1, 0, 0}, D3DCUBEMAP_FACE_NEGATIVE_X},
        {"looking down", {0.001f, 0, -1}, D3DCUBEMAP_FACE_POSITIVE_Y},
    };
    // The "looking down" target is nudged 0.001 along x, so the view direction is not parallel to
    // the up vector; a parallel pair leaves D3DXMatrixLookAtLH without a defined right axis.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX view;
        D3DXMatrixLookAtLH(&view, &eye, &c.lookAt, &up);
        const uint32_t middle = DrawAndReadMiddle(map, view);
        EXPECT_TRUE(NearColour(middle, kFaceColours[c.face], 24)) << std::hex << middle;
    }
}

// ---- References ----

TEST_F(EnvironmentMaps, EveryHolderOfACubeHoldsOneReferenceAndTheSceneTakesTheRest)
{
    // The device's reference count before any cube exists, checked again once the cache is gone.
    const ULONG deviceReferences = RefCount(m_TestDevice.Device());
    {
        CTextureCache cache(&m_Device);
        IDirect3DCubeTexture9* cube = nullptr;
        {
            EnvironmentMap map;
            map.Load(MakeTextureMap(FaceNames(), 8, 8), m_Images, cache);
            cube = map.GetCubeTexture();
            ASSERT_NE(cube, nullptr);
            // Two references: one for the map and one for the registry.
            EXPECT_EQ(RefCount(cube), 2u) << "the map and the registry";

            // A copied map shares the cube and adds a reference, but it answers IsCubeComplete as
            // false.
            EnvironmentMap copy = map;
            EXPECT_EQ(copy.GetCubeTexture(), cube);
            EXPECT_FALSE(copy.IsCubeComplete());
            EnvironmentMap specular;
            specular.SetCubeTexture(cube);
            EXPECT_TRUE(specular.IsCubeComplete());
            // Four references: the map, the registry, the copy and specular. Setting null drops
            // specular's reference, which leaves three.
            EXPECT_EQ(RefCount(cube), 4u);
            specular.SetCubeTexture(nullptr);
            EXPECT_EQ(specular.GetCurrentTexture(), nullptr);
            EXPECT_EQ(RefCount(cube), 3u);
        }
        // Leaving the block destroyed all three maps, and each released its reference.
        EXPECT_EQ(RefCount(cube), 1u) << "only the registry is left";
    }
    // The scene's cache took the registry with it: nothing dangles, nothing leaks.
    EXPECT_EQ(EnvironmentMap::FindSharedCube("sky0.jpg"), nullptr);
    EXPECT_EQ(RefCount(m_TestDevice.Device()), deviceReferences);

    // The next scene loads its faces again.
    CTextureCache cache(&m_Device);
    EnvironmentMap map;
    // Counts are reset so that exactly one cube creation is counted for the new scene's load.
    m_Device.ResetCounts();
    map.Load(MakeTextureMap(FaceNames(), 8, 8), m_Images, cache);
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kCreateCubeTexture), 1u);
    EXPECT_EQ(LoadedFaces(map.GetCubeTexture()), kAllFaces);
}

// ---- Transforms ----

// Where a transform takes a direction (its translation left out).
D3DXVECTOR3 Direction(const D3DXMATRIX& transform, const D3DXVECTOR3& direction)
{
    // D3DXVec3TransformNormal ignores the fourth row of the matrix, so any translation in the
    // transform has no effect on the result.
    D3DXVECTOR3 result;
    D3DXVec3TransformNormal(&result, &direction, &transform);
    return result;
}

// Compares component by component within 1e-5.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

class EnvironmentTransform : public TextureMapFixture {
protected:
    // All three static camera pointers are cleared, so none outlives the cameras these tests
    // create.
    void TearDown() override
    {
        EnvironmentMap::SetSceneCamera(nullptr);
        ProjectionMap::SetSceneCamera(nullptr);
        ProjectionMap::SetProjectorCamera(nullptr);
        TextureMapFixture::TearDown();
    }

    // A cube the application made, handed to the map.
    void GiveCube(EnvironmentMap& map)
    {
        // A 4-pixel, one-level cube in the managed pool. m_Cube keeps its own reference, and the
        // map is handed the raw pointer.
        ASSERT_EQ(D3DXCreateCubeTexture(m_TestDevice.Device(), 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                        m_Cube.Receive()),
                  D3D_OK);
        map.SetCubeTexture(m_Cube.Get());
    }

    CComHolder<IDirect3DCubeTexture9> m_Cube;
};

TEST_F(EnvironmentTransform, WithoutACubeTheSphereMapTakesTheNormalsXAndY)
{
    EnvironmentMap map;
    // The map's own address, cast, serves only as a pointer for comparison. It gives the map a
    // frame without a real texture.
    map.AddFrame(reinterpret_cast<IDirect3DBaseTexture9*>(&map)); // never dereferenced
    for (int frame = 0; frame < 2; ++frame) {
        // The changed flag is drained first, so the check after UpdateTransform sees only that
        // call's change. The loop shows each update reports a change again.
        map.TakeChanged();
        map.UpdateTransform();
        EXPECT_TRUE(map.TakeChanged());
        const D3DXMATRIX& m = map.GetTransform();
        // (x, y, z, 1) of a camera-space normal: u = 0.5 + x / 2, v = 0.5 - y / 2.
        const D3DXVECTOR4 normal(0.6f, 0.8f, 0.0f, 1.0f);
        D3DXVECTOR4 uv;
        D3DXVec4Transform(&uv, &normal, &m);
        // Worked through: u = 0.5 + 0.6 / 2 = 0.8 and v = 0.5 - 0.8 / 2 = 0.1.
        EXPECT_NEAR(uv.x, 0.8f, 1e-6f);
        EXPECT_NEAR(uv.y, 0.1f, 1e-6f);
    }
    EXPECT_EQ(map.GetCurrentTexture(), map.GetFrame(0));
    EXPECT_EQ(map.GetTexCoordIndex(), DWORD(D3DTSS_TCI_CAMERASPACENORMAL));
    EXPECT_EQ(map.GetTransformFlags(), DWORD(D3DTTFF_COUNT2));
}

TEST_F(EnvironmentTransform, ACubeTurnsCameraSpaceReflectionsIntoWorldDirectionsWithYAndZSwapped)
{
    EnvironmentMap map;
    GiveCube(map);
    map.TakeChanged();
    map.UpdateTransform();
    // With no camera published, the transform stays the identity and no change is reported.
    EXPECT_TRUE(IsIdentity(map.GetTransform())) << "no camera published: left as it was";
    EXPECT_FALSE(map.TakeChanged());

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    CFixedViewCamera still(identity);
    EnvironmentMap::SetSceneCamera(&still);
    map.UpdateTransform();
    EXPECT_TRUE(map.TakeChanged());
    // With an identity view, (1, 2, 3) comes out as (1, 3, 2): y and z trade places.
    ExpectNear(Direction(map.GetTransform(), {1, 2, 3}), {1, 3, 2});

    // A camera turned a quarter about Z and moved: its x axis is the world's y.
    D3DXMATRIX turn, move, view;
    D3DXMatrixRotationZ(&turn, D3DX_PI / 2);
    D3DXMatrixTranslation(&move, 10, 20, 30);
    // The camera's world matrix is the turn followed by the move, and the view is its inverse.
    // Camera x is world y, which the swap sends to cube z. Camera z stays world z, which becomes
    // cube y.
    D3DXMatrixInverse(&view, nullptr, D3DXMatrixMultiply(&view, &turn, &move));
    CFixedViewCamera turned(view);
    EnvironmentMap::SetSceneCamera(&turned);
    map.UpdateTransform();
    ExpectNear(Direction(map.GetTransform(), {1, 0, 0}), {0, 0, 1});
    ExpectNear(Direction(map.GetTransform(), {0, 0, 1}), {0, 1, 0});
    const D3DXMATRIX& m = map.GetTransform();
    // The translation row is zero, because reflections are directions and the camera's position of
    // (10, 20, 30) must not shift them.
    EXPECT_EQ(m._41, 0.0f);
    EXPECT_EQ(m._42, 0.0f);
    EXPECT_EQ(m._43, 0.0f);
    // Neither camera's update was called; the map only reads the view it was given.
    EXPECT_EQ(still.updates + turned.updates, 0) << "the environment map reads the applied view";
}

TEST_F(EnvironmentTransform, WithoutAProjectorTheProjectionMapShowsItsFrameAsItIs)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    CFixedViewCamera camera(identity);
    ProjectionMap::SetSceneCamera(&camera);
    ProjectionMap map;
    IDirect3DBaseTexture9* frame = reinterpret_cast<IDirect3DBaseTexture9*>(&map); // never dereferenced
    // After clearing, frame zero is exactly this one frame.
    map.ClearFrames();
    map.AddFrame(frame);
    map.UpdateTransform();
    // Without a projector, the transform is the identity and texture transforms are disabled.
    EXPECT_TRUE(IsIdentity(map.GetTransform()));
    EXPECT_EQ(map.GetTransformFlags(), DWORD(D3DTTFF_DISABLE));
    EXPECT_EQ(map.GetCurrentTexture(), frame);
    EXPECT_EQ(map.GetKind(), kMapKindProjection);
    EXPECT_EQ(camera.updates, 0);
}

TEST_F(EnvironmentTransform, AProjectorCarriesCameraSpacePointsIntoItsPicture)
{
    const D3DXVECTOR3 cameraEye(0, -50, 10), projectorEye(40, 0, 40), origin(0, 0, 0), up(0, 0, 1);
    D3DXMATRIX cameraView, projectorView;
    D3DXMatrixLookAtLH(&cameraView, &cameraEye, &origin, &up);
    D3DXMatrixLookAtLH(&projectorView, &projectorEye, &origin, &up);
    CFixedViewCamera camera(cameraView), projector(projectorView);
    ProjectionMap::SetSceneCamera(&camera);
    ProjectionMap::SetProjectorCamera(&projector);

    ProjectionMap map;
    // The projection spans 200 across and 100 high. A projector-space x of 100 therefore maps to u
    // = 100 × 0.5 / 200 + 0.5 = 0.75.
    map.SetProjectionSize(200.0f, 100.0f);
    map.AddFrame(reinterpret_cast<IDirect3DBaseTexture9*>(&map)); // never dereferenced

    // Frame after frame the same projection; then with a UV scroll standing at (0.25, 0).
    const struct {
        bool scrolled;
        float offsetU;
    } steps[] = {{false, 0.0f}, {false, 0.0f}, {true, 0.25f}};
    int frame = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(frame++);
        if (step.scrolled) {
            UVAnimation scroll;
            scroll.scrollSpeedU = 0.25f;
            // A scroll speed of 0.25 applied with 1.0 is expected to shift u by 0.25 from then on.
            map.SetUVAnimation(scroll, 1.0f);
        }
        map.UpdateTransform();
        // frame was already incremented in SCOPED_TRACE, so it equals the number of
        // UpdateTransform calls so far. Each call updates both cameras once.
        EXPECT_EQ(camera.updates, frame);
        EXPECT_EQ(projector.updates, frame);
        for (const D3DXVECTOR3& world : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, -3, 2), D3DXVECTOR3(-20, 7, 0)}) {
            D3DXVECTOR3 inCamera, inProjector, projected;
            D3DXVec3TransformCoord(&inCamera, &world, &cameraView);
            D3DXVec3TransformCoord(&inProjector, &world, &projectorView);
            // The map's transform takes camera-space points straight to projector picture
            // coordinates. Depth passes through unchanged, checked at a looser tolerance.
            D3DXVec3TransformCoord(&projected, &inCamera, &map.GetTransform());
            EXPECT_NEAR(projected.x, inProjector.x * 0.5f / 200.0f + 0.5f + step.offsetU, 1e-4f);
            EXPECT_NEAR(projected.y, -inProjector.y * 0.5f / 100.0f + 0.5f, 1e-4f);
            EXPECT_NEAR(projected.z, inProjector.z, 1e-3f);
        }
    }
}

} // namespace
