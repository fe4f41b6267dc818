// The shipped effect library: which effect every map set selects (the whole table of shipped
// effects), and the reflection, projection, colour-mix and depth effects drawn on the real
// device, each read back against the colour its formula gives. The gallery is kept as
// EffectLibrary.png in the working folder (a copy stands beside this file for looking at).
#include "EffectBench.h"
#include "UiDriver.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/EnvironmentMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

// ---- Selection ----

// How a material comes to look for an effect of the row: the default pattern "Basic.*"
// (empty), a pattern of its own, the diffuse-mix metadata, or not at all (a condition map that
// is no material slot: the effect is found through the manager by its maps).
enum class EFamily { kPattern, kMixMetadata, kNoSlot };

struct CRow {
    const char* effect;
    std::vector<std::string> maps;
    EFamily family = EFamily::kPattern;
    const char* pattern = "";
};

// Effects whose map set another effect of the library shares are looked for by their name.
const CRow kRows[] = {
    {"BasicAlphaProjection", {"Alpha", "Projection"}},
    {"BasicDiffuse", {"Diffuse"}},
    {"BasicDiffuseAlpha", {"Diffuse", "Alpha"}},
    {"BasicDiffuseAlphaLight", {"Diffuse", "Light", "Alpha"}},
    {"BasicDiffuseEnvironment", {"Diffuse", "Environment"}},
    {"BasicDiffuseEnvironmentAlpha", {"Diffuse", "Environment", "EnvironmentAlpha"}},
    {"BasicDiffuseEnvironmentSpecular", {"Diffuse", "Environment", "Specular"}},
    {"BasicDiffuseLight", {"Diffuse", "Light"}},
    {"BasicDiffuseLightEnvironment", {"Diffuse", "Light", "Environment"}},
    {"BasicDiffuseLightEnvironmentAlpha", {"Diffuse", "Environment", "EnvironmentAlpha", "Light"}},
    {"BasicDiffuseLightProjection", {"Diffuse", "Light", "Projection"}},
    {"BasicDiffuseProjection", {"Diffuse", "Projection"}},
    {"BasicDiffuseProjectionEnvironmentAlpha", {"Diffuse", "Environment", "EnvironmentAlpha", "Projection"}},
    {"BasicEmpty", {}},
    {"BasicEnvironment", {"Environment"}},
    {"MatDiffMix_Diffuse", {"Diffuse"}, EFamily::kMixMetadata},
    {"MatDiffMix_DiffuseAlphaLight", {"Diffuse", "Alpha", "Light"}, EFamily::kMixMetadata},
    {"MatDiffMix_DiffuseLight", {"Diffuse", "Light"}, EFamily::kMixMetadata},
    {"MatDiffMix_TwoDiffuseAlphaLight", {"Diffuse", "Diffuse2", "Alpha", "Light"}, EFamily::kMixMetadata},
    {"MatDiffMix_TwoDiffuseLightNormalZMask", {"Diffuse", "Diffuse2", "Light"}, EFamily::kMixMetadata},
    {"BasicProjection", {"Projection"}},
    {"VertexReflectionRefractionSpecular", {"Diffuse", "Environment", "Projection", "Specular"}, EFamily::kPattern,
     "VertexReflection.*"},
    {"VertexReflectionSpecular", {"Diffuse", "Environment", "Specular"}, EFamily::kPattern, "VertexReflection.*"},
    {"WaterDepth", {"Depth"}, EFamily::kNoSlot, "WaterDepth"},
};

