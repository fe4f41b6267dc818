// The on-screen tuning editor: its keys on a small parameter tree (browse, expand, filter,
// edit, commit, Escape saving "values.txt"), its style record, and its picture drawn on the
// real device with the shipped font.
#include "FontTestSupport.h"

#include "Engine/Tuning/TuningControl.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Virtual-key codes as OnKey receives them: Tab, Enter, Backspace, Delete, F1, F5 and F6. Letters
// and digits are passed as their upper-case characters, which equal their key codes.
constexpr int kTab = 9, kEnter = 13, kBackspace = 8, kDelete = 46, kF1 = 0x70, kF5 = 116, kF6 = 117;
// Numeric-pad 1, plus and minus, and the main keyboard's minus and full-stop keys.
constexpr int kPadOne = 0x61, kPadPlus = 107, kPadMinus = 109, kMinus = 189, kFullStop = 190;

using CValueInfo = TuningControl::CValueInfo;

// Builds a value description with only the type and step exponent set; ranges, labels and the
// array flag keep their defaults.
CValueInfo Info(int type, int stepExponent = 0)
{
    CValueInfo info;
    info.m_Type = type;
    info.m_StepExponent = stepExponent;
    return info;
}

// Records each reported change as name and value, in order, without altering the value.
struct CRecordingHandler : TuningControl::CChangeHandler {
    std::vector<std::pair<std::string, float>> changes;
    void OnChange(const std::string& name, float* value) override { changes.emplace_back(name, *value); }
};

// Rows once everything is open:
//  0 root, 1 Tuning, 2 EnableDraw, 3 Camera, 4 Fov, 5 Speed, 6 Mode, 7 Lights,
//  8 Colors (array header), 9 to 11 its values, 12 On
class TuningEditorFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // The handler is set before the leaves are defined, so every later change is recorded.
        // Opening the root and then everything below it gives the thirteen rows listed above.
        control.SetChangeHandler(&handler);
        Define("Tuning.EnableDraw", Info(CValueInfo::kTypeBool), {1});
        CValueInfo fov = Info(CValueInfo::kTypeFloat);
        // Fov is bounded to 10..120, which the step and typing tests clamp against.
        fov.m_HasMin = fov.m_HasMax = true;
        fov.m_Min = 10;
        fov.m_Max = 120;
        Define("Camera.Fov", fov, {60});
        // Speed, and below it the colour array, step by 0.1 because their step exponent is -1.
        Define("Camera.Speed", Info(CValueInfo::kTypeFloat, -1), {2});
        CValueInfo mode = Info(CValueInfo::kTypeInt);
        // The labels map 0, 1 and 2 to names, so the starting value 1 shows as "Fly".
        mode.m_Labels = {{"Walk", 0.0f}, {"Fly", 1.0f}, {"Orbit", 2.0f}};
        Define("Camera.Mode", mode, {1});
        CValueInfo colours = Info(CValueInfo::kTypeFloat, -1);
        colours.m_IsArray = true;
        Define("Lights.Colors", colours, {0.5f, 0.25f, 0.75f});
        Define("Lights.On", Info(CValueInfo::kTypeBool), {1});
        control.GetRoot().SetExpanded(true);
        control.ExpandAll(true);
    }

    void Define(const std::string& name, const CValueInfo& info, const std::vector<float>& values)
    {
        control.GetRoot().DefineLeaf(TuningControl::SplitName(name), info, values);
    }

    // A key-down with the given modifiers held, as the window procedure would pass it on.
    void Press(int key, bool ctrl = false, bool shift = false)
    {
        // The modifier bits go into this thread's keyboard state before OnKey and are cleared
        // after it, so a held Ctrl or Shift never carries into the next press.
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        state[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
        control.OnKey(key);
        state[VK_CONTROL] = state[VK_SHIFT] = 0;
        SetKeyboardState(state);
    }
    void Type(const std::string& keys)
    {
        // Each character is passed as its key code, which matches only for upper-case letters and
        // digits.
        for (char key : keys)
            Press(key);
    }
    void GoToRow(int row)
    {
        // MoveCursor is relative, so the distance is taken from the current row. A row past the
        // visible lines would be clamped, and the assertion then returns only from this helper.
        control.MoveCursor(row - control.GetCursorRow());
        ASSERT_EQ(control.GetCursorRow(), row);
    }
    TuningControl::CLeaf& Leaf(const std::string& name)
    {
        // FindLeafByPath's result is dereferenced, so the name must be that of an existing leaf.
        return *control.GetRoot().FindLeafByPath(TuningControl::SplitName(name));
    }
    std::string Text(const std::string& name, int index = 0) { return Leaf(name).GetValue(index).GetText(); }
    float Value(const std::string& name, int index = 0) { return Leaf(name).GetValue(index).GetValue(); }
    // The visible lines of the whole tree, counting the root line.
    int Lines() { return control.GetRoot().GetLineCount(); }

    TuningControl control;
    CRecordingHandler handler;
};

