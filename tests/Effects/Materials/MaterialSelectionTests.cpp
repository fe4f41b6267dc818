// Effect selection by name pattern and exact map set, meta compilation with the material's own
// variables through the manager's cache, and the ambient effect of omni materials.
#include "MaterialTestSupport.h"

namespace {

using MaterialSelection = MaterialFixture;

// Gives "(none)" when GetTechnique returns null, so a material with no selected technique still
// compares as text instead of dereferencing a null pointer.
std::string TechniqueName(Material& material)
{
    Technique* technique = material.GetTechnique();
    return technique ? technique->GetName() : "(none)";
}

// Each search restarts one character after the last hit, so overlapping hits count too:
// Count("aaa", "aa") finds offsets 0 and 1 and returns 2.
size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The last line of the text that holds what, from what on; empty when none does.
std::string LastLineFrom(const std::string& text, const std::string& what)
{
    const size_t at = text.rfind(what);
    // When no newline follows the hit, find gives npos, and npos - at overshoots the text, so
    // substr clamps to the end and returns the rest of the text.
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

// A meta effect whose one technique is named by what its Lua prints.
std::string MetaEffect(const std::string& name, const std::string& condition, const std::string& nameCode,
                       const std::string& passBody = "")
{
    // The condition is spliced in as given. The single technique holds exactly one <Pass>, with
    // passBody as its body, and an empty pass when passBody is omitted.
    return "<Effect>\n<Name>" + name + "</Name>\n" + condition + "\n<Technique><Name><lua>" + nameCode +
           "</lua></Name><Pass>" + passBody + "</Pass></Technique></Effect>";
}

} // namespace

TEST_F(MaterialSelection, EffectsAreChosenByTheMapsTheMaterialHas)
{
    // Four effects, each with a different condition; their technique names are what the cases
    // below expect, so a name shows which condition won.
    WriteEffect("a.xml", EffectText("BasicDiffuse", Condition({"Diffuse"}), TechniqueText("Diffuse", {""})));
    WriteEffect("b.xml",
                EffectText("BasicDiffuseLight", Condition({"Light", "Diffuse"}), TechniqueText("DiffuseLight", {""})));
    WriteEffect("c.xml", EffectText("BasicLightTwice", Condition({"Diffuse", "Light", "Light"}),
                                    TechniqueText("LightTwice", {""})));
    WriteEffect("d.xml", EffectText("BasicDiffuseTwice", Condition({"Diffuse", "Light", "Diffuse"}),
                                    TechniqueText("DiffuseTwice", {""})));
    // Every texture the map entries name is embedded first, so the maps can load their images.
    for (const char* name : {"d.bmp", "a.bmp", "l.bmp"})
        AddSolidImage(name);

    // A case is the material's maps and the technique its selection must end on. The third
    // MapEntry argument is the address modes passed on to MakeTextureMap.
    struct CCase {
        std::vector<ScenePack::TextureMap> maps;
        const char* technique;
    } cases[] = {
        {{MapEntry("Diffuse", {"d.bmp"}), MapEntry("Light", {"l.bmp"})}, "DiffuseLight"},
        {{MapEntry("Diffuse", {"d.bmp"}, 2), MapEntry("Alpha", {"a.bmp"})}, "Diffuse"},
        // A diffuse and a diffuse-and-alpha map: "Diffuse" counts twice.
        {{MapEntry("Diffuse", {"d.bmp"}), MapEntry("DiffuseAlpha", {"a.bmp"}), MapEntry("Light", {"l.bmp"})},
         "DiffuseTwice"},
    };
    // Each case builds a fresh material, so no selection carries over from the case before.
    for (const CCase& c : cases) {
        auto material = MakeMaterial("M", c.maps);
        EXPECT_EQ(TechniqueName(*material), c.technique);
    }

    // No effect: one line per failed selection, and nothing is drawn.
    CLogWatch log;
    // Only a Light map: no condition written above is Light alone, so nothing matches. The log
    // shows "Basic.*" as the pattern used when none was set.
    auto lonely = MakeMaterial("Lonely", {MapEntry("Light", {"l.bmp"})});
    EXPECT_EQ(lonely->GetPassCount(), 0);
    EXPECT_EQ(lonely->ApplyPass(&m_Device, 0), E_FAIL);
    EXPECT_EQ(log.Text(), "Lonely: FAILED to find suitable effect \"Basic.*\" with maps: Light\n");

    // A failed selection keeps the effect chosen before.
    auto kept = MakeMaterial("Kept", {MapEntry("Diffuse", {"d.bmp"})});
    ASSERT_EQ(TechniqueName(*kept), "Diffuse");
    // "Glass.*" names none of the effects written above, so this selection fails and logs with the
    // new pattern.
    kept->SetEffectPattern("Glass.*");
    EXPECT_EQ(TechniqueName(*kept), "Diffuse");
    EXPECT_NE(log.Text().find("Kept: FAILED to find suitable effect \"Glass.*\" with maps: Diffuse\n"),
              std::string::npos);
}

TEST_F(MaterialSelection, MetaEffectsExpandUntilNoNewNameIsReadAndShareTheCache)
{
    // The expanded pass names an unknown state, so the reader reports every parse in the log.
    WriteEffect("mix.xml",
                MetaEffect("BasicMix", Condition({"Diffuse"}),
                           "PrintToLog('expanded ' .. Variable.MatDiffMixType .. ' ' .. Variable.MatDiffMixIndex) "
                           "print('Mix' .. Variable.MatDiffMixType)",
                           "<RenderState State=\"Lightning\" Value=\"TRUE\"/>" + Reads("MatDiffMixType")));
    // mix.xml expects a Diffuse map, so a material with this texture selects BasicMix.
    AddSolidImage("d.bmp");
    // The header that the log carries each time the expanded meta text is parsed; it appears
    // because the pass names an unknown state.
    const std::string parsed = "Messages on load meta effect BasicMix:";

    CLogWatch first;
    auto one = MakeMaterial("One", {MapEntry("Diffuse", {"d.bmp"})});
    EXPECT_EQ(TechniqueName(*one), "Mix0");
    // Both expansions print "0 0" with the file prefix "mix.xml(0) - ", because the variables
    // start at zero. The second stops the loop because the Lua reads the same two names again.
    EXPECT_EQ(Count(first.Text(), "mix.xml(0) - expanded 0 0 \n"), 2u) << "the second expansion reads no new name";
    // Two expansions but a single parse of the text.
    EXPECT_EQ(Count(first.Text(), parsed), 1u);
    // Two variables: the two names the Lua read.
    ASSERT_EQ(one->GetVariables().size(), 2u);
    // MatDiffMixType is also read by the pass body through Reads, unlike MatDiffMixIndex.
    EXPECT_TRUE(one->GetVariables().at("MatDiffMixType").used);

    CLogWatch second;
    // The same maps and the same zero values as One, so the Lua still runs twice, but its
    // techniques come from the manager's cache.
    auto two = MakeMaterial("Two", {MapEntry("Diffuse", {"d.bmp"})});
    EXPECT_EQ(TechniqueName(*two), "Mix0");
    EXPECT_EQ(Count(second.Text(), "expanded 0 0"), 2u);
    EXPECT_EQ(Count(second.Text(), parsed), 0u) << "the same values: the cached techniques";

    // Bound variables give the Lua their values; new values are a new cache entry.
    ASSERT_EQ(one->ApplyPass(&m_Device, 0), S_OK);
    // A new value marks the material dirty, so the next GetTechnique expands the meta effect
    // again.
    one->SetIntVariable("MatDiffMixType", 4);
    EXPECT_TRUE(one->IsDirty());
    CLogWatch third;
    // The test expects one run at the old values and one at 4 0, and a fresh parse, since 4 has no
    // cache entry yet.
    EXPECT_EQ(TechniqueName(*one), "Mix4");
    EXPECT_EQ(Count(third.Text(), "expanded 0 0"), 1u);
    EXPECT_EQ(Count(third.Text(), "expanded 4 0"), 1u);
    EXPECT_EQ(Count(third.Text(), parsed), 1u);
    ASSERT_EQ(one->ApplyPass(&m_Device, 0), S_OK);
    // The new Mix4 technique, once applied, holds the value that was set on the material.
    EXPECT_EQ(one->GetTechnique()->GetVariable("MatDiffMixType")->GetInt(), 4);
}

TEST_F(MaterialSelection, MixMetadataReachesTheLuaAtTheFirstCompilation)
{
    // Metadata sets the mix variables before any technique exists to bind them to.
    WriteEffect("basic.xml", EffectText("BasicDiffuse", Condition({"Diffuse"}), TechniqueText("Plain", {""})));
    WriteEffect("mix.xml",
                MetaEffect("MatDiffMixTest", Condition({"Diffuse"}),
                           "PrintToLog('expanded ' .. Variable.MatDiffMixType .. ' ' .. Variable.MatDiffMixIndex) "
                           "print('Mix' .. Variable.MatDiffMixType .. '_' .. Variable.MatDiffMixIndex)",
                           "<RenderState State=\"Lightning\" Value=\"TRUE\"/>"));
    AddSolidImage("d.bmp");
    const std::string parsed = "Messages on load meta effect MatDiffMixTest:";

    // In the expectations, "SCREEN" reads as mix type 5 and "OVERLAY" as 2; an absent
    // diffuseMixIndex reads as 0.
    struct CCase {
        const char* metadata;
        const char* technique;
        const char* lastExpansion; // what the Lua logged at the expansion that was kept
        bool parses; // false: the techniques of an earlier material with the same values
    } cases[] = {
        {R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 1})", "Mix5_1", "expanded 5 1 ", true},
        {R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 1})", "Mix5_1", "expanded 5 1 ", false},
        {R"({"diffuseMixMode": "SCREEN"})", "Mix5_0", "expanded 5 0 ", true},
        {R"({"diffuseMixMode": "OVERLAY", "diffuseMixIndex": 1})", "Mix2_1", "expanded 2 1 ", true},
    };
    // The metadata must be on the scene message before the Material is built, so each case
    // constructs the material directly rather than through MakeMaterial.
    for (const CCase& c : cases) {
        ScenePack::Material message = SceneMaterial("M", {MapEntry("Diffuse", {"d.bmp"})});
        message.set_metadata(c.metadata);
        CLogWatch log;
        Material material(message, m_Images, m_Cache);
        EXPECT_EQ(TechniqueName(material), c.technique) << c.metadata;
        const std::string text = log.Text();
        // Only the last expansion in the log is checked, the one whose technique was kept.
        EXPECT_EQ(LastLineFrom(text, "expanded"), c.lastExpansion) << c.metadata << "\n" << text;
        // The second case repeats the first case's values, so it reuses the cached techniques and
        // logs no parse.
        EXPECT_EQ(Count(text, parsed), c.parses ? 1u : 0u) << c.metadata << "\n" << text;
        EXPECT_FALSE(material.IsDirty()) << "nothing is left to expand again: " << c.metadata;
    }
}

