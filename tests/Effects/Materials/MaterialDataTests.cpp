// A material's data: the maps of a scene material in their slots, colours and flags, what makes
// it dirty, its copy, and the diffuse-mix metadata.
#include "MaterialTestSupport.h"

#include <nlohmann/json.hpp>

namespace {

using MaterialData = MaterialFixture;

// The bit of a map kind in GetMapMask; slots must stay below 32 for the shift to be defined.
constexpr uint32_t Bit(int slot)
{
    return 1u << slot;
}

// A scene-message colour built from four channels.
ScenePack::Color Colour(float r, float g, float b, float a)
{
    ScenePack::Color colour;
    colour.set_r(r);
    colour.set_g(g);
    colour.set_b(b);
    colour.set_a(a);
    return colour;
}

// Compares all four channels exactly, so the values expected must be the very ones written into
// the message.
bool Equal(const D3DCOLORVALUE& c, float r, float g, float b, float a)
{
    return c.r == r && c.g == g && c.b == b && c.a == a;
}

} // namespace

TEST_F(MaterialData, SceneMapsLandInTheirSlots)
{
    // missing.bmp is not added, which the map-without-texture case relies on.
    for (const char* name : {"d.bmp", "a.bmp", "l.bmp", "p.bmp", "s.bmp", "g.bmp"})
        AddSolidImage(name);
    // A cube texture of six solid 4×4 levels, one per face, for the environment case.
    CDdsWriter cube(4, 4, 1, "", true);
    for (int face = 0; face < 6; ++face)
        cube.AddSolidLevel(4, 4, 0xFF204060);
    AddImage("sky.dds", cube.Bytes());

    // One material build: the scene maps in order, the expected mask of loaded kinds and the exact
    // log.
    struct CCase {
        const char* what;
        std::vector<ScenePack::TextureMap> maps;
        // The merge rule the cases show: a Diffuse entry with 2 as its last argument takes an
        // Alpha entry that follows it into the DiffuseAlpha slot, while Alpha first or the value 1
        // keeps both apart. Kind names are case sensitive, so "diffuse" is unknown, and a map
        // whose texture is absent sets no bit and logs one line.
        uint32_t mask;
        std::string log;
    } cases[] = {
        {"a diffuse map that asks for it takes the alpha map that follows",
         {MapEntry("Diffuse", {"d.bmp"}, 2), MapEntry("Alpha", {"a.bmp"})},
         Bit(kMapKindDiffuseAlpha),
         ""},
        {"an alpha map before the diffuse map stays apart",
         {MapEntry("Alpha", {"a.bmp"}), MapEntry("Diffuse", {"d.bmp"}, 2)},
         Bit(kMapKindDiffuse) | Bit(kMapKindAlpha),
         ""},
        {"without the address-mode bit nothing merges",
         {MapEntry("Diffuse", {"d.bmp"}, 1), MapEntry("Alpha", {"a.bmp"})},
         Bit(kMapKindDiffuse) | Bit(kMapKindAlpha),
         ""},
        {"every other loaded kind",
         {MapEntry("Diffuse2", {"d.bmp"}), MapEntry("Diffuse3", {"d.bmp"}), MapEntry("Bump", {"d.bmp"}),
          MapEntry("Light", {"l.bmp"}), MapEntry("EnvAlpha", {"a.bmp"}), MapEntry("DiffuseAlpha", {"a.bmp"})},
         Bit(kMapKindDiffuse2) | Bit(kMapKindDiffuse3) | Bit(kMapKindBump) | Bit(kMapKindLight) |
             Bit(kMapKindEnvAlpha) | Bit(kMapKindDiffuseAlpha),
         ""},
        {"an environment map with only a cube", {MapEntry("Environment", {"sky.dds"})}, Bit(kMapKindEnvironment), ""},
        {"a map without texture", {MapEntry("Light", {"missing.bmp"})}, 0,
         "FAILED to find and load texture: missing.bmp\n"},
        {"kinds the application fills, and unknown kinds",
         {MapEntry("Projection", {"p.bmp"}), MapEntry("Specular", {"s.bmp"}), MapEntry("diffuse", {"g.bmp"})},
         0,
         "ERROR: material M, unknown map id Projection\nERROR: material M, unknown map id Specular\n"
         "ERROR: material M, unknown map id diffuse\n"},
    };
    for (const CCase& c : cases) {
        CLogWatch log;
        auto material = MakeMaterial("M", c.maps);
        EXPECT_EQ(material->GetMapMask(), c.mask) << c.what;
        EXPECT_EQ(log.Text(), c.log) << c.what;
        // HasAlphaMap holds exactly when the Alpha or DiffuseAlpha bit is set.
        EXPECT_EQ(material->HasAlphaMap(), (c.mask & (Bit(kMapKindAlpha) | Bit(kMapKindDiffuseAlpha))) != 0) << c.what;
        // Each slot of the effect state points into this material's own map array, whatever was
        // loaded.
        for (int slot = 0; slot < kMaterialSlotCount; ++slot)
            EXPECT_EQ(material->GetEffectState().GetSlot(slot).map, &material->GetMap(slot)) << c.what;
    }

    // A disabled kind is skipped without a word.
    SetMapKindEnabled(kMapKindLight, false);
    CLogWatch log;
    auto filtered = MakeMaterial("M", {MapEntry("Light", {"l.bmp"}), MapEntry("Diffuse", {"d.bmp"})});
    // Enabled again straight after the build, before any check runs.
    SetMapKindEnabled(kMapKindLight, true);
    EXPECT_EQ(filtered->GetMapMask(), Bit(kMapKindDiffuse));
    // The disabled kind's map is left with no frames.
    EXPECT_EQ(filtered->GetMap(kMapKindLight).GetFrameCount(), 0u);

    // The dump names the present maps by kind, in name order.
    auto lit = MakeMaterial("Lit", {MapEntry("Light", {"l.bmp"}), MapEntry("Diffuse", {"d.bmp"})});
    // The log from above also catches this; the filtered build logged nothing, so the text holds
    // only the dump.
    lit->DumpMaps();
    // Diffuse comes before Light even though Light was given first.
    EXPECT_EQ(log.Text(), "Material: Lit\nMaps: Diffuse, Light\n");
    EXPECT_EQ(MapKind("EnvAlpha"), kMapKindEnvAlpha);
    // Kind names must match exactly; a longer spelling maps to no kind.
    EXPECT_EQ(MapKind("EnvironmentAlpha"), kMapKindNone);
}

