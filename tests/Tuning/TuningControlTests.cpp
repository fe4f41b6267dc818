/*
 * Tests TuningControl's tree of named float parameters through its public calls. They cover how
 * names split into path parts, and how getters create, default and uncomment leaves. They also
 * cover how bindings of one to five names hear changes alongside a change handler, and how
 * regular-expression name mappings move one-name bindings. The last groups cover how the name
 * filter normalises its text and how the cursor walks the visible lines. CRecordingHandler and
 * Bind record every notification, and each test compares those records with the values it wrote,
 * so the checks rely on a notification arriving within the call that causes it.
 */
#include "TuningTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace {

using Calls = std::vector<std::vector<float>>;

// Stands in for the application: records every change and scales the values of "Scaled".
class CRecordingHandler : public TuningControl::CChangeHandler {
public:
    // The pair is stored before "Scaled" is multiplied by ten, so m_Calls shows each value as the
    // control passed it, while the scaled value is what the one-name binding then receives (2
    // becomes 20 in the handler test).
    void OnChange(const std::string& name, float* value) override
    {
        m_Calls.emplace_back(name, *value);
        if (name == "Scaled")
            *value *= 10.0f;
    }
    // Every OnChange in order, as name and unscaled value.
    std::vector<std::pair<std::string, float>> m_Calls;
};

// Binds a callback to the first k names; every call records its values.
void Bind(TuningControl& control, const std::vector<std::string>& n, Calls& calls)
{
    // Any other count binds nothing. The lambdas keep calls by reference, so the vector has to
    // stay alive as long as the control may notify them.
    switch (n.size()) {
    case 1:
        control.BindFloat(n[0], [&](float a) { calls.push_back({a}); });
        break;
    case 2:
        control.BindVector2(n[0], n[1], [&](float a, float b) { calls.push_back({a, b}); });
        break;
    case 3:
        control.BindVector3(n[0], n[1], n[2], [&](float a, float b, float c) { calls.push_back({a, b, c}); });
        break;
    case 4:
        control.BindVector4(n[0], n[1], n[2], n[3],
                            [&](float a, float b, float c, float d) { calls.push_back({a, b, c, d}); });
        break;
    case 5:
        control.BindVector5(n[0], n[1], n[2], n[3], n[4], [&](float a, float b, float c, float d, float e) {
            calls.push_back({a, b, c, d, e});
        });
        break;
    }
}

} // namespace