// The bump effects of the library.
const CRow kBumpRows[] = {
    {"EnvironmentBump", {"Bump", "Environment"}, EFamily::kPattern, "EnvironmentBump"},
    {"BasicDiffuseBumpOmni", {"Diffuse", "Bump"}},
    {"BasicDiffuseBumpLightmapOmni", {"Diffuse", "Bump", "Light"}},
    {"BasicDiffuseBumpProjection", {"Diffuse", "Bump", "Projection"}},
    {"BasicDiffuseBumpSpecularOmni", {"Diffuse", "Bump", "EnvironmentAlpha"}},
    {"BasicDiffuseEnvironmentBump", {"Bump", "Environment", "Diffuse"}, EFamily::kPattern,
     "BasicDiffuseEnvironmentBump"},
    {"BasicDiffuseEnvironmentBumpFrensel", {"Bump", "Environment", "Diffuse"}, EFamily::kPattern,
     "BasicDiffuseEnvironmentBumpFrensel"},
    {"BasicDiffuseEnvironmentSpecularBump", {"Bump", "Environment", "Specular", "Diffuse"}},
    {"BasicDiffuseEnvironmentSpecularBumpAlpha", {"Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"},
     EFamily::kPattern, "BasicDiffuseEnvironmentSpecularBumpAlpha"},
    {"BasicDiffuseEnvironmentSpecularBumpAlphaMod",
     {"Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"}, EFamily::kPattern,
     "BasicDiffuseEnvironmentSpecularBumpAlphaMod"},
    {"BasicDiffuseLightEnvironmentBumpFrensel", {"Bump", "Environment", "Diffuse", "Light"}},
    {"BasicDiffuseLightSpecularEnvironmentBumpFrensel", {"Bump", "Environment", "Diffuse", "Light", "Specular"}},
    {"BasicDiffuseRefractionBump", {"Bump", "Projection", "Diffuse", "Environment"}},
    {"BasicDiffuseSpecBump", {"Diffuse", "Bump", "Specular"}},
};

// Scene map kinds by slot name; Projection and Specular maps come from the application only.
const char* SceneKind(const std::string& slot)
{
    return slot == "EnvironmentAlpha" ? "EnvAlpha" : slot == "Projection" || slot == "Specular" ? nullptr : slot.c_str();
}

class EffectLibrarySelection : public CEffectBench {
protected:
    void SetUp() override
    {
        CEffectBench::SetUp();
        AddImage("white.png", 1, 1, {D3DCOLOR_ARGB(255, 255, 255, 255)});
    }

    // The effect a material with these maps ends with.
    std::string Selected(const CRow& row, const std::vector<std::string>& maps)
    {
        if (row.family == EFamily::kNoSlot) {
            const Effect* effect = Effects().FindEffect(maps, row.pattern);
            return effect ? effect->GetName() : "(none)";
        }
        ScenePack::Material message;
        message.set_name(row.effect);
        for (const std::string& slot : maps)
            if (const char* kind = SceneKind(slot))
                *message.add_texturemap() = MapEntry(kind, "white.png");
        if (row.family == EFamily::kMixMetadata)
            message.set_metadata("{\"diffuseMixMode\": \"SCREEN\"}");
        std::unique_ptr<Material> material = MakeMaterial(message);
        for (const std::string& slot : maps)
            if (!SceneKind(slot))
                GiveMap(*material, MapKind(slot), SolidTexture(~0u));
        if (*row.pattern)
            material->SetEffectPattern(row.pattern);
        material->GetPassCount();
        const std::string name = material->GetEffectState().GetEffect().GetName();
        return name.empty() ? "(none)" : name;
    }

    // Exactly the row's maps select its effect; one map fewer or one more does not.
    void CheckRows(const CRow* rows, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            const CRow& row = rows[i];
            SCOPED_TRACE(row.effect);
            EXPECT_EQ(Selected(row, row.maps), row.effect);
            for (size_t drop = 0; drop < row.maps.size(); ++drop) {
                std::vector<std::string> fewer = row.maps;
                fewer.erase(fewer.begin() + drop);
                EXPECT_NE(Selected(row, fewer), row.effect) << "without " << row.maps[drop];
            }
            for (const char* extra : {"Light", "Diffuse2", "Specular"})
                if (std::find(row.maps.begin(), row.maps.end(), extra) == row.maps.end()) {
                    std::vector<std::string> more = row.maps;
                    more.push_back(extra);
                    EXPECT_NE(Selected(row, more), row.effect) << "with " << extra;
                    break;
                }
        }
    }
};

// ---- Drawing ----

struct CColour {
    double r, g, b; // 0..255
};