using TuningEditorKeys = TuningEditorFixture;

} // namespace

// 'A' moves down and 'Q' moves up, one row per press, stopping at the first and last rows. Fifty
// presses of 'A' from row 10 stop at 12, and nine presses of 'Q' from there reach Camera at row 3.
TEST_F(TuningEditorKeys, BrowseWithinTheVisibleLines)
{
    ASSERT_EQ(Lines(), 13);
    const struct {
        int key, times;
        int row;
        const char* path;
        int index;
    } steps[] = {
        {'A', 4, 4, "Camera.Fov", 0},  {'A', 4, 8, "Lights.Colors", -1}, {'A', 2, 10, "Lights.Colors", 1},
        {'A', 50, 12, "Lights.On", 0}, {'Q', 9, 3, "Camera", -1},        {'Q', 50, 0, "", -1},
    };
    for (const auto& step : steps) {
        for (int i = 0; i < step.times; ++i)
            Press(step.key);
        EXPECT_EQ(control.GetCursorRow(), step.row) << step.path;
        EXPECT_EQ(control.GetCurrentPath(), step.path);
        EXPECT_EQ(control.GetCursorIndex(), step.index) << step.path;
        EXPECT_TRUE(control.GetCursorNode()->IsActive()) << step.path;
    }
}

// Closing Camera hides its three leaves, and closing the array header hides its three values, so
// 13 lines become 10 in each case.
TEST_F(TuningEditorKeys, TabOpensAndClosesBranchesAndArrays)
{
    const struct {
        int row;
        int lines;  // after the Tab
    } steps[] = {
        {3, 10},  // Camera closes
        {3, 13},  // and opens again
        {4, 13},  // a plain leaf: nothing
        {8, 10},  // the array header closes
        {8, 13},  // and opens
        {9, 13},  // an array value: nothing
        {0, 1},   // the root closes
    };
    for (const auto& step : steps) {
        GoToRow(step.row);
        Press(kTab);
        EXPECT_EQ(Lines(), step.lines) << "row " << step.row;
    }
    // Reopens the root so that row 6 exists again.
    Press(kTab);
    // F6 closes every node below the root and puts the cursor on the root; F5 opens them.
    GoToRow(6);
    // F6 leaves the root, Tuning, Camera and Lights.
    Press(kF6);
    EXPECT_EQ(Lines(), 4);
    EXPECT_EQ(control.GetCursorRow(), 0);
    Press(kF5);
    EXPECT_EQ(Lines(), 13);
}

// W and S step by ten to the step exponent and report each press, while E and D raise and lower
// the exponent without reporting. Traced: one E makes W go 59 to 69. Two D bring the exponent to
// -1, so W gives 69.1. Three E bring it to 2, so W would give 169.1 and clamps to 120.
TEST_F(TuningEditorKeys, StepsAndStepExponent)
{
    GoToRow(4);  // Camera.Fov, 60 within 10 to 120
    const struct {
        const char* keys;
        float value;
        size_t reports;  // changes the handler heard in all
    } steps[] = {
        {"W", 61, 1}, {"SS", 59, 3}, {"E", 59, 3},    {"W", 69, 4},     {"DD", 69, 4},
        {"W", 69.1f, 5}, {"EEEW", 120, 6},            {"SSSSSSSSSSSSS", 10, 19},
    };
    // The thirteen S presses subtract 100 and clamp: 120 becomes 20, then 10, then stays 10 eleven
    // more times. Each press is reported even when the clamped value does not move, which takes
    // the count from 6 to 19.
    for (const auto& step : steps) {
        Type(step.keys);
        EXPECT_NEAR(Value("Camera.Fov"), step.value, 1e-4) << step.keys;
        EXPECT_EQ(handler.changes.size(), step.reports) << step.keys;
    }
    EXPECT_EQ(handler.changes.back(), (std::pair<std::string, float>("Camera.Fov", 10.0f)));

    // Value keys on a branch or an array header do nothing.
    handler.changes.clear();
    // Row 3 is the Camera branch and row 8 the Colors header.
    for (int row : {3, 8}) {
        GoToRow(row);
        Type("WS1");
        Press(kEnter);
    }
    EXPECT_TRUE(handler.changes.empty());
    EXPECT_FLOAT_EQ(Value("Lights.Colors"), 0.5f);
}

