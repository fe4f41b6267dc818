/*
 * Tests how Effect reads meta text with Lua blocks, plain effect XML and its conditions, and how
 * it expands and copies effects. The helpers turn conditions and techniques into lists of strings,
 * so each check compares a whole list. The meta tests call the methods in this order: LoadMeta,
 * then SetHost on the meta text, then Update with the material's variables, then ParseMetaOutput.
 * Only that last call fills conditions and techniques from the expanded text.
 */
#include "Engine/Effects/Effect.h"

#include "LogWatch.h"
#include "LuaTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Collects the names through GetConditionNames's out-parameter, so a test can compare them with
// one EXPECT_EQ.
std::vector<std::string> ConditionNames(const Effect& effect)
{
    std::vector<std::string> names;
    effect.GetConditionNames(names);
    return names;
}

// Each technique becomes "name/pass count". For example, technique Two with two passes that are
// not disabled gives "Two/2".
std::vector<std::string> TechniqueNames(const Effect& effect)
{
    std::vector<std::string> names;
    for (int i = 0; i < effect.GetTechniqueCount(); ++i)
        names.push_back(effect.GetTechnique(i).GetName() + "/" + std::to_string(effect.GetTechnique(i).GetPassCount()));
    return names;
}

// Passes the data pointer and the size, so LoadMeta reads exactly the string's bytes.
bool LoadMeta(Effect& effect, const std::string& text)
{
    return effect.LoadMeta(text.data(), text.size());
}

using EffectMeta = LuaFixture;

} // namespace

// Every case first names the effect "Before". The plain file, which has no lua block, is not meta
// and keeps that name. Each meta text resets the name and takes Name and Condition only from
// elements that open and close on one line. In "name over lines" the one-line technique Name "T"
// is what is taken. A second Condition block is logged and its maps are dropped.
TEST(Effect, MetaFilesTakeNameAndConditionFromOneLineElements)
{
    struct CCase {
        const char* what;
        std::string text;
        bool meta;
        const char* name;
        std::vector<std::string> conditions;
        const char* log;
    } cases[] = {
        {"plain file", "<Effect><Name>Plain</Name><Condition><Texture>Diffuse</Texture></Condition></Effect>", false,
         "Before", {}, ""},
        {"one-line elements",
         "<Effect>\r\n<Name>BasicDiffuseBumpOmni</Name>\r\n"
         "<Condition><Texture>Diffuse</Texture><Texture Type=\"Cube\">Bump</Texture></Condition>\r\n"
         "<Technique><Name>OmniPass</Name><lua>print(1)</lua></Technique></Effect>",
         true, "BasicDiffuseBumpOmni", {"Diffuse", "Bump"}, ""},
        {"condition over lines",
         "<Effect><Name>Spread</Name>\n<Condition>\n<Texture>Diffuse</Texture>\n</Condition><lua></lua></Effect>", true,
         "Spread", {}, ""},
        {"name over lines, technique name on one", "<Effect><Name>\nA</Name><lua></lua><Name>T</Name></Effect>", true,
         "T", {}, ""},
        {"two conditions",
         "<Effect><lua></lua><Condition><Texture>Light</Texture></Condition>\n"
         "<Condition><Texture>Alpha</Texture></Condition></Effect>",
         true, "", {"Light"}, "Error: second Condition block in meta effect \n"},
        {"open tag without close on its line", "<Name>" + std::string(1 << 20, 'n') + "\n</Name><lua></lua>", true, "",
         {}, ""},
        {"long one-line name", "<Name>" + std::string(100 * 1024, 'n') + "</Name><lua></lua>", true, nullptr, {}, ""},
    };
    for (const CCase& c : cases) {
        Effect effect;
        effect.SetName("Before");
        CLogWatch log;
        EXPECT_EQ(LoadMeta(effect, c.text), c.meta) << c.what;
        EXPECT_EQ(effect.IsMeta(), c.meta) << c.what;
        // A null name in the table means the last case's name of 100 * 1024 'n' characters is
        // expected.
        EXPECT_EQ(effect.GetName(), c.name ? std::string(c.name) : std::string(100 * 1024, 'n')) << c.what;
        EXPECT_EQ(ConditionNames(effect), c.conditions) << c.what;
        EXPECT_EQ(log.Text(), c.log) << c.what;
        // No case leaves a technique, not even the one-line Technique element in the meta text.
        EXPECT_EQ(effect.GetTechniqueCount(), 0) << c.what;
    }
}

