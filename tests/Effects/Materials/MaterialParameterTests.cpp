// Automatic parameters: which names a technique gets bound, the values written before a pass
// (transforms against D3DX, render states, camera, clock, lights in device order, light arrays),
// the map variables, and the normalization cube map.
#include "MaterialTestSupport.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

using MaterialParameters = MaterialFixture;

// Gives the IEEE bit pattern of a float as a DWORD, the form in which the device keeps float
// render states such as fog start, fog end, fog density and depth bias. For example, Bits(10) is
// the pattern of 10.0f, not the integer 10. memcpy copies the bytes without breaking aliasing
// rules.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

D3DXMATRIX Transposed(const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
}

// Passes nullptr for the determinant, which is not needed here. The world and view matrices the
// test inverts come from scaling, rotation, translation and look-at, so each has an inverse.
D3DXMATRIX Inverted(const D3DXMATRIX& m)
{
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m);
    return inverse;
}

// Walks all 16 elements through a pointer from _11, which works because D3DMATRIX keeps them
// contiguous. The tolerance is relative, with a floor of 1: an expected 500 allows a difference of
// 0.05, while an expected 0.2 allows 1e-4.
bool Near(const D3DMATRIX& a, const D3DMATRIX& b)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs((&a._11)[i] - (&b._11)[i]) > 1e-4f * std::max(1.0f, std::fabs((&b._11)[i])))
            return false;
    return true;
}

std::vector<float> Vector(const EffectVariable& variable)
{
    return {variable.GetVector().begin(), variable.GetVector().end()};
}

// Splits a float4 array variable into one four-float row per element, with element i starting at
// float i*4. The number of rows is whatever GetVectorCount reports, not the count the effect
// declared.
std::vector<std::vector<float>> Elements(const EffectVariable& variable)
{
    std::vector<std::vector<float>> elements;
    for (unsigned i = 0; i < variable.GetVectorCount(); ++i)
        elements.emplace_back(variable.GetVectorArray() + i * 4, variable.GetVectorArray() + i * 4 + 4);
    return elements;
}

::testing::AssertionResult NearVector(const std::vector<float>& read, const std::vector<float>& expected)
{
    // Checks only the first four values, with the same relative tolerance as Near. A read shorter
    // than four values counts as a mismatch. The expected vector must hold at least four values.
    for (size_t i = 0; i < 4; ++i)
        if (i >= read.size() || std::fabs(read[i] - expected[i]) > 1e-4f * std::max(1.0f, std::fabs(expected[i])))
            return ::testing::AssertionFailure() << "(" << read[0] << ", " << read[1] << ", " << read[2] << ", "
                                                 << read[3] << ")";
    return ::testing::AssertionSuccess();
}