TEST_F(MaterialSelection, AChangedTextureChannelExpandsTheEffectAgain)
{
    WriteEffect("light.xml", MetaEffect("BasicLight", Condition({"Light"}), "print('T' .. Variable.LightTexCoordIndex)",
                                        "<Stage><TextureStageState State=\"TEXCOORDINDEX\" "
                                        "Value=\"Variable:LightTexCoordIndex\"/></Stage>"));
    AddSolidImage("l.bmp");
    // The fourth MapEntry argument is the texture channel, 1 here, so the Lua sees
    // LightTexCoordIndex 1 and names the technique "T1".
    auto material = MakeMaterial("M", {MapEntry("Light", {"l.bmp"}, 0, 1)});
    EXPECT_EQ(TechniqueName(*material), "T1");
    ASSERT_EQ(material->ApplyPass(&m_Device, 0), S_OK);
    EXPECT_FALSE(material->IsDirty()) << "nothing changed";

    // The expectations below show the channel reading as 0 after the reset.
    material->GetMap(kMapKindLight).ResetTexCoordIndex();
    // The channel change is seen only during a pass, so the material turns dirty after this
    // ApplyPass, not after the reset itself.
    ASSERT_EQ(material->ApplyPass(&m_Device, 0), S_OK);
    EXPECT_TRUE(material->IsDirty()) << "after the pass that saw the new channel";
    // The next GetTechnique expands again with channel 0: "T0".
    EXPECT_EQ(TechniqueName(*material), "T0");
    EXPECT_EQ(material->GetTechnique()->GetVariable("LightTexCoordIndex")->GetInt(), 0);
}