TEST_F(TuningEditorKeys, TypedValuesCommitOnEnter)
{
    const struct {
        int row;
        std::vector<int> keys;
        const char* name;
        int index;
        float value;
        const char* text;
    } cases[] = {
        {4, {'1', '2', kFullStop, '5'}, "Camera.Fov", 0, 12.5f, "12.5000000000"},
        {4, {'2', '0', '0'}, "Camera.Fov", 0, 120.0f, "120.0000000000"},
        {4, {kMinus, '5'}, "Camera.Fov", 0, 10.0f, "10.0000000000"},
        {10, {kPadMinus, '3'}, "Lights.Colors", 1, -3.0f, "-3.0000000000"},
        {6, {'2'}, "Camera.Mode", 0, 2.0f, "2"},
    };
    // Typing replaces the shown text without committing. Enter parses it, clamps it to the range
    // and redraws floats with ten decimals: "200" becomes 120 and "-5" becomes 10 on Fov, while
    // Colors has no range, so -3 stays.
    for (const auto& c : cases) {
        GoToRow(c.row);
        handler.changes.clear();
        std::string typed;
        for (int key : c.keys) {
            Press(key);
            // Builds the expected text as the keys read: full stop gives '.', either minus key
            // gives '-', and any other key gives its own character.
            typed += key == kFullStop ? '.' : (key == kMinus || key == kPadMinus) ? '-' : char(key);
        }
        // Until Enter the value shows what was typed and nobody is told.
        EXPECT_EQ(Text(c.name, c.index), typed) << c.name;
        EXPECT_TRUE(handler.changes.empty()) << c.name;
        Press(kEnter);
        EXPECT_FLOAT_EQ(Value(c.name, c.index), c.value) << c.name;
        // Mode, although labelled, shows the typed 2 as "2" rather than as a label.
        EXPECT_EQ(Text(c.name, c.index), c.text) << c.name;
        ASSERT_EQ(handler.changes.size(), 1u) << c.name;
        // The change is reported with the parameter's first value.
        EXPECT_EQ(handler.changes[0].first, c.name);
        // Editing Colors at index 1 to -3 is reported as 0.5, the value at index 0.
        EXPECT_FLOAT_EQ(handler.changes[0].second, Value(c.name, 0)) << c.name;
    }
}

TEST_F(TuningEditorKeys, LabelsShownSteppedAndSwitched)
{
    GoToRow(6);  // Camera.Mode: Walk 0, Fly 1, Orbit 2
    EXPECT_EQ(Text("Camera.Mode"), "Fly");
    // From 1 the steps go to 2 and then wrap to 0; N then shows the raw "0", confirming the wrap.
    Press('W');
    EXPECT_EQ(Text("Camera.Mode"), "Orbit");
    Press('W');
    EXPECT_EQ(Text("Camera.Mode"), "Walk");
    Press('N');
    EXPECT_EQ(Text("Camera.Mode"), "0");
    Press('N');
    EXPECT_EQ(Text("Camera.Mode"), "Walk");
    // N switches between label and number and is reported like a step: four reports for two W and
    // two N.
    EXPECT_EQ(handler.changes.size(), 4u);

    // Without labels N leaves the display off, and still reports.
    GoToRow(5);
    Press('N');
    EXPECT_FALSE(Leaf("Camera.Speed").GetValue(0).GetShowLabel());
    EXPECT_EQ(handler.changes.size(), 5u);
}

TEST_F(TuningEditorKeys, ArrayValuesInsertedAndRemoved)
{
    GoToRow(9);
    // Pad plus on a value inserts a 0 after it and moves the cursor onto the new value; the
    // insertion is reported under the array's name.
    Press(kPadPlus);  // after value 0
    ASSERT_EQ(Leaf("Lights.Colors").GetValueCount(), 4);
    EXPECT_FLOAT_EQ(Value("Lights.Colors", 1), 0.0f);
    EXPECT_EQ(control.GetCursorRow(), 10);
    EXPECT_EQ(control.GetCursorIndex(), 1);
    ASSERT_EQ(handler.changes.size(), 1u);
    EXPECT_EQ(handler.changes[0].first, "Lights.Colors");

    GoToRow(8);
    // On the header the new 0 goes first, so the values become 0, 0.5, 0, 0.25, 0.75, and row 10
    // holds 0.5.
    Press(kPadPlus);  // on the header: a new first value
    EXPECT_EQ(Leaf("Lights.Colors").GetValueCount(), 5);
    EXPECT_FLOAT_EQ(Value("Lights.Colors", 0), 0.0f);
    EXPECT_FLOAT_EQ(Value("Lights.Colors", 1), 0.5f);

    GoToRow(10);
    Press(kDelete, false, true);  // removes value 1 (0.5)
    EXPECT_EQ(Leaf("Lights.Colors").GetValueCount(), 4);
    EXPECT_FLOAT_EQ(Value("Lights.Colors", 1), 0.0f);
    // Three reports: two insertions and this removal.
    EXPECT_EQ(handler.changes.size(), 3u);

    // A closed array takes no new value.
    GoToRow(8);
    // Tab closes the header first, so pad plus then neither inserts nor reports.
    Press(kTab);
    Press(kPadPlus);
    EXPECT_EQ(Leaf("Lights.Colors").GetValueCount(), 4);
    EXPECT_EQ(handler.changes.size(), 3u);

    // An array of one value keeps it, and the change is still reported.
    CValueInfo single = Info(CValueInfo::kTypeFloat);
    single.m_IsArray = true;
    Define("Lights.Single", single, {7});
    control.ExpandAll(true);
    // Once everything is expanded again, the new leaf's only value is the bottom row.
    GoToRow(Lines() - 1);
    ASSERT_EQ(control.GetCurrentPath(), "Lights.Single");
    ASSERT_EQ(control.GetCursorIndex(), 0);
    // An array's last value is not removed, but the press still reports.
    Press(kDelete, false, true);
    EXPECT_EQ(Leaf("Lights.Single").GetValueCount(), 1);
    EXPECT_EQ(handler.changes.size(), 4u);
}

