/*
 * Tests for Technique, which keeps one shared variable per name, owned by and named after its
 * effect, and records per pass which variables a declaration says are used, with what tuning
 * parameters. Passes hold render states that point at those variables, so the
 * TwoPassesSharingFactor and BoundFactor helpers build two passes bound to one variable and read
 * the bindings back. The tests cover creating and declaring variables, setting them by name,
 * copying and assigning (which must re-point the pass bindings at the copy's variables), Reset,
 * the tangent check and tuning. Tuning is bound either straight to a technique or through an
 * ITechniqueOwner that picks the technique at each update.
 */
#include "Engine/Effects/Technique.h"
#include "Engine/Tuning/TuningControl.h"

#include "LogWatch.h"

#include <gtest/gtest.h>

namespace {

// A default TuningNames, for declarations whose tuning parameters these tests do not check.
const TuningNames kUntuned;

// A technique of two passes whose texture factor both read the shared variable "Factor".
Technique TwoPassesSharingFactor()
{
    Technique technique;
    technique.SetEffectName("Glow");
    for (int pass = 0; pass < 2; ++pass) {
        // Declared once per pass, so "Factor" is recorded as used in passes 0 and 1 while the
        // variable itself is created only once.
        technique.DeclareVariable("Factor", pass, kUntuned);
        Pass p;
        p.AddRenderState(D3DRS_TEXTUREFACTOR, 0, technique.GetVariable("Factor"));
        // A fixed value with no variable, so only render state 0 of each pass carries a binding.
        p.AddRenderState(D3DRS_ALPHAREF, 7, nullptr);
        technique.AddPass(p);
    }
    return technique;
}

const EffectVariable& BoundFactor(const Technique& technique, int pass)
{
    // Reads the variable bound to the pass's first render state, the TEXTUREFACTOR entry; it is
    // valid only for passes built by TwoPassesSharingFactor.
    return *technique.GetPass(pass).GetRenderStates()[0].variable;
}

// Owner stub that counts calls to GetTechniqueForTuning and hands back whatever m_Current points
// to, null included.
class CTestMaterial : public ITechniqueOwner {
public:
    Technique* GetTechniqueForTuning() override
    {
        ++m_Updates;
        return m_Current;
    }
    Technique* m_Current = nullptr;
    int m_Updates = 0;
};

} // namespace

TEST(Technique, VariablesAreCreatedOnceAndOwnedByTheEffect)
{
    Technique technique;
    technique.SetEffectName("Basic");
    EffectVariablePtr first = technique.GetVariable("Tint");
    EXPECT_EQ(first->GetOwnerEffectName(), "Basic");
    EXPECT_EQ(technique.GetVariable("Tint"), first);
    EXPECT_FALSE(technique.HasVariableUsage("Tint")) << "asking for a variable is no use by a pass";

    technique.SetEffectName("Renamed");
    // The variable follows a later rename, so it reports its owner's current name rather than a
    // name captured at creation.
    EXPECT_EQ(first->GetOwnerEffectName(), "Renamed");
}

