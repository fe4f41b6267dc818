// The glass and metal effects of the product on the real device, drawn through materials set
// up as the product sets up its hearts: the picture seen through the glass where the
// refraction looks, the studio reflected by Fresnel's law, cube maps read in the scene's Z-up
// frame, sphere maps in their place, the glints added; and the product's own scene from
// Camera01 with the pack's materials, kept as ProductScene.jpg.
#include "EffectBench.h"
#include "ProductDataSupport.h"

#include "Engine/Graphics/DeviceStateManager.h"

#include <cmath>
#include <cstdio>

namespace {

const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const char kGlass[] = "VertexReflectionRefractionSpecular";
const char kMetal[] = "VertexReflectionSpecular";

// The refraction values the product gives each glass heart.
struct CRefraction {
    float bottomDepth, expansion, displacement;
};

// What the product does to its glass and gold materials.
class CGlassBench : public CEffectBench {
protected:
    using CEffectBench::CEffectBench;

    // The refraction camera's view scaled to picture units, as the product builds it.
    static D3DXMATRIX RefractionMatrix(const D3DXMATRIX& view)
    {
        D3DXMATRIX scaling;
        D3DXMatrixScaling(&scaling, 1 / 1600.0f, 1 / 1600.0f, 1);
        return view * scaling;
    }

    // The reflection maps and the effect the product gives a material; glass also sees the
    // picture behind it.
    static void MakeReflective(Material& material, IDirect3DBaseTexture9* studio, IDirect3DBaseTexture9* glints,
                               IDirect3DBaseTexture9* picture = nullptr)
    {
        GiveMap(material, kMapKindEnvironment, studio);
        GiveMap(material, kMapKindSpecular, glints);
        if (picture)
            GiveMap(material, kMapKindProjection, picture);
        material.SetEffectPattern(picture ? kGlass : kMetal);
    }

    // The values the product writes into the glass's technique before drawing it.
    static void WriteRefraction(Material& material, const D3DXMATRIX& view, float fov, const CRefraction& refraction)
    {
        D3DXMATRIX matrix = RefractionMatrix(view);
        D3DXMatrixTranspose(&matrix, &matrix);
        WriteMatrix(material, "RefractionMatrix", matrix);
        WriteVector(material, "RefractPerVertexParams", 1 / fov, refraction.bottomDepth, 1 - refraction.expansion,
                    refraction.displacement);
        WriteVector(material, "CameraDirection", 0, 0, 1, 0);
    }
};

class ProductGlass : public CGlassBench {
protected:
    ProductGlass() : CGlassBench(800, 600) {}

    CBenchMesh MeshOf(const CPlacedMesh& placed)
    {
        CBenchMesh mesh;
        const CSceneVertex* vertices = Vertices(*placed.mesh);
        for (int i = 0; i < placed.mesh->numvertices(); ++i)
            mesh.vertices.push_back({vertices[i].position, vertices[i].normal, vertices[i].u, vertices[i].v,
                                     vertices[i].u, vertices[i].v});
        mesh.indices.assign(Indices(*placed.mesh), Indices(*placed.mesh) + placed.mesh->numindices());
        return mesh;
    }

    // The pack's material, its maps loaded from the pack's pictures.
    std::unique_ptr<Material> PackMaterial(const std::string& name)
    {
        TextureImageMap images;
        for (const ScenePack::TextureImage& image : ProductScene().textureimage())
            images[image.name()] = &image;
        const ScenePack::Material* message = FindMaterial(name);
        return message ? std::make_unique<Material>(*message, images, m_Cache) : nullptr;
    }
};

// A camera 1250 above the origin looking straight down, the glass and metal under it.
class GlassAndMetal : public CGlassBench {
protected:
    static constexpr float kFov = D3DX_PI / 4;