CColour operator+(const CColour& a, const CColour& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
CColour operator*(const CColour& a, double f) { return {a.r * f, a.g * f, a.b * f}; }
// Colour times colour, as a texture stage modulates.
CColour operator*(const CColour& a, const CColour& b) { return {a.r * b.r / 255, a.g * b.g / 255, a.b * b.b / 255}; }
CColour Saturated(const CColour& c)
{
    return {std::min(c.r, 255.0), std::min(c.g, 255.0), std::min(c.b, 255.0)};
}
CColour FromD3D(D3DCOLOR c)
{
    return {double(c >> 16 & 255), double(c >> 8 & 255), double(c & 255)};
}

// Photoshop's layer modes, per channel in 0..1, with b on top of a.
double Channel(int mode, double a, double b)
{
    switch (mode) {
    case 2: return a < 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b);
    case 3: return std::min(a + b, 1.0);
    case 5: return 1 - (1 - a) * (1 - b);
    default: return a * b;
    }
}

double Luminosity(const double c[3]) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

CColour Mix(int mode, const CColour& under, const CColour& over)
{
    const double a[3] = {under.r / 255, under.g / 255, under.b / 255};
    const double b[3] = {over.r / 255, over.g / 255, over.b / 255};
    double out[3];
    if (mode == 4) {
        // b's hue and saturation at a's luminosity, pulled back into range about it.
        const double l = Luminosity(a);
        for (int i = 0; i < 3; ++i)
            out[i] = b[i] + l - Luminosity(b);
        const double lowest = std::min({out[0], out[1], out[2]});
        if (lowest < 0)
            for (double& c : out)
                c = l + (c - l) * l / (l - lowest);
        const double highest = std::max({out[0], out[1], out[2]});
        if (highest > 1)
            for (double& c : out)
                c = l + (c - l) * (1 - l) / (highest - l);
    } else {
        for (int i = 0; i < 3; ++i)
            out[i] = Channel(mode, a[i], b[i]);
    }
    return {out[0] * 255, out[1] * 255, out[2] * 255};
}

bool Near(const CPixel& seen, const CColour& expected, double tolerance)
{
    return std::abs(seen.r - expected.r) <= tolerance && std::abs(seen.g - expected.g) <= tolerance &&
           std::abs(seen.b - expected.b) <= tolerance;
}

std::string Describe(const CColour& c)
{
    return "(" + std::to_string(int(std::lround(c.r))) + ", " + std::to_string(int(std::lround(c.g))) + ", " +
           std::to_string(int(std::lround(c.b))) + ")";
}

// The scene of the gallery: Z up, seen from above by a parallel camera, one white light
// shining straight down and no ambient light, so a surface facing up is lit by exactly its
// material's diffuse colour.
const D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 64);
const float kCell = 8.0f;
const int kColumns = 6;
const float kSphereRadius = kCell * 0.45f;
const D3DXVECTOR3 kDown(0, 0, -1);

// Material colour and maps of the gallery.
const CColour kMaterial = {76.5, 153, 178.5}; // diffuse (0.3, 0.6, 0.7)
const D3DCOLOR kTexture = D3DCOLOR_XRGB(200, 160, 80);
const D3DCOLOR kSecondTexture = D3DCOLOR_XRGB(40, 120, 220);
const D3DCOLOR kLightMap = D3DCOLOR_XRGB(255, 128, 200);
const D3DCOLOR kEnvironment = D3DCOLOR_XRGB(60, 120, 200);
const D3DCOLOR kSpecular = D3DCOLOR_XRGB(40, 40, 40);
const int kEnvironmentAlpha = 128;
const int kSeeThrough = 160;
const int kTag = 128;
// Heights of the depth effect's panels below the gallery's plane.
const float kDepthHeights[] = {0.0f, -150.0f, -300.0f, -600.0f};
// The projected picture: 2 x 2 texels.
const D3DCOLOR kPicture[4] = {D3DCOLOR_XRGB(100, 0, 0), D3DCOLOR_XRGB(0, 90, 0), D3DCOLOR_XRGB(0, 0, 120),
                              D3DCOLOR_XRGB(90, 60, 0)};

enum class EReflection { kNone, kCube, kSphere };

struct CGalleryCase {
    const char* effect;
    std::vector<int> slots;
    EReflection reflection = EReflection::kNone;
    const char* mixMode = nullptr; // metadata "diffuseMixMode"
    // Set by the application instead, with this top-layer index, once the material is drawn.
    int mixIndex = 0;
    bool sphere = false;          // drawn on a sphere (the normal mask)
    // The expected colour at a point, with what the projector adds there and the normal's
    // upward part.
    std::function<CColour(const CColour& projected, double up)> colour;
    double alpha = 1;             // blended over the clear colour
    // The diffuse map's colour and the material's own, where a case needs others.
    D3DCOLOR texture = kTexture;
    CColour material = kMaterial;
};

