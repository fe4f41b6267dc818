// The bump-mapped effects of the shipped library on the real device, drawn as mesh parts draw
// themselves (tangent frames made at the first draw): each effect chosen by its maps, each
// light adding its own pass as its attenuation factors say, each map reading its coordinate set
// up to the eighth, one-coloured surroundings reflected in the colour the effect's mix gives,
// the cube's face or the sphere map's point that the reflected ray points at, Fresnel's law
// away from the facing angle, and every fallback technique (chosen by a device of a lower
// shader model, or by name) drawing the picture of the first. The gallery of all of them is
// kept as BumpGallery.png; the other pictures beside it show one test each.
#include "EffectBench.h"

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Object.h"
#include "ForwardingDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace {

const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 64);
const D3DCOLOR kFlatNormal = D3DCOLOR_XRGB(128, 128, 255);

// A device whose pixel shaders stop at a version (0: none at all), as older cards refuse the
// shaders of a technique and the effect falls back to the next.
class CShaderModelDevice : public CForwardingDevice {
public:
    CShaderModelDevice(IDirect3DDevice9* device, DWORD highestPixelShader)
        : CForwardingDevice(device), m_Highest(highestPixelShader)
    {
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) override
    {
        if (m_Highest == 0 || (code[0] & 0xFFFF) > (m_Highest & 0xFFFF))
            return D3DERR_INVALIDCALL;
        return CForwardingDevice::CreatePixelShader(code, shader);
    }

private:
    DWORD m_Highest;
};

// The scene a mesh part asks for its material: the one material of the draw.
class COneMaterialScene : public IMeshScene {
public:
    Material* FindMaterial(const std::string&) override { return material; }
    Material* KeepDefaultMaterial(std::unique_ptr<Material> made) override
    {
        kept.push_back(std::move(made));
        return kept.back().get();
    }
    bool MatchesTangentPattern(const std::string&) override { return false; }
    Object* FindObject(const std::string&) override { return nullptr; }

    Material* material = nullptr;
    std::vector<std::unique_ptr<Material>> kept;
};

// The maps a case gives its material, by slot name; textures made by the fixture.
struct CMaps {
    D3DCOLOR diffuse = D3DCOLOR_XRGB(200, 160, 120);
    std::vector<D3DCOLOR> diffuseTexels; // instead of the one diffuse colour
    std::vector<D3DCOLOR> bump = {kFlatNormal};
    int diffuseSet = 0, bumpSet = 0;
    D3DCOLOR light = D3DCOLOR_XRGB(255, 255, 255);
    D3DCOLOR envAlpha = D3DCOLOR_ARGB(0, 0, 0, 0);
    D3DCOLOR environment = D3DCOLOR_XRGB(0, 0, 0);
    D3DCOLOR specular = D3DCOLOR_XRGB(0, 0, 0);
    bool sphere = false; // the reflected maps as sphere maps instead of cubes
    IDirect3DBaseTexture9* studio = nullptr; // instead of the one-coloured environment map
    IDirect3DCubeTexture9* glints = nullptr;
};

// The third of the textures a coordinate set of the split-set mesh runs over (0 the left).
int SplitSetThird(int set)
{
    return set == 7 ? 2 : set == 1 ? 1 : 0;
}

