// The on-screen tuning editor's keys and style record.
#include "Engine/Tuning/TuningControl.h"

#include <windows.h>

#include <cctype>

namespace {

constexpr int kKeyTab = 9, kKeyBackspace = 8, kKeyEnter = 13, kKeyDelete = 46;
constexpr int kKeyF5 = 116, kKeyF6 = 117;
constexpr int kKeyPadPlus = 107, kKeyPadMinus = 109, kKeyMinus = 189, kKeyFullStop = 190;

const char* const kEnableDraw = "Tuning.EnableDraw";
const char* const kEnableBackground = "Tuning.EnableBackground";

bool IsHeld(int key)
{
    // GetKeyState sets the high-order bit while the key is down.
    return (GetKeyState(key) & 0x8000) != 0;
}

// The character a key types into a value's edit text, or 0.
char EditCharacter(int key)
{
    // Digit keys report the codes of '0' to '9', so they pass through unchanged.
    if (key >= '0' && key <= '9')
        return char(key);
    if (key == kKeyMinus || key == kKeyPadMinus)
        return '-';
    if (key == kKeyFullStop)
        return '.';
    return 0;
}

// The character a key adds to the filter with Ctrl held, or 0. Letter keys arrive as
// upper-case letters; the numeric-pad digits and function keys have lower-case codes.
char FilterCharacter(int key)
{
    if (key == kKeyFullStop)
        return '.';
    if (key == kKeyMinus)
        return '_';
    // The range check keeps the argument to std::isalnum within unsigned char values.
    if (key > 0 && key < 256 && std::isalnum(key))
        return char(key);
    return 0;
}

void ReadColour(TuningControl& control, const std::string& name, float colour[4])
{
    // Missing channels are created at 0 by GetFloat, and alpha is always 1.
    colour[0] = *control.GetFloat(name + ".r");
    colour[1] = *control.GetFloat(name + ".g");
    colour[2] = *control.GetFloat(name + ".b");
    colour[3] = 1.0f;
}

} // namespace

// Reads every style parameter under prefix; for example, prefix "Tuning" reads
// "Tuning.Colors.Path.r". Missing parameters are created at 0, except FontScale, which starts at
// 1.
TuningControl::CEditorStyle TuningControl::CEditorStyle::Read(TuningControl& control, const std::string& prefix)
{
    CEditorStyle style;
    const std::string colours = prefix + ".Colors.";
    ReadColour(control, colours + "ActiveAdd", style.m_ActiveAdd);
    ReadColour(control, colours + "Branches", style.m_Branches);
    ReadColour(control, colours + "Leaves", style.m_Leaves);
    ReadColour(control, colours + "Values", style.m_Values);
    ReadColour(control, colours + "Details", style.m_Details);
    ReadColour(control, colours + "BackgroundColor", style.m_BackgroundColour);
    ReadColour(control, colours + "Filter", style.m_Filter);
    ReadColour(control, colours + "Path", style.m_Path);
    style.m_EnableBackground = *control.GetFloat(prefix + ".EnableBackground") != 0.0f;
    style.m_BackgroundDisplX = *control.GetFloat(prefix + ".BackgroundDispl.x");
    style.m_BackgroundDisplY = *control.GetFloat(prefix + ".BackgroundDispl.y");
    style.m_FontScale = *control.GetFloatOr(prefix + ".FontScale", 1.0f);
    style.m_TabShift = int(*control.GetFloat(prefix + ".TabShift"));
    style.m_PosX = *control.GetFloat(prefix + ".Pos.x");
    style.m_PosY = *control.GetFloat(prefix + ".Pos.y");
    style.m_ShowedParametersDispl = int(*control.GetFloat(prefix + ".ShowedParametersDispl"));
    return style;
}

TuningControl::CLeaf* TuningControl::GetCursorLeaf() const
{
    if (!m_CursorNode || m_CursorNode->GetType() != CNode::kLeaf)
        return nullptr;
    return static_cast<CLeaf*>(m_CursorNode);
}

TuningControl::CValue* TuningControl::GetCursorValue() const
{
    CLeaf* leaf = GetCursorLeaf();
    // An array's header line has index -1, which yields null, as does a cursor on a branch.
    if (!leaf || m_CursorIndex < 0 || m_CursorIndex >= leaf->GetValueCount())
        return nullptr;
    return &leaf->GetValue(m_CursorIndex);
}