TEST_F(MaterialData, ColoursAndFlagsComeFromTheSceneMaterial)
{
    ScenePack::Material message = SceneMaterial("Glass", {});
    *message.mutable_diffuse() = Colour(0.5f, 0.25f, 1, 0.75f);
    *message.mutable_ambient() = Colour(0.1f, 0.2f, 0.3f, 1);
    *message.mutable_specular() = Colour(1, 1, 0, 1);
    message.set_power(12);
    message.set_alpharef(40);
    message.set_twosided(true);
    Material glass(message, m_Images, m_Cache);
    EXPECT_EQ(glass.GetName(), "Glass");
    EXPECT_TRUE(Equal(glass.GetColours().Diffuse, 0.5f, 0.25f, 1, 0.75f));
    EXPECT_TRUE(Equal(glass.GetColours().Ambient, 0.1f, 0.2f, 0.3f, 1));
    EXPECT_TRUE(Equal(glass.GetColours().Specular, 1, 1, 0, 1));
    EXPECT_TRUE(Equal(glass.GetColours().Emissive, 0, 0, 0, 0)) << "an absent colour is black";
    EXPECT_EQ(glass.GetColours().Power, 12);
    EXPECT_EQ(glass.GetAlphaRef(), 40);
    EXPECT_TRUE(glass.IsTwoSided());
    // A newly built material starts dirty.
    EXPECT_TRUE(glass.IsDirty());

    message.clear_alpharef();
    message.clear_twosided();
    Material plain(message, m_Images, m_Cache);
    // Cleared fields fall back to 0 and false.
    EXPECT_EQ(plain.GetAlphaRef(), 0);
    EXPECT_FALSE(plain.IsTwoSided());

    // A default material: white diffuse and ambient, black specular, two-sided, no maps and the
    // Basic pattern.
    Material standIn;
    EXPECT_TRUE(Equal(standIn.GetColours().Diffuse, 1, 1, 1, 1));
    EXPECT_TRUE(Equal(standIn.GetColours().Ambient, 1, 1, 1, 1));
    EXPECT_TRUE(Equal(standIn.GetColours().Specular, 0, 0, 0, 0));
    EXPECT_TRUE(standIn.IsTwoSided());
    EXPECT_EQ(standIn.GetMapMask(), 0u);
    EXPECT_EQ(standIn.GetEffectPattern(), "Basic.*");
}