bool Near(const CPixel& a, const CPixel& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A panel of cells across a centre facing the camera (a unit per cell across when half is
// 10 and cells 20): its tangent frame runs along +x and -y.
CBenchMesh FrontPanel(const D3DXVECTOR3& centre, float half, int cells)
{
    return MakePanel(centre, {half, 0, 0}, {0, -half * 0.8f, 0}, cells);
}

// A square panel facing along the unit normal.
CBenchMesh TurnedPanel(const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, float half, int cells)
{
    const D3DXVECTOR3 aside = std::abs(normal.z) < 0.9f ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0);
    D3DXVECTOR3 across, down;
    D3DXVec3Normalize(&across, D3DXVec3Cross(&across, &aside, &normal));
    D3DXVec3Cross(&down, &normal, &across);
    return MakePanel(centre, across * half, down * half, cells);
}

// The mirror image of the ray about the unit normal.
D3DXVECTOR3 Reflected(const D3DXVECTOR3& ray, const D3DXVECTOR3& normal)
{
    return ray - 2 * D3DXVec3Dot(&normal, &ray) * normal;
}

class BumpGallery : public CEffectBench {
protected:
    BumpGallery() : CEffectBench(320, 240) {}

    void SetUp() override
    {
        CEffectBench::SetUp();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        // 24 x 18 units seen along +z: a unit of the panel's grid is 13.3 pixels.
        SetCamera(LookAtParallel({0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 24, 18));
        SetLighting(D3DCOLOR_XRGB(64, 64, 64), nullptr, {});
        // The application's bias: each light's pass is drawn a hair nearer than the first pass.
        SetMultipassDepthBias(-0.00001f);
    }

    void TearDown() override
    {
        m_Parts.clear();
        m_Scene.kept.clear();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        for (DWORD stream = 0; stream < 2; ++stream)
            Device()->SetStreamSource(stream, nullptr, 0, 0);
        Device()->SetIndices(nullptr);
        for (DWORD slot = 1; slot < DeviceStateManager::kLightCount; ++slot)
            DeviceStateManager::GetInstance()->LightEnable(slot, FALSE);
        SetMultipassDepthBias(0.001f);
        CEffectBench::TearDown();
    }

    // A point light at a place in a device slot, attenuated by 1 / (a0 + a1 d + a2 d^2) of its
    // three factors (white and 1 / (1 + 0.05 d^2) unless told).
    static void PointLight(DWORD slot, const D3DXVECTOR3& position, const D3DXVECTOR3& attenuation = {1, 0, 0.05f},
                           const D3DCOLORVALUE& colour = {1, 1, 1, 1})
    {
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = colour;
        light.Position = position;
        light.Range = 1000;
        light.Attenuation0 = attenuation.x;
        light.Attenuation1 = attenuation.y;
        light.Attenuation2 = attenuation.z;
        DeviceStateManager::GetInstance()->SetLight(slot, light);
        DeviceStateManager::GetInstance()->LightEnable(slot, TRUE);
    }

    // A material with the named maps that asks for the effect by its name (effects made for
    // the same maps differ by name).
    std::unique_ptr<Material> MakeBumpMaterial(const std::string& effect, const std::vector<std::string>& maps,
                                               const CMaps& colours)
    {
        const std::string id = std::to_string(m_Images.size());
        ScenePack::Material message;
        message.set_name("material" + id);
        for (ScenePack::Color* white : {message.mutable_diffuse(), message.mutable_ambient()}) {
            white->set_r(1);
            white->set_g(1);
            white->set_b(1);
            white->set_a(1);
        }
        auto scenePicture = [&](const std::string& type, const std::vector<D3DCOLOR>& texels, int set = 0) {
            const std::string name = type + id + ".png";
            const UINT width = UINT(texels.size());
            AddImage(name, width, 1, texels);
            *message.add_texturemap() = MapEntry(type == "EnvironmentAlpha" ? "EnvAlpha" : type, name, 0, set);
        };
        for (const std::string& map : maps) {
            if (map == "Diffuse")
                scenePicture(map, colours.diffuseTexels.empty() ? std::vector<D3DCOLOR>{colours.diffuse}
                                                               : colours.diffuseTexels,
                             colours.diffuseSet);
            else if (map == "Bump")
                scenePicture(map, colours.bump, colours.bumpSet);
            else if (map == "Light")
                scenePicture(map, {colours.light});
            else if (map == "EnvironmentAlpha")
                scenePicture(map, {colours.envAlpha});
        }
        std::unique_ptr<Material> material = MakeMaterial(message);
        auto reflected = [&](int slot, D3DCOLOR colour) {
            GiveMap(*material, slot, colours.sphere ? static_cast<IDirect3DBaseTexture9*>(SolidTexture(colour))
                                                    : CubeTexture({colour}));
        };
        for (const std::string& map : maps) {
            if (map == "Environment" && colours.studio)
                GiveMap(*material, kMapKindEnvironment, colours.studio);
            else if (map == "Environment")
                reflected(kMapKindEnvironment, colours.environment);
            else if (map == "Specular" && colours.glints)
                GiveMap(*material, kMapKindSpecular, colours.glints);
            else if (map == "Specular")
                reflected(kMapKindSpecular, colours.specular);
            else if (map == "Projection")
                GiveMap(*material, kMapKindProjection, CoordinateTexture(64));
        }
        material->SetEffectPattern(effect);
        return material;
    }

    // The mesh made a mesh part of the material. With split sets it has eight coordinate
    // sets, each over a third of the textures: set 1 over the middle thirds, set 7 over the
    // right ones and every other set over the left ones, so a map that reads a set other
    // than its own shows another third.
    Mesh& Part(Material& material, const CBenchMesh& mesh, bool splitSets = false)
    {
        struct CEightSetVertex {
            D3DXVECTOR3 position, normal;
            D3DXVECTOR2 sets[8];
        };
        std::string vertices;
        for (const CBenchVertex& vertex : mesh.vertices) {
            if (!splitSets) {
                vertices.append(reinterpret_cast<const char*>(&vertex), sizeof vertex);
                continue;
            }
            CEightSetVertex split = {vertex.position, vertex.normal, {}};
            for (int set = 0; set < 8; ++set)
                split.sets[set] = {(float(SplitSetThird(set)) + vertex.u0) / 3, vertex.v0};
            vertices.append(reinterpret_cast<const char*>(&split), sizeof split);
        }
        const DWORD format = splitSets ? D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX8 : kBenchVertexFormat;
        ScenePack::Mesh message;
        message.set_materialname(material.GetName());
        message.set_vertexformat(int32_t(format));
        message.set_numvertices(int32_t(mesh.vertices.size()));
        message.set_vertices(vertices);
        message.set_numindices(int32_t(mesh.indices.size()));
        message.set_indices(std::string(reinterpret_cast<const char*>(mesh.indices.data()), mesh.indices.size() * 2));
        m_Scene.material = &material;
        m_Parts.push_back(std::make_unique<Mesh>(message, &m_Scene, &m_Owner, uint32_t(m_Parts.size()), false));
        return *m_Parts.back();
    }

    // Draws the part pass by pass inside its object's states; false when nothing was drawn.
    bool DrawPart(Mesh& part, Material& material)
    {
        DeviceStateManager* states = DeviceStateManager::GetInstance();
        states->SetTransform(D3DTS_WORLD, &kIdentity);
        Device()->BeginScene();
        states->PushStates();
        states->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        states->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        part.Draw(Device());
        states->PopStates();
        Device()->EndScene();
        return material.GetPassCount() > 0;
    }

    // The part drawn alone: the colours at the probe points (world points).
    std::vector<CPixel> DrawnAt(Mesh& part, Material& material, const std::vector<D3DXVECTOR3>& points)
    {
        Clear(kClear);
        DrawPart(part, material);
        const std::vector<uint32_t> pixels = ReadBack();
        std::vector<CPixel> seen;
        for (const D3DXVECTOR3& point : points) {
            const D3DXVECTOR2 at = ToScreen(point);
            seen.push_back(PixelAt(pixels, UINT(at.x), UINT(at.y)));
        }
        return seen;
    }

    // The material drawn alone on the panel: the colours at the probe points (world x, y on the
    // panel).
    std::vector<CPixel> Probes(Material& material, const std::vector<D3DXVECTOR2>& points, bool splitSets = false)
    {
        std::vector<D3DXVECTOR3> onPanel;
        for (const D3DXVECTOR2& point : points)
            onPanel.push_back({point.x, point.y, 0});
        return DrawnAt(Part(material, FrontPanel({0, 0, 0}, 10, 20), splitSets), material, onPanel);
    }

    // A camera at the eye looking at the origin, seeing there the 24 x 18 units that the
    // parallel camera sees.
    void LookFrom(const D3DXVECTOR3& eye, const D3DXVECTOR3& up = {0, 1, 0})
    {
        SetCamera(LookAt(eye, {0, 0, 0}, up, 2 * std::atan(9 / D3DXVec3Length(&eye)), 24.0f / 18));
    }

    // Runs the draw with the effects read again on a device of the given pixel-shader model.
    template <class Step>
    void OnDevice(DWORD highestPixelShader, Step step)
    {
        CShaderModelDevice limited(Device(), highestPixelShader);
        EffectManager::DeleteInstance();
        DeviceStateManager::GetInstance()->SetDevice(&limited);
        step();
        m_Parts.clear();
        EffectManager::DeleteInstance();
        DeviceStateManager::GetInstance()->SetDevice(Device());
    }

    // Black surroundings with one round white light straight behind the camera (the cube's
    // -Y face, scene -z): the glints of a surface facing the camera.
    IDirect3DCubeTexture9* GlintCube()
    {
        constexpr UINT kEdge = 32;
        EXPECT_EQ(Device()->CreateCubeTexture(kEdge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, m_GlintCube.Receive(),
                                              nullptr),
                  D3D_OK);
        for (UINT face = 0; m_GlintCube && face < 6; ++face) {
            D3DLOCKED_RECT locked = {};
            if (FAILED(m_GlintCube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0)))
                continue;
            for (UINT y = 0; y < kEdge; ++y)
                for (UINT x = 0; x < kEdge; ++x) {
                    const float dx = (x + 0.5f) / kEdge - 0.5f, dy = (y + 0.5f) / kEdge - 0.5f;
                    const bool lit = face == D3DCUBEMAP_FACE_NEGATIVE_Y && dx * dx + dy * dy < 0.12f;
                    reinterpret_cast<D3DCOLOR*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] =
                        lit ? D3DCOLOR_XRGB(255, 250, 220) : D3DCOLOR_XRGB(0, 0, 0);
                }
            m_GlintCube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
        }
        return m_GlintCube.Get();
    }

    CComHolder<IDirect3DCubeTexture9> m_GlintCube;
    COneMaterialScene m_Scene;
    Object m_Owner{"Gallery"};
    std::vector<std::unique_ptr<Mesh>> m_Parts;
};