TEST_F(TuningEditorKeys, ShiftDeleteCommentsNodesOut)
{
    GoToRow(5);  // Camera.Speed
    // Shift+Delete on a leaf comments it out and hides its row, so Mode moves up to row 5 and
    // Lights to row 6.
    Press(kDelete, false, true);
    EXPECT_TRUE(Leaf("Camera.Speed").IsCommented());
    EXPECT_EQ(Lines(), 12);
    GoToRow(6);  // the Lights branch now
    ASSERT_EQ(control.GetCurrentPath(), "Lights");
    // On a branch, every leaf under it is commented, so Lights and its five rows go. The six
    // remaining lines are root, Tuning, EnableDraw, Camera, Fov and Mode, and the cursor is kept
    // among them.
    Press(kDelete, false, true);
    EXPECT_TRUE(Leaf("Lights.On").IsCommented());
    EXPECT_TRUE(Leaf("Lights.Colors").IsCommented());
    EXPECT_EQ(Lines(), 6);
    EXPECT_LT(control.GetCursorRow(), 6);
    // Shift with any other key does nothing.
    Press('A', false, true);
    EXPECT_EQ(Lines(), 6);
}

// Ctrl with a key appends to the filter, while Ctrl+Tab adds nothing. Backspace without Ctrl drops
// one character and Delete clears the filter. Pad 1 (0x61) appears as 'a' and F1 (0x70) as 'p',
// their codes read as characters, and the minus key gives '_'. A filter matching nothing leaves
// only the root line.
TEST_F(TuningEditorKeys, FilterTypedWithCtrl)
{
    const struct {
        int key;
        bool ctrl;
        const char* filter;
        int lines;
    } steps[] = {
        {'C', true, "C", 10},      {'A', true, "CA", 5},        {'M', true, "CAM", 5},
        {kFullStop, true, "CAM.", 5}, {'F', true, "CAM.F", 3},  {kTab, true, "CAM.F", 3},
        {kBackspace, false, "CAM.", 5}, {kDelete, false, "", 13}, {kMinus, true, "_", 1},
        {kPadOne, true, "_a", 1},   {kF1, true, "_ap", 1},       {kDelete, false, "", 13},
    };
    for (const auto& step : steps) {
        Press(step.key, step.ctrl);
        EXPECT_EQ(control.GetFilter().GetText(), step.filter) << step.key;
        EXPECT_EQ(Lines(), step.lines) << step.filter;
        EXPECT_LT(control.GetCursorRow(), Lines());
    }
    // The cursor stays on its node while the filter moves its row, and comes back to the
    // node's row once the filter is gone.
    GoToRow(12);
    Press('O', true);
    EXPECT_EQ(Lines(), 10);
    EXPECT_EQ(control.GetCursorRow(), 9);
    EXPECT_EQ(control.GetCurrentPath(), "Lights.On");
    Press(kDelete);
    EXPECT_EQ(control.GetCursorRow(), 12);
    EXPECT_EQ(control.GetCurrentPath(), "Lights.On");
}