TEST_F(MaterialData, OnlyRealChangesMakeTheMaterialDirty)
{
    // One effect for the Diffuse condition, whose technique reads Mode.
    WriteEffect("basic.xml", EffectText("BasicDiffuse", Condition({"Diffuse"}), TechniqueText("T", {Reads("Mode")})));
    AddSolidImage("d.bmp");
    auto material = MakeMaterial("M", {MapEntry("Diffuse", {"d.bmp"})});
    // Getting the technique clears the new material's dirty flag.
    ASSERT_TRUE(material->GetTechnique());
    EXPECT_FALSE(material->IsDirty());

    material->SetMapPresent(kMapKindDiffuse, true);
    EXPECT_FALSE(material->IsDirty()) << "the flag it has";
    material->SetIntVariable("Unread", 3);
    EXPECT_FALSE(material->IsDirty()) << "no effect reads it";
    EXPECT_EQ(material->GetVariables().at("Unread").value, 3);
    // Applying a pass binds the variable to the technique.
    ASSERT_EQ(material->ApplyPass(&m_Device, 0), S_OK);
    ASSERT_TRUE(material->GetVariables().at("Unread").boundVariable);

    auto other = std::make_shared<Effect>();
    other->SetName("BasicDiffuseLight");
    // Effects reloaded under another name leave this material's technique and bindings alone.
    material->OnEffectsUpdated(other);
    EXPECT_FALSE(material->IsDirty()) << "another effect was read again";
    EXPECT_TRUE(material->GetVariables().at("Unread").boundVariable);
    auto own = std::make_shared<Effect>();
    own->SetName("BasicDiffuse");
    // Its own effect reloaded makes the material dirty and drops the technique, unbinding its
    // variables.
    material->OnEffectsUpdated(own);
    EXPECT_TRUE(material->IsDirty());
    EXPECT_FALSE(material->GetVariables().at("Unread").boundVariable) << "its technique goes";

    struct CCase {
        const char* what;
        std::function<void(Material&)> change;
    } changes[] = {
        {"effect pattern", [](Material& m) { m.SetEffectPattern("Basic.*"); }},
        {"ambient pattern", [](Material& m) { m.SetAmbientEffectPattern("Basic.*"); }},
        {"a map switched off", [](Material& m) { m.SetMapPresent(kMapKindDiffuse, false); }},
    };
    for (const CCase& c : changes) {
        // Clears the dirty flag left by the previous change, so each change is checked from a
        // clean start.
        material->GetTechnique();
        ASSERT_FALSE(material->IsDirty()) << c.what;
        c.change(*material);
        EXPECT_TRUE(material->IsDirty()) << c.what;
    }
}