std::string Name(const Material& material)
{
    return const_cast<Material&>(material).GetEffectState().GetEffect().GetName();
}

std::string TechniqueName(Material& material)
{
    Technique* technique = material.GetTechnique();
    return technique ? technique->GetName() : "(none)";
}

// Five columns and three rows of panels.
D3DXVECTOR3 GalleryPlace(size_t i)
{
    return {-9.6f + 4.8f * float(i % 5), 5.4f - 5.4f * float(i / 5), 0};
}

const std::vector<D3DXVECTOR2> kProbes = {{-6, 0}, {0, 0}, {6, 0}, {0, 4}, {-3, -4}};

} // namespace

TEST_F(BumpGallery, EachLightAddsItsOwnPass)
{
    // Two lights just in front of the panel's two ends: each lights its own end and hardly
    // reaches the other. The ambient pass gives the texture x the ambient colour.
    const D3DXVECTOR3 lights[] = {{-6, 0, -1}, {6, 0, -1}};
    const CMaps maps;
    const CPixel texture = Unpack(maps.diffuse);
    std::vector<CPixel> oneLight;
    for (DWORD lit = 1; lit <= 2; ++lit) {
        SCOPED_TRACE(std::to_string(lit) + " light(s)");
        for (DWORD slot = 0; slot < lit; ++slot)
            PointLight(slot, lights[slot]);
        std::unique_ptr<Material> material = MakeBumpMaterial("BasicDiffuseBumpOmni", {"Diffuse", "Bump"}, maps);
        const std::vector<CPixel> seen = Probes(*material, kProbes);
        EXPECT_EQ(Name(*material), "BasicDiffuseBumpOmni");
        ASSERT_TRUE(material->IsOmni());
        EXPECT_EQ(material->GetPassCount(), int(1 + lit)) << "the ambient pass and one pass per light";

        for (size_t i = 0; i < kProbes.size(); ++i) {
            const D3DXVECTOR3 point(kProbes[i].x, kProbes[i].y, 0);
            double light = 64 / 255.0;
            for (DWORD slot = 0; slot < lit; ++slot) {
                const D3DXVECTOR3 toLight = lights[slot] - point;
                const double distance = D3DXVec3Length(&toLight);
                light += std::max(0.0, -toLight.z / distance) / (1 + 0.05 * distance * distance);
            }
            const CPixel expected = {std::min(255, int(texture.r * light + 0.5)),
                                     std::min(255, int(texture.g * light + 0.5)),
                                     std::min(255, int(texture.b * light + 0.5))};
            EXPECT_TRUE(Near(seen[i], expected, 3))
                << "at (" << point.x << ", " << point.y << "): " << Describe(seen[i]) << " instead of " << Describe(expected);
        }
        // Where only the second light reaches, it alone brightens the panel.
        if (lit == 1) {
            oneLight = seen;
            continue;
        }
        EXPECT_GT(seen[2].r, oneLight[2].r + 60) << Describe(seen[2]) << " after " << Describe(oneLight[2]);
        EXPECT_TRUE(Near(seen[0], oneLight[0], 2)) << Describe(seen[0]) << " after " << Describe(oneLight[0]);
    }
}