TEST(Effect, ConditionTypesAndUnknownStaticBlocks)
{
    Effect effect;
    // The Type attribute becomes the condition's type. The bare <Texture/> adds no condition, so
    // the size is 1.
    LoadMeta(effect, "<lua></lua><Condition><Texture Type=\"Cube\">Environment</Texture><Texture/></Condition>");
    ASSERT_EQ(effect.GetConditions().size(), 1u);
    EXPECT_EQ(effect.GetConditions()[0].type, "Cube");
    // A null type is stored as an empty string.
    effect.AddCondition("Light", nullptr);
    EXPECT_EQ(effect.GetConditions()[1].type, "");

    CLogWatch log;
    // ExtractStaticBlock with a block name it does not handle logs an error naming the block.
    LoadMeta(effect, "<lua></lua><Shader>x</Shader>");
    effect.ExtractStaticBlock("Shader");
    EXPECT_EQ(log.Text(), "Error: unknown block name 'Shader' in meta effect \n");
}

// Equality ignores order but is case-sensitive ("light" fails) and needs the same number of maps.
TEST(Effect, ConditionsEqualMeansTheSameMapSet)
{
    Effect effect;
    effect.AddCondition("Diffuse", "");
    effect.AddCondition("Light", "");
    struct CCase {
        std::vector<std::string> maps;
        bool equal;
    } cases[] = {
        {{"Light", "Diffuse"}, true},
        {{"Diffuse", "Light"}, true},
        {{"Diffuse"}, false},
        {{"Diffuse", "Light", "Bump"}, false},
        {{"Diffuse", "light"}, false},
        {{}, false},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(effect.ConditionsEqual(c.maps), c.equal) << c.maps.size();
    // Only an effect with no conditions equals an empty list. The effect above with two maps does
    // not.
    EXPECT_TRUE(Effect().ConditionsEqual({}));

    // Names are counted: a map named twice is not a map named once beside another.
    Effect twice;
    twice.AddCondition("Diffuse", "");
    twice.AddCondition("Diffuse", "");
    EXPECT_FALSE(twice.ConditionsEqual({"Diffuse", "Light"}));
    EXPECT_TRUE(twice.ConditionsEqual({"Diffuse", "Diffuse"}));
}

TEST(Effect, ReaderWalksEffectsTechniquesAndPasses)
{
    Effect effect;
    // Element names match regardless of case. A technique holding <Disabled/> is dropped, and so
    // is a pass holding <Disabled/>, so "Two" counts 2 passes. The second Effect element adds its
    // technique but does not replace the name.
    EXPECT_TRUE(effect.ParseText("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                 "<effect><NAME>Walk</NAME><Description>x</Description>"
                                 "<Condition><Texture>Diffuse</Texture></Condition>"
                                 "<Technique><Name>Off</Name><Pass/><Disabled/></Technique>"
                                 "<TECHNIQUE><name>Two</name><Pass/><Pass><Disabled/></Pass><pass/></TECHNIQUE>"
                                 "</effect><Effect><Technique><Name>Third</Name></Technique></Effect>"));
    EXPECT_EQ(effect.GetName(), "Walk");
    EXPECT_EQ(ConditionNames(effect), std::vector<std::string>{"Diffuse"});
    EXPECT_EQ(TechniqueNames(effect), (std::vector<std::string>{"Two/2", "Third/0"}));
    EXPECT_EQ(effect.GetTechnique(0).GetEffectName(), "Walk");

    // An unclosed element, and a root that is not Effect, both make ParseText fail.
    EXPECT_FALSE(Effect().ParseText("<Effect><Name>Broken</Name>"));
    EXPECT_FALSE(Effect().ParseText("<Other/>"));
}

TEST_F(EffectMeta, MetaOutputIsReadWithTheMaterialsVariables)
{
    const std::string text =
        "<Effect><Name>Meta</Name>\n"
        "<lua>if Variable.Lit == 1 then print('<Condition>\\n<Texture>Light</Texture>\\n</Condition>') end</lua>\n"
        "<lua>for i = 1, Variable.Passes do print('<Technique><Name>T', i, '</Name><Pass/></Technique>') end</lua>\n"
        "</Effect>";
    Effect effect;
    // Lua's print joins its arguments with no separator, so 'T', i gives "T1" and "T2".
    ASSERT_TRUE(effect.LoadMeta(text.data(), text.size()));
    effect.GetMetaText().SetHost(&Host());
    // Loading alone does not parse. IsMetaParsed turns true only after ParseMetaOutput.
    EXPECT_FALSE(effect.IsMetaParsed());

    int32_t lit = 1, passes = 2;
    EXPECT_TRUE(effect.GetMetaText().Update({{"Lit", &lit}, {"Passes", &passes}}).empty());
    effect.ParseMetaOutput();
    EXPECT_TRUE(effect.IsMetaParsed());
    EXPECT_EQ(ConditionNames(effect), std::vector<std::string>{"Light"});
    EXPECT_EQ(TechniqueNames(effect), (std::vector<std::string>{"T1/1", "T2/1"}));

    passes = 1;
    // A null Lit drops the condition, and parsing again replaces the earlier conditions and
    // techniques rather than adding to them.
    effect.GetMetaText().Update({{"Lit", nullptr}, {"Passes", &passes}});
    effect.ParseMetaOutput();
    EXPECT_TRUE(ConditionNames(effect).empty());
    EXPECT_EQ(TechniqueNames(effect), std::vector<std::string>{"T1/1"});
}

TEST_F(EffectMeta, MetaEffectWithoutStaticVariablesExpandsOnce)
{
    const std::string text = "<Effect><Name>M</Name><lua>print('<Technique><Name>', Variable.Kind, "
                             "'</Name></Technique>') runs = (runs or 0) + 1</lua></Effect>";
    Effect effect;
    effect.LoadMeta(text.data(), text.size());
    effect.GetMetaText().SetHost(&Host());
    CLogWatch log;
    // The call logs the shown error yet still expands and reads the text once. With Variable.Kind
    // printed, the technique comes out named "0" with no passes.
    MakeMetaEffectWithoutStaticVariables(&effect, nullptr);
    EXPECT_EQ(log.Text(), "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    EXPECT_EQ(TechniqueNames(effect), std::vector<std::string>{"0/0"});

    effect.GetTechnique(0).SetName("Kept");
    // A second call does not expand again, so the renamed technique stays. A null effect is
    // accepted without harm.
    MakeMetaEffectWithoutStaticVariables(&effect, nullptr);
    EXPECT_EQ(TechniqueNames(effect), std::vector<std::string>{"Kept/0"}) << "already expanded and read";
    MakeMetaEffectWithoutStaticVariables(nullptr, nullptr);
}

TEST(Effect, CopiesAreIndependent)
{
    Effect source;
    source.SetName("Source");
    source.SetPath("Effects\\Source.xml");
    Technique technique;
    technique.DeclareVariable("Tint", 0, {});
    source.AddTechnique(technique);
    // Loading meta text after AddTechnique drops the technique, and the copy shows this.
    LoadMeta(source, "<lua>print(1)</lua>");

    Effect copy = source;
    EXPECT_EQ(copy.GetPath(), "Effects\\Source.xml");
    EXPECT_TRUE(copy.IsMeta());
    EXPECT_EQ(copy.GetMetaText().GetBlocks().size(), 1u);
    EXPECT_EQ(copy.GetTechniqueCount(), 0) << "a meta effect drops what it held";

    Effect plain;
    plain.SetName("Plain");
    plain.AddTechnique(technique);
    // AddTechnique makes the effect's name the variable's owner.
    EXPECT_EQ(plain.GetTechnique(0).GetVariable("Tint")->GetOwnerEffectName(), "Plain");
    Effect plainCopy;
    plainCopy = plain;
    // Assignment copies the techniques, so setting a vector on the copy leaves the source's
    // variable undefined.
    plainCopy.GetTechnique(0).SetVector("Tint", 1, 1, 1, 1);
    EXPECT_EQ(plain.GetTechnique(0).GetVariable("Tint")->GetKind(), TVUndefined);
}