TEST_F(MaterialData, ACopyWritesItsOwnTechnique)
{
    // The Lua reads "Mode", so the variable stays the material's through every update.
    WriteEffect("meta.xml", "<Effect>\n<Name>BasicMeta</Name>\n" + Condition({"Diffuse"}) +
                                "\n<lua>local mode = Variable.Mode</lua>" + TechniqueText("T", {Reads("Mode")}) +
                                "</Effect>");
    AddSolidImage("d.bmp");
    auto source = MakeMaterial("Source", {MapEntry("Diffuse", {"d.bmp"})});
    source->SetIntVariable("Mode", 2);
    ASSERT_EQ(source->ApplyPass(&m_Device, 0), S_OK);
    Technique* sourceTechnique = source->GetTechnique();
    ASSERT_TRUE(sourceTechnique);
    EXPECT_EQ(sourceTechnique->GetVariable("Mode")->GetInt(), 2);

    // The copy, under a new name, shares the source's textures but has its own maps, slots and
    // technique.
    Material copy(*source, "Copy");
    EXPECT_EQ(copy.GetName(), "Copy");
    EXPECT_EQ(copy.GetMapMask(), source->GetMapMask());
    EXPECT_EQ(copy.GetMap(kMapKindDiffuse).GetFirstTexture(), source->GetMap(kMapKindDiffuse).GetFirstTexture())
        << "the textures are shared";
    EXPECT_EQ(copy.GetEffectState().GetSlot(kMapKindDiffuse).map, &copy.GetMap(kMapKindDiffuse));
    // Set on the copy only; the source's technique and variable must keep 2.
    copy.SetIntVariable("Mode", 7);
    ASSERT_EQ(copy.ApplyPass(&m_Device, 0), S_OK);
    ASSERT_TRUE(copy.GetTechnique());
    EXPECT_NE(copy.GetTechnique(), sourceTechnique);
    EXPECT_EQ(copy.GetTechnique()->GetVariable("Mode")->GetInt(), 7);
    EXPECT_EQ(sourceTechnique->GetVariable("Mode")->GetInt(), 2) << "the source keeps its value";
    EXPECT_EQ(source->GetVariables().at("Mode").value, 2);
}