TEST_F(BumpGallery, EachLightFallsOffByItsThreeAttenuationFactors)
{
    // A coloured light 4 from the middle of the panel and off its normal (n . l = 0.8 there)
    // adds texture x n . l / (a0 + a1 d + a2 d^2) of its colour to the ambient pass: with
    // (1, 0.5, 0) a third of n . l in the middle.
    const D3DXVECTOR3 place(2.4f, 0, -3.2f);
    const D3DCOLORVALUE colour = {1, 0.6f, 0.3f, 1};
    const D3DXVECTOR3 attenuations[] = {{1, 0.5f, 0}, {0.5f, 0.25f, 0.0625f}};
    const CMaps maps;
    const CPixel texture = Unpack(maps.diffuse);
    for (size_t i = 0; i < std::size(attenuations); ++i) {
        const D3DXVECTOR3& attenuation = attenuations[i];
        SCOPED_TRACE(testing::Message() << "attenuation (" << attenuation.x << ", " << attenuation.y << ", "
                                        << attenuation.z << ")");
        PointLight(0, place, attenuation, colour);
        std::unique_ptr<Material> material = MakeBumpMaterial("BasicDiffuseBumpOmni", {"Diffuse", "Bump"}, maps);
        const std::vector<CPixel> seen = Probes(*material, kProbes);
        SaveFrame("Attenuation" + std::to_string(i) + ".png");
        for (size_t probe = 0; probe < kProbes.size(); ++probe) {
            const D3DXVECTOR3 point(kProbes[probe].x, kProbes[probe].y, 0), toLight = place - point;
            const double distance = D3DXVec3Length(&toLight);
            const double lit = std::max(0.0, -toLight.z / distance) /
                               (attenuation.x + attenuation.y * distance + attenuation.z * distance * distance);
            auto level = [&](int channel, float light) {
                return std::min(255, int(channel * (64 / 255.0 + light * lit) + 0.5));
            };
            const CPixel expected = {level(texture.r, colour.r), level(texture.g, colour.g),
                                     level(texture.b, colour.b)};
            EXPECT_TRUE(Near(seen[probe], expected, 3)) << "at (" << point.x << ", " << point.y << "): "
                                                        << Describe(seen[probe]) << " instead of "
                                                        << Describe(expected);
        }
    }
}

TEST_F(BumpGallery, EachMapReadsTheCoordinateSetItNames)
{
    // The shaders are printed for the maps' sets. The mesh has eight sets, each over its own
    // third of the maps: set 1 the middle, set 7 (the last) the right, every other set the
    // left. The diffuse map is red, green and blue across; the bump map is flat, faces away
    // (no light reaches it) and leans 60 degrees from the light (half of it), so a map that
    // reads any other set than its own shows another colour or level.
    for (DWORD stage = 0; stage < 2; ++stage) {
        DeviceStateManager::GetInstance()->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        DeviceStateManager::GetInstance()->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    PointLight(0, {0, 0, -10});
    CMaps maps;
    maps.diffuseTexels = {D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 255, 0), D3DCOLOR_XRGB(0, 0, 255)};
    maps.bump = {kFlatNormal, D3DCOLOR_XRGB(128, 128, 0), D3DCOLOR_XRGB(238, 128, 191)};
    const double bumpLight[] = {1, 0, 0.5}; // n . l of each third under the light straight ahead
    for (const int diffuseSet : {0, 1, 7})
        for (const int bumpSet : {0, 1, 7}) {
            SCOPED_TRACE("diffuse on set " + std::to_string(diffuseSet) + ", bump on set " + std::to_string(bumpSet));
            maps.diffuseSet = diffuseSet;
            maps.bumpSet = bumpSet;
            std::unique_ptr<Material> material = MakeBumpMaterial("BasicDiffuseBumpOmni", {"Diffuse", "Bump"}, maps);
            const CPixel seen = Probes(*material, {{0, 0}}, true)[0];
            if (diffuseSet == 7 && bumpSet == 0)
                SaveFrame("DiffuseOnSet7.png");
            // Ambient 64 and, on a flat bump, the light straight ahead at distance 10: 1 / 6.
            const int level = int(255 * (64 / 255.0 + bumpLight[SplitSetThird(bumpSet)] / 6) + 0.5);
            const CPixel texel = Unpack(maps.diffuseTexels[size_t(SplitSetThird(diffuseSet))]);
            const CPixel expected = {texel.r * level / 255, texel.g * level / 255, texel.b * level / 255};
            EXPECT_TRUE(Near(seen, expected, 3)) << Describe(seen) << " instead of " << Describe(expected);
        }
}

