/*
 * Checks the parameter set built into the program as a resource. It is loaded directly through
 * LoadControlResource, or as the fallback of LoadFileOrResource when the file is missing. Either
 * way it must give a flat root holding exactly the kShipped leaves in the same order. Each leaf
 * must have the listed value and step exponent, with every other attribute at its default. Nothing
 * may be requested or modified, and the cursor must be on the expanded root. A save after
 * requesting a single parameter, read back in mode 2, must bring the rest back commented with
 * unchanged values and steps.
 */
#include "TuningTestSupport.h"

#include <gtest/gtest.h>

namespace {

// One expected leaf. stepExponent is compared with CValueInfo::m_StepExponent.
struct ShippedParameter {
    const char* name;
    float value;
    int stepExponent;
};

// The renderer's built-in parameters in file order: name, value and the exponent of the step.
const ShippedParameter kShipped[] = {
    {"BannerAlpha", 215.0f, 0},
    {"BannerAlpha2x", 234.0f, 0},
    {"BannerColorB", 0.0f, 0},
    {"BannerColorG", 0.0f, 0},
    {"BannerColorR", 0.0f, 0},
    {"EnableControl", 0.0f, 0},
    {"LogoColorB", 26.0f, 0},
    {"LogoColorG", 61.0f, 0},
    {"LogoColorR", 192.0f, 0},
    {"TFactorB", 127.0f, 0},
    {"TFactorG", 127.0f, 0},
    {"TFactorR", 127.0f, 0},
    {"FontScaling1024", 1.2f, 0},
    {"FontScaling1280", 1.1f, 0},
    {"FontScaling640", 1.7f, 0},
    {"FontScaling800", 1.5f, 0},
    {"NamesTextShadowShiftX", 0.8f, 0},
    {"NamesTextShadowShiftY", 0.9f, 0},
    {"DrawControlBackground", 1.0f, 0},
    {"EditedParameterIndex", 13.0f, 0},
    {"MipMapNumber", 1.0f, 0},
    {"ControlledCameraFOV", 1.0f, 0},
    {"ClearColorR", 0.0f, 0},
    {"ClearColorG", 0.0f, 0},
    {"ClearColorB", 0.0f, 0},
    {"HeartRotationSpeed", 0.37f, -2},
    {"HeartNoise01TranslationFreqX", 1.0f, 0},
    {"HeartNoise01TranslationFreqY", 1.0f, 0},
    {"HeartNoise01TranslationFreqZ", 1.0f, 0},
    {"HeartNoise01TranslationStrengthX", 32.0f, 1},
    {"HeartNoise01TranslationStrengthY", 31.0f, 1},
    {"HeartNoise01TranslationStrengthZ", 28.0f, 1},
    {"HeartNoise01RotationFreqX", 1.0f, -1},
    {"HeartNoise01RotationFreqY", 1.0f, -1},
    {"HeartNoise01RotationFreqZ", 1.0f, -1},
    {"HeartNoise01RotationStrengthX", 0.3f, -1},
    {"HeartNoise01RotationStrengthY", 0.3f, -1},
    {"HeartNoise01RotationStrengthZ", 0.5f, -1},
    {"HeartNoise02TranslationFreqX", 1.0f, 0},
    {"HeartNoise02TranslationFreqY", 1.0f, 0},
    {"HeartNoise02TranslationFreqZ", 1.0f, 0},
    {"HeartNoise02TranslationStrengthX", 36.0f, 1},
    {"HeartNoise02TranslationStrengthY", 30.0f, 1},
    {"HeartNoise02TranslationStrengthZ", 30.0f, 1},
    {"HeartNoise02RotationFreqX", 1.0f, 0},
    {"HeartNoise02RotationFreqY", 1.0f, 0},
    {"HeartNoise02RotationFreqZ", 1.0f, 0},
    {"HeartNoise02RotationStrengthX", 0.3f, -1},
    {"HeartNoise02RotationStrengthY", 0.3f, -1},
    {"HeartNoise02RotationStrengthZ", 0.5f, -1},
    {"HeartNoise01TranslationSeed", 1.0f, 0},
    {"HeartNoise01RotationSeed", 0.0f, 0},
    {"HeartNoise02TranslationSeed", 0.0f, 0},
    {"HeartNoise02RotationSeed", 0.0f, 0},
    {"HeartNoise01TranslationSeedX", 2.0f, 0},
    {"HeartNoise01TranslationSeedY", 5.0f, 0},
    {"HeartNoise01TranslationSeedZ", 5.0f, 0},
    {"HeartNoise01RotationSeedX", 4.0f, 0},
    {"HeartNoise01RotationSeedY", -3.0f, 0},
    {"HeartNoise01RotationSeedZ", 6.0f, 0},
    {"HeartNoise02TranslationSeedX", 9.0f, 0},
    {"HeartNoise02TranslationSeedY", 30.0f, 1},
    {"HeartNoise02TranslationSeedZ", -10.0f, 0},
    {"HeartNoise02RotationSeedX", 16.0f, 0},
    {"HeartNoise02RotationSeedY", -13.0f, 0},
    {"HeartNoise02RotationSeedZ", 11.0f, 0},
    {"RefractPerVertexBottomDepth", 50.0f, 1},
    {"RefractPerVertexExpansionFactor", 0.95f, -2},
    {"RefractPerVertexDisplFactor", 0.01f, -2},
    {"CameraEnableControl", 0.0f, 0},
    {"CameraRotationSpeed", 0.07f, -2},
    {"RefractPerVertexBottomDepthHeart_red01", 30.0f, 1},
    {"RefractPerVertexExpansionFactorHeart_red01", 1.1f, -1},
    {"RefractPerVertexDisplFactorHeart_red01", -0.019f, -3},
    {"RefractPerVertexBottomDepthHeart_red02", 60.0f, 1},
    {"RefractPerVertexExpansionFactorHeart_red02", 1.1f, -1},
    {"RefractPerVertexDisplFactorHeart_red02", -0.004f, -3},
    {"EnvironmentEnable", 1.0f, 0},
};

// Walks the root's leaves in container order alongside kShipped, so both the count and the order
// must match. The size is asserted first so the iterator cannot run past the end.
void ExpectShippedTree(TuningControl& control)
{
    const auto& leaves = control.GetRoot().GetLeaves();
    EXPECT_TRUE(control.GetRoot().GetBranches().empty());
    ASSERT_EQ(leaves.size(), std::size(kShipped));
    auto leaf = leaves.begin();
    for (const ShippedParameter& expected : kShipped) {
        const TuningControl::CValueInfo& info = leaf->second.GetInfo();
        EXPECT_EQ(leaf->first, expected.name);
        // Asserted before GetValue(0), so a leaf with no value stops the test instead of reading
        // out of range.
        ASSERT_EQ(leaf->second.GetValueCount(), 1) << expected.name;
        EXPECT_EQ(leaf->second.GetValue(0).GetValue(), expected.value) << expected.name;
        EXPECT_EQ(info.m_StepExponent, expected.stepExponent) << expected.name;
        EXPECT_EQ(info.m_Type, TuningControl::CValueInfo::kTypeFloat) << expected.name;
        EXPECT_EQ(info.m_Precision, TuningControl::CValueInfo::kDefaultPrecision) << expected.name;
        // A shipped leaf carries a value and a step only: no bounds, array flag, comment flag or
        // labels.
        EXPECT_FALSE(info.m_HasMin || info.m_HasMax || info.m_IsArray || info.m_Commented) << expected.name;
        EXPECT_TRUE(info.m_Labels.empty()) << expected.name;
        // Loading alone marks no value as requested. Only a Get call does that, which is what
        // decides commenting on save.
        EXPECT_FALSE(leaf->second.GetValue(0).IsRequested()) << expected.name;
        ++leaf;
    }
    EXPECT_FALSE(control.GetRoot().IsModified());
    EXPECT_TRUE(control.GetRoot().GetExpandedFlag());
    EXPECT_EQ(control.GetCursorNode(), &control.GetRoot());
}

} // namespace