TEST_F(MaterialData, DiffuseMixMetadataSelectsTheMixEffect)
{
    // The mix effect reads both variables, so they stay after each compilation.
    WriteEffect("basic.xml", EffectText("BasicDiffuse", Condition({"Diffuse"}), TechniqueText("Plain", {""})));
    WriteEffect("mix.xml", "<Effect>\n<Name>MatDiffMixDiffuse</Name>\n" + Condition({"Diffuse"}) +
                               "\n<lua>local t, i = Variable.MatDiffMixType, Variable.MatDiffMixIndex</lua>" +
                               TechniqueText("Mix", {""}) + "</Effect>");
    WriteEffect("mix-light.xml", EffectText("MatDiffMixLight", Condition({"Light"}), TechniqueText("Fixed", {""})));
    AddSolidImage("d.bmp");

    // The mix metadata with a member of arrays nested inside it, to the depth given in all.
    auto nested = [](size_t depth) {
        // The deep member holds depth−1 nested arrays, so the whole text nests depth levels:
        // nested(64) is the object plus 63 brackets.
        return R"({"diffuseMixMode": "SCREEN", "deep": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
               "}";
    };
    // Logged both for the 65-level text and for a million brackets.
    const std::string deeper = "Error: material M has metadata that nests deeper than 64 levels; it is ignored\n";
    // From the cases: SCREEN gives type 5, ADD 3, OVERLAY 2 and COLOR 4, while an unknown mode
    // logs an error and gives 1. The index is truncated toward zero (2.9 to 2, -3.7 to -3), and
    // true counts as 1. Metadata that is not an object, or lacks diffuseMixMode, falls back to the
    // plain effect silently. Wrong types, comments, truncated JSON and excess depth are logged.
    struct CCase {
        std::string metadata;
        const char* technique;
        int type; // −1: no mix variables
        int index;
        std::string log; // the start of what is logged
    } cases[] = {
        {R"({"diffuseMixMode": "SCREEN"})", "Mix", 5, 0, ""},
        {R"({"diffuseMixMode": "multiply"})", "Mix", 1, 0, "Error: Unknown color mix mode: multiply in material M.\n"},
        {R"({"diffuseMixMode": "ADD", "diffuseMixIndex": 2.9})", "Mix", 3, 2, ""},
        {R"({"diffuseMixMode": "OVERLAY", "diffuseMixIndex": -3.7})", "Mix", 2, -3, ""},
        {R"({"diffuseMixMode": "COLOR", "diffuseMixIndex": true})", "Mix", 4, 1, ""},
        {R"({"diffuseMix": "ADD"})", "Plain", -1, 0, ""},
        {R"(["diffuseMixMode"])", "Plain", -1, 0, ""},
        {R"({"diffuseMixMode": 5})", "Plain", -1, 0,
         "Error: material M: metadata \"diffuseMixMode\" must be a text and \"diffuseMixIndex\" a number"},
        {R"({"diffuseMixMode": "ADD", "diffuseMixIndex": "2"})", "Plain", -1, 0,
         "Error: material M: metadata \"diffuseMixMode\" must be a text and \"diffuseMixIndex\" a number"},
        {R"({"diffuseMixMode": "ADD" /* a comment */})", "Plain", -1, 0,
         "Error: material M has metadata that is not valid JSON"},
        {R"({"diffuseMixMode": )", "Plain", -1, 0, "Error: material M has metadata that is not valid JSON"},
        {nested(64), "Mix", 5, 0, ""},
        {nested(65), "Plain", -1, 0, deeper},
        {std::string(1000000, '[') + std::string(1000000, ']'), "Plain", -1, 0, deeper},
        // Brackets inside texts, an escaped quote among them, open nothing.
        {R"({"diffuseMixMode": "SCREEN", "note": "\")" + std::string(70, '[') + R"("})", "Mix", 5, 0, ""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.metadata.substr(0, 100));
        // A fresh material with a Diffuse map for each case, so the Diffuse-conditioned effects
        // apply.
        ScenePack::Material message = SceneMaterial("M", {MapEntry("Diffuse", {"d.bmp"})});
        message.set_metadata(c.metadata);
        CLogWatch log;
        Material material(message, m_Images, m_Cache);
        Technique* technique = material.GetTechnique();
        ASSERT_TRUE(technique);
        EXPECT_EQ(technique->GetName(), c.technique);
        const Material::VariableMap& variables = material.GetVariables();
        // Without mix variables the material keeps the Basic pattern and the plain technique.
        if (c.type < 0) {
            EXPECT_TRUE(variables.empty());
            EXPECT_EQ(material.GetEffectPattern(), "Basic.*");
        } else {
            ASSERT_EQ(variables.size(), 2u);
            EXPECT_EQ(variables.at("MatDiffMixType").value, c.type);
            EXPECT_EQ(variables.at("MatDiffMixIndex").value, c.index);
            // Both are marked used because the mix effect's Lua reads them.
            EXPECT_TRUE(variables.at("MatDiffMixType").used && variables.at("MatDiffMixIndex").used);
            EXPECT_EQ(material.GetEffectPattern(), "MatDiffMix.*");
        }
        // Only the start is compared, as the messages may go on past what the cases give.
        EXPECT_EQ(log.Text().substr(0, c.log.size()), c.log);
        // Every logged case but the unknown mode drops the metadata; an unknown mode still selects
        // the mix effect.
        if (!c.log.empty() && c.log.find("Unknown") == std::string::npos) {
            EXPECT_FALSE(material.GetMetadata()) << "unusable metadata is dropped";
        }
    }

    // A mix effect that is not a meta effect keeps no integer variables, those of the
    // metadata included.
    AddSolidImage("l.bmp");
    // A Light map meets only the mix-light effect, which has no Lua block.
    ScenePack::Material lit = SceneMaterial("L", {MapEntry("Light", {"l.bmp"})});
    lit.set_metadata(R"({"diffuseMixMode": "ADD"})");
    Material light(lit, m_Images, m_Cache);
    ASSERT_TRUE(light.GetTechnique());
    EXPECT_EQ(light.GetTechnique()->GetName(), "Fixed");
    // So even the ADD from the metadata leaves no variables.
    EXPECT_TRUE(light.GetVariables().empty());
}