    void SetUp() override
    {
        CGlassBench::SetUp();
        SetCamera(LookAt({0, 0, 1250}, {0, 0, 0}, {0, 1, 0}, kFov, float(Width()) / Height()));
        SetLighting(D3DCOLOR_XRGB(255, 255, 255), nullptr, {});
        m_Black = CubeTexture({D3DCOLOR_XRGB(0, 0, 0)});
        m_White = CubeTexture({D3DCOLOR_XRGB(255, 255, 255)});
        // +X red, -X green, +Y blue, -Y yellow, +Z magenta, -Z cyan.
        m_Faces = CubeTexture({D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 255, 0), D3DCOLOR_XRGB(0, 0, 255),
                               D3DCOLOR_XRGB(255, 255, 0), D3DCOLOR_XRGB(255, 0, 255), D3DCOLOR_XRGB(0, 255, 255)});
    }

    // A white scene material whose diffuse map shows the colour.
    std::unique_ptr<Material> Coloured(D3DCOLOR colour)
    {
        char name[32];
        std::snprintf(name, sizeof name, "%08lX.png", static_cast<unsigned long>(colour));
        AddImage(name, 1, 1, {colour});
        ScenePack::Material message;
        message.set_name(name);
        for (ScenePack::Color* white : {message.mutable_diffuse(), message.mutable_ambient()}) {
            white->set_r(1);
            white->set_g(1);
            white->set_b(1);
            white->set_a(1);
        }
        *message.add_texturemap() = MapEntry("Diffuse", name);
        return MakeMaterial(message);
    }

    // Clear glass (its colour is white) over the picture, with the refraction camera the
    // camera itself.
    std::unique_ptr<Material> Glass(IDirect3DBaseTexture9* picture, IDirect3DBaseTexture9* studio,
                                    IDirect3DBaseTexture9* glints, const CRefraction& refraction)
    {
        std::unique_ptr<Material> glass = Coloured(D3DCOLOR_XRGB(255, 255, 255));
        MakeReflective(*glass, studio, glints, picture);
        WriteRefraction(*glass, m_Camera.GetViewMatrix(), kFov, refraction);
        return glass;
    }

    std::unique_ptr<Material> Metal(D3DCOLOR colour, IDirect3DBaseTexture9* studio, IDirect3DBaseTexture9* glints)
    {
        std::unique_ptr<Material> metal = Coloured(colour);
        MakeReflective(*metal, studio, glints);
        return metal;
    }

    // The colour in the middle of the frame, the mesh drawn alone with the material.
    CPixel DrawnMiddle(const CBenchMesh& mesh, Material& material)
    {
        Clear(0);
        Draw(mesh, material, kIdentity);
        return Middle();
    }

    // The light glass adds of its own to what it passes: what it shows of a black picture in
    // a black studio, facing the eye (where it passes 94 %).
    float OwnLight()
    {
        std::unique_ptr<Material> glass = Glass(SolidTexture(D3DCOLOR_XRGB(0, 0, 0)), m_Black, m_Black, {30, 1.1f, 0});
        return DrawnMiddle(LevelPanel(200, 300, 200), *glass).g / (255 * 0.94f);
    }

    // The picture coordinates a pixel of the coordinate picture shows, seen through glass that
    // passes the given share of what lies behind and of its own light.
    static D3DXVECTOR2 Coordinates(const CPixel& pixel, float share = 1, float ownLight = 0)
    {
        return {pixel.r / (255 * share) - ownLight, pixel.g / (255 * share) - ownLight};
    }

    // A level panel facing the camera, at the given height.
    static CBenchMesh LevelPanel(float height, float halfX, float halfY)
    {
        return MakePanel({0, 0, height}, {halfX, 0, 0}, {0, halfY, 0});
    }

    // A panel on the camera's axis facing it, its normal turned by the lean (radians) toward
    // the camera's right (a negative lean: its left), cut into cells.
    CBenchMesh LeaningPanel(float lean, float height, float halfAcross, float halfDown, int cells = 24) const
    {
        const D3DXMATRIX& view = m_Camera.GetViewMatrix();
        const D3DXVECTOR3 right(view._11, view._21, view._31), toward(0, 0, 1);
        D3DXVECTOR3 down;
        D3DXVec3Cross(&down, &toward, &right);
        const D3DXVECTOR3 across = right * std::cos(lean) - toward * std::sin(lean);
        return MakePanel({0, 0, height}, across * halfAcross, down * halfDown, cells);
    }