bool AllFinite(const std::vector<float>& values)
{
    // An empty vector counts as finite, because all_of is true over an empty range.
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Keeps the order in which the effect state holds its bound parameters. The first test expects
// that order to be sorted by name.
std::vector<std::string> BoundNames(const MaterialEffect& state)
{
    std::vector<std::string> names;
    for (const BoundAutoParameter& parameter : state.GetBoundParameters())
        names.push_back(parameter.variable->GetName());
    return names;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Lights of a scene applied to the device's slots.
class CLightRig {
public:
    // Registers the light even when it is not enabled, so a disabled light still takes a place in
    // the list. The lights live in a deque because emplace_back on a deque never moves existing
    // elements. The list and the caller both keep references to them.
    Light& Add(const std::string& name, const D3DXMATRIX& world, float r, float g, float b, bool enabled = true)
    {
        Light& light = m_Lights.emplace_back(PointLight(name, r, g, b));
        light.GetLocalMatrix() = world;
        if (enabled)
            light.Enable();
        // Updates the light against the identity matrix before registering it. The expected
        // positions later in the test are exactly the translations passed in.
        light.Update(Identity());
        m_List.AddLight(&light, true);
        return light;
    }
    // Hands the registered lights to the device's slots. The light test expects the disabled light
    // to be skipped, so slots 0 to 2 receive the enabled lights in the order they were added.
    void Apply() { m_List.Apply(); }

private:
    std::deque<Light> m_Lights;
    SceneLightList m_List;
};

} // namespace

// One technique reads every automatic name, along with four names used as render-state values, a
// texture name and one name that is not automatic. The test sets known transforms, fog, ambient,
// clip plane, camera and clock. It then checks the value each bound variable holds after a pass is
// applied.
TEST_F(MaterialParameters, BoundParametersAreWrittenWithTheirValues)
{
    const std::vector<std::string> matrices = {
        "WorldViewProjectionMatrix", "ViewProjectionMatrix",        "WorldViewMatrix",
        "WorldMatrix",               "InverseWorldMatrix",          "InverseTransposeWorldMatrix",
        "InverseTransposeWorldViewMatrix", "InverseTransposeViewMatrix", "ProjectionMatrix",
        "ViewMatrix"};
    const std::vector<std::string> vectors = {"EyePosition", "MaterialDiffuse", "FogColor",    "FogDensity",
                                              "FogLinearParameters", "AmbientColor", "Time", "DepthBias",
                                              "ClipPlane",    "FogParams"};
    // Variables named as render-state or texture values count as used by the pass, so they are
    // bound along with the names read directly. "Unrelated" is read but is not automatic.
    std::string pass = "<RenderState State=\"TEXTUREFACTOR\" Value=\"Variable:TextureFactor\"/>"
                       "<RenderState State=\"AMBIENT\" Value=\"Variable:Ambient\"/>"
                       "<RenderState State=\"STENCILREF\" Value=\"Variable:EnvironmentType\"/>"
                       "<RenderState State=\"STENCILMASK\" Value=\"Variable:SpecularType\"/>"
                       "<Stage><Texture Value=\"Variable:NormalizationCubeMap\"/></Stage>" +
                       Reads("Unrelated");
    for (const std::string& name : matrices)
        pass += Reads(name, "Matrix");
    for (const std::string& name : vectors)
        pass += Reads(name);
    // The effect's condition names Diffuse, and the material below is given a diffuse map. The
    // second technique, "Two", is used at the end of the test to check rebinding.
    WriteEffect("all.xml", EffectText("BasicAll", Condition({"Diffuse"}),
                                      TechniqueText("All", {pass}) +
                                          TechniqueText("Two", {Reads("WorldMatrix", "Matrix") + Reads("Time")})));
    AddSolidImage("d.bmp");
    auto material = MakeMaterial("M", {MapEntry("Diffuse", {"d.bmp"})});
    // The tag should come back as the alpha byte of TextureFactor: 128 is 0x80, so the expected
    // value is 0x80000000.
    static_cast<DiffuseMap&>(material->GetMap(kMapKindDiffuse)).SetTag(128);
    // After this advance, the Time parameter is expected to read 2.5 in all four components.
    AdvanceClock(2.5f);

    DeviceStateManager* states = DeviceStateManager::GetInstance();
    Camera eye("Eye");
    eye.GetWorldMatrix() = Translation(1, 2, 3);
    eye.Apply(nullptr);
    D3DXMATRIX world, view, projection, rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, -0.7f, 1.1f);
    D3DXMatrixScaling(&world, 2, 3, 0.5f);
    // The scale is non-uniform and the matrix carries a rotation, so the world matrix, its inverse
    // and its inverse-transpose are all different. That makes each matrix case below
    // distinguishable.
    world = world * rotation * Translation(5, -4, 9);
    const D3DXVECTOR3 from(1, 2, 3), at(4, -1, 7), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &from, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1.5f, 2, 500);
    states->SetTransform(D3DTS_WORLD, &world);
    states->SetTransform(D3DTS_VIEW, &view);
    states->SetTransform(D3DTS_PROJECTION, &projection);
    // A fog start of 10 and an end of 110 give FogLinearParameters of (1/(110−10), 110) = (0.01,
    // 110).
    states->SetRenderState(D3DRS_FOGSTART, Bits(10));
    states->SetRenderState(D3DRS_FOGEND, Bits(110));
    // The fog colour bytes are A=0x80, R=0xFF, G=0x40 and B=0x20. FogColor is expected in RGBA
    // order, (255, 64, 32, 128)/255.
    states->SetRenderState(D3DRS_FOGCOLOR, 0x80FF4020);
    states->SetRenderState(D3DRS_FOGDENSITY, Bits(0.25f));
    states->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    // The ambient bytes are A=0x40, R=0x10, G=0x20 and B=0x30, so AmbientColor is expected to be
    // (16, 32, 48, 64)/255. The Ambient variable gets the raw DWORD.
    states->SetRenderState(D3DRS_AMBIENT, 0x40102030);
    states->SetRenderState(D3DRS_DEPTHBIAS, Bits(0.5f));
    const float plane[4] = {1, 2, 3, 4};
    // Clip plane 0 is enabled with (1, 2, 3, 4), and ClipPlane is expected to carry it unchanged.
    states->SetClipPlane(0, plane);
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);

    ASSERT_EQ(material->ApplyPass(&m_Device, 0), S_OK);
    Technique& technique = *material->GetTechnique();
    // The expected names are every matrix and vector name plus the five value names, sorted.
    // "Unrelated" is left out.
    std::vector<std::string> expectedNames = matrices;
    expectedNames.insert(expectedNames.end(), vectors.begin(), vectors.end());
    expectedNames.insert(expectedNames.end(),
                         {"TextureFactor", "Ambient", "EnvironmentType", "SpecularType", "NormalizationCubeMap"});
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(BoundNames(material->GetEffectState()), expectedNames) << "the names the passes use, in name order";

    // Most matrices are expected transposed. The inverse-transpose cases expect the plain inverse,
    // because transposing an inverse-transpose gives back the inverse.
    const struct {
        const char* name;
        D3DXMATRIX value;
    } matrixCases[] = {
        {"WorldViewProjectionMatrix", Transposed(world * view * projection)},
        {"ViewProjectionMatrix", Transposed(view * projection)},
        {"WorldViewMatrix", Transposed(world * view)},
        {"WorldMatrix", Transposed(world)},
        {"InverseWorldMatrix", Transposed(Inverted(world))},
        {"InverseTransposeWorldMatrix", Inverted(world)},
        {"InverseTransposeWorldViewMatrix", Inverted(world * view)},
        {"InverseTransposeViewMatrix", Inverted(view)},
        {"ProjectionMatrix", Transposed(projection)},
        {"ViewMatrix", Transposed(view)},
    };
    for (const auto& c : matrixCases) {
        const EffectVariable& variable = *technique.GetVariable(c.name);
        EXPECT_EQ(variable.GetKind(), TVMatrix) << c.name;
        EXPECT_TRUE(Near(variable.GetMatrix(), c.value)) << c.name;
    }

    // FogDensity is replicated into all four lanes. FogParams packs the fog mode, the density,
    // 1/(end − start) and the end value.
    const struct {
        const char* name;
        std::vector<float> value;
    } vectorCases[] = {
        {"EyePosition", {1, 2, 3, 0}},
        {"MaterialDiffuse", {0, 0, 0, 0}}, // the scene material's colours, none given
        {"FogColor", {1, 64 / 255.0f, 32 / 255.0f, 128 / 255.0f}},
        {"FogDensity", {0.25f, 0.25f, 0.25f, 0.25f}},
        {"FogLinearParameters", {0.01f, 110, 0, 0}},
        {"AmbientColor", {16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 64 / 255.0f}},
        {"Time", {2.5f, 2.5f, 2.5f, 2.5f}},
        {"DepthBias", {0.5f, 0, 0, 0}},
        {"ClipPlane", {1, 2, 3, 4}},
        {"FogParams", {float(D3DFOG_LINEAR), 0.25f, 0.01f, 110}},
    };
    for (const auto& c : vectorCases)
        EXPECT_TRUE(NearVector(Vector(*technique.GetVariable(c.name)), c.value)) << c.name;
    EXPECT_EQ(uint32_t(technique.GetVariable("TextureFactor")->GetInt()), 0x80000000u) << "the diffuse tag as alpha";
    EXPECT_EQ(uint32_t(technique.GetVariable("Ambient")->GetInt()), 0x40102030u);
    // Both types read 2 while the environment and specular maps have no cube texture. They read 3
    // once cube textures are set further down.
    EXPECT_EQ(technique.GetVariable("EnvironmentType")->GetInt(), 2);
    EXPECT_EQ(technique.GetVariable("SpecularType")->GetInt(), 2);
    // The pass's texture variable gets the same shared cube map that GetNormalizationCubeMap
    // returns, and that map exists.
    EXPECT_EQ(technique.GetVariable("NormalizationCubeMap")->GetTexture(), GetNormalizationCubeMap());
    EXPECT_TRUE(GetNormalizationCubeMap());
    EXPECT_EQ(technique.GetVariable("Unrelated")->GetKind(), TVUndefined) << "not an automatic name";

    // Without camera or clip plane; with cube maps in the environment and specular slots.
    states->SetCurrentCamera(nullptr);
    // With no current camera and clip plane 0 disabled, EyePosition is expected to be all zeros
    // and ClipPlane to be (0, 0, 0, 1).
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    static_cast<EnvironmentMap&>(material->GetMap(kMapKindEnvironment)).SetCubeTexture(GetNormalizationCubeMap());
    static_cast<EnvironmentMap&>(material->GetMap(kMapKindSpecular)).SetCubeTexture(GetNormalizationCubeMap());
    ASSERT_EQ(material->ApplyPass(&m_Device, 0), S_OK);
    EXPECT_TRUE(NearVector(Vector(*technique.GetVariable("EyePosition")), {0, 0, 0, 0}));
    EXPECT_TRUE(NearVector(Vector(*technique.GetVariable("ClipPlane")), {0, 0, 0, 1}));
    EXPECT_EQ(technique.GetVariable("EnvironmentType")->GetInt(), 3);
    EXPECT_EQ(technique.GetVariable("SpecularType")->GetInt(), 3);

    // Fog that ends where it starts stays finite.
    states->SetRenderState(D3DRS_FOGEND, Bits(10));
    // With start and end both at 10, 1/(end − start) would be 1/0. The parameters must still come
    // out finite.
    ASSERT_EQ(material->ApplyPass(&m_Device, 0), S_OK);
    EXPECT_TRUE(AllFinite(Vector(*technique.GetVariable("FogLinearParameters"))));

    // Selecting another technique rebinds to only the names its pass reads. Sorted by name, Time
    // comes before WorldMatrix.
    ASSERT_TRUE(material->SelectTechnique("Two"));
    EXPECT_EQ(BoundNames(material->GetEffectState()), (std::vector<std::string>{"Time", "WorldMatrix"}));
}