// With EnableDraw at 0, A neither moves nor steps and W does not step. Shift+X leaves drawing off,
// while Ctrl+X still goes to the filter.
TEST_F(TuningEditorKeys, OnlyXWhileDrawingIsOff)
{
    *control.GetFloat("Tuning.EnableDraw") = 0;
    GoToRow(4);
    Press('A');
    Press('W');
    EXPECT_EQ(control.GetCursorRow(), 4);
    EXPECT_FLOAT_EQ(Value("Camera.Fov"), 60.0f);
    Press('X', false, true);
    EXPECT_FLOAT_EQ(Value("Tuning.EnableDraw"), 0.0f);
    Press('X', true);
    EXPECT_EQ(control.GetFilter().GetText(), "X");
    EXPECT_FLOAT_EQ(Value("Tuning.EnableDraw"), 0.0f);
    EXPECT_TRUE(handler.changes.empty());

    // Plain X switches drawing on and reports it under Tuning.EnableDraw.
    Press('X');
    EXPECT_FLOAT_EQ(Value("Tuning.EnableDraw"), 1.0f);
    ASSERT_EQ(handler.changes.size(), 1u);
    EXPECT_EQ(handler.changes[0], (std::pair<std::string, float>("Tuning.EnableDraw", 1.0f)));
    Press(kDelete);
    EXPECT_EQ(control.GetFilter().GetText(), "");

    // Z switches the background without telling anyone; I switches the details.
    Press('Z');
    EXPECT_EQ(*control.GetFloat("Tuning.EnableBackground"), 1.0f);
    Press('Z');
    EXPECT_EQ(*control.GetFloat("Tuning.EnableBackground"), 0.0f);
    EXPECT_EQ(handler.changes.size(), 1u);
    const bool info = control.GetInfoFlag();
    Press('I');
    EXPECT_EQ(control.GetInfoFlag(), !info);
}

