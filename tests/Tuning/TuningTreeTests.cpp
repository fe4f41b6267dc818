/*
 * Exercises the tuning tree through TuningControl: parameter lines parsed into branches and
 * leaves, how open, closed, commented and filtered nodes turn into numbered rows, how CValue
 * clamps, steps, labels and edits its number, how CLeaf inserts, removes, redefines and moves its
 * values, and that pointers handed out by GetFloat stay valid while the tree grows. Most tests
 * build a fresh TuningControl, feed it lines through ParseLines or names through GetFloat, and
 * then inspect nodes found with FindLeaf and FindBranch. Table-driven cases keep one row per
 * input, and each row's input is streamed into its failure message.
 */
#include "TuningTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

using CValue = TuningControl::CValue;
using CValueInfo = TuningControl::CValueInfo;

namespace {

// Root lines: a (open) with branch a.b (closed) and leaf a.x, the open array arr, leaf top.
void BuildLineTree(TuningControl& control)
{
    // Parsing must succeed, since the row numbers checked later depend on every line having made a
    // node; the brackets make arr an array of three values.
    ASSERT_TRUE(ParseLines(control, {"a.x 1", "a.b.y 2", "a.b.z 3", "arr[] 1;2;3", "top 4"}));
    // The root, a and arr are opened while a.b stays closed, so a.b counts as one row and arr as a
    // header row plus one row per value.
    control.GetRoot().SetExpanded(true);
    FindBranch(control, "a")->SetExpanded(true);
    FindLeaf(control, "arr")->SetExpanded(true);
}

// Collects the dotted names of visible leaves below branch, with name as the prefix. Branches are
// walked whether or not they are visible, so only each leaf's own IsVisible decides, and the root
// call gives names without a leading dot.
std::set<std::string> VisibleLeaves(const TuningControl::CBranch& branch, const std::string& name = "")
{
    std::set<std::string> names;
    auto join = [&](const std::string& child) { return name.empty() ? child : name + "." + child; };
    for (const auto& child : branch.GetBranches())
        for (const std::string& leaf : VisibleLeaves(child.second, join(child.first)))
            names.insert(leaf);
    for (const auto& child : branch.GetLeaves())
        if (child.second.IsVisible())
            names.insert(join(child.first));
    return names;
}

// Builds a description with only the type and step exponent set; every other field keeps
// CValueInfo's defaults.
CValueInfo Info(int type, int stepExponent = 0)
{
    CValueInfo info;
    info.m_Type = type;
    info.m_StepExponent = stepExponent;
    return info;
}

} // namespace

TEST(TuningTreeLines, RowsNumberOpenBranchesAndArrays)
{
    TuningControl control;
    BuildLineTree(control);
    struct CRow {
        int row;
        const char* name;
        int index;
    };
    // Rows run root first, then within each branch its sub-branches before its leaves: root 0, a
    // 1, closed a.b 2, a.x 3, arr's header 4 followed by its three values at 5 to 7, and top at 8.
    const CRow rows[] = {
        {0, "", -1}, {1, "a", -1},  {2, "a.b", -1}, {3, "a.x", 0},
        {4, "arr", -1}, {5, "arr", 0}, {6, "arr", 1}, {7, "arr", 2}, {8, "top", 0},
    };
    EXPECT_EQ(control.GetRoot().GetLineCount(), 9);
    for (const CRow& r : rows) {
        TuningControl::CLineRef line = control.GetRoot().GetLine(r.row, "");
        ASSERT_NE(line.m_Node, nullptr) << r.row;
        EXPECT_EQ(line.m_FullName, r.name) << r.row;
        EXPECT_EQ(line.m_Index, r.index) << r.row;
        // Leaf rows carry index 0 for a single value or the value's position in an array, while an
        // array's header row carries -1; GetRowOf must map each back to the same row.
        if (r.index >= 0 || r.row == 4) {
            EXPECT_EQ(line.m_Node, FindLeaf(control, r.name));
            EXPECT_EQ(control.GetRoot().GetRowOf(TuningControl::SplitName(r.name), r.index), r.row) << r.name;
        }
    }
    // Asking past the last row yields an empty reference rather than failing.
    TuningControl::CLineRef beyond = control.GetRoot().GetLine(9, "");
    EXPECT_EQ(beyond.m_Node, nullptr);
    EXPECT_EQ(beyond.m_FullName, "");

    // A closed array is one line; a closed branch hides its children.
    FindLeaf(control, "arr")->SetExpanded(false);
    FindBranch(control, "a")->SetExpanded(false);
    // Closed, the tree shows root, a, arr and top, so arr moves up to row 2.
    EXPECT_EQ(control.GetRoot().GetLineCount(), 4);
    EXPECT_EQ(control.GetRoot().GetLine(2, "").m_FullName, "arr");
    // An unknown path and the empty path both map to row 0, the root's row.
    EXPECT_EQ(control.GetRoot().GetRowOf({"nothing"}, 0), 0);
    EXPECT_EQ(control.GetRoot().GetRowOf({}, 0), 0);
}