void TuningControl::ReportCursorChange()
{
    // Callers reach this only with the cursor on a leaf, since nothing is checked here. The leaf's
    // first value is reported under the cursor's full path, which runs the change handler and the
    // bindings.
    CLeaf* leaf = GetCursorLeaf();
    leaf->SetCommented(false);
    SetValue(leaf->GetValue(0).GetValue(), m_CurrentPath);
}

void TuningControl::RestoreCursorPath()
{
    // Finds the remembered path again after a filter change has moved the rows. An empty path
    // keeps the current row.
    SetCursorPath(m_CurrentPath.empty() ? NameParts() : SplitName(m_CurrentPath), m_CursorIndex);
}

void TuningControl::ToggleParameter(const char* name, bool report)
{
    // Any nonzero value becomes 0, and 0 becomes 1. The value is written through the pointer, and
    // report only decides whether the handler and bindings hear of it.
    float* value = GetFloat(name);
    *value = *value == 0.0f ? 1.0f : 0.0f;
    if (report)
        SetValue(*value, name);
}

void TuningControl::OnKey(int key)
{
    // While drawing is off, every key but 'X' is ignored, so 'X' can turn drawing back on. Ctrl is
    // tested before Shift, and with either held, a key that does nothing is swallowed rather than
    // treated as a command.
    if (*GetFloat(kEnableDraw) == 0.0f && key != 'X')
        return;
    if (IsHeld(VK_CONTROL)) {
        if (const char c = FilterCharacter(key)) {
            m_Filter.AppendChar(c);
            MoveCursor(0);
        }
        return;
    }
    if (IsHeld(VK_SHIFT)) {
        if (key == kKeyDelete)
            OnShiftDelete();
        return;
    }
    if (const char c = EditCharacter(key)) {
        if (CValue* value = GetCursorValue()) {
            GetCursorLeaf()->SetCommented(false);
            value->AppendEditText(c);
        }
        return;
    }
    OnCommandKey(key);
}

void TuningControl::OnShiftDelete()
{
    CLeaf* leaf = GetCursorLeaf();
    // An array element is removed. Any other node, including an array's header line, is commented
    // out.
    if (leaf && leaf->GetInfo().m_IsArray && m_CursorIndex >= 0) {
        leaf->RemoveValue(m_CursorIndex);
        ReportCursorChange();
    } else if (m_CursorNode) {
        m_CursorNode->Comment();
    }
    MoveCursor(0);
}

void TuningControl::OnCommandKey(int key)
{
    CLeaf* leaf = GetCursorLeaf();
    // Both are looked up once before the switch, and a non-null value implies a non-null leaf.
    CValue* value = GetCursorValue();
    switch (key) {
    case 'A':
        MoveCursor(+1);
        break;
    case 'Q':
        MoveCursor(-1);
        break;
    case kKeyTab:
        // Tab folds only branches and array header lines.
        if (m_CursorNode && (!leaf || (leaf->GetInfo().m_IsArray && m_CursorIndex == -1))) {
            m_CursorNode->SetExpanded(!m_CursorNode->IsExpanded());
            MoveCursor(0);
        }
        break;
    case 'I':
        m_InfoFlag = !m_InfoFlag;
        break;
    case 'N':
        if (value) {
            value->SetShowLabel(!value->GetShowLabel());
            ReportCursorChange();
        }
        break;
    case 'W':
    case 'S':
        if (value) {
            leaf->StepValue(m_CursorIndex, key == 'W' ? +1 : -1);
            ReportCursorChange();
        }
        break;
    case 'E':
    case 'D':
        if (leaf)
            leaf->ChangeStepExponent(key == 'E' ? +1 : -1);
        break;
    case kKeyEnter:
        if (value) {
            leaf->SetCommented(false);
            value->CommitEditText();
            ReportCursorChange();
        }
        break;
    case kKeyPadPlus:
        if (leaf && leaf->GetInfo().m_IsArray && leaf->IsExpanded()) {
            // A new element is inserted at the cursor's index, and the cursor moves down one row.
            leaf->InsertValue(m_CursorIndex);
            ReportCursorChange();
            MoveCursor(+1);
        }
        break;
    case kKeyBackspace:
        if (!m_Filter.GetText().empty())
            m_Filter.Backspace();
        // The cursor returns to its path whether or not the filter had text.
        RestoreCursorPath();
        break;
    case kKeyDelete:
        m_Filter.Clear();
        RestoreCursorPath();
        break;
    case 'X':
        ToggleParameter(kEnableDraw, true);
        break;
    case 'Z':
        ToggleParameter(kEnableBackground, false);
        break;
    case kKeyF5:
    case kKeyF6:
        ExpandAll(key == kKeyF5);
        break;
    default:
        break;
    }
}