TEST_F(MaterialSelection, AmbientExpansionsStayWithTheMaterialThatMadeThem)
{
    WriteEffect("ambient.xml", MetaEffect("AmbientLight", Condition({"Light"}),
                                          "print('Lit' .. Variable.LightTexCoordIndex)"));
    WriteEffect("omni.xml", EffectText("OmniLight", Condition({"Light"}), TechniqueText("OmniPass", {""})));
    AddSolidImage("l.bmp");

    // Channel 2 sets the value the ambient effect's Lua will read.
    auto omni = MakeMaterial("Omni", {MapEntry("Light", {"l.bmp"}, 0, 2)});
    omni->SetEffectPattern("Omni.*");
    omni->SetAmbientEffectPattern("Ambient.*");
    // The main effect comes from omni.xml, which has no Lua, so the name is fixed.
    ASSERT_EQ(TechniqueName(*omni), "OmniPass");
    EXPECT_TRUE(omni->IsOmni());
    ASSERT_TRUE(omni->GetAmbientTechnique());
    // The ambient technique was expanded with this material's channel 2, so its name is "Lit2".
    EXPECT_EQ(omni->GetAmbientTechnique()->GetName(), "Lit2");

    // The same file as another material's main effect expands with that material's channel.
    auto plain = MakeMaterial("Plain", {MapEntry("Light", {"l.bmp"}, 0, 1)});
    // With ambient.xml as the main effect, Plain's own channel 1 gives "Lit1", with no
    // interference from Omni's expansion.
    plain->SetEffectPattern("Ambient.*");
    EXPECT_EQ(TechniqueName(*plain), "Lit1");
    EXPECT_TRUE(plain->GetVariables().at("LightTexCoordIndex").used);
    // The manager's own copy of the effect, found by its map set and name.
    Effect* shared = EffectManager::GetExistingInstance()->FindEffect({"Light"}, "AmbientLight");
    ASSERT_TRUE(shared);
    // Its technique count is 0 and its meta text is not updated, so each expansion above stayed
    // with the material that made it.
    EXPECT_EQ(shared->GetTechniqueCount(), 0) << "the manager's effect stays unexpanded";
    EXPECT_FALSE(shared->GetMetaText().IsUpdated());
}