TEST(TuningTreeLines, CommentedNodesDisappear)
{
    TuningControl control;
    BuildLineTree(control);
    // Commenting a.b removes its one row, 9 becoming 8, and the leaves below it get a negative
    // row.
    FindBranch(control, "a.b")->Comment();
    EXPECT_TRUE(FindBranch(control, "a.b")->IsCommented());
    EXPECT_FALSE(FindBranch(control, "a.b")->IsVisible());
    EXPECT_FALSE(FindBranch(control, "a")->IsCommented());
    EXPECT_EQ(control.GetRoot().GetLineCount(), 8);
    EXPECT_LT(control.GetRoot().GetRowOf({"a", "b", "y"}, 0), 0);

    // Once a.x, a's last uncommented child, is commented too, a counts as commented itself and its
    // leaves report INT_MIN.
    FindLeaf(control, "a.x")->Comment();
    EXPECT_TRUE(FindBranch(control, "a")->IsCommented());
    EXPECT_FALSE(FindBranch(control, "a")->IsVisible());
    EXPECT_EQ(control.GetRoot().GetRowOf({"a", "x"}, 0), INT_MIN);

    // An empty branch is hidden and commented; the root never is.
    TuningControl::CBranch empty;
    EXPECT_FALSE(empty.IsVisible());
    EXPECT_TRUE(empty.IsCommented());
    TuningControl fresh;
    EXPECT_TRUE(fresh.GetRoot().IsVisible());
    EXPECT_FALSE(fresh.GetRoot().IsCommented());
    // A fresh control shows exactly one row, its root.
    EXPECT_EQ(fresh.GetRoot().GetLineCount(), 1);
}

TEST(TuningTreeFilter, WordsSelectLeavesAndOpenTheWay)
{
    struct CCase {
        const char* text;
        std::set<std::string> visible;
        std::set<std::string> opened;
    };
    // Matching ignores case and splits the text at dots. Each word matches the start of a name
    // part, so CAM. still matches Cam01, and only the branches above the matched part are opened:
    // for CAM. that is Debug and Scene, not Camera itself. An empty text shows every leaf and
    // opens nothing.
    const CCase cases[] = {
        {"CAM.FOV.", {"Camera.FOV", "Debug.Camera.Fov"}, {"Camera", "Debug", "Debug.Camera"}},
        {"FOV", {"Camera.FOV", "Debug.Camera.Fov", "fovRoot"}, {"Camera", "Debug", "Debug.Camera"}},
        {"CAM.", {"Camera.FOV", "Camera.Speed", "Debug.Camera.Fov", "Scene.Cam01.Zoom"}, {"Debug", "Scene"}},
        {"CAF", {"caf\xE9"}, {}},
        {"", {"Camera.FOV", "Camera.Speed", "Debug.Camera.Fov", "Debug.Lights.Count", "Scene.Cam01.Zoom", "fovRoot",
              "caf\xE9"},
         {}},
        {"NOTHING", {}, {}},
    };
    for (const CCase& c : cases) {
        TuningControl control;
        ASSERT_TRUE(ParseLines(control, {"Camera.FOV 1", "Camera.Speed 1", "Debug.Camera.Fov 1", "Debug.Lights.Count 1",
                                         "Scene.Cam01.Zoom 1", "fovRoot 1"}));
        // This name is created by GetFloat rather than a line, and the CAF case must find it by
        // its first three letters.
        control.GetFloat("caf\xE9");
        control.GetFilter().SetText(c.text);
        EXPECT_EQ(VisibleLeaves(control.GetRoot()), c.visible) << c.text;
        std::set<std::string> opened;
        // These are all the branches the lines create, so opened lists exactly those the filter
        // opened.
        for (const char* name : {"Camera", "Debug", "Debug.Camera", "Debug.Lights", "Scene", "Scene.Cam01"})
            if (FindBranch(control, name)->IsExpanded())
                opened.insert(name);
        EXPECT_EQ(opened, c.opened) << c.text;
    }
}

