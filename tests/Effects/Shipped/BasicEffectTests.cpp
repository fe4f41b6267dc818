// The effects of a lit, textured scene, chosen by their maps as materials choose them and
// drawn on the real device: their colours under light, light maps and alpha maps, the
// texture coordinates, transforms and address modes each map hands them, and the ambient
// pass a lit material draws with them. The spheres are kept as BasicEffects.jpg.
#include "EffectBench.h"

#include "Engine/Graphics/DeviceStateManager.h"

#include <cstdlib>

namespace {

const D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 64);
const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const D3DXVECTOR3 kIntoTheScreen(0, 0, 1);

// Every way the effects are chosen: the maps of a material and the effect they get.
struct CEffectCase {
    std::vector<std::string> maps;
    const char* effect;
    bool lit;         // lit by the scene's lights (else by its light map alone)
    bool transparent; // drawn blended, as a geometry part with an alpha map is
};
const CEffectCase kEffects[] = {
    {{}, "BasicEmpty", true, false},
    {{"Diffuse"}, "BasicDiffuse", true, false},
    {{"Diffuse", "Alpha"}, "BasicDiffuseAlpha", true, true},
    {{"Light", "Diffuse"}, "BasicDiffuseLight", false, false},
    {{"Alpha", "Diffuse", "Light"}, "BasicDiffuseAlphaLight", false, true},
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

class BasicEffects : public CEffectBench {
protected:
    // A white light along the view and a quarter-grey ambient colour.
    void LightTheScene()
    {
        const D3DCOLORVALUE white = {1, 1, 1, 1};
        SetLighting(D3DCOLOR_XRGB(64, 64, 64), &kIntoTheScreen, white);
    }

    void PointSampling()
    {
        for (DWORD stage = 0; stage < 4; ++stage) {
            DeviceStateManager::GetInstance()->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            DeviceStateManager::GetInstance()->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            DeviceStateManager::GetInstance()->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        }
    }

    // Every map of the case holds the texture given for it, or solid white.
    void WriteMaps(const std::vector<std::string>& maps, const std::string& slot, const CBenchMap& map)
    {
        CBenchMap white;
        white.texture = SolidTexture(D3DCOLOR_ARGB(255, 255, 255, 255));
        for (const std::string& name : maps)
            WriteMap(name, name == slot ? map : white);
    }

    const D3DMATERIAL9 m_Material = Material({0.5f, 0.75f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f});
};

} // namespace