TEST_F(BumpGallery, ProjectedPictureLandsWhereTheProjectionMatrixPutsThePoint)
{
    // No projector: the projection map's matrix is the identity, so a point of the panel shows
    // the picture's texel at its camera-space x and y (the picture repeating every unit). The
    // coordinate picture shows where it was read: red = u, green = v at each texel's centre.
    // White surface in white ambient light, flat bumps: the picture as it is.
    SetLighting(D3DCOLOR_XRGB(255, 255, 255), nullptr, {});
    CMaps maps;
    maps.diffuse = D3DCOLOR_XRGB(255, 255, 255);
    std::unique_ptr<Material> material =
        MakeBumpMaterial("BasicDiffuseBumpProjection", {"Diffuse", "Bump", "Projection"}, maps);
    const std::vector<D3DXVECTOR2> points = {{0.25f, 0.6f}, {-0.75f, 0.6f}, {3.4f, -2.7f}};
    const std::vector<CPixel> seen = Probes(*material, points);
    EXPECT_EQ(Name(*material), "BasicDiffuseBumpProjection");
    auto level = [](float coordinate) {
        const float texel = (coordinate - std::floor(coordinate)) * 64 - 0.5f;
        return int(std::min(63.0f, std::max(0.0f, texel)) * 255 / 63 + 0.5f);
    };
    for (size_t i = 0; i < points.size(); ++i) {
        // The probed pixel's centre, back on the panel (the camera sees 24 x 18 units; Direct3D 9
        // samples a pixel at its integer coordinates).
        const D3DXVECTOR2 at = ToScreen({points[i].x, points[i].y, 0});
        const float x = std::floor(at.x) / Width() * 24 - 12, y = 9 - std::floor(at.y) / Height() * 18;
        const CPixel expected = {level(x), level(y), 0};
        EXPECT_TRUE(Near(seen[i], expected, 2)) << "at (" << points[i].x << ", " << points[i].y << "): "
                                                << Describe(seen[i]) << " instead of " << Describe(expected);
    }
}

TEST_F(BumpGallery, OneColouredSurroundingsReflectInThatColourTimesTheMix)
{
    // Black diffuse maps leave only the reflection (the glints, for the specular effects);
    // surroundings of one colour look the same whichever way the bumps turn the ray. Facing the
    // eye Fresnel's law reflects 6 %.
    const D3DCOLOR colour = D3DCOLOR_XRGB(200, 120, 40);
    struct CCase {
        const char* effect;
        std::vector<std::string> maps;
        bool glints; // the one-coloured map is the Specular map
        double mix;
        D3DCOLOR diffuse = D3DCOLOR_XRGB(0, 0, 0);
        D3DCOLOR envAlpha = D3DCOLOR_ARGB(128, 0, 0, 0);
        double keep = 0; // the share of white the surface keeps
    };
    const CCase cases[] = {
        {"EnvironmentBump", {"Bump", "Environment"}, false, 1},
        {"BasicDiffuseEnvironmentBump", {"Diffuse", "Bump", "Environment"}, false, 0.25},
        {"BasicDiffuseEnvironmentBumpFrensel", {"Diffuse", "Bump", "Environment"}, false, 0.06},
        {"BasicDiffuseLightEnvironmentBumpFrensel", {"Diffuse", "Bump", "Light", "Environment"}, false, 0.06},
        {"BasicDiffuseEnvironmentSpecularBump", {"Diffuse", "Bump", "Environment", "Specular"}, false, 0.25},
        {"BasicDiffuseEnvironmentSpecularBump", {"Diffuse", "Bump", "Environment", "Specular"}, true, 1},
        {"BasicDiffuseEnvironmentSpecularBumpAlpha",
         {"Diffuse", "Bump", "Environment", "EnvironmentAlpha", "Specular"}, false, 128 / 255.0},
        {"BasicDiffuseEnvironmentSpecularBumpAlpha",
         {"Diffuse", "Bump", "Environment", "EnvironmentAlpha", "Specular"}, true, 128 / 255.0},
        // The metal: white lit by the white ambient light, the reflection tinted by it.
        {"BasicDiffuseEnvironmentSpecularBumpAlphaMod",
         {"Diffuse", "Bump", "Environment", "EnvironmentAlpha", "Specular"}, false, 128 / 255.0,
         D3DCOLOR_XRGB(255, 255, 255), D3DCOLOR_ARGB(128, 0, 0, 0), 1 - 128 / 255.0},
        {"BasicDiffuseSpecBump", {"Diffuse", "Bump", "Specular"}, true, 1},
        {"BasicDiffuseLightSpecularEnvironmentBumpFrensel",
         {"Diffuse", "Bump", "Light", "Environment", "Specular"}, true, 1},
    };
    SetLighting(D3DCOLOR_XRGB(255, 255, 255), nullptr, {});
    for (const bool sphere : {false, true})
        for (const CCase& c : cases) {
            SCOPED_TRACE(std::string(c.effect) + (c.glints ? ", glints" : "") + (sphere ? ", sphere maps" : ", cubes"));
            CMaps maps;
            maps.diffuse = c.diffuse;
            maps.envAlpha = c.envAlpha;
            maps.sphere = sphere;
            (c.glints ? maps.specular : maps.environment) = colour;
            std::unique_ptr<Material> material = MakeBumpMaterial(c.effect, c.maps, maps);
            const std::vector<CPixel> seen = Probes(*material, {{0, 0}, {-5, 3}});
            EXPECT_EQ(Name(*material), c.effect);
            const CPixel reflected = Unpack(colour);
            const CPixel expected = {int(255 * c.keep + reflected.r * c.mix + 0.5),
                                     int(255 * c.keep + reflected.g * c.mix + 0.5),
                                     int(255 * c.keep + reflected.b * c.mix + 0.5)};
            for (const CPixel& pixel : seen)
                EXPECT_TRUE(Near(pixel, expected, 3)) << Describe(pixel) << " instead of " << Describe(expected);
        }
}