TEST(TuningTreeFilter, ExplicitOpeningClearsFilterOpening)
{
    TuningControl control;
    ASSERT_TRUE(ParseLines(control, {"Debug.Camera.Fov 1"}));
    control.GetFilter().SetText("CAM.");
    TuningControl::CBranch* debug = FindBranch(control, "Debug");
    EXPECT_TRUE(debug->IsExpanded());
    // The filter opens Debug without setting its own flag, which stays false.
    EXPECT_FALSE(debug->GetExpandedFlag());
    // Closing it by hand ends the filter's opening here and on Debug.Camera below it.
    debug->SetExpanded(false);
    EXPECT_FALSE(debug->IsExpanded());
    EXPECT_FALSE(FindBranch(control, "Debug.Camera")->IsAutoExpanded());
}

TEST(TuningValues, ClampAndText)
{
    struct CCase {
        int type;
        bool hasMin;
        float min;
        bool hasMax;
        float max;
        float input;
        float expected;
        const char* text;
    };
    // With a minimum above the maximum the result is the maximum for either input. Ints keep their
    // fraction in the value and drop it toward zero in the text. Any bool input far enough from
    // zero becomes 1, even past a maximum of 0.5, while 1e-11 counts as 0. Floats print ten
    // decimals of the stored float, so 0.37f shows 0.3700000048.
    const CCase cases[] = {
        {CValueInfo::kTypeFloat, true, 2, true, 1, 5, 1, "1.0000000000"},
        {CValueInfo::kTypeFloat, true, 2, true, 1, -5, 1, "1.0000000000"},
        {CValueInfo::kTypeFloat, true, -1, false, 0, -3, -1, "-1.0000000000"},
        {CValueInfo::kTypeFloat, false, 0, false, 0, 0.37f, 0.37f, "0.3700000048"},
        {CValueInfo::kTypeInt, false, 0, false, 0, 2.9f, 2.9f, "2"},
        {CValueInfo::kTypeInt, false, 0, false, 0, -2.9f, -2.9f, "-2"},
        {CValueInfo::kTypeBool, false, 0, false, 0, 0.5f, 1, "true"},
        {CValueInfo::kTypeBool, false, 0, false, 0, -0.5f, 1, "true"},
        {CValueInfo::kTypeBool, false, 0, false, 0, 1e-11f, 0, "false"},
        {CValueInfo::kTypeBool, true, 0, true, 0.5f, 3, 1, "true"},
    };
    for (const CCase& c : cases) {
        CValueInfo info = Info(c.type);
        info.m_HasMin = c.hasMin;
        info.m_Min = c.min;
        info.m_HasMax = c.hasMax;
        info.m_Max = c.max;
        // The third argument allows labels; there are none here, so the text is numeric.
        CValue value(&info, 0.0f, true);
        value.SetValue(c.input);
        EXPECT_FLOAT_EQ(value.GetValue(), c.expected) << c.input;
        EXPECT_EQ(value.GetText(), c.text) << c.input;
    }
}