TEST_F(MaterialParameters, LightParametersFollowTheDeviceSlots)
{
    std::string single, arrays;
    // The "Single" technique reads each light name as one float4.
    for (const char* name : {"LightPosition", "LightRangeValues", "LightMaterialAmbient", "LightMaterialDiffuse",
                             "LightMaterialSpecular", "LightRange", "LightDirection", "ShaderLightParameters"})
        single += Reads(name);
    // The "Arrays" technique reads the same names as float4 arrays of 4 or 8 elements. Below,
    // position, range, direction and diffuse are expected to report their declared count.
    // Specular, range values, ambient and shader parameters are expected to report 3, one per
    // enabled light.
    arrays = Reads("LightPosition", "Float4Array", 4) + Reads("LightMaterialDiffuse", "Float4Array", 8) +
             Reads("LightMaterialSpecular", "Float4Array", 8) + Reads("LightRangeValues", "Float4Array", 8) +
             Reads("LightMaterialAmbient", "Float4Array", 8) + Reads("LightRange", "Float4Array", 4) +
             Reads("LightDirection", "Float4Array", 4) + Reads("ShaderLightParameters", "Float4Array", 8);
    WriteEffect("lights.xml", EffectText("BasicLights", Condition({}),
                                         TechniqueText("Single", {single}) + TechniqueText("Arrays", {arrays})));
    ScenePack::Material message = SceneMaterial("M", {});
    // Diffuse, ambient and specular all get (1, 0.5, 0.25, 1), so each light value below is easy
    // to trace as a product.
    for (ScenePack::Color* colour : {message.mutable_diffuse(), message.mutable_ambient(), message.mutable_specular()}) {
        colour->set_r(1);
        colour->set_g(0.5f);
        colour->set_b(0.25f);
        colour->set_a(1);
    }
    Material material(message, m_Images, m_Cache);
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    // The global ambient is 0x40 per channel, which is the 64/255 used as `global` below.
    states->SetRenderState(D3DRS_AMBIENT, 0x00404040);

    // Registered A (off), B, C, D: the device slots 0, 1, 2 hold B, C, D.
    CLightRig rig;
    // A is added disabled, while B, C and D are enabled.
    rig.Add("A", Translation(5, 0, 0), 1, 1, 1, false);
    Light& b = rig.Add("B", Translation(10, 0, 0), 0.5f, 0.25f, 1);
    D3DXMATRIX turned;
    D3DXMatrixRotationX(&turned, D3DX_PI / 2);
    // C is turned a quarter turn about X before being placed at x = 20. Its direction is expected
    // to read (0, 1, 0).
    Light& c = rig.Add("C", turned * Translation(20, 0, 0), 1, 0, 0);
    Light& d = rig.Add("D", Translation(30, 0, 0), 0, 1, 0);
    b.SetShaderRange(100);
    b.SetShaderAttenuationSmooth(0); // no smoothing
    c.SetShaderRange(80);
    c.SetShaderAttenuationSmooth(20);
    c.SetAttenuation(1, 0.5f, 0);
    // D gets no linear attenuation, so any value divided by that term must stay finite.
    d.SetAttenuation(1, 0, 0); // no linear attenuation
    d.SetShaderAttenuationSmooth(25);
    rig.Apply();

    ASSERT_EQ(material.ApplyPass(&m_Device, 0), S_OK);
    MaterialEffect& state = material.GetEffectState();
    Technique& technique = *material.GetTechnique();
    auto read = [&](const char* name) { return Vector(*technique.GetVariable(name)); };
    const float global = 64 / 255.0f;
    state.UpdateAutoParameters(1);
    EXPECT_TRUE(NearVector(read("LightPosition"), {10, 0, 0, 0})) << "the first enabled slot";
    // Light colour times material diffuse: (0.5×1, 0.25×0.5, 1×0.25, 1) = (0.5, 0.125, 0.25, 1).
    EXPECT_TRUE(NearVector(read("LightMaterialDiffuse"), {0.5f, 0.125f, 0.25f, 1}));
    // Material ambient times (light colour + global ambient) per channel, with w at 0. For red,
    // this is 1 × (0.5 + 64/255).
    EXPECT_TRUE(NearVector(read("LightMaterialAmbient"),
                           {0.5f + global, 0.5f * (0.25f + global), 0.25f * (1 + global), 0}));
    EXPECT_TRUE(NearVector(read("LightMaterialSpecular"), {0.5f * 3.3f, 0.125f * 3.3f, 0.25f * 3.3f, 3.3f}));
    EXPECT_TRUE(AllFinite(read("LightRangeValues"))) << "a light without linear attenuation";
    // The light of slot 1 is C, not the second light registered.
    EXPECT_TRUE(NearVector(read("LightRange"), {80, 80, 80, 80}));
    EXPECT_TRUE(NearVector(read("LightDirection"), {0, 1, 0, 0}));
    // For C, −1/80 comes from its shader range of 80 and −1/20 from its smoothing of 20.
    EXPECT_TRUE(NearVector(read("ShaderLightParameters"), {-1 / 80.0f, -1 / 20.0f, 5, 0.2f}));
    // Slot 0 is B, with a range of 100. B's smoothing of 0 would make −1/0, so the parameters are
    // only required to stay finite.
    state.UpdateAutoParameters(0);
    EXPECT_TRUE(NearVector(read("LightRange"), {100, 100, 100, 100}));
    EXPECT_TRUE(AllFinite(read("ShaderLightParameters"))) << "a light without smoothing";
    const std::vector<float> beforeGap = read("LightRange");
    // Slot 3 has no light, so the values written for slot 0 are left in place.
    state.UpdateAutoParameters(3);
    EXPECT_EQ(read("LightRange"), beforeGap) << "no light in slot 3";

    ASSERT_TRUE(material.SelectTechnique("Arrays"));
    // An index of −1 fills the arrays for all slots.
    state.UpdateAutoParameters(-1);
    // A slot with no light reads as a position at FLT_MAX with w at 0. The array form gives lit
    // slots w = 1, whereas the single form gave w = 0.
    const std::vector<float> unlit = {FLT_MAX, FLT_MAX, FLT_MAX, 0};
    Technique& arrayTechnique = *state.GetTechnique();
    auto arrayElements = [&](const char* name) { return Elements(*arrayTechnique.GetVariable(name)); };
    EXPECT_EQ(arrayElements("LightPosition"),
              (std::vector<std::vector<float>>{{10, 0, 0, 1}, {20, 0, 0, 1}, {30, 0, 0, 1}, unlit}));
    const auto diffuse = arrayElements("LightMaterialDiffuse");
    ASSERT_EQ(diffuse.size(), 8u);
    EXPECT_TRUE(NearVector(diffuse[1], {1, 0, 0, 1}));
    // Diffuse elements past the three lit slots are zero.
    for (size_t i = 3; i < 8; ++i)
        EXPECT_EQ(diffuse[i], (std::vector<float>{0, 0, 0, 0})) << i;
    const auto specular = arrayElements("LightMaterialSpecular");
    ASSERT_EQ(specular.size(), 3u);
    // The array form leaves out the 3.3 factor that the single form applied to specular.
    EXPECT_TRUE(NearVector(specular[0], {0.5f, 0.125f, 0.25f, 1})) << "no factor in the array form";
    const auto ranges = arrayElements("LightRangeValues");
    ASSERT_EQ(ranges.size(), 3u);
    // C's attenuation of (1, 0.5, 0) fills the first three components.
    EXPECT_TRUE(NearVector(ranges[1], {1, 0.5f, 0, 0.08f}));
    EXPECT_TRUE(AllFinite(ranges[2]));
    EXPECT_EQ(arrayElements("LightMaterialAmbient").size(), 3u);
    // D was given no shader range and reads 1000. The empty slot reads zeros.
    EXPECT_EQ(arrayElements("LightRange"),
              (std::vector<std::vector<float>>{{100, 100, 100, 100}, {80, 80, 80, 80}, {1000, 1000, 1000, 1000}, {0, 0, 0, 0}}));
    const auto directions = arrayElements("LightDirection");
    ASSERT_EQ(directions.size(), 4u);
    EXPECT_TRUE(NearVector(directions[1], {0, 1, 0, 0}));
    const auto shader = arrayElements("ShaderLightParameters");
    ASSERT_EQ(shader.size(), 3u);
    for (const auto& element : shader)
        EXPECT_TRUE(AllFinite(element));
}