// The metadata's names of the mix modes 1 to 5.
const char* const kMixModes[] = {"MULTIPLY", "OVERLAY", "ADD", "COLOR", "SCREEN"};

std::vector<CGalleryCase> GalleryCases()
{
    const CColour texture = FromD3D(kTexture), second = FromD3D(kSecondTexture), light = FromD3D(kLightMap);
    const CColour environment = FromD3D(kEnvironment), specular = FromD3D(kSpecular);
    const double tag = kTag / 255.0, reflectivity = kEnvironmentAlpha / 255.0;
    std::vector<CGalleryCase> cases = {
        {"BasicEnvironment", {kMapKindEnvironment}, EReflection::kCube, nullptr, 0, false,
         [=](const CColour&, double) { return environment; }},
        {"BasicDiffuseEnvironment", {kMapKindDiffuse, kMapKindEnvironment}, EReflection::kCube, nullptr, 0, false,
         [=](const CColour&, double) { return texture * kMaterial + environment * tag; }},
        {"BasicDiffuseLightEnvironment", {kMapKindDiffuse, kMapKindLight, kMapKindEnvironment}, EReflection::kSphere,
         nullptr, 0, false, [=](const CColour&, double) { return texture * light + environment * tag; }},
        {"BasicDiffuseEnvironmentSpecular", {kMapKindDiffuse, kMapKindEnvironment, kMapKindSpecular},
         EReflection::kCube, nullptr, 0, false,
         [=](const CColour&, double) { return texture * kMaterial + environment * tag + specular; }},
        {"BasicDiffuseEnvironmentAlpha", {kMapKindDiffuse, kMapKindEnvironment, kMapKindEnvAlpha}, EReflection::kCube,
         nullptr, 0, false, [=](const CColour&, double) { return texture * kMaterial + environment * reflectivity; }},
        {"BasicDiffuseEnvironmentAlpha", {kMapKindDiffuse, kMapKindEnvironment, kMapKindEnvAlpha},
         EReflection::kSphere, nullptr, 0, false,
         [=](const CColour&, double) { return texture * kMaterial + environment * reflectivity; }},
        {"BasicDiffuseLightEnvironmentAlpha", {kMapKindDiffuse, kMapKindLight, kMapKindEnvironment, kMapKindEnvAlpha},
         EReflection::kCube, nullptr, 0, false,
         [=](const CColour&, double) { return texture * light + environment * reflectivity; }},
        {"BasicProjection", {kMapKindProjection}, EReflection::kNone, nullptr, 0, false,
         [=](const CColour& projected, double) { return kMaterial + projected; }},
        {"BasicDiffuseProjection", {kMapKindDiffuse, kMapKindProjection}, EReflection::kNone, nullptr, 0, false,
         [=](const CColour& projected, double) { return texture * Saturated(kMaterial + projected); }},
        {"BasicAlphaProjection", {kMapKindAlpha, kMapKindProjection}, EReflection::kNone, nullptr, 0, false,
         [=](const CColour& projected, double) { return kMaterial + projected; }, kSeeThrough / 255.0},
        {"BasicDiffuseLightProjection", {kMapKindDiffuse, kMapKindLight, kMapKindProjection}, EReflection::kNone,
         nullptr, 0, false, [=](const CColour& projected, double) { return texture * Saturated(light + projected); }},
        {"BasicDiffuseProjectionEnvironmentAlpha",
         {kMapKindDiffuse, kMapKindEnvironment, kMapKindEnvAlpha, kMapKindProjection}, EReflection::kSphere, nullptr, 0, false,
         [=](const CColour& projected, double) {
             return texture * Saturated(kMaterial + projected) + environment * reflectivity;
         }},
    };
    // The five modes on two flat colours: the texture under the material colour.
    for (int mode = 1; mode <= 5; ++mode)
        cases.push_back({"MatDiffMix_DiffuseLight", {kMapKindDiffuse, kMapKindLight}, EReflection::kNone,
                         kMixModes[mode - 1], 0, false,
                         [=](const CColour&, double) { return Mix(mode, texture, kMaterial) * light; }});
    // The two modes where the order matters, the material colour under the texture.
    for (int mode : {2, 4})
        cases.push_back({"MatDiffMix_DiffuseLight", {kMapKindDiffuse, kMapKindLight}, EReflection::kNone,
                         kMixModes[mode - 1], 1, false,
                         [=](const CColour&, double) { return Mix(mode, kMaterial, texture) * light; }});
    cases.push_back({"MatDiffMix_Diffuse", {kMapKindDiffuse}, EReflection::kNone, "SCREEN", 0, false,
                     [=](const CColour&, double) { return Mix(5, texture, kMaterial); }});
    // Colour of a saturated red over a pale grey: moved to the grey's luminosity, red rises
    // above 1 and the colour is pulled back about that luminosity, (255, 219, 219).
    const D3DCOLOR pale = D3DCOLOR_XRGB(230, 230, 230);
    const CColour red = {255, 25.5, 25.5};
    cases.push_back({"MatDiffMix_Diffuse", {kMapKindDiffuse}, EReflection::kNone, "COLOR", 0, false,
                     [=](const CColour&, double) { return Mix(4, FromD3D(pale), red); }, 1, pale, red});
    cases.push_back({"MatDiffMix_DiffuseAlphaLight", {kMapKindDiffuse, kMapKindAlpha, kMapKindLight},
                     EReflection::kNone, "COLOR", 0, false,
                     [=](const CColour&, double) { return Mix(4, texture, kMaterial) * light; }, kSeeThrough / 255.0});
    cases.push_back({"MatDiffMix_TwoDiffuseAlphaLight",
                     {kMapKindDiffuse, kMapKindDiffuse2, kMapKindAlpha, kMapKindLight}, EReflection::kNone, "OVERLAY", 0, false, [=](const CColour&, double) { return Mix(2, texture, second) * light; }, kSeeThrough / 255.0});
    cases.push_back({"MatDiffMix_TwoDiffuseLightNormalZMask", {kMapKindDiffuse, kMapKindDiffuse2, kMapKindLight},
                     EReflection::kNone, "ADD", 0, true, [=](const CColour&, double up) {
                         return (texture * (1 - up) + Mix(3, texture, second) * up) * light;
                     }});
    return cases;
}