    IDirect3DCubeTexture9* m_Black = nullptr;
    IDirect3DCubeTexture9* m_White = nullptr;
    IDirect3DCubeTexture9* m_Faces = nullptr;
};

} // namespace

TEST_F(ProductGlass, HeartsOverTheRosesFromCamera01)
{
    std::unique_ptr<Camera> camera = SceneCamera("Camera01");
    ASSERT_TRUE(camera);
    camera->SetAspectRatio(float(Width()) / Height());
    camera->UpdateView();
    const D3DXMATRIX view = camera->GetViewMatrix();
    SetCamera(CBenchCamera(view, camera->GetProjectionMatrix()));
    SetLighting(D3DCOLOR_XRGB(255, 255, 255), nullptr, {});

    // The pack's materials, set up as the product sets them up: the rose bed's picture, the
    // studio cube maps beside the pack with their sphere maps as frames.
    std::unique_ptr<Material> roses = PackMaterial("Rosescreen 01"), glass = PackMaterial("Red glass"),
                              gold = PackMaterial("Gold");
    ASSERT_TRUE(roses && glass && gold);
    IDirect3DBaseTexture9* picture = roses->GetMap(kMapKindDiffuse).GetFirstTexture();
    IDirect3DBaseTexture9* studio = LoadTexture(ResourceBytes("Environment.dds"), true);
    IDirect3DBaseTexture9* glints = LoadTexture(ResourceBytes("Specular.dds"), true);
    ASSERT_TRUE(picture && studio && glints);
    for (Material* reflective : {glass.get(), gold.get()}) {
        reflective->GetMap(kMapKindEnvironment).AddFrame(LoadTexture(ResourceBytes("Sphere_env.jpg"), false));
        reflective->GetMap(kMapKindSpecular).AddFrame(LoadTexture(ResourceBytes("Sphere_spec.jpg"), false));
        MakeReflective(*reflective, studio, glints, reflective == glass.get() ? picture : nullptr);
    }

    const std::map<std::string, CRefraction> refraction = {{"Heart_red01", {30, 1.1f, -0.019f}},
                                                           {"Heart_red02", {60, 1.1f, -0.004f}}};
    auto drawBed = [&] {
        for (const CPlacedMesh& placed : MeshesUnder("Rosescreen01"))
            ASSERT_TRUE(Draw(MeshOf(placed), *roses, placed.world));
    };
    // Gold first, then each glass body with its own refraction values, as the product draws.
    auto drawHearts = [&](bool withGlass) {
        for (bool glassPass : {false, true})
            for (const char* heart : {"Heart_01", "Heart_02"})
                for (const CPlacedMesh& placed : MeshesUnder(heart)) {
                    const bool isGlass = refraction.count(placed.object) != 0;
                    if (isGlass != glassPass || (isGlass && !withGlass))
                        continue;
                    if (isGlass)
                        WriteRefraction(*glass, view, camera->GetFov(), refraction.at(placed.object));
                    ASSERT_TRUE(Draw(MeshOf(placed), isGlass ? *glass : *gold, placed.world)) << placed.object;
                }
    };

    // The gold alone, over black: every pixel it covers is gold, none grey or black.
    Clear(0);
    drawHearts(false);
    SaveFrame("ProductGold.jpg");
    EXPECT_EQ(gold->GetEffectState().GetEffect().GetName(), kMetal);
    int covered = 0, golden = 0;
    for (uint32_t pixel : ReadBack()) {
        const CPixel p = Unpack(pixel);
        if (p.r + p.g + p.b == 0)
            continue;
        ++covered;
        golden += p.r >= p.g && p.g > p.b + 10 && p.r > 60;
    }
    EXPECT_GT(covered, 2000) << "the gold frames and wires show";
    EXPECT_GT(golden, covered * 9 / 10);

    Clear(0);
    drawBed();
    EXPECT_EQ(roses->GetEffectState().GetEffect().GetName(), "BasicDiffuse");
    const std::vector<uint32_t> bed = ReadBack();
    drawHearts(true);
    EXPECT_EQ(glass->GetEffectState().GetEffect().GetName(), kGlass);
    SaveFrame("ProductScene.jpg");
    const std::vector<uint32_t> frame = ReadBack();

    // Around the middle of each glass body: red glass with the roses' light and shade in it,
    // nothing black, and not what the bed alone shows there.
    for (const char* body : {"Heart_red01", "Heart_red02"}) {
        SCOPED_TRACE(body);
        const std::vector<CPlacedMesh> placed = MeshesUnder(body);
        ASSERT_EQ(placed.size(), 1u);
        D3DXVECTOR3 middle(0, 0, 0);
        const CSceneVertex* vertices = Vertices(*placed[0].mesh);
        for (int i = 0; i < placed[0].mesh->numvertices(); ++i)
            middle += vertices[i].position / float(placed[0].mesh->numvertices());
        D3DXVec3TransformCoord(&middle, &middle, &placed[0].world);
        const D3DXVECTOR2 at = ToScreen(middle);
        double red = 0, other = 0, sum = 0, squares = 0;
        int black = 0, unchanged = 0, count = 0;
        for (int dy = -20; dy <= 20; ++dy)
            for (int dx = -20; dx <= 20; ++dx) {
                const size_t index = size_t(at.y + dy) * Width() + size_t(at.x + dx);
                const CPixel p = Unpack(frame[index]), under = Unpack(bed[index]);
                red += p.r;
                other += std::max(p.g, p.b);
                sum += p.r;
                squares += double(p.r) * p.r;
                black += p.r < 24;
                unchanged += std::abs(p.r - under.r) + std::abs(p.g - under.g) + std::abs(p.b - under.b) < 6;
                ++count;
            }
        const double spread = std::sqrt(squares / count - (sum / count) * (sum / count));
        EXPECT_GT(red, 2.5 * other) << "red glass";
        EXPECT_GT(spread, 12) << "the roses show through";
        EXPECT_EQ(black, 0);
        EXPECT_LT(unchanged, count / 10);
    }
}