TEST_F(BumpGallery, BumpedCubeReflectionShowsTheFaceTheRayPointsAt)
{
    // Flat-bumped mirrors turned six ways under a camera that looks down on the Z-up scene, in
    // a cube of six coloured faces. The cube is Y up: the scene's (x, y, z) is the cube's
    // (x, z, y), so the mirror facing up reflects the view ray to scene +Z and shows the +Y
    // face. Each mirror shows, times the effect's mix, the face its reflected ray points at
    // there (black diffuse maps leave the reflection alone).
    // +X red, -X green, +Y blue, -Y yellow, +Z magenta, -Z cyan.
    const std::vector<D3DCOLOR> faces = {D3DCOLOR_XRGB(255, 0, 0),   D3DCOLOR_XRGB(0, 255, 0),
                                         D3DCOLOR_XRGB(0, 0, 255),   D3DCOLOR_XRGB(255, 255, 0),
                                         D3DCOLOR_XRGB(255, 0, 255), D3DCOLOR_XRGB(0, 255, 255)};
    struct CCase {
        const char* effect;
        std::vector<std::string> maps;
        double mix;
    };
    const CCase cases[] = {
        {"EnvironmentBump", {"Bump", "Environment"}, 1},
        {"BasicDiffuseEnvironmentBump", {"Diffuse", "Bump", "Environment"}, 0.25},
    };
    const float lean = std::sqrt(0.5f);
    const std::pair<D3DXVECTOR3, D3DXVECTOR3> mirrors[] = {
        // centre, normal
        {{0, 4, 0}, {0, 0, 1}},
        {{-7, 4, 0}, {0, lean, lean}},
        {{7, 4, 0}, {0, -lean, lean}},
        {{-7, -4, 0}, {lean, 0, lean}},
        {{7, -4, 0}, {-lean, 0, lean}},
        {{0, -4, 0}, {0, std::sin(1.4f), std::cos(1.4f)}},
    };
    const D3DXVECTOR3 eye(0, 0, 30);
    LookFrom(eye);
    CMaps maps;
    maps.diffuse = D3DCOLOR_XRGB(0, 0, 0);
    maps.studio = CubeTexture(faces);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.effect);
        std::unique_ptr<Material> material = MakeBumpMaterial(c.effect, c.maps, maps);
        Clear(0); // a quarter of the blue face is the gallery's clear colour
        for (const auto& [centre, normal] : mirrors)
            DrawPart(Part(*material, TurnedPanel(centre, normal, 3, 4)), *material);
        EXPECT_EQ(Name(*material), c.effect);
        SaveFrame(std::string("BumpedCube") + c.effect + ".png");
        const std::vector<uint32_t> pixels = ReadBack();
        std::set<int> shown;
        for (const auto& [centre, normal] : mirrors) {
            D3DXVECTOR3 ray = centre - eye;
            D3DXVec3Normalize(&ray, &ray);
            const D3DXVECTOR3 out = Reflected(ray, normal);
            const float cube[3] = {out.x, out.z, out.y};
            const int axis = int(std::max_element(cube, cube + 3, [](float a, float b) {
                                     return std::abs(a) < std::abs(b);
                                 }) - cube);
            const int face = 2 * axis + (cube[axis] < 0);
            shown.insert(face);
            const CPixel colour = Unpack(faces[size_t(face)]);
            const CPixel expected = {int(colour.r * c.mix + 0.5), int(colour.g * c.mix + 0.5),
                                     int(colour.b * c.mix + 0.5)};
            const D3DXVECTOR2 at = ToScreen(centre);
            const CPixel seen = PixelAt(pixels, UINT(at.x), UINT(at.y));
            EXPECT_TRUE(Near(seen, expected, 3)) << "the mirror at (" << centre.x << ", " << centre.y << "): "
                                                 << Describe(seen) << " instead of " << Describe(expected);
        }
        EXPECT_EQ(shown.size(), 6u) << "every face is shown once";
    }
}

TEST_F(BumpGallery, FresnelReflectsMoreAwayFromTheFacingAngle)
{
    // A flat-bumped mirror turned from the view ray, black beneath, in a uniform cube of 200:
    // Schlick's form of Fresnel's law reflects 0.06 + 0.94 (1 - cos a)^5 of it, about 54
    // levels at 75 degrees.
    struct CCase {
        const char* effect;
        std::vector<std::string> maps;
    };
    const CCase cases[] = {
        {"BasicDiffuseEnvironmentBumpFrensel", {"Diffuse", "Bump", "Environment"}},
        {"BasicDiffuseLightEnvironmentBumpFrensel", {"Diffuse", "Bump", "Light", "Environment"}},
    };
    LookFrom({0, 0, -30});
    CMaps maps;
    maps.diffuse = D3DCOLOR_XRGB(0, 0, 0);
    maps.environment = D3DCOLOR_XRGB(200, 200, 200);
    for (const CCase& c : cases)
        for (const float degrees : {0.0f, 60.0f, 75.0f}) {
            SCOPED_TRACE(std::string(c.effect) + " at " + std::to_string(int(degrees)) + " degrees");
            const float angle = D3DXToRadian(degrees);
            std::unique_ptr<Material> material = MakeBumpMaterial(c.effect, c.maps, maps);
            Mesh& part = Part(*material, TurnedPanel({0, 0, 0}, {std::sin(angle), 0, -std::cos(angle)}, 6, 8));
            const CPixel seen = DrawnAt(part, *material, {{0, 0, 0}})[0];
            if (degrees == 75.0f)
                SaveFrame(std::string("Fresnel75") + c.effect + ".png");
            const int expected = int(200 * (0.06 + 0.94 * std::pow(1 - std::cos(angle), 5)) + 0.5);
            EXPECT_TRUE(Near(seen, {expected, expected, expected}, 3)) << Describe(seen) << " instead of " << expected;
        }
}