TEST(TuningShippedFile, EveryLeafAsShipped)
{
    TuningControl control;
    CLogWatch log;
    EXPECT_TRUE(control.LoadControlResource());
    // An empty log means every shipped line parses without a diagnostic.
    EXPECT_EQ(log.Text(), "");
    ExpectShippedTree(control);
    // For an existing leaf, GetFloat returns the loaded value rather than a fresh one.
    EXPECT_EQ(*control.GetFloat("HeartRotationSpeed"), 0.37f);
}

TEST(TuningShippedFile, ResourceStandsInForAMissingFile)
{
    CScratchFolder folder("TuningShippedFile");
    TuningControl control;
    CLogWatch log;
    // The file is absent, so the resource is loaded instead, and the call succeeds without logging
    // anything.
    EXPECT_TRUE(control.LoadFileOrResource(folder.File("values.txt"), TuningControl::kControlResourceId, 2));
    EXPECT_EQ(log.Text(), "");
    ExpectShippedTree(control);

    // Saved, every parameter the program never asked for is commented out and loads back so.
    control.GetFloat("EnableControl");
    // Only EnableControl has been requested, so every other shipped leaf is written with '#'.
    ASSERT_TRUE(control.Save(folder.File("values.txt")));
    TuningControl reloaded;
    ASSERT_TRUE(reloaded.LoadFile(folder.File("values.txt"), 2));
    ASSERT_EQ(reloaded.GetRoot().GetLeaves().size(), std::size(kShipped));
    for (const ShippedParameter& expected : kShipped) {
        // Leaves are looked up by name, so the order after reloading is not checked here, only the
        // count.
        const TuningControl::CLeaf* leaf = reloaded.GetRoot().FindLeaf(expected.name);
        ASSERT_NE(leaf, nullptr) << expected.name;
        // Exactly one leaf, EnableControl, comes back uncommented.
        EXPECT_EQ(leaf->GetInfo().m_Commented, std::string(expected.name) != "EnableControl") << expected.name;
        EXPECT_EQ(leaf->GetInfo().m_StepExponent, expected.stepExponent) << expected.name;
        EXPECT_EQ(leaf->GetValues().front().GetValue(), expected.value) << expected.name;
    }
}
