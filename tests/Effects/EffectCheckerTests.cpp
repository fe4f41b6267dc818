// The effect checker on fixture folders: what passes, and each kind of fault it must catch.
#include "EffectChecker.h"

#include "GraphicsFixture.h"
#include "StorageTestSupport.h"

namespace {

// One condition texture, a one-register vertex declaration, and assembly shaders in CDATA. The
// error cases break this effect by replacing one instruction.
const char kPlainEffect[] =
    "<Effect><Name>BasicDiffuse</Name><Condition><Texture>Diffuse</Texture></Condition>"
    "<Technique><Name>Simple</Name><Pass><VertexShader><Declaration><Stream>"
    "<Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/></Stream></Declaration>"
    "<Code><![CDATA[vs_2_0\ndcl_position v0\nmov oPos, v0\n]]></Code></VertexShader>"
    "<PixelShader><Code><![CDATA[ps_2_0\nmov oC0, c0\n]]></Code></PixelShader></Pass></Technique></Effect>";

// A meta effect whose pass comes from a Lua library, by the channels of its two maps.
const char kMetaEffect[] =
    "<Effect>\r\n<Name>BasicDiffuseBump</Name>\r\n"
    "<Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>\r\n"
    "<Technique><Name>OmniPass</Name><Pass>"
    "<lua>require(\"BumpStages\") print(BumpStages(Variable.DiffuseTexCoordIndex, Variable.BumpTexCoordIndex))</lua>"
    "</Pass></Technique></Effect>";

// Returns one Stage element for each texture coordinate index it is given.
const char kBumpStages[] =
    "function BumpStages(diffuse, bump)\n"
    "  local function stage(index) return '<Stage><TextureStageState State=\"TEXCOORDINDEX\" Value=\"' .. index .. "
    "'\"/></Stage>' end\n"
    "  return stage(diffuse) .. stage(bump)\n"
    "end\n";

// A checked resources folder: a plain effect, a meta effect with its library in another
// folder, and files that are no effects.
void WriteGoodFiles(const CTestFolder& folder)
{
    // The meta effect sits in a subfolder and its library in another folder, so the checker must
    // search nested folders. Languages.xml is XML but no effect, and is reported as skipped. The
    // text file is not reported at all.
    folder.MakeFolder("effects/meta");
    folder.MakeFolder("lua");
    folder.Write("effects/Diffuse.xml", kPlainEffect);
    folder.Write("effects/meta/DiffuseBump.xml", kMetaEffect);
    folder.Write("lua/BumpStages.lua", kBumpStages);
    folder.Write("Languages.xml", "<?xml version=\"1.0\"?><Languages><Var/></Languages>");
    folder.Write("notes.txt", "not looked at");
}

class EffectChecking : public GraphicsFixture {
protected:
    // The process id keeps parallel runs from sharing a folder.
    CTestFolder m_Folder{"CheckedResources-" + std::to_string(GetCurrentProcessId())};
};

std::string Lines(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

} // namespace

TEST_F(EffectChecking, SoundFilesPassWithEveryChannelCombination)
{
    CEffectChecker empty;
    // An empty folder passes, with no effects found.
    EXPECT_TRUE(empty.Check(m_Folder.Path())) << Lines(empty.GetProblems());
    EXPECT_EQ(empty.GetEffectCount(), 0);

    WriteGoodFiles(m_Folder);
    CEffectChecker checker;
    EXPECT_TRUE(checker.Check(m_Folder.Path())) << Lines(checker.GetProblems());
    EXPECT_EQ(checker.GetEffectCount(), 2);
    // The meta effect reads two variables, and each takes every channel: 2 × 2 = 4 expansions, and
    // with 3 channels 3 × 3 = 9.
    EXPECT_EQ(checker.GetExpansionCount(), 4) << "two channels for each of two maps";
    EXPECT_EQ(checker.GetLuaFileCount(), 1);
    EXPECT_EQ(checker.GetSkipped(), std::vector<std::string>{"Languages.xml"});

    CEffectCheckOptions threeChannels;
    threeChannels.textureChannels = 3;
    CEffectChecker wider(threeChannels);
    EXPECT_TRUE(wider.Check(m_Folder.Path())) << Lines(wider.GetProblems());
    EXPECT_EQ(wider.GetExpansionCount(), 9);
}

TEST_F(EffectChecking, EveryKindOfFaultFailsTheCheck)
{
    // Wraps the good function and returns a non-numeric value only when diffuse is 1. Only the two
    // expansions with DiffuseTexCoordIndex=1 fail, one for each bump channel.
    const std::string bumpOnChannelOne =
        std::string(kBumpStages) + "local plain = BumpStages\nfunction BumpStages(diffuse, bump)\n"
                                   "  if diffuse == 1 then return '<Stage><TextureStageState State=\"TEXCOORDINDEX\" "
                                   "Value=\"one\"/></Stage>' end\n  return plain(diffuse, bump)\nend\n";
    // The Lua code fails only when MatDiffMixType is 5, so only the values given in the options
    // can reach the error.
    const std::string mixMeta = "<Effect>\n<Name>MatDiffMix_Diffuse</Name>\n"
                                "<Condition><Texture>Diffuse</Texture></Condition>\n<Technique><Name>First</Name><Pass>"
                                "<lua>if Variable.MatDiffMixType == 5 then error('no screen mode') end</lua>"
                                "</Pass></Technique></Effect>";
    CEffectCheckOptions mixModes;
    mixModes.values["MatDiffMixType"] = {1, 2, 3, 4, 5};

    struct CCase {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        // Each expected string must appear inside some problem line, not equal a whole line.
        std::vector<std::string> problems; // each must stand in one problem line
        CEffectCheckOptions options;
    } cases[] = {
        {"a state effect files cannot set",
         {{"effects/Broken.xml", "<Effect><Name>BasicBroken</Name><Technique><Name>T</Name><Pass>"
                                 "<RenderState State=\"ScissorTestEnable\" Value=\"TRUE\"/></Pass></Technique></Effect>"}},
         {"Broken.xml: Messages on load effect file Broken.xml:", "Broken.xml: Error: Find: ScissorTestEnable;"},
         {}},
        {"code that does not assemble",
         {{"effects/Diffuse.xml", std::string(kPlainEffect).replace(std::string(kPlainEffect).find("mov oC0"), 3, "mow")}},
         {"Diffuse.xml: Error in pixel shader: "},
         {}},
        {"a file cut short", {{"effects/Cut.xml", "<Effect><Name>Cut</Name><Technique><Name>T</Name><Pass>"}},
         {"Cut.xml: not well-formed XML: "},
         {}},
        {"an effect without a name",
         {{"effects/Nameless.xml", "<Effect><Technique><Name>T</Name><Pass/></Technique></Effect>"}},
         {"Nameless.xml: no effect name, so no material can select it"},
         {}},
        {"an effect without a technique",
         {{"effects/Off.xml", "<Effect><Name>Off</Name><Technique><Name>T</Name><Disabled/></Technique></Effect>"}},
         {"Off.xml: no technique"},
         {}},
        {"a fault that only the second channel meets", {{"lua/BumpStages.lua", bumpOnChannelOne}},
         {"DiffuseBump.xml (BumpTexCoordIndex=0, DiffuseTexCoordIndex=1): Error: Find: one;",
          "DiffuseBump.xml (BumpTexCoordIndex=1, DiffuseTexCoordIndex=1): Error: Find: one;"},
         {}},
        {"a Lua error on a value given for a variable",
         {{"effects/Mix.xml", mixMeta}},
         {"Mix.xml (MatDiffMixType=5): Error CLuaMetaText::Update in block:"},
         mixModes},
        {"a Lua file that does not load", {{"lua/Broken.lua", "function (\n"}},
         {"Broken.lua: Error LoadLuaLibraries in file 'Broken.lua' = 1 "},
         {}},
        {"two effects for one selection",
         {{"effects/Second.xml", "<Effect><Name>BasicDiffuse</Name><Condition><Texture>Diffuse</Texture></Condition>"
                                 "<Technique><Name>T</Name><Pass/></Technique></Effect>"}},
         {"Second.xml: effect \"BasicDiffuse\" for the same maps as "},
         {}},
        {"two files of one name", {{"lua/diffuse.XML", "<Other/>"}}, {"diffuse.XML: another file of this name, "},
         {}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder next to the fixture's folder. The good files are written
        // first, and the case's files then replace or add to them.
        CTestFolder folder(m_Folder.Path() + "-case");
        WriteGoodFiles(folder);
        // The code fault replaces Diffuse.xml itself, while the other cases add files beside the
        // good ones. "Two files of one name" puts diffuse.XML in the lua folder, so names clash
        // across folders regardless of case.
        for (const auto& [name, text] : c.files)
            folder.Write(name, text);
        CEffectChecker checker(c.options);
        EXPECT_FALSE(checker.Check(folder.Path()));
        for (const std::string& expected : c.problems) {
            bool found = false;
            for (const std::string& problem : checker.GetProblems())
                found = found || problem.find(expected) != std::string::npos;
            EXPECT_TRUE(found) << expected << "\nin:\n" << Lines(checker.GetProblems());
        }
    }

    // Without the values the variable reads 0 only, as a material without metadata gives.
    m_Folder.Write("Mix.xml", mixMeta);
    CEffectChecker defaults;
    // With no values given, the variable takes only 0, and the code that fails on 5 passes.
    EXPECT_TRUE(defaults.Check(m_Folder.Path())) << Lines(defaults.GetProblems());
}