TEST_F(GlassAndMetal, ProductFindsTheRefractionEffectAndItsVariables)
{
    Effect* effect = Effects().GetReflectionRefractionEffect();
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->GetName(), kGlass);
    ASSERT_GT(effect->GetTechniqueCount(), 0);
    const Technique& technique = effect->GetTechnique(0);
    for (const char* name : {"RefractPerVertexParams", "CameraDirection", "RefractionMatrix"})
        EXPECT_TRUE(technique.HasVariableUsage(name)) << name;
    const std::vector<std::string> glassMaps = {"Diffuse", "Environment", "Projection", "Specular"};
    EXPECT_EQ(Effects().FindEffect(glassMaps, kGlass), effect);
    EXPECT_EQ(Effects().FindEffect(glassMaps, "Basic.*"), nullptr) << "the product names the effect";
    EXPECT_TRUE(Effects().FindEffect({"Specular", "Diffuse", "Environment"}, kMetal));
}

TEST_F(GlassAndMetal, PictureThroughLevelGlassLinesUpWithThePictureBehind)
{
    // A bed 1250 below the camera shows the coordinate picture as the refraction camera maps
    // it: u = 0.5 + m.x, v = 0.5 - m.y. Level glass 250 above it, with the widening that
    // depth gives (1250 / 1000) and no bend, shows the same coordinates at every pixel.
    IDirect3DTexture9* picture = CoordinateTexture(256);
    CBenchMesh bed = LevelPanel(0, 1600, 1600);
    const D3DXMATRIX refraction = RefractionMatrix(m_Camera.GetViewMatrix());
    for (CBenchVertex& vertex : bed.vertices) {
        D3DXVECTOR3 m;
        D3DXVec3TransformCoord(&m, &vertex.position, &refraction);
        vertex.u0 = 0.5f + m.x;
        vertex.v0 = 0.5f - m.y;
    }
    std::unique_ptr<Material> bedMaterial = Coloured(D3DCOLOR_XRGB(255, 255, 255));
    bedMaterial->GetMap(kMapKindDiffuse).ClearFrames();
    bedMaterial->GetMap(kMapKindDiffuse).AddFrame(picture);
    Clear(0);
    Draw(bed, *bedMaterial, kIdentity);
    const std::vector<uint32_t> behind = ReadBack();

    const CBenchMesh pane = LevelPanel(250, 300, 200);
    const float ownLight = OwnLight();
    EXPECT_GT(ownLight, 0.05f) << "glass over black shows a glow of its colour";
    EXPECT_LT(ownLight, 0.25f) << "and no more";
    auto worstMismatch = [&](float expansion) {
        std::unique_ptr<Material> glass = Glass(picture, m_Black, m_Black, {0, expansion, 0});
        Clear(0);
        Draw(bed, *bedMaterial, kIdentity);
        Draw(pane, *glass, kIdentity);
        const std::vector<uint32_t> through = ReadBack();
        float worst = 0;
        for (float x : {-250.0f, -120.0f, 0.0f, 120.0f, 250.0f})
            for (float y : {-160.0f, 0.0f, 160.0f}) {
                const D3DXVECTOR2 at = ToScreen({x, y, 250});
                // Facing the eye the glass reflects 6 % (of a black studio) and passes the rest.
                const D3DXVECTOR2 seen = Coordinates(PixelAt(through, UINT(at.x), UINT(at.y)), 0.94f, ownLight);
                const D3DXVECTOR2 under = Coordinates(PixelAt(behind, UINT(at.x), UINT(at.y)));
                worst = std::max({worst, std::abs(seen.x - under.x), std::abs(seen.y - under.y)});
            }
        return worst;
    };
    EXPECT_LT(worstMismatch(1.25f), 0.012f);
    EXPECT_GT(worstMismatch(1.0f), 0.03f) << "without the widening the picture does not line up";
    SaveFrame("GlassOverCoordinates.jpg");
}