TEST_F(BumpGallery, SphereMapIsReadWhereTheViewSpaceReflectionPoints)
{
    // A camera off the panel's axis and rolled: the view-space ray reflected by the flat bumps,
    // r, is read from the sphere map at the mirror ball's point m = normalize(r - (0, 0, 1)),
    // u = 0.5 + m.x / 2, v = 0.5 - m.y / 2. The coordinate picture shows where it was read
    // (red u, green v at each texel's centre; its middle and its rim differ), a quarter of it
    // added to a black surface.
    const D3DXVECTOR3 eye(16, 10, -24);
    LookFrom(eye, {0.3f, 1, 0});
    CMaps maps;
    maps.diffuse = D3DCOLOR_XRGB(0, 0, 0);
    maps.studio = CoordinateTexture(64);
    std::unique_ptr<Material> material =
        MakeBumpMaterial("BasicDiffuseEnvironmentBump", {"Diffuse", "Bump", "Environment"}, maps);
    const std::vector<CPixel> seen = Probes(*material, kProbes);
    SaveFrame("SphereMapOffAxis.png");
    EXPECT_EQ(Name(*material), "BasicDiffuseEnvironmentBump");
    auto level = [](float coordinate) {
        return 0.25f * std::min(63.0f, std::max(0.0f, coordinate * 64 - 0.5f)) * 255 / 63;
    };
    for (size_t i = 0; i < kProbes.size(); ++i) {
        const D3DXVECTOR3 point(kProbes[i].x, kProbes[i].y, 0);
        D3DXVECTOR3 ray = point - eye, inView, ball;
        D3DXVec3Normalize(&ray, &ray);
        const D3DXVECTOR3 out = Reflected(ray, {0, 0, -1});
        D3DXVec3TransformNormal(&inView, &out, &m_Camera.GetViewMatrix());
        inView.z -= 1;
        D3DXVec3Normalize(&ball, &inView);
        const CPixel expected = {int(level(0.5f + ball.x / 2) + 0.5f), int(level(0.5f - ball.y / 2) + 0.5f), 0};
        EXPECT_TRUE(Near(seen[i], expected, 2)) << "at (" << point.x << ", " << point.y << "): "
                                                << Describe(seen[i]) << " instead of " << Describe(expected);
    }
}

TEST_F(BumpGallery, FallbackTechniquesDrawThePictureOfTheFirst)
{
    // With a flat bump map and surroundings in the surface's own colour, every technique of an
    // effect draws the same picture, whatever it can do: the first one on this device, the
    // others on devices of a lower pixel-shader model (which refuse the first ones' shaders)
    // or chosen by name.
    constexpr DWORD kAll = D3DPS_VERSION(3, 0), kPs14 = D3DPS_VERSION(1, 4), kPs11 = D3DPS_VERSION(1, 1), kNone = 0;
    struct CFallback {
        DWORD device;
        const char* byName; // chosen by name on the full device instead
        const char* technique;
    };
    struct CCase {
        const char* effect;
        std::vector<std::string> maps;
        bool lights;
        D3DCOLOR environment; // the surface's own colour, or black where a technique shows none
        std::vector<CFallback> fallbacks;
    };
    // The light-mapped surface's own colour: diffuse (200, 160, 120) x light map (255, 128, 255).
    const D3DCOLOR own = D3DCOLOR_XRGB(200, 80, 120), black = 0;
    const CCase cases[] = {
        {"BasicDiffuseBumpOmni", {"Diffuse", "Bump"}, true, black, {{kAll, nullptr, "OmniPass"}, {kPs14, nullptr, "Diffuse"}}},
        {"BasicDiffuseBumpSpecularOmni", {"Diffuse", "Bump", "EnvironmentAlpha"}, true, black, {{kAll, nullptr, "OmniPass"}, {kPs14, nullptr, "Diffuse"}}},
        // Light-mapped: with no light the omni technique draws its ambient pass alone.
        {"BasicDiffuseBumpLightmapOmni", {"Diffuse", "Bump", "Light"}, false, black, {{kAll, nullptr, "OmniPass"}, {kPs14, nullptr, "DiffuseLightmap"}}},
        {"BasicDiffuseSpecBump",
         {"Diffuse", "Bump", "Specular"},
         true,
         black,
         {{kAll, nullptr, "Bump14"}, {kPs11, nullptr, "Bump11"}, {kNone, nullptr, "NoBump"}, {kAll, "NoCubeTex", "NoCubeTex"}}},
        {"BasicDiffuseRefractionBump",
         {"Diffuse", "Bump", "Projection", "Environment"},
         false,
         black,
         {{kAll, nullptr, "Bump14"},
          {kPs11, nullptr, "Bump11"},
          {kNone, nullptr, "NoBump"},
          {kAll, "NoCubeTex", "NoCubeTex"},
          {kAll, "Wrecking", "Wrecking"}}},
        {"BasicDiffuseLightSpecularEnvironmentBumpFrensel",
         {"Diffuse", "Bump", "Light", "Environment", "Specular"},
         false,
         own,
         {{kAll, nullptr, "Pixel shader 1.4"}, {kPs11, nullptr, "Pixel shader 1.1"}, {kNone, nullptr, "Without shaders"}}},
    };
    CMaps maps;
    maps.light = D3DCOLOR_XRGB(255, 128, 255);
    for (const CCase& c : cases) {
        maps.environment = c.environment;
        // Unlit cases in white ambient light, which the light-mapped omni effect's ambient
        // pass multiplies by.
        SetLighting(c.lights ? D3DCOLOR_XRGB(64, 64, 64) : D3DCOLOR_XRGB(255, 255, 255), nullptr, {});
        if (c.lights)
            PointLight(0, {3, 2, -6});
        std::vector<CPixel> first;
        for (const CFallback& fallback : c.fallbacks) {
            SCOPED_TRACE(std::string(c.effect) + ", " + fallback.technique);
            std::vector<CPixel> seen;
            OnDevice(fallback.device, [&] {
                std::unique_ptr<Material> material = MakeBumpMaterial(c.effect, c.maps, maps);
                ASSERT_TRUE(material->GetTechnique());
                if (fallback.byName) {
                    ASSERT_TRUE(material->SelectTechnique(fallback.byName));
                }
                EXPECT_EQ(TechniqueName(*material), fallback.technique);
                EXPECT_EQ(Name(*material), c.effect);
                if (std::string(fallback.technique) == "Wrecking") {
                    EXPECT_EQ(material->GetPassCount(), 1) << "its switched-off pass is no pass";
                }
                seen = Probes(*material, kProbes);
            });
            if (first.empty()) {
                first = seen;
                for (const CPixel& pixel : first)
                    EXPECT_FALSE(Near(pixel, Unpack(kClear), 8)) << "the first technique drew nothing";
                continue;
            }
            for (size_t i = 0; i < seen.size(); ++i)
                EXPECT_TRUE(Near(seen[i], first[i], 4))
                    << "at probe " << i << ": " << Describe(seen[i]) << " instead of " << Describe(first[i]);
        }
    }
}

