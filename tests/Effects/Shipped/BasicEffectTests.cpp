// The effects of a lit, textured scene, chosen by scene materials for their maps and drawn on
// the real device: their colours under light, light maps and alpha maps, the texture
// coordinates, transforms and address modes each map hands them, and the ambient pass a lit
// material draws with them. The spheres are kept as BasicEffects.jpg.
#include "EffectBench.h"

#include "Engine/Graphics/DeviceStateManager.h"

#include <cstdlib>

namespace {

const D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 64);
const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const D3DXVECTOR3 kIntoTheScreen(0, 0, 1);

// Address-mode bits of a scene map: U in bits 2-3 and V in bits 4-5 (mode - 1); bit 1 merges a
// following alpha map into the diffuse map.
constexpr int kClampU = (D3DTADDRESS_CLAMP - 1) << 2;
constexpr int kClampV = (D3DTADDRESS_CLAMP - 1) << 4;
constexpr int kMergeAlpha = 2;

// Every way a scene material chooses one of these effects: its maps, in the scene's order, and
// the effect it gets.
struct CEffectCase {
    std::vector<std::string> maps;
    const char* effect;
    bool lit;         // lit by the scene's lights (else by its light map alone)
    bool transparent; // it has an alpha map: the geometry part is blended
    bool merged;      // the alpha map merged into the diffuse map
};
const CEffectCase kEffects[] = {
    {{}, "BasicEmpty", true, false, false},
    {{"Diffuse"}, "BasicDiffuse", true, false, false},
    {{"Diffuse", "Alpha"}, "BasicDiffuseAlpha", true, true, false},
    {{"Diffuse", "Alpha"}, "BasicDiffuse", true, true, true},
    {{"Light", "Diffuse"}, "BasicDiffuseLight", false, false, false},
    {{"Alpha", "Diffuse", "Light"}, "BasicDiffuseAlphaLight", false, true, false},
};

bool Has(const std::vector<std::string>& maps, const char* slot)
{
    return std::find(maps.begin(), maps.end(), slot) != maps.end();
}

bool Near(const CPixel& a, const CPixel& b, int tolerance = 4)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

CPixel Blend(double alpha, double r, double g, double b)
{
    const CPixel clear = Unpack(kClear);
    return {int(alpha * r + (1 - alpha) * clear.r + 0.5), int(alpha * g + (1 - alpha) * clear.g + 0.5),
            int(alpha * b + (1 - alpha) * clear.b + 0.5)};
}

void SetColour(ScenePack::Color* colour, float r, float g, float b)
{
    colour->set_r(r);
    colour->set_g(g);
    colour->set_b(b);
    colour->set_a(1);
}

class BasicEffects : public CEffectBench {
protected:
    // A white light along the view and a quarter-grey ambient colour.
    void LightTheScene()
    {
        const D3DCOLORVALUE white = {1, 1, 1, 1};
        SetLighting(D3DCOLOR_XRGB(64, 64, 64), &kIntoTheScreen, white);
    }

    // Diffuse (0.5, 0.75, 1), ambient (0.5, 0.5, 0.5), and the case's maps as entry gives them.
    std::unique_ptr<Material> MakeCaseMaterial(const CEffectCase& c,
                                               const std::function<ScenePack::TextureMap(const std::string&)>& entry)
    {
        ScenePack::Material message;
        message.set_name(c.effect);
        SetColour(message.mutable_diffuse(), 0.5f, 0.75f, 1);
        SetColour(message.mutable_ambient(), 0.5f, 0.5f, 0.5f);
        for (const std::string& type : c.maps) {
            ScenePack::TextureMap map = entry(type);
            if (c.merged && type == "Diffuse")
                map.set_addressmodes(map.addressmodes() | kMergeAlpha);
            *message.add_texturemap() = map;
        }
        return MakeMaterial(message);
    }

    const CBenchMesh m_Panel = MakePanel({0, 0, 0}, {10, 0, 0}, {0, -8, 0});
};

} // namespace