TEST(TuningValues, LabelsShowAndWrap)
{
    CValueInfo info = Info(CValueInfo::kTypeFloat);
    info.m_Labels = {{"off", 0.0f}, {"on", 1.0f}, {"auto", 2.0f}};
    TuningControl::CLeaf leaf;
    // 1.000001 lies within tolerance of the on label, while 7 matches none.
    leaf.Define(info, {0.0f, 1.000001f, 7.0f});
    EXPECT_TRUE(leaf.GetValue(0).GetShowLabel());
    EXPECT_TRUE(leaf.GetValue(1).GetShowLabel()); // within 0.5 * 10^-5
    EXPECT_FALSE(leaf.GetValue(2).GetShowLabel());
    EXPECT_EQ(leaf.GetValue(0).GetText(), "off");
    EXPECT_EQ(leaf.GetValue(1).GetText(), "on");

    // Stepping moves between labels in their listed order and wraps at both ends: from off, -1
    // goes to the last label, auto, and +1 from auto returns to off.
    const struct {
        int delta;
        const char* label;
    } steps[] = {{-1, "auto"}, {-1, "on"}, {+1, "auto"}, {+1, "off"}};
    for (const auto& step : steps) {
        leaf.StepValue(0, step.delta);
        EXPECT_EQ(leaf.GetValue(0).GetText(), step.label);
    }

    // A shown label that no longer matches; a value without labels cannot show one.
    CValue& shown = leaf.GetValue(1);
    // Set to 5, a labelled value matches no label and shows --Undefined--; stepping up from there
    // lands on the first label.
    shown.SetValue(5.0f);
    EXPECT_EQ(shown.GetText(), "--Undefined--");
    leaf.StepValue(1, +1);
    EXPECT_EQ(shown.GetText(), "off");
    CValueInfo plain = Info(CValueInfo::kTypeFloat);
    // Without labels, or with the third constructor argument false, the show-label flag cannot be
    // set.
    CValue unlabelled(&plain, 0.0f, true);
    unlabelled.SetShowLabel(true);
    EXPECT_FALSE(unlabelled.GetShowLabel());
    CValue notAllowed(&info, 0.0f, false);
    EXPECT_FALSE(notAllowed.GetShowLabel());
}

TEST(TuningValues, StepsFollowTheExponentAndType)
{
    struct CCase {
        int type;
        int exponent;
        int change;
        int expectedExponent;
        float start;
        float afterStepUp;
    };
    // The step is 10 to the exponent: -2 steps by 0.01 and 1 by 10. Ints keep the exponent at 0 or
    // above, so -1 and a change of -3 both end at 0, while +2 steps by 100. A bool ends at
    // exponent 0 and steps from 0 to 1.
    const CCase cases[] = {
        {CValueInfo::kTypeFloat, -2, 0, -2, 1.0f, 1.01f},
        {CValueInfo::kTypeFloat, 0, -1, -1, 1.0f, 1.1f},
        {CValueInfo::kTypeFloat, 1, 0, 1, 1.0f, 11.0f},
        {CValueInfo::kTypeInt, -1, 0, 0, 1.0f, 2.0f},
        {CValueInfo::kTypeInt, 0, -3, 0, 1.0f, 2.0f},
        {CValueInfo::kTypeInt, 0, 2, 2, 1.0f, 101.0f},
        {CValueInfo::kTypeBool, 3, 1, 0, 0.0f, 1.0f},
    };
    for (const CCase& c : cases) {
        TuningControl::CLeaf leaf;
        leaf.Define(Info(c.type, c.exponent), {c.start});
        leaf.ChangeStepExponent(c.change);
        EXPECT_EQ(leaf.GetInfo().m_StepExponent, c.expectedExponent);
        if (c.type != CValueInfo::kTypeFloat) {
            EXPECT_GE(leaf.GetInfo().m_Precision, 0);
        }
        leaf.StepValue(0, +1);
        EXPECT_FLOAT_EQ(leaf.GetValue(0).GetValue(), c.afterStepUp);
        leaf.StepValue(0, -1);
        // Stepping down must undo the step up, within float rounding.
        EXPECT_NEAR(leaf.GetValue(0).GetValue(), c.start, 1e-6f);
    }
}