// A projector looking down at a point from above and aside; its "view" takes world points to
// picture units, as the projection map's matrix expects.
class CProjector {
public:
    explicit CProjector(const D3DXVECTOR3& target)
    {
        const D3DXVECTOR3 eye = target + D3DXVECTOR3(1.5f, 1.0f, 20.0f), up(0, 1, 0);
        D3DXMATRIX view, projection, toPictureUnits;
        D3DXMatrixLookAtLH(&view, &eye, &target, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.3f, 1.0f, 1.0f, 100.0f);
        D3DXMatrixScaling(&toPictureUnits, 1024.0f, 768.0f, 1.0f);
        m_ViewProjection = view * projection;
        m_Camera = CBenchCamera(m_ViewProjection * toPictureUnits, kIdentity);
    }

    CBenchCamera& Camera() { return m_Camera; }

    // The picture's colour at a world point: nothing outside the picture; false where the
    // point is too near a texel's edge to say which texel filtering gives.
    bool Added(const D3DXVECTOR3& point, CColour& colour) const
    {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &m_ViewProjection);
        const double u = 0.5 + 0.5 * clip.x / clip.w, v = 0.5 - 0.5 * clip.y / clip.w;
        auto nearEdge = [](double t) { return std::abs(t) < 0.06 || std::abs(t - 0.5) < 0.06 || std::abs(t - 1) < 0.06; };
        if (nearEdge(u) || nearEdge(v))
            return false;
        colour = u < 0 || u > 1 || v < 0 || v > 1 ? CColour{0, 0, 0}
                                                  : FromD3D(kPicture[(v < 0.5 ? 0 : 2) + (u < 0.5 ? 0 : 1)]);
        return true;
    }

private:
    D3DXMATRIX m_ViewProjection;
    CBenchCamera m_Camera;
};

class EffectLibrary : public CEffectBench {
protected:
    EffectLibrary() : CEffectBench(kColumns * 80, 5 * 80) {}