TEST_F(BasicEffects, EachMapSetGetsItsEffectWithItsColours)
{
    // Lit material: diffuse (0.5, 0.75, 1) under white light plus ambient 0.25 x (0.5, 0.5, 0.5).
    const double lit[] = {0.625, 0.875, 1.0};
    AddImage("white.png", 1, 1, {D3DCOLOR_ARGB(255, 255, 255, 255)});
    AddImage("diffuse.png", 1, 1, {D3DCOLOR_ARGB(255, 200, 100, 48)});
    AddImage("light.png", 1, 1, {D3DCOLOR_ARGB(255, 128, 255, 64)});
    AddImage("alpha.png", 1, 1, {D3DCOLOR_ARGB(128, 0, 0, 0)});
    SetCamera(LookAtParallel({0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 28, 21));
    LightTheScene();
    Clear(kClear);

    const int count = int(std::size(kEffects));
    auto placeOf = [&](int i) { return D3DXVECTOR3((i - (count - 1) / 2.0f) * 4.5f, 0, 0); };
    for (int i = 0; i < count; ++i) {
        const CEffectCase& c = kEffects[i];
        SCOPED_TRACE(std::string(c.effect) + (c.merged ? ", merged alpha" : ""));
        std::unique_ptr<Material> material = MakeCaseMaterial(c, [](const std::string& type) {
            return MapEntry(type, type == "Diffuse" ? "diffuse.png" : type == "Light" ? "light.png" : "alpha.png");
        });
        ASSERT_TRUE(Draw(MakeSphere(placeOf(i), 2.0f), *material, kIdentity, c.transparent));
        EXPECT_EQ(material->GetEffectState().GetEffect().GetName(), c.effect);
        EXPECT_EQ(material->HasAlphaMap(), c.transparent);
    }
    SaveFrame("BasicEffects.jpg");

    const std::vector<uint32_t> pixels = ReadBack();
    for (int i = 0; i < count; ++i) {
        const CEffectCase& c = kEffects[i];
        SCOPED_TRACE(std::string(c.effect) + (c.merged ? ", merged alpha" : ""));
        const D3DXVECTOR2 centre = ToScreen(placeOf(i));
        double r = 255, g = 255, b = 255;
        if (c.lit)
            r *= lit[0], g *= lit[1], b *= lit[2];
        if (Has(c.maps, "Diffuse"))
            r *= 200 / 255.0, g *= 100 / 255.0, b *= 48 / 255.0;
        if (Has(c.maps, "Light"))
            r *= 128 / 255.0, g *= 255 / 255.0, b *= 64 / 255.0;
        const CPixel expected = Blend(Has(c.maps, "Alpha") ? 128 / 255.0 : 1.0, r, g, b);
        const CPixel middle = PixelAt(pixels, UINT(centre.x), UINT(centre.y));
        EXPECT_TRUE(Near(middle, expected)) << Describe(middle) << " instead of " << Describe(expected);

        // Toward the rim the surface turns from the light: lit effects darken, light-mapped
        // ones keep their colour.
        const CPixel aside = PixelAt(pixels, UINT(centre.x + 0.85f * 2.0f * Width() / 28), UINT(centre.y));
        if (c.lit)
            EXPECT_LT(aside.r + aside.g, (middle.r + middle.g) * 0.8) << Describe(aside);
        else
            EXPECT_TRUE(Near(aside, middle)) << Describe(aside);
    }
    EXPECT_EQ(pixels[0], kClear & 0xFFFFFF) << "the background is untouched";
}

TEST_F(BasicEffects, EachMapReadsItsOwnCoordinatesTransformAndAddressing)
{
    SetCamera(LookAtParallel({0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 24, 18));
    LightTheScene();
    for (DWORD stage = 0; stage < 4; ++stage) {
        DeviceStateManager::GetInstance()->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        DeviceStateManager::GetInstance()->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    AddImage("white.png", 1, 1, {D3DCOLOR_ARGB(255, 255, 255, 255)});
    CBenchMesh panel = m_Panel;

    // Which texel of a 2 x 2 picture [A B / B A] a map reached tells the coordinates it used:
    // set 0 reads A at (0.25, 0.25), set 1 reads B at (0.75, 0.25).
    struct CVariant {
        const char* what;
        float u0, v0;
        int channel;
        bool moved;
        int addressModes;
        bool readsB;
    };
    const CVariant variants[] = {
        {"set 0", 0.25f, 0.25f, 0, false, 0, false},
        {"set 1", 0.25f, 0.25f, 1, false, 0, true},
        {"moved by its transform", 0.25f, 0.25f, 0, true, 0, true},
        {"u wrapped", 1.25f, 0.25f, 0, false, 0, false},
        {"u clamped", 1.25f, 0.25f, 0, false, kClampU, true},
        {"v wrapped", 0.25f, 1.25f, 0, false, 0, false},
        {"v clamped", 0.25f, 1.25f, 0, false, kClampV, true},
    };

    for (const CEffectCase& c : kEffects) {
        if (c.merged)
            continue;
        for (const std::string& slot : c.maps) {
            SCOPED_TRACE(std::string(c.effect) + ", map " + slot);
            // The alpha map is seen through blending, the others through colour.
            const bool alpha = slot == "Alpha";
            const D3DCOLOR a = alpha ? D3DCOLOR_ARGB(48, 0, 0, 0) : D3DCOLOR_ARGB(255, 255, 0, 0);
            const D3DCOLOR b = alpha ? D3DCOLOR_ARGB(255, 0, 0, 0) : D3DCOLOR_ARGB(255, 0, 255, 0);
            AddImage(slot + "A.png", 1, 1, {a});
            AddImage(slot + "B.png", 1, 1, {b});
            AddImage(slot + "AB.png", 2, 2, {a, b, b, a});
            auto drawn = [&](const ScenePack::TextureMap& entry, float u0, float v0, bool moved) {
                SetCoordinates(panel, u0, v0, u0 + 0.5f, v0);
                std::unique_ptr<Material> material = MakeCaseMaterial(c, [&](const std::string& type) {
                    return type == slot ? entry : MapEntry(type, "white.png");
                });
                if (moved) {
                    Map& map = material->GetMap(MapKind(slot));
                    map.SetUVAnimation(UVAnimation(), 0);
                    map.SetTextureOffset(0.5f, 0);
                }
                Clear(kClear);
                Draw(panel, *material, kIdentity, c.transparent);
                return Middle();
            };
            const CPixel onlyA = drawn(MapEntry(slot, slot + "A.png"), 0.25f, 0.25f, false);
            const CPixel onlyB = drawn(MapEntry(slot, slot + "B.png"), 0.25f, 0.25f, false);
            ASSERT_FALSE(Near(onlyA, onlyB, 20)) << Describe(onlyA) << " and " << Describe(onlyB);
            for (const CVariant& v : variants) {
                const CPixel seen = drawn(MapEntry(slot, slot + "AB.png", v.addressModes, v.channel), v.u0, v.v0, v.moved);
                const CPixel expected = v.readsB ? onlyB : onlyA;
                EXPECT_TRUE(Near(seen, expected)) << v.what << ": " << Describe(seen) << " instead of " << Describe(expected);
            }
        }
    }
}

TEST_F(BasicEffects, AmbientPassOfALitMaterialMultipliesByTheAmbientColour)
{
    // A material whose effect lights it light by light draws these effects, chosen by its maps,
    // as its ambient pass: the textures times the scene's ambient colour, the lights off.
    // With no light enabled, the ambient pass is all it draws.
    const char* const omni = "<Technique><Name>OmniPass</Name><Pass><RenderState State=\"LIGHTING\" "
                             "Value=\"TRUE\"/></Pass></Technique>";
    WriteEffect("OmniDiffuse.xml", std::string("<Effect><Name>LitDiffuse</Name><Condition><Texture>Diffuse</Texture>"
                                               "</Condition>") + omni + "</Effect>");
    WriteEffect("OmniDiffuseLight.xml", std::string("<Effect><Name>LitDiffuseLight</Name><Condition><Texture>Diffuse"
                                                    "</Texture><Texture>Light</Texture></Condition>") + omni +
                                            "</Effect>");
    AddImage("diffuse.png", 1, 1, {D3DCOLOR_XRGB(200, 200, 100)});
    AddImage("light.png", 1, 1, {D3DCOLOR_XRGB(255, 128, 255)});
    SetCamera(LookAtParallel({0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 24, 18));
    const D3DCOLOR ambient = D3DCOLOR_XRGB(128, 64, 255);
    SetLighting(ambient, nullptr, {});

    for (const bool withLight : {false, true}) {
        SCOPED_TRACE(withLight ? "with light map" : "diffuse");
        ScenePack::Material message;
        message.set_name("lit");
        SetColour(message.mutable_diffuse(), 1, 1, 1);
        *message.add_texturemap() = MapEntry("Diffuse", "diffuse.png");
        if (withLight)
            *message.add_texturemap() = MapEntry("Light", "light.png");
        std::unique_ptr<Material> material = MakeMaterial(message);
        material->SetEffectPattern("Lit.*");
        Clear(kClear);
        ASSERT_TRUE(Draw(m_Panel, *material, kIdentity));
        ASSERT_TRUE(material->IsOmni());
        ASSERT_TRUE(material->GetEffectState().GetAmbientEffect());
        EXPECT_EQ(material->GetEffectState().GetAmbientEffect()->GetName(),
                  withLight ? "BasicDiffuseLight" : "BasicDiffuse");
        EXPECT_EQ(material->GetPassCount(), 1);
        const double light = withLight ? 128 / 255.0 : 1.0;
        const CPixel expected = {int(200 * 128 / 255.0 + 0.5), int(200 * 64 / 255.0 * light + 0.5), 100};
        EXPECT_TRUE(Near(Middle(), expected)) << Describe(Middle()) << " instead of " << Describe(expected);
    }
}