// A map's sampler and texture variables are written when the technique is set up. After that they
// are rewritten only when the map changes, or before every pass when the map follows the clock.
TEST_F(MaterialParameters, StaticMapsAreWrittenAtSetUpAndAfterAChange)
{
    WriteEffect("map.xml", EffectText("BasicMap", Condition({"Diffuse"}),
                                      TechniqueText("T", {"<Stage><Texture Value=\"Variable:Diffuse\"/>"
                                                          "<SamplerState State=\"ADDRESSU\" "
                                                          "Value=\"Variable:DiffuseAddressU\"/></Stage>"})));
    AddSolidImage("one.bmp", 0xFF0000FF);
    AddSolidImage("two.bmp", 0xFF00FF00);
    // The flags given with this map are expected to show up as mirror addressing once the
    // technique is set up.
    auto material = MakeMaterial("M", {MapEntry("Diffuse", {"one.bmp", "two.bmp"}, 1 << 2)});
    Map& map = material->GetMap(kMapKindDiffuse);
    ASSERT_TRUE(material->GetTechnique());
    EffectVariable& address = *material->GetTechnique()->GetVariable("DiffuseAddressU");
    EffectVariable& texture = *material->GetTechnique()->GetVariable("Diffuse");
    EXPECT_EQ(address.GetInt(), D3DTADDRESS_MIRROR) << "written at set-up";
    EXPECT_EQ(texture.GetTexture(), map.GetFrame(0));

    // A sentinel value: it survives the next pass only if the map is not written again.
    address.SetInt(99);
    ASSERT_EQ(material->ApplyPass(&m_Device, 0), S_OK);
    EXPECT_EQ(address.GetInt(), 99) << "an unchanged map is not written again";
    // Changing the address modes marks the map as changed, so the next pass writes it again.
    map.SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    ASSERT_EQ(material->ApplyPass(&m_Device, 0), S_OK);
    EXPECT_EQ(address.GetInt(), D3DTADDRESS_CLAMP);

    // A map that shows frames by the clock is written before every pass.
    material->SetMapFrameRate(1, kMapKindDiffuse);
    // At a frame rate of 1, 1.5 s shows frame 1. Another second, 2.5 s in all, shows frame 0,
    // consistent with cycling over the two images.
    AdvanceClock(1.5f);
    ASSERT_EQ(material->ApplyPass(&m_Device, 0), S_OK);
    EXPECT_EQ(texture.GetTexture(), map.GetFrame(1));
    AdvanceClock(1.0f);
    ASSERT_EQ(material->ApplyPass(&m_Device, 0), S_OK);
    EXPECT_EQ(texture.GetTexture(), map.GetFrame(0));
}