// Runs of dots act as one separator, yet a leading or trailing dot still leaves an empty part:
// "x...y." gives x, y and "", and "..." gives two empty parts rather than four.
TEST(TuningControlNames, SplitAndAddress)
{
    const struct {
        const char* name;
        TuningControl::NameParts parts;
    } cases[] = {
        {"a", {"a"}},          {"a.b.c", {"a", "b", "c"}}, {"a..b", {"a", "b"}}, {".a", {"", "a"}},
        {"a.", {"a", ""}},     {"", {""}},                 {"...", {"", ""}},    {"x...y.", {"x", "y", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TuningControl::SplitName(c.name), c.parts) << c.name;

    TuningControl control;
    *control.GetFloat("a..b") = 2.0f;
    EXPECT_FLOAT_EQ(FindBranch(control, "a")->FindLeaf("b")->GetValue(0).GetValue(), 2.0f);
    // A leading dot creates a branch with the empty name under the root, and Exists finds ".a"
    // through it.
    control.GetFloat(".a");
    ASSERT_NE(control.GetRoot().FindBranch(""), nullptr);
    EXPECT_NE(control.GetRoot().FindBranch("")->FindLeaf("a"), nullptr);
    EXPECT_TRUE(control.Exists(".a"));
    // Names are matched case by case: "A..B" finds nothing, and no branch "A" was created.
    EXPECT_FALSE(control.Exists("A..B"));
    EXPECT_EQ(FindBranch(control, "A"), nullptr);
}

TEST(TuningControlAccess, GettersCreateRequestAndUncomment)
{
    TuningControl control;
    ASSERT_TRUE(ParseLines(control, {"Loaded 3", "Array[] 1;2", "Hidden 4"}, 2));
    // Hidden is commented after parsing so the getters below can show that they bring it back.
    control.GetRoot().FindLeaf("Hidden")->Comment();

    // A missing name gets a leaf holding 0 that is marked as requested, and creating it this way
    // does not mark the root modified.
    float* created = control.GetFloat("Created");
    EXPECT_FLOAT_EQ(*created, 0.0f);
    EXPECT_TRUE(control.GetRoot().FindLeaf("Created")->GetValue(0).IsRequested());
    EXPECT_FALSE(control.GetRoot().IsModified());

    // GetFloatOr sets the default as the current value while the loaded value stays 0, and this
    // does mark the root modified.
    float* fallback = control.GetFloatOr("Fallback", 1.0f);
    EXPECT_FLOAT_EQ(*fallback, 1.0f);
    EXPECT_FLOAT_EQ(control.GetRoot().FindLeaf("Fallback")->GetValue(0).GetLoadedValue(), 0.0f);
    EXPECT_TRUE(control.GetRoot().IsModified());
    // An existing leaf keeps its loaded 3; the default 7 is not applied.
    EXPECT_FLOAT_EQ(*control.GetFloatOr("Loaded", 7.0f), 3.0f);

    // On a commented leaf GetItemOr uncomments it and keeps 4 rather than the default 9, and the
    // value is not flagged as requested.
    TuningControl::CValue& hidden = control.GetItemOr("Hidden", 9.0f);
    EXPECT_FLOAT_EQ(hidden.GetValue(), 4.0f);
    EXPECT_FALSE(control.GetRoot().FindLeaf("Hidden")->IsCommented());
    EXPECT_FALSE(hidden.IsRequested());
    EXPECT_FLOAT_EQ(control.GetItemOr("NewItem", 9.0f).GetValue(), 9.0f);

    // "Array[] 1;2" parses into two values, reached through one pointer each.
    std::vector<float*> values = control.GetFloatVector("Array");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_FLOAT_EQ(*values[1], 2.0f);
    // A missing array name is created with one value and the array flag set.
    std::vector<float*> fresh = control.GetFloatVector("FreshArray");
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_TRUE(control.GetRoot().FindLeaf("FreshArray")->GetInfo().m_IsArray);

    // Getting a commented parameter brings it back; an existing leaf keeps its array flag.
    control.GetRoot().FindLeaf("Loaded")->Comment();
    control.GetFloat("Loaded");
    EXPECT_FALSE(control.GetRoot().FindLeaf("Loaded")->IsCommented());
    // Passing false for an existing leaf leaves its array flag as it was.
    EXPECT_TRUE(control.GetOrCreateLeaf("Array", false).GetInfo().m_IsArray);
}

// For k from 1 to 5 a fresh control binds the first k names, each set beforehand to 1..k, so the
// run with k = 3 expects the first record {1, 2, 3}.
TEST(TuningControlBindings, OneToFiveNamesFollowChanges)
{
    const std::vector<std::string> names = {"p.x", "p.y", "p.z", "p.w", "p.v"};
    for (size_t k = 1; k <= names.size(); ++k) {
        TuningControl control;
        CRecordingHandler handler;
        control.SetChangeHandler(&handler);
        std::vector<std::string> bound(names.begin(), names.begin() + k);
        for (size_t i = 0; i < k; ++i)
            *control.GetFloat(bound[i]) = static_cast<float>(i + 1);

        Calls calls;
        // Binding calls the callback at once with the current values, which is why calls already
        // holds one record.
        Bind(control, bound, calls);
        std::vector<float> current;
        for (size_t i = 0; i < k; ++i)
            current.push_back(static_cast<float>(i + 1));
        ASSERT_EQ(calls, Calls{current}) << k;

        // Each change of a bound name is reported once, with the current values.
        for (size_t i = 0; i < k; ++i) {
            *control.GetFloat(bound[i]) = 10.0f + i;
            current[i] = 10.0f + i;
            // Writing through the pointer alone tells nobody; SetValue does, and the binding then
            // receives all k current values, so calls.back() equals current after each name.
            control.SetValue(*control.GetFloat(bound[i]), bound[i]);
            EXPECT_EQ(calls.back(), current) << k;
        }
        EXPECT_EQ(calls.size(), 1 + k);
        // The handler hears once per SetValue, and the binding's own call at bind time does not go
        // through it.
        EXPECT_EQ(handler.m_Calls.size(), k);
        EXPECT_EQ(handler.m_Calls.back().first, bound.back());

        control.SetValue(1.0f, "unbound");
        EXPECT_EQ(calls.size(), 1 + k);

        // Every copy of a binding is notified.
        calls.clear();
        // A k-name binding is kept once per name, so NotifyAll yields k identical records: for k =
        // 3, three copies of {10, 11, 12}.
        control.NotifyAll();
        EXPECT_EQ(calls, Calls(k, current)) << k;
    }
}

TEST(TuningControlBindings, HandlerChangesWhatOneNameBindingsReceive)
{
    TuningControl control;
    CRecordingHandler handler;
    control.SetChangeHandler(&handler);
    Calls single, pair;
    Bind(control, {"Scaled"}, single);
    Bind(control, {"Scaled", "Other"}, pair);
    *control.GetFloat("Scaled") = 2.0f;
    // The handler turns 2 into 20 for the one-name binding only; the two-name binding reads the
    // tree (2 and Other's 0), and the stored value stays 2.
    control.SetValue(2.0f, "Scaled");
    EXPECT_EQ(handler.m_Calls, (std::vector<std::pair<std::string, float>>{{"Scaled", 2.0f}}));
    EXPECT_EQ(single.back(), std::vector<float>{20.0f});
    EXPECT_EQ(pair.back(), (std::vector<float>{2.0f, 0.0f}));
    EXPECT_FLOAT_EQ(*control.GetFloat("Scaled"), 2.0f);

    // NotifyName reads the tree and leaves the handler out.
    control.NotifyName("Scaled");
    EXPECT_EQ(single.back(), std::vector<float>{2.0f});
    EXPECT_EQ(handler.m_Calls.size(), 1u);
}

TEST(TuningControlBindings, WithoutHandlerAndWithEmptyCallbacks)
{
    TuningControl control;
    Calls calls;
    Bind(control, {"a"}, calls);
    // Without a handler, SetValue still reaches the binding directly.
    control.SetValue(4.0f, "a");
    EXPECT_EQ(calls.back(), std::vector<float>{4.0f});

    // The empty callback throws at bind time because binding calls it at once, yet the leaf
    // already exists by then.
    EXPECT_THROW(control.BindFloat("empty", TuningControl::FloatCallback()), std::bad_function_call);
    EXPECT_TRUE(control.Exists("empty"));
    // The throwing binding stays registered, so each later SetValue of that name throws as well.
    EXPECT_THROW(control.SetValue(1.0f, "empty"), std::bad_function_call);
    EXPECT_THROW(control.BindVector2("e1", "e2", TuningControl::Vector2Callback()), std::bad_function_call);
}

TEST(TuningControlMappings, MapWholeNames)
{
    TuningControl control;
    // Mappings match the whole name: "XMat1.Diffuse" maps to "", and "Mat1." maps to "Scene." with
    // an empty group.
    control.AddNameMapping("Mat1\\.(.*)", "Scene.\\1");
    // In the replacement, & is the whole match and \3 and \2 are groups. \9 names a group that
    // does not exist and adds nothing, "\." is a plain dot and "\\" is one backslash, so
    // "Light2.Range" becomes "Light2.Range=Range2.\".
    control.AddNameMapping("(Light)(\\d)\\.(.*)", "&=\\3\\2\\9\\.\\\\");
    const struct {
        const char* name;
        const char* mapped;
    } cases[] = {
        {"Mat1.Diffuse.r", "Scene.Diffuse.r"},
        {"XMat1.Diffuse", ""},
        {"Mat1.", "Scene."},
        {"Light2.Range", "Light2.Range=Range2.\\"},
        {"Other", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(control.MapName(c.name), c.mapped) << c.name;

    // A pattern that does not compile throws std::regex_error and adds no mapping, so "Other"
    // still maps to "".
    EXPECT_THROW(control.AddNameMapping("(", "x"), std::regex_error);
    EXPECT_EQ(control.MapName("Other"), "");
}

TEST(TuningControlMappings, BindingsMoveToMappedNames)
{
    TuningControl control;
    *control.GetFloat("Scene.Diffuse") = 0.0f;
    *control.GetFloat("Mat1.Diffuse") = 3.0f;
    Calls diffuse, twice, kept;
    Bind(control, {"Mat1.Diffuse"}, diffuse);
    Bind(control, {"Mat1.Diffuse"}, twice);
    Bind(control, {"Mat1.Diffuse", "Mat1.Alpha"}, kept);
    // The target leaf is commented before the mapping so the test can see the mapping bring it
    // back.
    FindLeaf(control, "Scene.Diffuse")->Comment();

    // Adding the mapping comments the source leaf, uncomments the target and moves both one-name
    // bindings there. Each moved binding is notified at once with the target's 0.
    control.AddNameMapping("Mat1\\.(.*)", "Scene.\\1");
    EXPECT_TRUE(FindLeaf(control, "Mat1.Diffuse")->IsCommented());
    EXPECT_FALSE(FindLeaf(control, "Scene.Diffuse")->IsCommented());
    EXPECT_EQ(diffuse, (Calls{{3.0f}, {0.0f}}));
    EXPECT_EQ(twice, (Calls{{3.0f}, {0.0f}}));

    control.SetValue(5.0f, "Scene.Diffuse");
    // Only the mapped name reaches the moved bindings: diffuse ends as 3, 0, 5, and setting
    // Mat1.Diffuse adds nothing to it.
    control.SetValue(6.0f, "Mat1.Diffuse");
    EXPECT_EQ(diffuse.back(), std::vector<float>{5.0f});
    EXPECT_EQ(diffuse.size(), 3u);
    // Bindings of several names stay where they were.
    EXPECT_EQ(kept.size(), 2u);

    // A mapping onto the same name keeps the bindings.
    control.AddNameMapping("Scene\\..*", "&");
    // The mapping onto itself moves nothing, so Scene.Diffuse still notifies the binding.
    control.SetValue(7.0f, "Scene.Diffuse");
    EXPECT_EQ(diffuse.back(), std::vector<float>{7.0f});
}

TEST(TuningControlMappings, RemoveBindingsOfEveryWidth)
{
    TuningControl control;
    Calls calls;
    const std::vector<std::string> names = {"Fx.a", "Fx.b", "Fx.c", "Fx.d", "Fx.e"};
    for (size_t k = 1; k <= names.size(); ++k)
        Bind(control, std::vector<std::string>(names.begin(), names.begin() + k), calls);
    Calls keep;
    Bind(control, {"Other.a"}, keep);

    // One pattern removes the bindings of every width under Fx, so NotifyAll afterwards produces
    // exactly one record, from Other.a.
    control.RemoveBindings("Fx\\..*");
    calls.clear();
    keep.clear();
    control.NotifyAll();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(keep.size(), 1u);
}

// The cases show SetText returning true for the empty text and for texts ending with a dot, and
// false otherwise. Spaces are dropped, runs of dots collapse to one, and "-" ends the words, so
// "A-B" keeps only "A".
TEST(TuningControlFilter, TextWordsAndNormalisation)
{
    const struct {
        const char* text;
        TuningControl::NameParts words;
        bool parsed;
        const char* normalised;
    } cases[] = {
        {"heart.", {"heart"}, true, "heart."},    {"heart", {"heart"}, false, "heart"},
        {".", {}, true, "."},                     {"a..b", {"a", "b"}, false, "a.b"},
        {"", {}, true, ""},                       {" A . B .", {"A", "B"}, true, "A.B."},
        {"A-B", {"A"}, false, "A"},               {"CAM.FOV", {"CAM", "FOV"}, false, "CAM.FOV"},
    };
    for (const auto& c : cases) {
        TuningControl control;
        EXPECT_EQ(control.GetFilter().SetText(c.text), c.parsed) << c.text;
        EXPECT_EQ(control.GetFilter().GetWords(), c.words) << c.text;
        EXPECT_EQ(control.GetFilter().GetText(), c.normalised) << c.text;
    }

    TuningControl control;
    TuningControl::CVisibleFilter& filter = control.GetFilter();
    // Backspace on the empty filter returns true; from "CAM." it returns false and leaves "CAM".
    EXPECT_TRUE(filter.Backspace());
    for (char c : std::string("CAM."))
        filter.AppendChar(c);
    EXPECT_EQ(filter.GetText(), "CAM.");
    EXPECT_FALSE(filter.Backspace());
    EXPECT_EQ(filter.GetText(), "CAM");
    EXPECT_TRUE(filter.Clear());
    EXPECT_EQ(filter.GetText(), "");
}

TEST(TuningControlCursor, MovesWithinVisibleLines)
{
    TuningControl control;
    // Once open, the parsed tree has the rows 0 root, 1 a, 2 a.x, 3 a.y, 4 the arr header, 5 and 6
    // arr's values, and 7 top.
    ASSERT_TRUE(ParseLines(control, {"a.x 1", "a.y 2", "arr[] 1;2", "top 3", "%a", "%arr[]"}));
    control.GetRoot().SetExpanded(true);
    // MoveCursor(0) settles the cursor on the root line.
    control.MoveCursor(0);
    EXPECT_EQ(control.GetCursorNode(), &control.GetRoot());

    const struct {
        int delta;
        int row;
        const char* path;
        int index;
    } moves[] = {{1, 1, "a", -1}, {2, 3, "a.y", 0}, {2, 5, "arr", 0}, {1, 6, "arr", 1},
                 {5, 7, "top", 0}, {-100, 0, "", -1}, {4, 4, "arr", -1}};
    // Moves are relative and clamp: +5 from row 6 stops at 7, and -100 stops at 0. Index -1 marks
    // a branch or array header; otherwise it is the value's index.
    for (const auto& m : moves) {
        control.MoveCursor(m.delta);
        EXPECT_EQ(control.GetCursorRow(), m.row);
        EXPECT_EQ(control.GetCurrentPath(), m.path);
        EXPECT_EQ(control.GetCursorIndex(), m.index);
        EXPECT_TRUE(control.GetCursorNode()->IsActive());
    }
    // Only the node under the cursor stays active: top loses the flag once the cursor leaves it,
    // and arr's selected index is -1 while the cursor rests on its header.
    EXPECT_FALSE(FindLeaf(control, "top")->IsActive());
    EXPECT_EQ(FindLeaf(control, "arr")->GetSelectedIndex(), -1);

    // ExpandAll(false) closes every node below the root but keeps the root open, leaving root, a,
    // arr and top, and it puts the cursor back on the root.
    control.ExpandAll(false);
    EXPECT_TRUE(control.GetRoot().GetExpandedFlag());
    EXPECT_EQ(control.GetRoot().GetLineCount(), 4);
    EXPECT_EQ(control.GetCursorNode(), &control.GetRoot());
    control.ExpandAll(true);
    EXPECT_EQ(control.GetRoot().GetLineCount(), 8);

    // A hidden target pulls the cursor back to the root line.
    control.GetFilter().SetText("TOP");
    control.SetCursorPath({"a", "x"}, 0);
    EXPECT_EQ(control.GetCursorRow(), 0);
    // The filter "TOP" still shows the leaf named top, so the cursor reaches it; the match does
    // not depend on case.
    control.SetCursorPath({"top"}, 0);
    EXPECT_EQ(control.GetCurrentPath(), "top");
}