TEST(TuningValues, EditTextCommits)
{
    struct CCase {
        const char* typed;
        float expected;
    };
    // Typed text commits the number read up to the first character that does not fit, then clamps
    // it: 12abc reads 12 and clamps to 10, 1.2.3 reads 1.2. Text with no digits, as abc, - or .,
    // leaves the value at 3.
    const CCase cases[] = {{"12abc", 10.0f}, {"abc", 3.0f}, {"-.5", -0.5f}, {"7.", 7.0f},
                          {"-", 3.0f},      {".", 3.0f},   {"4.25", 4.25f}, {"1.2.3", 1.2f}};
    for (const CCase& c : cases) {
        CValueInfo info = Info(CValueInfo::kTypeFloat);
        info.m_HasMax = true;
        info.m_Max = 10.0f;
        info.m_Labels = {{"three", 3.0f}};
        CValue value(&info, 3.0f, true);
        ASSERT_TRUE(value.GetShowLabel());
        // While editing, GetText returns the typed characters in place of the label.
        for (const char* c2 = c.typed; *c2; ++c2)
            value.AppendEditText(*c2);
        EXPECT_EQ(value.GetText(), c.typed);
        value.CommitEditText();
        EXPECT_FLOAT_EQ(value.GetValue(), c.expected) << c.typed;
        EXPECT_TRUE(value.GetEditText().empty());
        // Every commit turns the label off, even one that leaves the value at 3.
        EXPECT_FALSE(value.GetShowLabel()) << c.typed;
    }
    CValueInfo info = Info(CValueInfo::kTypeFloat);
    info.m_Labels = {{"three", 3.0f}};
    CValue untouched(&info, 3.0f, true);
    // Committing with nothing typed changes nothing, so the label stays.
    untouched.CommitEditText();
    EXPECT_TRUE(untouched.GetShowLabel());
}

TEST(TuningValues, ModificationAndUnknownType)
{
    CValueInfo info = Info(CValueInfo::kTypeFloat);
    CValue value(&info, 1.0f, true);
    // A change of 1e-7 from the initial 1 is not counted as a modification; 3e-7 is.
    value.SetValue(1.0f + 1e-7f);
    EXPECT_FALSE(value.IsModified());
    value.SetValue(1.0f + 3e-7f);
    EXPECT_TRUE(value.IsModified());
    EXPECT_EQ(value.AsInt(), 1);
    EXPECT_TRUE(value.AsBool());

    CValueInfo broken = Info(7);
    CValue odd(&broken, 1.0f, false);
    // The watch is started before GetText so that it captures the error that the unknown type 7
    // writes to the log; the returned text is empty.
    CLogWatch log;
    EXPECT_EQ(odd.GetText(), "");
    EXPECT_TRUE(log.Text().rfind("Error in src\\Utils\\TuningControl, line ", 0) == 0) << log.Text();
}

TEST(TuningLeaves, InsertRemoveAndRedefine)
{
    TuningControl::CLeaf leaf;
    CValueInfo info = Info(CValueInfo::kTypeFloat);
    info.m_IsArray = true;
    leaf.Define(info, {1.0f, 2.0f});
    // InsertValue adds a zero after the given index, -1 meaning before the first: {1, 2} becomes
    // {0, 1, 2} and then {0, 1, 0, 2}.
    leaf.InsertValue(-1);
    leaf.InsertValue(1);
    std::vector<float> values;
    for (const CValue& v : leaf.GetValues())
        values.push_back(v.GetValue());
    EXPECT_EQ(values, (std::vector<float>{0.0f, 1.0f, 0.0f, 2.0f}));
    // Four removals from four values leave one, because the last value is not removed.
    leaf.RemoveValue(0);
    leaf.RemoveValue(0);
    leaf.RemoveValue(0);
    leaf.RemoveValue(0);
    ASSERT_EQ(leaf.GetValueCount(), 1);
    EXPECT_FLOAT_EQ(leaf.GetValue(0).GetValue(), 2.0f);

    // Redefinition replaces the description and resets loaded values and requested flags.
    leaf.GetValue(0).SetRequested(true);
    leaf.GetValue(0).SetValue(9.0f);
    CValueInfo integer = Info(CValueInfo::kTypeInt, -2);
    // Redefining as an int raises the step exponent from -2 to 0, sets precision 0, takes the new
    // values 4 and 5, and clears the requested and modified state.
    leaf.Define(integer, {4.0f, 5.0f});
    EXPECT_EQ(leaf.GetInfo().m_StepExponent, 0);
    EXPECT_EQ(leaf.GetInfo().m_Precision, 0);
    EXPECT_FALSE(leaf.GetValue(0).IsRequested());
    EXPECT_FALSE(leaf.GetValue(0).IsModified());
    EXPECT_EQ(leaf.GetValue(1).GetText(), "5");
}