TEST_F(GlassAndMetal, BentRayAndDisplacementShiftThePictureAsGlassBendsLight)
{
    // Glass whose normal leans 30 degrees toward the camera's right, on the camera's axis.
    const float lean = D3DX_PI / 6;
    const CBenchMesh pane = LeaningPanel(lean, 250, 200, 150);
    IDirect3DTexture9* picture = CoordinateTexture(256);
    const float ownLight = OwnLight();
    auto middle = [&](const CRefraction& refraction) {
        std::unique_ptr<Material> glass = Glass(picture, m_Black, m_Black, refraction);
        // The glass takes (1 - cos 30)^5 of a black studio (Schlick, 6 % facing the eye).
        const float reflected = 0.06f + 0.94f * std::pow(1 - std::cos(lean), 5.0f);
        return Coordinates(DrawnMiddle(pane, *glass), 1 - reflected, ownLight);
    };
    const D3DXVECTOR2 straight = middle({0, 1, 0});
    EXPECT_NEAR(straight.x, 0.5f, 0.01f);
    EXPECT_NEAR(straight.y, 0.5f, 0.01f);

    // Snell's law into glass of index 1.45: the ray turns 30 - asin(sin 30 / 1.45) degrees
    // toward the glass's side, against the lean, and meets the plane 400 behind that far off.
    const float turned = lean - std::asin(std::sin(lean) / 1.45f);
    const D3DXVECTOR2 bent = middle({400, 1, 0});
    EXPECT_NEAR(bent.x - straight.x, -400 * std::tan(turned) / 1600, 0.006f);
    EXPECT_NEAR(bent.y, straight.y, 0.006f);

    // The displacement moves the picture along the lean: DisplFactor times the sine of the
    // lean over the field of view.
    const D3DXVECTOR2 pushed = middle({0, 1, -0.05f});
    EXPECT_NEAR(pushed.x - straight.x, -0.05f * std::sin(lean) / kFov, 0.006f);
    EXPECT_NEAR(pushed.y, straight.y, 0.006f);
}