TEST_F(MaterialSelection, AmbientEffectsWithoutTechniquesAndOmniTechniquesWithoutPasses)
{
    WriteEffect("ambient-empty.xml", EffectText("AmbientEmpty", Condition({"Light"}), ""));
    WriteEffect("ambient-flat.xml", EffectText("AmbientFlat", Condition({"Light"}), TechniqueText("Flat", {""})));
    WriteEffect("omni.xml", EffectText("OmniLight", Condition({"Light"}), TechniqueText("OmniPass", {"", ""})));
    WriteEffect("omni-empty.xml", EffectText("OmniEmpty", Condition({"Light"}), TechniqueText("OmniPass", {})));
    AddSolidImage("l.bmp");
    // A point light is enabled in slot 2, so the omni passes have a light to draw with.
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Range = 10;
    states->SetLight(2, light);
    states->LightEnable(2, TRUE);

    CLogWatch log;
    auto noAmbient = MakeMaterial("NoAmbient", {MapEntry("Light", {"l.bmp"})});
    noAmbient->SetEffectPattern("OmniLight");
    noAmbient->SetAmbientEffectPattern("AmbientEmpty");
    // AmbientEmpty has no technique, so only OmniLight's two passes are counted.
    EXPECT_EQ(noAmbient->GetPassCount(), 2) << "the light passes only";
    EXPECT_NE(log.Text().find("NoAmbient: ambient effect AmbientEmpty has no technique"), std::string::npos);
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(noAmbient->ApplyPass(&m_Device, pass), S_OK);

    auto noPasses = MakeMaterial("NoPasses", {MapEntry("Light", {"l.bmp"})});
    noPasses->SetEffectPattern("OmniEmpty");
    noPasses->SetAmbientEffectPattern("AmbientFlat");
    // OmniEmpty's technique has no passes, so the one pass left is AmbientFlat's.
    EXPECT_EQ(noPasses->GetPassCount(), 1) << "the ambient pass only";
    EXPECT_EQ(noPasses->ApplyPass(&m_Device, 0), S_OK);
    // A pass index past the end has no light assigned, reported as -1.
    EXPECT_EQ(noPasses->GetEffectState().GetLightForPass(3), -1);
    EXPECT_EQ(noPasses->ApplyPass(&m_Device, 3), S_OK) << "a pass past the end is refused with a log line";
    EXPECT_NE(log.Text().find("can't find any light source for material NoPasses"), std::string::npos);
}