    void SetUp() override
    {
        CEffectBench::SetUp();
        SetCamera(LookAtParallel({0, 0, 30}, {0, 0, 0}, {0, 1, 0}, kColumns * kCell, 5 * kCell));
        const D3DCOLORVALUE white = {1, 1, 1, 1};
        SetLighting(0, &kDown, white);
        // Point sampling: each projected texel keeps its colour up to its edges.
        for (DWORD sampler = 0; sampler < 8; ++sampler) {
            DeviceStateManager::GetInstance()->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            DeviceStateManager::GetInstance()->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        }
        EnvironmentMap::SetSceneCamera(&m_Camera);
        ProjectionMap::SetSceneCamera(&m_Camera);
    }

    void TearDown() override
    {
        EnvironmentMap::SetSceneCamera(nullptr);
        ProjectionMap::SetSceneCamera(nullptr);
        ProjectionMap::SetProjectorCamera(nullptr);
        CEffectBench::TearDown();
    }

    static D3DXVECTOR3 CellCentre(int cell)
    {
        // Seen from above with y up, world x runs to the left of the picture.
        return {((kColumns - 1) / 2.0f - cell % kColumns) * kCell, (2 - cell / kColumns) * kCell, 0};
    }

    std::unique_ptr<Material> MakeCaseMaterial(const CGalleryCase& c)
    {
        ScenePack::Material message;
        message.set_name(c.effect);
        ScenePack::Color* diffuse = message.mutable_diffuse();
        diffuse->set_r(float(c.material.r / 255));
        diffuse->set_g(float(c.material.g / 255));
        diffuse->set_b(float(c.material.b / 255));
        diffuse->set_a(1);
        if (c.mixMode && !c.mixIndex)
            message.set_metadata("{\"diffuseMixMode\": \"" + std::string(c.mixMode) + "\"}");
        std::unique_ptr<Material> material = MakeMaterial(message);
        for (int slot : c.slots)
            GiveMap(*material, slot, CaseTexture(slot, c));
        if (material->IsMapPresent(kMapKindDiffuse))
            static_cast<DiffuseMap&>(material->GetMap(kMapKindDiffuse)).SetTag(kTag);
        if (c.mixIndex) {
            // As the application chooses a mix for a material it has drawn: the variables the
            // effect's Lua read are bound to its technique, and a new value expands it again.
            material->SetEffectPattern(c.effect);
            material->GetPassCount();
            material->BindVariables();
            material->SetIntVariable("MatDiffMixType", int(std::find(std::begin(kMixModes), std::end(kMixModes),
                                                                     std::string(c.mixMode)) - std::begin(kMixModes)) + 1);
            material->SetIntVariable("MatDiffMixIndex", c.mixIndex);
        }
        return material;
    }

    IDirect3DBaseTexture9* CaseTexture(int slot, const CGalleryCase& c)
    {
        switch (slot) {
        case kMapKindDiffuse: return SolidTexture(c.texture);
        case kMapKindDiffuse2: return SolidTexture(kSecondTexture);
        case kMapKindLight: return SolidTexture(kLightMap);
        case kMapKindSpecular: return CubeTexture({kSpecular});
        case kMapKindEnvAlpha: return SolidTexture(D3DCOLOR_ARGB(kEnvironmentAlpha, 0, 0, 0));
        case kMapKindAlpha: return SolidTexture(D3DCOLOR_ARGB(kSeeThrough, 0, 0, 0));
        case kMapKindProjection:
            return MakeTexture(2, 2, std::vector<D3DCOLOR>(std::begin(kPicture), std::end(kPicture)));
        default:
            if (c.reflection == EReflection::kSphere)
                return SolidTexture(kEnvironment);
            return CubeTexture({kEnvironment});
        }
    }

    CBenchMesh CaseMesh(const CGalleryCase& c, const D3DXVECTOR3& centre) const
    {
        return c.sphere ? MakeSphere(centre, kSphereRadius)
                        : MakePanel(centre, {kCell * 0.45f, 0, 0}, {0, kCell * 0.45f, 0});
    }