TEST_F(GlassAndMetal, ReflectionFollowsFresnel)
{
    // A white studio over a black picture: glass reflects 6 % facing the eye and more toward
    // its rim, and passes the rest of its own light; metal takes its own colour facing the eye
    // and turns white toward the rim, both by Schlick's form of Fresnel's law at the angle the
    // eye sees each point.
    const D3DXVECTOR3 middle(0, 0, 300);
    const float radius = 250;
    const CBenchMesh sphere = MakeSphere(middle, radius);
    const D3DXVECTOR2 centre = ToScreen(middle);
    const float outline = ToScreen(middle + D3DXVECTOR3(0, radius, 0)).y - centre.y;
    // The pixel a share of the way to the outline, and the cosine of the angle between the
    // eye's ray through it and the sphere's normal where it meets the sphere.
    struct CSample {
        UINT x, y;
        float cosine;
    };
    auto sample = [&](float share) {
        CSample s = {UINT(centre.x), UINT(centre.y + share * outline), 0};
        D3DVIEWPORT9 viewport = {0, 0, Width(), Height(), 0, 1};
        const D3DXVECTOR3 onNear(s.x + 0.5f, s.y + 0.5f, 0), onFar(s.x + 0.5f, s.y + 0.5f, 1);
        D3DXVECTOR3 nearPoint, farPoint;
        D3DXVec3Unproject(&nearPoint, &onNear, &viewport, &m_Camera.GetProjectionMatrix(), &m_Camera.GetViewMatrix(),
                          &kIdentity);
        D3DXVec3Unproject(&farPoint, &onFar, &viewport, &m_Camera.GetProjectionMatrix(), &m_Camera.GetViewMatrix(),
                          &kIdentity);
        const D3DXVECTOR3 eye = m_Camera.GetWorldPosition();
        D3DXVECTOR3 ray = farPoint - nearPoint, toCentre = eye - middle;
        D3DXVec3Normalize(&ray, &ray);
        const float b = D3DXVec3Dot(&ray, &toCentre), c = D3DXVec3Dot(&toCentre, &toCentre) - radius * radius;
        const D3DXVECTOR3 normal = (eye + ray * (-b - std::sqrt(b * b - c)) - middle) / radius;
        s.cosine = -D3DXVec3Dot(&normal, &ray);
        return s;
    };
    auto rising = [](float cosine) { return std::pow(1 - cosine, 5.0f); };
    const float shares[] = {0.0f, 0.6f, 0.9f, 0.95f, 0.98f};

    const float ownLight = OwnLight();
    std::unique_ptr<Material> glass = Glass(SolidTexture(D3DCOLOR_XRGB(0, 0, 0)), m_White, m_Black, {30, 1.1f, -0.01f});
    Clear(0);
    Draw(sphere, *glass, kIdentity);
    std::vector<uint32_t> pixels = ReadBack();
    for (float share : shares) {
        const CSample s = sample(share);
        const float reflected = 0.06f + 0.94f * rising(s.cosine);
        const float expected = 255 * (reflected + (1 - reflected) * ownLight);
        EXPECT_NEAR(PixelAt(pixels, s.x, s.y).g, expected, 3 + 0.1f * expected)
            << "glass at " << share << " of the way out";
    }

    // Metal also scatters some of the studio's light in its own colour: measured over a black
    // studio, facing the eye.
    const D3DCOLOR colour = D3DCOLOR_XRGB(160, 100, 20);
    std::unique_ptr<Material> metal = Metal(colour, m_Black, m_Black);
    Clear(0);
    Draw(sphere, *metal, kIdentity);
    const CPixel scattered = PixelAt(ReadBack(), UINT(centre.x), UINT(centre.y));
    EXPECT_GT(scattered.r, 16);
    EXPECT_LT(scattered.r, 80);
    EXPECT_NEAR(scattered.g, scattered.r * 100 / 160, 2) << "in the metal's colour";

    metal = Metal(colour, m_White, m_Black);
    Clear(0);
    Draw(sphere, *metal, kIdentity);
    pixels = ReadBack();
    for (float share : shares) {
        const CSample s = sample(share);
        const CPixel seen = PixelAt(pixels, s.x, s.y);
        // The metal's colour, turning white: red from 160 and blue from 20 toward 255.
        const float red = scattered.r + 160 + 95 * rising(s.cosine), blue = scattered.b + 20 + 235 * rising(s.cosine);
        EXPECT_NEAR(seen.r, red, 3 + 0.1f * (red - 160)) << "metal at " << share << " of the way out";
        EXPECT_NEAR(seen.b, blue, 3 + 0.1f * blue) << "metal at " << share << " of the way out";
    }
}