// The cube map is created once, at 256 texels per side in X8R8G8B8 with one level. Each texel
// stores the unit direction through its corner, mapped from −1..1 to 0..255 per channel.
TEST_F(MaterialParameters, TheNormalizationCubeMapPointsThroughEachTexelCorner)
{
    IDirect3DCubeTexture9* cube = GetNormalizationCubeMap();
    ASSERT_TRUE(cube);
    EXPECT_EQ(GetNormalizationCubeMap(), cube) << "made once";
    D3DSURFACE_DESC desc;
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(cube->GetLevelCount(), 1u);

    const struct {
        D3DCUBEMAP_FACES face;
        unsigned x, y;
        uint32_t texel;
    } cases[] = {
        {D3DCUBEMAP_FACE_POSITIVE_Z, 128, 128, 0x8080FF}, // straight along +Z
        {D3DCUBEMAP_FACE_POSITIVE_X, 0, 0, 0xC9C9C9},     // (1, 1, 1)
        {D3DCUBEMAP_FACE_NEGATIVE_X, 0, 0, 0x36C936},     // (−1, 1, −1)
        {D3DCUBEMAP_FACE_NEGATIVE_Y, 0, 0, 0x3636C9},     // (−1, −1, 1)
        {D3DCUBEMAP_FACE_NEGATIVE_Z, 128, 0, 0x80DA25},   // (0, 1, −1)
    };
    for (const auto& c : cases) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(cube->LockRect(c.face, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Pitch is counted in bytes, so the row offset is added to a byte pointer before casting
        // to 32-bit texels.
        const uint32_t texel = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                 c.y * locked.Pitch)[c.x];
        cube->UnlockRect(c.face, 0);
        // The mask drops the unused X byte of the format.
        EXPECT_EQ(texel & 0xFFFFFF, c.texel) << c.face << " " << c.x << "," << c.y;
    }

    // A device that refuses the cube: one line, and no second try.
    ReleaseNormalizationCubeMap();
    // After a release, creation is tried again on the next request. This device refuses cube
    // textures.
    m_Device.refuseCubes = true;
    CLogWatch log;
    EXPECT_FALSE(GetNormalizationCubeMap());
    // The second request must neither retry nor log, so the log holds exactly one line.
    EXPECT_FALSE(GetNormalizationCubeMap());
    EXPECT_EQ(log.Text(), "Failed to create normalization cube map: E_OUTOFMEMORY\n");
}