TEST_F(BumpGallery, GalleryOfEveryBumpEffect)
{
    // Every effect with the maps it is made for: a rippled bump map (stripes leaning left and
    // right), a studio of coloured faces, a white light above the camera's right.
    const std::vector<std::vector<std::string>> effects = {
        {"Diffuse", "Bump"},
        {"Diffuse", "Bump", "Light"},
        {"Diffuse", "Bump", "EnvironmentAlpha"},
        {"Diffuse", "Bump", "Projection"},
        {"Bump", "Environment"},
        {"Diffuse", "Bump", "Environment"},
        {"Diffuse", "Bump", "Environment"},
        {"Diffuse", "Bump", "Light", "Environment"},
        {"Diffuse", "Bump", "Environment", "Specular"},
        {"Diffuse", "Bump", "Environment", "EnvironmentAlpha", "Specular"},
        {"Diffuse", "Bump", "Environment", "EnvironmentAlpha", "Specular"},
        {"Diffuse", "Bump", "Light", "Environment", "Specular"},
        {"Diffuse", "Bump", "Specular"},
        {"Diffuse", "Bump", "Projection", "Environment"},
    };
    const char* const names[] = {"BasicDiffuseBumpOmni",
                                 "BasicDiffuseBumpLightmapOmni",
                                 "BasicDiffuseBumpSpecularOmni",
                                 "BasicDiffuseBumpProjection",
                                 "EnvironmentBump",
                                 "BasicDiffuseEnvironmentBump",
                                 "BasicDiffuseEnvironmentBumpFrensel",
                                 "BasicDiffuseLightEnvironmentBumpFrensel",
                                 "BasicDiffuseEnvironmentSpecularBump",
                                 "BasicDiffuseEnvironmentSpecularBumpAlpha",
                                 "BasicDiffuseEnvironmentSpecularBumpAlphaMod",
                                 "BasicDiffuseLightSpecularEnvironmentBumpFrensel",
                                 "BasicDiffuseSpecBump",
                                 "BasicDiffuseRefractionBump"};
    CMaps maps;
    for (int i = 0; i < 8; ++i) {
        const double x = 0.6 * std::sin(i * D3DX_PI / 4);
        maps.bump.push_back(D3DCOLOR_XRGB(int(128 + 127 * x), 128, int(128 + 127 * std::sqrt(1 - x * x))));
    }
    maps.bump.erase(maps.bump.begin());
    maps.light = D3DCOLOR_XRGB(255, 200, 160);
    maps.envAlpha = D3DCOLOR_ARGB(160, 0, 0, 0);
    maps.studio = CubeTexture({D3DCOLOR_XRGB(200, 80, 60), D3DCOLOR_XRGB(60, 160, 80), D3DCOLOR_XRGB(70, 90, 200),
                               D3DCOLOR_XRGB(220, 200, 120), D3DCOLOR_XRGB(150, 80, 170), D3DCOLOR_XRGB(80, 170, 180)});
    maps.glints = GlintCube();
    SetLighting(D3DCOLOR_XRGB(48, 48, 48), nullptr, {});
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = light.Specular = {1, 1, 1, 1};
    light.Position = {2, 8, -12};
    light.Range = 1000;
    light.Attenuation0 = 1;
    light.Attenuation2 = 0.002f;
    DeviceStateManager::GetInstance()->SetLight(0, light);
    DeviceStateManager::GetInstance()->LightEnable(0, TRUE);

    std::vector<std::unique_ptr<Material>> materials;
    Clear(kClear);
    for (size_t i = 0; i < effects.size(); ++i) {
        SCOPED_TRACE(names[i]);
        materials.push_back(MakeBumpMaterial(names[i], effects[i], maps));
        Mesh& part = Part(*materials.back(), FrontPanel(GalleryPlace(i), 2.2f, 8));
        EXPECT_TRUE(DrawPart(part, *materials.back()));
        EXPECT_EQ(Name(*materials.back()), names[i]);
    }
    CComHolder<IDirect3DSurface9> backBuffer;
    ASSERT_EQ(Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Receive()), D3D_OK);
    EXPECT_EQ(D3DXSaveSurfaceToFileA("BumpGallery.png", D3DXIFF_PNG, backBuffer.Get(), nullptr, nullptr), D3D_OK);

    const std::vector<uint32_t> pixels = ReadBack();
    for (size_t i = 0; i < effects.size(); ++i) {
        const D3DXVECTOR2 at = ToScreen(GalleryPlace(i));
        EXPECT_FALSE(Near(PixelAt(pixels, UINT(at.x), UINT(at.y)), Unpack(kClear), 8)) << names[i] << " drew nothing";
    }
}