TEST_F(BasicEffects, EachMapSetGetsItsEffectWithItsColours)
{
    // Lit material: diffuse (0.5, 0.75, 1) under white light plus ambient 0.25 x (0.5, 0.5, 0.5).
    const double lit[] = {0.625, 0.875, 1.0};
    const D3DCOLOR texture = D3DCOLOR_ARGB(255, 200, 100, 48), light = D3DCOLOR_ARGB(255, 128, 255, 64);
    SetCamera(LookAtParallel({0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 24, 18));
    LightTheScene();
    Clear(kClear);

    const CBenchMap diffuse{SolidTexture(texture)}, lightMap{SolidTexture(light)};
    const CBenchMap alpha{SolidTexture(D3DCOLOR_ARGB(128, 0, 0, 0))};
    const int count = int(std::size(kEffects));
    for (int i = 0; i < count; ++i) {
        const CEffectCase& c = kEffects[i];
        SCOPED_TRACE(c.effect);
        ASSERT_TRUE(Select(c.maps, "Basic.*"));
        EXPECT_EQ(Current().GetEffectName(), c.effect);
        EXPECT_TRUE(Select(c.maps, c.effect)) << "the effect's own name selects it";
        WriteMap("Diffuse", diffuse);
        WriteMap("Light", lightMap);
        WriteMap("Alpha", alpha);
        const float x = (i - (count - 1) / 2.0f) * 4.5f;
        Draw(MakeSphere({x, 0, 0}, 2.0f), m_Material, kIdentity, c.transparent);
    }
    SaveFrame("BasicEffects.jpg");

    const std::vector<uint32_t> pixels = ReadBack();
    for (int i = 0; i < count; ++i) {
        const CEffectCase& c = kEffects[i];
        SCOPED_TRACE(c.effect);
        const D3DXVECTOR2 centre = ToScreen({(i - (count - 1) / 2.0f) * 4.5f, 0, 0});
        double r = 255, g = 255, b = 255;
        if (c.lit) {
            r *= lit[0];
            g *= lit[1];
            b *= lit[2];
        }
        if (Has(c.maps, "Diffuse")) {
            r *= 200 / 255.0, g *= 100 / 255.0, b *= 48 / 255.0;
        }
        if (Has(c.maps, "Light")) {
            r *= 128 / 255.0, g *= 255 / 255.0, b *= 64 / 255.0;
        }
        const double opacity = Has(c.maps, "Alpha") ? 128 / 255.0 : 1.0;
        const CPixel expected = Blend(opacity, r, g, b);
        const CPixel middle = PixelAt(pixels, UINT(centre.x), UINT(centre.y));
        EXPECT_TRUE(Near(middle, expected)) << Describe(middle) << " instead of " << Describe(expected);

        // Toward the rim the surface turns from the light: lit effects darken, light-mapped
        // ones keep their colour.
        const CPixel aside = PixelAt(pixels, UINT(centre.x + 0.85f * 2.0f * Width() / 24), UINT(centre.y));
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
    PointSampling();
    CBenchMesh panel = MakePanel({0, 0, 0}, {10, 0, 0}, {0, -8, 0});

    // Which texel of a 2 x 2 texture [A B / B A] a map reached tells the coordinates it used:
    // set 0 reads A at (0.25, 0.25), set 1 reads B at (0.75, 0.25).
    D3DXMATRIX halfAcross = kIdentity;
    halfAcross._31 = 0.5f; // 2-D coordinates are moved by the third row
    struct CVariant {
        const char* what;
        float u0, v0;
        int index;
        bool moved;
        int addressU, addressV;
        bool readsB;
    };
    const CVariant variants[] = {
        {"set 0", 0.25f, 0.25f, 0, false, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, false},
        {"set 1", 0.25f, 0.25f, 1, false, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, true},
        {"moved by its transform", 0.25f, 0.25f, 0, true, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, true},
        {"u wrapped", 1.25f, 0.25f, 0, false, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, false},
        {"u clamped", 1.25f, 0.25f, 0, false, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, true},
        {"v wrapped", 0.25f, 1.25f, 0, false, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, false},
        {"v clamped", 0.25f, 1.25f, 0, false, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, true},
    };

    for (const CEffectCase& c : kEffects)
        for (const std::string& slot : c.maps) {
            SCOPED_TRACE(std::string(c.effect) + ", map " + slot);
            ASSERT_TRUE(Select(c.maps, c.effect));
            // The alpha map is seen through blending, the others through colour.
            const D3DCOLOR a = slot == "Alpha" ? D3DCOLOR_ARGB(48, 0, 0, 0) : D3DCOLOR_ARGB(255, 255, 0, 0);
            const D3DCOLOR b = slot == "Alpha" ? D3DCOLOR_ARGB(255, 0, 0, 0) : D3DCOLOR_ARGB(255, 0, 255, 0);
            auto drawn = [&](const CBenchMap& map, float u0, float v0) {
                SetCoordinates(panel, u0, v0, u0 + 0.5f, v0);
                WriteMaps(c.maps, slot, map);
                Clear(kClear);
                Draw(panel, m_Material, kIdentity, c.transparent);
                return PixelAt(ReadBack(), Width() / 2, Height() / 2);
            };
            const CPixel onlyA = drawn(CBenchMap{SolidTexture(a)}, 0.25f, 0.25f);
            const CPixel onlyB = drawn(CBenchMap{SolidTexture(b)}, 0.25f, 0.25f);
            ASSERT_FALSE(Near(onlyA, onlyB, 20)) << Describe(onlyA) << " and " << Describe(onlyB);

            IDirect3DTexture9* squares = MakeTexture(2, 2, {a, b, b, a});
            for (const CVariant& v : variants) {
                CBenchMap map{squares, v.index};
                if (v.moved) {
                    map.transform = halfAcross;
                    map.transformFlags = D3DTTFF_COUNT2;
                }
                map.addressU = v.addressU;
                map.addressV = v.addressV;
                const CPixel seen = drawn(map, v.u0, v.v0);
                const CPixel expected = v.readsB ? onlyB : onlyA;
                EXPECT_TRUE(Near(seen, expected)) << v.what << ": " << Describe(seen) << " instead of " << Describe(expected);
            }
        }
}

TEST_F(BasicEffects, AmbientPassMultipliesTheTexturesByTheTextureFactor)
{
    // A lit material draws its ambient pass with the effect of its maps: the effect's texture
    // factor takes the scene's ambient colour, then stage 0's second argument becomes the
    // texture factor and the lights go off.
    SetCamera(LookAtParallel({0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 24, 18));
    LightTheScene();
    const CBenchMesh panel = MakePanel({0, 0, 0}, {10, 0, 0}, {0, -8, 0});
    const D3DCOLOR ambient = D3DCOLOR_XRGB(128, 64, 255);
    for (const CEffectCase& c : kEffects) {
        if (!Has(c.maps, "Diffuse") || c.transparent)
            continue;
        SCOPED_TRACE(c.effect);
        ASSERT_TRUE(Select(c.maps, c.effect));
        ASSERT_TRUE(Current().HasVariableUsage("TextureFactor"));
        Current().GetVariable("TextureFactor")->SetInt(int(ambient));
        WriteMap("Diffuse", CBenchMap{SolidTexture(D3DCOLOR_XRGB(200, 200, 100))});
        WriteMap("Light", CBenchMap{SolidTexture(D3DCOLOR_XRGB(255, 128, 255))});
        Clear(kClear);
        Draw(panel, m_Material, kIdentity, false, [] {
            DeviceStateManager::GetInstance()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            DeviceStateManager::GetInstance()->SetRenderState(D3DRS_LIGHTING, FALSE);
        });
        const double light = Has(c.maps, "Light") ? 128 / 255.0 : 1.0;
        const CPixel expected = {int(200 * 128 / 255.0 + 0.5), int(200 * 64 / 255.0 * light + 0.5), 100};
        const CPixel seen = PixelAt(ReadBack(), Width() / 2, Height() / 2);
        EXPECT_TRUE(Near(seen, expected)) << Describe(seen) << " instead of " << Describe(expected);
    }
}