TEST_F(GlassAndMetal, CubeMapsAreReadInTheScenesZUpFrame)
{
    // Level surfaces under a camera looking down reflect the view ray straight up, scene +Z,
    // which the Y-up cube maps hold on their +Y face (blue), not their +Z face (magenta). What
    // a cube of coloured faces adds to the surface over black cubes is that face's colour.
    const CBenchMesh pane = LevelPanel(200, 300, 200);
    IDirect3DTexture9* black = SolidTexture(D3DCOLOR_XRGB(0, 0, 0));
    struct CCase {
        const char* what;
        bool glass, studio;
        int added; // at least this much blue: glass reflects 6 % of its studio facing the eye
    };
    const CCase cases[] = {
        {"studio in the metal", false, true, 240},
        {"glints on the metal", false, false, 240},
        {"studio in the glass", true, true, 12},
        {"glints on the glass", true, false, 240},
    };
    for (const CCase& c : cases) {
        auto drawn = [&](IDirect3DCubeTexture9* studio, IDirect3DCubeTexture9* glints) {
            std::unique_ptr<Material> material = c.glass ? Glass(black, studio, glints, {30, 1.1f, 0})
                                                         : Metal(D3DCOLOR_XRGB(255, 255, 255), studio, glints);
            return DrawnMiddle(pane, *material);
        };
        const CPixel bare = drawn(m_Black, m_Black);
        const CPixel faces = c.studio ? drawn(m_Faces, m_Black) : drawn(m_Black, m_Faces);
        EXPECT_TRUE(faces.b >= std::min(255, bare.b + c.added) && faces.r == bare.r && faces.g == bare.g)
            << c.what << ": " << Describe(faces) << " over " << Describe(bare);
    }
}

TEST_F(GlassAndMetal, SphereMapsServeWhereTheMapsHoldNoCube)
{
    // A sphere map is read by the mirror ball's normal as the camera sees it: surfaces leaning
    // to the camera's right reflect into the map's right half, leaning left into its left.
    IDirect3DTexture9* halves = MakeTexture(2, 1, {D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 255, 0)});
    IDirect3DTexture9* black = SolidTexture(D3DCOLOR_XRGB(0, 0, 0));
    for (DWORD stage = 0; stage < 4; ++stage) {
        DeviceStateManager::GetInstance()->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        DeviceStateManager::GetInstance()->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    for (float side : {1.0f, -1.0f}) {
        const CBenchMesh pane = LeaningPanel(side * D3DX_PI / 8, 250, 200, 150, 1);
        const bool rightHalf = side > 0;
        SCOPED_TRACE(rightHalf ? "leaning right" : "leaning left");
        std::unique_ptr<Material> metal = Metal(D3DCOLOR_XRGB(255, 255, 255), halves, m_Black);
        const CPixel studio = DrawnMiddle(pane, *metal);
        EXPECT_EQ(studio.g > 200, rightHalf) << Describe(studio);
        EXPECT_EQ(studio.r > 200, !rightHalf) << Describe(studio);
        std::unique_ptr<Material> glass = Glass(black, m_Black, halves, {30, 1.1f, 0});
        const CPixel glints = DrawnMiddle(pane, *glass);
        EXPECT_EQ(glints.g > 200, rightHalf) << Describe(glints);
        EXPECT_EQ(glints.r > 200, !rightHalf) << Describe(glints);
    }
}