TEST(TuningLeaves, MovedLeafKeepsItsValuesDescribed)
{
    TuningControl::CLeaf source;
    CValueInfo info = Info(CValueInfo::kTypeFloat);
    info.m_HasMax = true;
    info.m_Max = 1.0f;
    source.Define(info, {0.5f});
    // After the move the value must describe itself by the moved leaf's info, so the maximum of 1
    // still clamps 3; the source is left without values.
    TuningControl::CLeaf moved(std::move(source));
    moved.GetValue(0).SetValue(3.0f);
    EXPECT_FLOAT_EQ(moved.GetValue(0).GetValue(), 1.0f);
    EXPECT_EQ(&moved.GetValue(0).GetInfo(), &moved.GetInfo());
    EXPECT_EQ(source.GetValueCount(), 0);

    TuningControl::CLeaf assigned;
    // Move assignment must repoint the values the same way.
    assigned = std::move(moved);
    EXPECT_EQ(&assigned.GetValue(0).GetInfo(), &assigned.GetInfo());
}

TEST(TuningTreeStability, PointersSurviveAThousandSiblings)
{
    TuningControl control;
    // Pointers taken before the tree grows. The loop adds 3000 names beside and below Group, and
    // the array value is inserted after index 0, so array[0] still points at the first value.
    float* first = control.GetFloat("Group.First");
    std::vector<float*> array = control.GetFloatVector("Group.Array");
    TuningControl::CLeaf* leaf = FindLeaf(control, "Group.First");
    TuningControl::CBranch* group = FindBranch(control, "Group");
    TuningControl::CValue* value = &leaf->GetValue(0);
    control.GetRoot().SetExpanded(true);
    control.SetCursorPath({"Group", "First"}, 0);
    ASSERT_EQ(control.GetCursorNode(), leaf);

    for (int i = 0; i < 1000; ++i) {
        control.GetFloat("Group.Leaf" + std::to_string(i));
        control.GetFloat("Group.Branch" + std::to_string(i) + ".x");
        control.GetFloat("Sibling" + std::to_string(i));
    }
    FindLeaf(control, "Group.Array")->InsertValue(0);

    *first = 4.0f;
    *array[0] = 5.0f;
    // Every earlier pointer must still reach the same node, value and description, and writes
    // through the raw float pointers must reach the leaves.
    EXPECT_EQ(FindLeaf(control, "Group.First"), leaf);
    EXPECT_EQ(FindBranch(control, "Group"), group);
    EXPECT_EQ(control.GetCursorNode(), leaf);
    EXPECT_TRUE(leaf->IsActive());
    EXPECT_EQ(&leaf->GetValue(0), value);
    EXPECT_EQ(&value->GetInfo(), &leaf->GetInfo());
    EXPECT_FLOAT_EQ(*control.GetFloat("Group.First"), 4.0f);
    EXPECT_FLOAT_EQ(FindLeaf(control, "Group.Array")->GetValue(0).GetValue(), 5.0f);

    // A later definition of the same name keeps the value where it is.
    ASSERT_TRUE(ParseLines(control, {"Group.First 7 <0, 6>"}));
    EXPECT_EQ(control.GetFloat("Group.First"), first);
    EXPECT_FLOAT_EQ(*first, 7.0f);
    value->Clamp();
    EXPECT_FLOAT_EQ(*first, 6.0f);
}

TEST(TuningTreeWalks, ModifiedIgnoresFilteredLeaves)
{
    TuningControl control;
    ASSERT_TRUE(ParseLines(control, {"Deep.Inner.Speed 1", "Other 2"}));
    EXPECT_FALSE(control.GetRoot().IsModified());
    *control.GetFloat("Deep.Inner.Speed") = 3.0f;
    // Any changed leaf makes the root modified, but a leaf hidden by the filter is not counted,
    // and clearing the filter counts it again.
    EXPECT_TRUE(control.GetRoot().IsModified());
    control.GetFilter().SetText("OTHER");
    EXPECT_FALSE(control.GetRoot().IsModified());
    control.GetFilter().Clear();
    EXPECT_TRUE(control.GetRoot().IsModified());
}