    // The depth effect on panels at falling heights in the cells from the first on. It is
    // drawn through the effect itself, as its condition map is no material slot: the
    // application writes its matrices.
    void DrawDepthPanels(int firstCell)
    {
        Effect* effect = Effects().FindEffect({"Depth"}, "WaterDepth");
        ASSERT_TRUE(effect);
        ASSERT_GT(effect->GetTechniqueCount(), 0);
        Technique& technique = effect->GetTechnique(0);
        DeviceStateManager* states = DeviceStateManager::GetInstance();
        const CBenchMesh panel = MakePanel({0, 0, 0}, {kCell * 0.45f, 0, 0}, {0, kCell * 0.45f, 0});
        for (size_t i = 0; i < std::size(kDepthHeights); ++i) {
            const D3DXVECTOR3 centre = CellCentre(firstCell + int(i));
            D3DXMATRIX world, worldView, worldViewProjection, transposed;
            D3DXMatrixTranslation(&world, centre.x, centre.y, kDepthHeights[i]);
            worldView = world * m_Camera.GetViewMatrix();
            worldViewProjection = worldView * m_Camera.GetProjectionMatrix();
            technique.GetVariable("WorldViewProjectionMatrix")
                ->SetMatrix(*D3DXMatrixTranspose(&transposed, &worldViewProjection));
            technique.GetVariable("WorldViewMatrix")->SetMatrix(*D3DXMatrixTranspose(&transposed, &worldView));
            technique.GetVariable("ProjectionMatrix")
                ->SetMatrix(*D3DXMatrixTranspose(&transposed, &m_Camera.GetProjectionMatrix()));
            Device()->BeginScene();
            states->PushStates();
            Device()->SetFVF(kBenchVertexFormat);
            technique.ApplyPass(0);
            Device()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(panel.vertices.size()),
                                             UINT(panel.indices.size() / 3), panel.indices.data(), D3DFMT_INDEX16,
                                             panel.vertices.data(), sizeof(CBenchVertex));
            states->PopStates();
            Device()->EndScene();
        }
    }

    // Red is the depth from the camera's near plane (0) to its far plane (255); green the
    // fine part within a step of red.
    void CheckDepthPanels(int firstCell, const std::vector<uint32_t>& pixels) const
    {
        const float nearPlane = 1.0f, farPlane = 1000.0f, eyeHeight = 30.0f; // the gallery camera's
        int lastRed = -1;
        for (size_t i = 0; i < std::size(kDepthHeights); ++i) {
            SCOPED_TRACE("WaterDepth at height " + std::to_string(kDepthHeights[i]));
            const double depth = (eyeHeight - kDepthHeights[i] - nearPlane) / (farPlane - nearPlane) * 255;
            const D3DXVECTOR2 at = ToScreen(CellCentre(firstCell + int(i)));
            const CPixel seen = PixelAt(pixels, UINT(at.x), UINT(at.y));
            EXPECT_LE(std::abs(seen.r - depth), 1.0) << ::Describe(seen) << " for depth " << depth;
            const double fine = (depth - std::floor(depth)) * 255;
            if (fine > 8 && fine < 247) {
                EXPECT_LE(std::abs(seen.g - fine), 3.0) << ::Describe(seen) << " for the fine part " << fine;
            }
            EXPECT_GT(seen.r, lastRed) << "deeper is redder";
            lastRed = seen.r;
        }
    }

    // The expected colour of the case at a world point of its object; false where it cannot be
    // said exactly (at the edges of projected texels).
    bool Expected(const CGalleryCase& c, const CProjector& projector, const D3DXVECTOR3& point, double up,
                  CColour& colour) const
    {
        CColour projected = {0, 0, 0};
        if (std::count(c.slots.begin(), c.slots.end(), kMapKindProjection) && !projector.Added(point, projected))
            return false;
        colour = Saturated(c.colour(projected, up));
        if (c.alpha < 1)
            colour = colour * c.alpha + FromD3D(kClear) * (1 - c.alpha);
        return true;
    }

    // Checks points of the case's object against the expected colours: a grid over a panel;
    // on a sphere its top and a point aside, where the normal leans (4/5 of the radius out).
    void CheckCase(const CGalleryCase& c, const D3DXVECTOR3& centre, CProjector& projector,
                   const std::vector<uint32_t>& pixels)
    {
        std::vector<std::pair<D3DXVECTOR3, double>> points; // offset, the normal's upward part
        if (c.sphere) {
            points = {{{0, 0, 0}, 1.0}, {{0.8f * kSphereRadius, 0, 0}, 0.6}};
        } else {
            for (int i = -3; i <= 3; ++i)
                for (int j = -3; j <= 3; ++j)
                    points.push_back({D3DXVECTOR3(float(i), float(j), 0) * (kCell * 0.4f / 3), 1.0});
        }
        for (const auto& [offset, up] : points) {
            const D3DXVECTOR3 point = centre + offset;
            CColour expected;
            if (!Expected(c, projector, point, up, expected))
                continue;
            const D3DXVECTOR2 at = ToScreen(point);
            const CPixel seen = PixelAt(pixels, UINT(at.x), UINT(at.y));
            EXPECT_TRUE(Near(seen, expected, c.sphere ? 4 : 2.5))
                << "at (" << offset.x << ", " << offset.y << "): " << ::Describe(seen) << " instead of "
                << Describe(expected);
        }
    }
};