TEST(Technique, FirstDeclarationKeepsItsTuningAndUsageGrows)
{
    Technique technique;
    technique.DeclareVariable("Tint", 0, {"A", "", "", ""});
    EffectVariablePtr declared = technique.GetVariable("Tint");
    // A second declaration keeps the first tuning "A" but adds pass 2 to the usage; pass 1 stays
    // unused because no declaration named it.
    technique.DeclareVariable("Tint", 2, {"B", "", "", ""});
    EXPECT_EQ(technique.GetVariable("Tint"), declared);
    EXPECT_EQ(technique.GetVariables().at("Tint").tuningParameter[0], "A");
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "Tint"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(1, "Tint"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(2, "Tint"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(0, "Other"));
}

TEST(Technique, SettingByNameNeverCreates)
{
    Technique technique;
    technique.SetEffectName("Basic");
    technique.DeclareVariable("Count", 0, kUntuned);
    CLogWatch log;
    // A declared name is set. Each call on an unknown name logs one error and adds nothing, so two
    // calls give two lines.
    technique.SetInt("Count", 4);
    technique.SetInt("Missing", 1);
    technique.SetVector("Missing", 1, 2, 3, 4);
    EXPECT_EQ(log.Text(), "Error: Can't find variable \"Missing\" in effect \"Basic\"\n"
                          "Error: Can't find variable \"Missing\" in effect \"Basic\"\n");
    EXPECT_EQ(technique.GetVariables().count("Missing"), 0u);
    EXPECT_EQ(technique.GetVariable("Count")->GetInt(), 4);
}

TEST(Technique, CopiesHaveTheirOwnVariables)
{
    const float bones[16] = {};
    Technique source = TwoPassesSharingFactor();
    source.DeclareVariable("Bones", 0, {"", "Y", "", ""});
    // Capacity 1 is set before the one-matrix array is stored.
    source.GetVariable("Bones")->SetCapacity(1);
    source.GetVariable("Bones")->SetMatrixArray(bones, 1);
    source.SetInt("Factor", 1);

    Technique copy = source;
    Technique assigned;
    assigned = source;
    for (Technique* target : {&copy, &assigned}) {
        // Copy construction and assignment both give the target a new id, larger than the
        // source's.
        EXPECT_GT(target->GetId(), source.GetId());
        EXPECT_NE(target->GetVariable("Factor"), source.GetVariable("Factor"));
        // Both passes of the target point at the target's own "Factor", not the source's, so the
        // copy remapped its bindings.
        EXPECT_EQ(&BoundFactor(*target, 0), target->GetVariable("Factor").get());
        EXPECT_EQ(&BoundFactor(*target, 1), target->GetVariable("Factor").get());
        EXPECT_EQ(target->GetVariable("Bones")->GetMatrixArray(), bones) << "array data is shared";
        EXPECT_EQ(target->GetVariables().at("Bones").tuningParameter[1], "Y");
        EXPECT_TRUE(target->IsVariableUsedInPass(1, "Factor"));
    }
    // After copying, writes to the source do not reach the copy, and writes to one copy do not
    // reach the other.
    source.SetInt("Factor", 2);
    EXPECT_EQ(BoundFactor(copy, 0).GetInt(), 1);
    EXPECT_EQ(BoundFactor(source, 1).GetInt(), 2);
    copy.SetInt("Factor", 5);
    EXPECT_EQ(BoundFactor(assigned, 0).GetInt(), 1);
}

TEST(Technique, ResetEmptiesAndRenews)
{
    Technique technique = TwoPassesSharingFactor();
    technique.SetName("First");
    const int before = technique.GetId();
    // Reset drops the name, passes, variables and usage and takes a new id, but keeps the effect
    // name.
    technique.Reset();
    EXPECT_GT(technique.GetId(), before);
    EXPECT_EQ(technique.GetName(), "");
    EXPECT_EQ(technique.GetPassCount(), 0);
    EXPECT_TRUE(technique.GetVariables().empty());
    EXPECT_FALSE(technique.HasVariableUsage("Factor"));
    EXPECT_EQ(technique.GetEffectName(), "Glow");
}

TEST(Technique, TangentsAreNeededWhenAnyPassReadsThem)
{
    Technique technique;
    Pass plain;
    plain.SetStreamUsage({"Position", "Texcoord"});
    technique.AddPass(plain);
    EXPECT_FALSE(technique.NeedsTangents());
    Pass bumped;
    // "TexCoord" differs in case from the first pass's "Texcoord"; it is the "Tangent" stream that
    // makes tangents needed.
    bumped.SetStreamUsage({"TexCoord", "Tangent"});
    technique.AddPass(bumped);
    EXPECT_TRUE(technique.NeedsTangents());
}

TEST(Technique, TuningDrivesSingleComponentsOfUsedVariables)
{
    TuningControl tuning;
    // The defaults 0.5 and 0.25 are the values that binding reads below.
    tuning.GetFloatOr("Fx.Red", 0.5f);
    tuning.GetFloatOr("Fx.Alpha", 0.25f);
    Technique technique;
    technique.DeclareVariable("Tint", 0, {"Red", "", "", "Alpha"});
    technique.GetVariable("Tint")->SetVector(1, 2, 3, 4);

    // The prefix "Fx." turns component 0 into "Fx.Red" and component 3 into "Fx.Alpha". Empty
    // names leave components 1 and 2 at 2 and 3, and later SetValue calls keep updating the
    // variable.
    technique.BindTuning(tuning, "Fx.");
    EXPECT_EQ(technique.GetVariable("Tint")->GetVector(), (std::array<float, 4>{0.5f, 2, 3, 0.25f}));
    tuning.SetValue(0.75f, "Fx.Red");
    EXPECT_EQ(technique.GetVariable("Tint")->GetVector()[0], 0.75f);
}

TEST(Technique, MaterialTuningWritesTheMaterialsCurrentTechnique)
{
    TuningControl tuning;
    Technique effectTechnique;
    effectTechnique.DeclareVariable("Tint", 0, {"", "Green", "", ""});
    // The copy has its own "Tint", so writes made through the material land here and not in
    // effectTechnique.
    Technique current = effectTechnique;
    Technique unused;
    unused.GetVariable("Tint");

    CTestMaterial material;
    effectTechnique.BindTuning(material, tuning, "Materials.Box.");
    EXPECT_EQ(material.m_Updates, 1) << "bound with the parameter's current value at once";

    material.m_Current = &current;
    // The update writes component 1 (Green) into the technique the owner returns, not into the
    // technique that did the binding.
    tuning.SetValue(0.5f, "Materials.Box.Green");
    EXPECT_EQ(current.GetVariable("Tint")->GetVector()[1], 0.5f);
    EXPECT_EQ(effectTechnique.GetVariable("Tint")->GetKind(), TVUndefined);

    material.m_Current = &unused;
    // unused has a "Tint" variable but never declared it for a pass, so the update skips it. The
    // counter reaches 3: the bind plus two SetValue calls.
    tuning.SetValue(0.25f, "Materials.Box.Green");
    EXPECT_EQ(unused.GetVariable("Tint")->GetKind(), TVUndefined) << "no pass of it uses Tint";
    EXPECT_EQ(material.m_Updates, 3);
}

TEST(Technique, DumpListsEveryVariable)
{
    Technique technique;
    technique.GetVariable("Count")->SetInt(3);
    CLogWatch log;
    technique.DumpVariables();
    // Each variable is printed as ">>> name >>>kind:value" between two ruled lines.
    EXPECT_EQ(log.Text(), "Variables========================= \n>>> Count >>>TVDWORD:3\n================================== \n");
}