// What the application does on Escape while the keyboard goes to the editor.
TEST_F(TuningEditorKeys, EscapeSavesValuesWhenModified)
{
    // Saves only when the root reports a modification.
    auto escape = [this] {
        if (control.GetRoot().IsModified())
            control.Save("values.txt");
    };
    // A file left over from an earlier run would make the first check meaningless, so it is
    // removed first.
    std::remove("values.txt");
    escape();
    // The fixture's tree starts unmodified, so nothing is written.
    EXPECT_EQ(GetFileAttributesA("values.txt"), INVALID_FILE_ATTRIBUTES);

    GoToRow(4);
    // W on Fov turns 60 into 61 and marks the tree modified.
    Press('W');
    escape();
    std::ifstream saved("values.txt");
    ASSERT_TRUE(saved.is_open());
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_NE(text.str().find("Fov"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("61"), std::string::npos) << text.str();
    saved.close();

    TuningControl reread;
    // A fresh control loading the saved file gets 61 back at Camera.Fov, so the saved text
    // restores the value under its full path.
    ASSERT_TRUE(reread.LoadFile("values.txt", 2));
    EXPECT_FLOAT_EQ(*reread.GetFloat("Camera.Fov"), 61.0f);
    std::remove("values.txt");
}

namespace {

// The style the pictures use, set as an application would set its parameters (in a control
// of their own, so the tree under test keeps its rows).
TuningControl::CEditorStyle PictureStyle(int showed, float posY = 200)
{
    // A separate control holds the style parameters, so the fixture's tree keeps its thirteen
    // rows.
    TuningControl control;
    const struct {
        const char* name;
        float value;
    } parameters[] = {
        {"Colors.ActiveAdd.r", 0.3f}, {"Colors.ActiveAdd.g", 0.3f}, {"Colors.ActiveAdd.b", 0.0f},
        {"Colors.Branches.r", 1.0f},  {"Colors.Branches.g", 0.8f},  {"Colors.Branches.b", 0.3f},
        {"Colors.Leaves.r", 0.7f},    {"Colors.Leaves.g", 0.85f},   {"Colors.Leaves.b", 1.0f},
        {"Colors.Values.r", 1.0f},    {"Colors.Values.g", 1.0f},    {"Colors.Values.b", 1.0f},
        {"Colors.Details.r", 0.5f},   {"Colors.Details.g", 0.6f},   {"Colors.Details.b", 0.6f},
        {"Colors.BackgroundColor.r", 0.08f}, {"Colors.BackgroundColor.g", 0.1f}, {"Colors.BackgroundColor.b", 0.2f},
        {"Colors.Filter.r", 1.0f},    {"Colors.Filter.g", 0.5f},    {"Colors.Filter.b", 0.5f},
        {"Colors.Path.r", 0.6f},      {"Colors.Path.g", 1.0f},      {"Colors.Path.b", 0.6f},
        {"EnableBackground", 1},      {"BackgroundDispl.x", 4},     {"BackgroundDispl.y", 0},
        {"TabShift", 24},             {"FontScale", 0.5f},          {"Pos.x", 20},
        {"Pos.y", posY},              {"ShowedParametersDispl", float(showed)},
    };
    for (const auto& p : parameters)
        *control.GetFloat(std::string("Tuning.") + p.name) = p.value;
    // Read collects the style from the parameters under "Tuning". FontScale 0.5, TabShift 24 and
    // Pos.x 20 give the row step and indents the draw tests compute, while showed sets
    // ShowedParametersDispl and posY sets Pos.y.
    return TuningControl::CEditorStyle::Read(control, "Tuning");
}

class TuningEditorDraw : public TuningEditorFixture {
protected:
    void SetUp() override
    {
        FontTestDevice();
        TuningEditorFixture::SetUp();
    }
};

// The distinct y values of the text entries, one per drawn line.
std::set<float> EntryRows(const CachedText& text)
{
    std::set<float> rows;
    for (const CachedText::CEntry& entry : text.GetEntries())
        rows.insert(entry.y);
    return rows;
}

// Joins, in entry order, all pieces drawn at one y, so a line drawn in several colours reads as
// one string.
std::string LineAt(const CachedText& text, float y)
{
    std::string line;
    for (const CachedText::CEntry& entry : text.GetEntries())
        if (entry.y == y)
            line += entry.text;
    return line;
}

} // namespace

TEST(TuningEditorStyle, MissingParametersAreCreated)
{
    TuningControl control;
    // Read on an empty control creates each style parameter it lacks. It uses these defaults: font
    // scale 1, tab shift 0, background off, leaf colour red 0 and fourth component 1.
    const TuningControl::CEditorStyle style = TuningControl::CEditorStyle::Read(control, "Editor");
    EXPECT_EQ(style.m_FontScale, 1.0f);
    EXPECT_EQ(style.m_TabShift, 0);
    EXPECT_FALSE(style.m_EnableBackground);
    EXPECT_EQ(style.m_Leaves[0], 0.0f);
    EXPECT_EQ(style.m_Leaves[3], 1.0f);
    for (const char* name : {"Editor.Colors.ActiveAdd.r", "Editor.Colors.Path.b", "Editor.EnableBackground",
                             "Editor.BackgroundDispl.y", "Editor.FontScale", "Editor.TabShift", "Editor.Pos.x",
                             "Editor.ShowedParametersDispl"})
        EXPECT_TRUE(control.Exists(name)) << name;
    // The created FontScale holds its default of 1.
    EXPECT_EQ(*control.GetFloat("Editor.FontScale"), 1.0f);
}

// Rows within the displacement of the cursor are drawn, the cursor line at the position and
// the header two rows above the first.
TEST_F(TuningEditorDraw, WindowOfRowsAroundTheCursor)
{
    BitmapFont font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    CachedText text;
    text.SetFont(&font);
    // Three rows on either side of the cursor are drawn.
    const TuningControl::CEditorStyle style = PictureStyle(3);
    // Two more leaves make the tree fifteen rows (0 to 14), so with the cursor on row 10 the
    // window is cut on both sides.
    Define("Lights.Extra1", Info(CValueInfo::kTypeFloat), {1});
    Define("Lights.Extra2", Info(CValueInfo::kTypeFloat), {2});
    control.ExpandAll(true);
    GoToRow(10);
    text.Clear();
    control.DrawEditor(text, style);
    // Line height 43 at scale 0.5: rows every 21.5 pixels around y 200, truncated, then
    // snapped to the pixel centre.
    const std::set<float> expected = {92.5f, 135.5f, 157.5f, 178.5f, 200.5f, 221.5f, 243.5f, 264.5f};
    // Row 7 sits 3 × 21.5 = 64.5 above 200, giving 135.5, truncated to 135 and snapped to 135.5.
    // The header, two rows above row 7, lands at 200 − 5 × 21.5 = 92.5, which also becomes 92.5.
    EXPECT_EQ(EntryRows(text), expected);
    // The header line is the cursor's path.
    EXPECT_EQ(LineAt(text, 92.5f), control.GetCurrentPath());
}

TEST_F(TuningEditorDraw, LinesPiecesColoursAndIndent)
{
    BitmapFont font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    CachedText text;
    text.SetFont(&font);
    TuningControl::CEditorStyle style = PictureStyle(20);
    style.m_EnableBackground = false;
    // The filter "CAM" leaves root, Camera, Fov, Speed and Mode as rows 0 to 4.
    Press('C', true);
    Press('A', true);
    Press('M', true);
    GoToRow(2);
    ASSERT_EQ(control.GetCurrentPath(), "Camera.Fov");
    text.Clear();
    control.DrawEditor(text, style);

    const float lineStep = 21.5f;
    // Each row's y is measured from the cursor's row 2, which is drawn at Pos.y 200.
    auto rowY = [&](int row) { return std::trunc(float(row - 2) * lineStep + 200.0f) + 0.5f; };
    // The header sits showed + 2 = 22 rows above the cursor even though those rows do not exist:
    // 200 − 473 = −273, snapped to −272.5. It shows the path followed by the filter in
    // parentheses.
    EXPECT_EQ(LineAt(text, std::trunc(200.0f - 22 * lineStep) + 0.5f), "Camera.Fov (CAM)");
    EXPECT_EQ(LineAt(text, rowY(0)), "-  --------");
    EXPECT_EQ(LineAt(text, rowY(1)), "- Camera");
    // Only the cursor line shows step and range; the other leaves show "(..)".
    EXPECT_EQ(LineAt(text, rowY(2)), "Fov = 60.0000000000 (1.0000000000 [10.0000000000 - 120.0000000000])");
    EXPECT_EQ(LineAt(text, rowY(3)), "Speed = 2.0000000000 (..)");
    EXPECT_EQ(LineAt(text, rowY(4)), "Mode = Fly (..)");

    // The cursor line is brightened by the active colour; other lines keep their colours.
    for (const CachedText::CEntry& entry : text.GetEntries()) {
        if (entry.y == rowY(2) && entry.text == "Fov") {
            // Leaf colour 0.7, 0.85, 1.0 plus the active 0.3, 0.3, 0 gives 1.0, 1.15, 1.0, and the
            // green is held at 1.0.
            EXPECT_FLOAT_EQ(entry.colour[0], 1.0f);
            EXPECT_FLOAT_EQ(entry.colour[1], 1.0f);
            EXPECT_FLOAT_EQ(entry.colour[2], 1.0f);
            // Pos.x 20 plus depth 2 times TabShift 24, snapped to the pixel centre.
            EXPECT_EQ(entry.x, 20.0f + 2 * 24 + 0.5f);
        }
        if (entry.y == rowY(3) && entry.text == "Speed") {
            EXPECT_FLOAT_EQ(entry.colour[0], 0.7f);
            EXPECT_FLOAT_EQ(entry.colour[1], 0.85f);
        }
        // The separator piece on the cursor line keeps the plain leaf red of 0.7.
        if (entry.y == rowY(2) && entry.text == " ") {
            EXPECT_FLOAT_EQ(entry.colour[0], 0.7f);
        }
    }

    // Arrays: the header, then one indented row per value; a bool shows no details.
    Press(kDelete);
    // After Delete clears the filter, "LI" leaves root, Lights, the Colors header, its three
    // values and On, and the cursor goes to Colors' first value.
    Press('L', true);
    Press('I', true);
    GoToRow(3);
    text.Clear();
    control.DrawEditor(text, style);
    auto valueRowY = [&](int row) { return std::trunc(float(row - 3) * lineStep + 200.0f) + 0.5f; };
    EXPECT_EQ(LineAt(text, valueRowY(2)), "- Colors (..)");
    // Array values are drawn as "[index] = value" with no details.
    EXPECT_EQ(LineAt(text, valueRowY(3)), "[0] = 0.5000000000");
    EXPECT_EQ(LineAt(text, valueRowY(5)), "[2] = 0.7500000000");
    EXPECT_EQ(LineAt(text, valueRowY(6)), "On = true ");
    for (const CachedText::CEntry& entry : text.GetEntries()) {
        if (entry.y == valueRowY(3) && entry.text == "[0] = ") {
            // Values sit one level deeper than the header: 20 + 3 × 24 + 0.5.
            EXPECT_EQ(entry.x, 20.0f + 3 * 24 + 0.5f);
        }
    }
}

// The picture: TuningEditor.bmp in the test's working directory, to be looked at.
TEST_F(TuningEditorDraw, PictureOverTheScene)
{
    BitmapFont font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    // The font's own text cache, which text.Draw later puts on the device.
    CachedText& text = font.GetText();
    // Eight rows around the cursor, with the cursor line drawn at y 240.
    const TuningControl::CEditorStyle style = PictureStyle(8, 240);
    control.ExpandAll(true);
    Press('F', true);
    Press('O', true);
    Press('V', true);
    Press(kDelete);
    // Camera.Speed is at depth 2, so its text starts at x 20 + 2 × 24 = 68.
    control.SetCursorPath(TuningControl::SplitName("Camera.Speed"), 0);

    ClearBackBuffer(D3DCOLOR_XRGB(60, 90, 70));
    // The rectangle starts at x 300, to the right of every pixel checked below.
    Font::DrawRect(nullptr, 300, 150, 600, 330, 0.8f, 0.4f, 0.2f, 1.0f);
    text.Clear();
    control.DrawEditor(text, style);
    text.Draw();
    // Saved for viewing only; nothing is compared with the file.
    SaveBackBuffer("TuningEditor.bmp");

    // The background rectangles lie under the lines: the cursor line's rectangle begins 4
    // pixels left of its indented text.
    const std::vector<uint32_t> pixels = FontTestDevice().ReadBackBuffer();
    const int x = 20 + 2 * 24 - 4;
    // The cursor line is at y 240.5, so y 242 lies inside its rectangle. The background colour
    // 0.08, 0.1, 0.2 times 255 is 20.4, 25.5, 51, stored as 0x14, 0x1A, 0x33.
    EXPECT_EQ(Pixel(pixels, x, 242), 0x141A33u);
    // One pixel further left shows the clear colour 60, 90, 70, which is 0x3C5A46.
    EXPECT_EQ(Pixel(pixels, x - 1, 242), 0x3C5A46u);
    bool inked = false;
    // The cursor line's text has red at 1.0, so some pixel on row 250 between x 68 and 160 must
    // pass 150.
    for (int px = 68; px < 160; ++px)
        inked |= Red(Pixel(pixels, px, 250)) > 150;
    EXPECT_TRUE(inked);
}

// Details follow a leaf's value: short unless the line is the cursor's and the info flag is on;
// none for bools.
TEST_F(TuningEditorDraw, DetailsOfStepAndRange)
{
    BitmapFont font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    const TuningControl::CEditorStyle style = PictureStyle(5);
    const struct {
        int type, stepExponent;
        bool hasMin, hasMax;
        bool cursor, info;
        const char* line;
    } cases[] = {
        {CValueInfo::kTypeFloat, -1, false, true, true, true, "P = 1.0000000000 (0.1000000000 [.. - 5.0000000000])"},
        {CValueInfo::kTypeFloat, 2, true, false, true, true, "P = 1.0000000000 (100.0000000000 [-2.0000000000 - ..])"},
        {CValueInfo::kTypeFloat, -1, true, true, false, true, "P = 1.0000000000 (..)"},
        {CValueInfo::kTypeFloat, -1, true, true, true, false, "P = 1.0000000000 (..)"},
        {CValueInfo::kTypeInt, 0, false, false, true, true, "P = 1 (1)"},
        {CValueInfo::kTypeInt, 0, false, false, false, true, "P = 1 (..)"},
        {CValueInfo::kTypeBool, 0, true, true, true, true, "P = true "},
    };
    // Step is ten to the exponent: -1 gives 0.1 and 2 gives 100. A missing bound shows as "..",
    // and with neither bound the range is left out, as in "P = 1 (1)". Ints print without
    // decimals.
    for (const auto& c : cases) {
        TuningControl single;
        CValueInfo info = Info(c.type, c.stepExponent);
        info.m_HasMin = c.hasMin;
        info.m_Min = -2;
        info.m_HasMax = c.hasMax;
        info.m_Max = 5;
        single.GetRoot().DefineLeaf({"P"}, info, {1});
        single.GetRoot().SetExpanded(true);
        single.SetInfoFlag(c.info);
        // One row down from the root reaches P; zero leaves the cursor on the root, so P's line is
        // not the cursor's.
        single.MoveCursor(c.cursor ? 1 : 0);
        CachedText text;
        text.SetFont(&font);
        single.DrawEditor(text, style);
        // P's line is at 200.5 when it holds the cursor, and one row of 21.5 lower otherwise.
        const float y = std::trunc((c.cursor ? 0.0f : 21.5f) + 200.0f) + 0.5f;
        EXPECT_EQ(LineAt(text, y), c.line);
    }
}

// The shipped parameters in the editor: TuningEditorShipped.bmp, to be looked at.
TEST(TuningEditorShipped, PictureOfTheShippedParameters)
{
    FontTestDevice();
    BitmapFont font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    TuningControl control;
    // Loads the parameter set built into the program's resources.
    ASSERT_TRUE(control.LoadControlResource());
    control.GetRoot().SetExpanded(true);
    control.ExpandAll(true);
    control.SetCursorPath({"HeartRotationSpeed"}, 0);
    ASSERT_EQ(control.GetCurrentPath(), "HeartRotationSpeed");

    const TuningControl::CEditorStyle style = PictureStyle(7, 200);
    CachedText& text = font.GetText();
    text.Clear();
    ClearBackBuffer(D3DCOLOR_XRGB(30, 40, 60));
    control.DrawEditor(text, style);
    text.Draw();
    // Saved for viewing only; nothing is compared with the file.
    SaveBackBuffer("TuningEditorShipped.bmp");
    // The float nearest 0.37 prints with ten decimals, and the details show only the step 0.01,
    // with no range.
    EXPECT_EQ(LineAt(text, 200.5f), "HeartRotationSpeed = 0.3700000048 (0.0100000000)");
}