std::string Name(const CGalleryCase& c)
{
    std::string name = c.effect;
    if (c.reflection != EReflection::kNone)
        name += c.reflection == EReflection::kCube ? ", cube" : ", sphere";
    if (c.mixMode)
        name += std::string(", ") + c.mixMode + (c.mixIndex ? ", set by the application with the layers swapped" : "");
    return name;
}

} // namespace

TEST_F(EffectLibrarySelection, EveryShippedEffectIsChosenByExactlyItsMaps)
{
    CheckRows(kRows, std::size(kRows));
}

// These rows pass once the bump effects stand in the library beside the others.
TEST_F(EffectLibrarySelection, EveryBumpEffectIsChosenByExactlyItsMaps)
{
    CheckRows(kBumpRows, std::size(kBumpRows));
}

TEST_F(EffectLibrary, GalleryDrawsEachEffectAsItsFormulaSays)
{
    const std::vector<CGalleryCase> cases = GalleryCases();
    Clear(kClear);
    std::vector<std::unique_ptr<CProjector>> projectors;
    for (size_t i = 0; i < cases.size(); ++i) {
        const CGalleryCase& c = cases[i];
        SCOPED_TRACE(Name(c));
        const D3DXVECTOR3 centre = CellCentre(int(i));
        projectors.push_back(std::make_unique<CProjector>(centre));
        ProjectionMap::SetProjectorCamera(&projectors.back()->Camera());
        std::unique_ptr<Material> material = MakeCaseMaterial(c);
        const bool seeThrough = c.alpha < 1;
        ASSERT_TRUE(Draw(CaseMesh(c, centre), *material, kIdentity, seeThrough));
        EXPECT_EQ(material->GetEffectState().GetEffect().GetName(), c.effect);
    }
    DrawDepthPanels(int(cases.size()));
    const std::vector<uint32_t> pixels = ReadBack();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(Name(cases[i]));
        CheckCase(cases[i], CellCentre(int(i)), *projectors[i], pixels);
    }
    CheckDepthPanels(int(cases.size()), pixels);
    CScreenPixels picture;
    picture.width = int(Width());
    picture.height = int(Height());
    for (uint32_t pixel : pixels)
        for (int shift : {0, 8, 16, 24})
            picture.bgrx.push_back(static_cast<unsigned char>(pixel >> shift));
    EXPECT_TRUE(SavePicture(picture, "EffectLibrary.png"));
}

TEST_F(EffectLibrary, FallbackTechniquesDrawWhatTheFirstDraws)
{
    for (const CGalleryCase& c : GalleryCases()) {
        if (std::string(c.effect).find("Basic") != 0)
            continue;
        std::unique_ptr<Material> material = MakeCaseMaterial(c);
        material->GetPassCount();
        if (material->GetEffectState().GetEffect().GetTechniqueCount() < 2)
            continue;
        SCOPED_TRACE(Name(c));
        const D3DXVECTOR3 centre = CellCentre(0);
        CProjector projector(centre);
        ProjectionMap::SetProjectorCamera(&projector.Camera());
        Clear(kClear);
        ASSERT_TRUE(Draw(CaseMesh(c, centre), *material, kIdentity));
        const std::vector<uint32_t> first = ReadBack();
        ASSERT_EQ(material->GetTechnique()->GetName(), "First");
        ASSERT_TRUE(material->SelectTechnique("Second"));
        Clear(kClear);
        ASSERT_TRUE(Draw(CaseMesh(c, centre), *material, kIdentity));
        EXPECT_EQ(material->GetTechnique()->GetName(), "Second");
        CheckCase(c, centre, projector, ReadBack());
        CheckCase(c, centre, projector, first);
    }
}
