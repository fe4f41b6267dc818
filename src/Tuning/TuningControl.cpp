// The parameter tree: values, leaves and branches, and the walks the editor and the parameter
// file make over them.
#include "Engine/Tuning/TuningControl.h"
#include "TuningScanner.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr const char* kSourcePath = "src\\Utils\\TuningControl";
// A value counts as modified only when it differs from its loaded value by more than this.
constexpr float kModifiedTolerance = 1.1920929e-7f;
// Magnitudes above this read as true, and Clamp uses the same test to snap bool values to exactly
// 1 or 0.
constexpr float kBoolThreshold = 1e-10f;

// Top-level children get their bare name and deeper ones are joined with dots, e.g. "cam" under
// "ui" gives "ui.cam".
std::string ChildName(const std::string& parentName, const std::string& name)
{
    return parentName.empty() ? name : parentName + "." + name;
}

std::string ToUpper(const std::string& text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Only the name is upper-cased, so filter words must already be upper case to match.
bool NameContains(const std::string& name, const std::string& word)
{
    return ToUpper(name).find(word) != std::string::npos;
}

} // namespace

// ---- CValueInfo -------------------------------------------------------------------------

void TuningControl::CValueInfo::Normalize()
{
    // For ints, negative step exponents and precisions are raised to zero. Bools get both set to
    // zero, so a bool steps by 10^0 = 1.
    if (m_Type == kTypeInt) {
        m_StepExponent = std::max(m_StepExponent, 0);
        m_Precision = std::max(m_Precision, 0);
    } else if (m_Type == kTypeBool) {
        m_StepExponent = 0;
        m_Precision = 0;
    }
}

// ---- CValue -----------------------------------------------------------------------------

TuningControl::CValue::CValue(const CValueInfo* owner, float value, bool labelsAllowed)
    : m_LoadedValue(value), m_Value(value), m_Owner(owner), m_ShowLabel(false), m_LabelsAllowed(labelsAllowed)
{
    // Computed after the initializers so GetLabelIndex can read the owner's labels; when labels
    // are allowed, a value that matches a label starts out shown by that label.
    m_ShowLabel = labelsAllowed && GetLabelIndex() >= 0;
}

void TuningControl::CValue::SetValue(float value)
{
    m_Value = value;
    Clamp();
}

void TuningControl::CValue::Clamp()
{
    // Bounds apply first and the bool snap last, so a bool with min 0.5 given 0.2 becomes 0.5 and
    // then 1.
    const CValueInfo& info = *m_Owner;
    if (info.m_HasMin)
        m_Value = std::max(info.m_Min, m_Value);
    if (info.m_HasMax)
        m_Value = std::min(info.m_Max, m_Value);
    if (info.m_Type == CValueInfo::kTypeBool)
        m_Value = std::fabs(m_Value) > kBoolThreshold ? 1.0f : 0.0f;
}

bool TuningControl::CValue::IsModified() const { return std::fabs(m_LoadedValue - m_Value) > kModifiedTolerance; }

bool TuningControl::CValue::Equals(float other) const
{
    return std::fabs(m_Value - other) < 0.5 * std::pow(10.0, m_Owner->m_Precision);
}

// Returns the first label whose value Equals this one, or -1 when none does or the owner has no
// labels.
int TuningControl::CValue::GetLabelIndex() const
{
    const auto& labels = m_Owner->m_Labels;
    for (size_t i = 0; i < labels.size(); ++i)
        if (Equals(labels[i].second))
            return static_cast<int>(i);
    return -1;
}

bool TuningControl::CValue::AsBool() const { return std::fabs(m_Value) > kBoolThreshold; }

int TuningControl::CValue::AsInt() const { return static_cast<int>(m_Value); }

std::string TuningControl::CValue::AsString() const { return FormatString("%.10f", m_Value); }

void TuningControl::CValue::SetShowLabel(bool show)
{
    m_ShowLabel = show && m_LabelsAllowed && !m_Owner->m_Labels.empty();
}

std::string TuningControl::CValue::GetText() const
{
    // Text being edited wins over everything else. A shown label comes next, and a value that
    // matches no label shows "--Undefined--".
    if (!m_EditText.empty())
        return m_EditText;
    if (m_ShowLabel) {
        int label = GetLabelIndex();
        return label >= 0 ? m_Owner->m_Labels[label].first : "--Undefined--";
    }
    // Otherwise the text follows the owner's type: ten decimals for floats, and for ints a value
    // truncated toward zero, so 2.9 shows "2" and -2.9 shows "-2".
    switch (m_Owner->m_Type) {
    case CValueInfo::kTypeFloat:
        return AsString();
    case CValueInfo::kTypeInt:
        return FormatString("%i", AsInt());
    case CValueInfo::kTypeBool:
        return AsBool() ? "true" : "false";
    default:
        LogPrint("Error in %s, line %u\n", kSourcePath, static_cast<unsigned>(__LINE__));
        return {};
    }
}

void TuningControl::CValue::CommitEditText()
{
    // Text that does not parse as a number is dropped and the value stays as it was. Either way
    // editing ends and the plain number is shown instead of a label.
    if (m_EditText.empty())
        return;
    CTuningScanner scanner(m_EditText);
    double number = 0.0;
    if (scanner.Real(number))
        SetValue(static_cast<float>(number));
    m_EditText.clear();
    m_ShowLabel = false;
}

// ---- CLeaf ------------------------------------------------------------------------------

TuningControl::CLeaf::CLeaf(CLeaf&& other) noexcept
    : CNode(other), m_Visible(other.m_Visible), m_Info(std::move(other.m_Info)), m_Values(std::move(other.m_Values)),
      m_SelectedIndex(other.m_SelectedIndex)
{
    // Each value keeps a pointer to its owner's info, which now lives in this leaf, so the
    // pointers are reset after the move. The move assignment repoints the same way.
    RepointValues();
}

TuningControl::CLeaf& TuningControl::CLeaf::operator=(CLeaf&& other) noexcept
{
    CNode::operator=(other);
    m_Visible = other.m_Visible;
    m_Info = std::move(other.m_Info);
    m_Values = std::move(other.m_Values);
    m_SelectedIndex = other.m_SelectedIndex;
    RepointValues();
    return *this;
}

void TuningControl::CLeaf::RepointValues()
{
    for (CValue& value : m_Values)
        value.SetOwner(&m_Info);
}

int TuningControl::CLeaf::GetLineCount() const
{
    if (!IsVisible())
        return 0;
    // A hidden leaf takes no lines and a collapsed or scalar leaf takes one. An expanded array
    // takes a header line plus one per value, e.g. 4 lines for 3 values.
    return m_Info.m_IsArray && m_Expanded ? GetValueCount() + 1 : 1;
}

TuningControl::CLineRef TuningControl::CLeaf::GetLine(int n, const std::string& fullName)
{
    return {this, m_Info.m_IsArray ? n - 1 : 0, fullName};
}

void TuningControl::CLeaf::WriteValues(FILE* file, std::string fullName) const
{
    const CValue& first = m_Values.front();
    // A leaf is written with '#' when marked commented or when its first value was never
    // requested, so a load in mode 0 skips it.
    if (m_Info.m_Commented || !first.IsRequested())
        std::fputs("#", file);
    std::fputs(fullName.c_str(), file);
    if (m_Info.m_IsArray)
        std::fputs("[]", file);
    // Values are joined with "; " as ParseValueList expects, e.g. "a.b[] 1.0000000000;
    // 2.0000000000".
    std::fprintf(file, " %.10f", first.GetValue());
    for (auto it = std::next(m_Values.begin()); it != m_Values.end(); ++it)
        std::fprintf(file, "; %.10f", it->GetValue());
    // A zero exponent is left out. Any other exponent is written as its power of ten, e.g. -2 as
    // 0.0100000000, which SetStep turns back into -2.
    if (m_Info.m_StepExponent != 0)
        std::fprintf(file, " %.10f", powf(10.0f, static_cast<float>(m_Info.m_StepExponent)));
    // A missing bound leaves its side empty, as in "<, 5.0000000000>", which ParseRange reads back
    // as a max only.
    if (m_Info.m_HasMin || m_Info.m_HasMax) {
        std::fputs(" <", file);
        if (m_Info.m_HasMin)
            std::fprintf(file, "%.10f", m_Info.m_Min);
        std::fputs(", ", file);
        if (m_Info.m_HasMax)
            std::fprintf(file, "%.10f", m_Info.m_Max);
        std::fputs(">", file);
    }
    // The precision is written only for floats whose precision differs from the default; ints and
    // bools write their type instead.
    if (m_Info.m_Type == CValueInfo::kTypeFloat && m_Info.m_Precision != CValueInfo::kDefaultPrecision)
        std::fprintf(file, " (%i)", m_Info.m_Precision);
    else if (m_Info.m_Type == CValueInfo::kTypeInt)
        std::fputs(" (int)", file);
    else if (m_Info.m_Type == CValueInfo::kTypeBool)
        std::fputs(" (bool)", file);
    for (const auto& label : m_Info.m_Labels)
        std::fprintf(file, " {%s = %f}", label.first.c_str(), label.second);
    std::fputs("\n", file);
}

void TuningControl::CLeaf::WriteDeclarations(FILE* file, std::string fullName) const
{
    // Only explicit expansion is saved. The "%name[] " line makes ParseDeclaration expand the
    // array again on the next load.
    if (m_Info.m_IsArray && m_Expanded)
        std::fprintf(file, "%%%s[] \n", fullName.c_str());
}

void TuningControl::CLeaf::Define(const CValueInfo& info, const std::vector<float>& values)
{
    // The info is stored before the values are built, so each value points at this leaf's copy and
    // is matched against the new labels.
    m_Info = info;
    m_Info.Normalize();
    // Values that stay are rebuilt in place, so their addresses survive a redefinition.
    auto it = m_Values.begin();
    for (float number : values) {
        if (it != m_Values.end())
            *it++ = CValue(&m_Info, number, true);
        else
            m_Values.emplace_back(&m_Info, number, true);
    }
    // Values past the new count are dropped, so a shorter list shrinks the leaf.
    m_Values.erase(it, m_Values.end());
}

TuningControl::CValue& TuningControl::CLeaf::GetValue(int index) { return *std::next(m_Values.begin(), index); }

const TuningControl::CValue& TuningControl::CLeaf::GetValue(int index) const
{
    return *std::next(m_Values.begin(), index);
}

void TuningControl::CLeaf::StepValue(int index, int delta)
{
    CValue& value = GetValue(index);
    if (!value.GetShowLabel()) {
        // Without a shown label the value moves by delta steps of ten to the step exponent and is
        // then clamped, e.g. delta 3 at exponent -1 adds 0.3.
        float step = static_cast<float>(delta) * powf(10.0f, static_cast<float>(m_Info.m_StepExponent));
        value.SetValue(value.GetValue() + step);
        return;
    }
    int count = static_cast<int>(m_Info.m_Labels.size());
    // The label index wraps both ways. With 3 labels, index 0 and delta -1 give 2, and an
    // unmatched value (index -1) with delta 1 gives 0.
    int label = ((value.GetLabelIndex() + delta) % count + count) % count;
    value.SetValue(m_Info.m_Labels[label].second);
}

void TuningControl::CLeaf::ChangeStepExponent(int delta)
{
    m_Info.m_StepExponent += delta;
    m_Info.Normalize();
}

void TuningControl::CLeaf::InsertValue(int index)
{
    // The new zero value goes after index, so inserting at 0 makes it the second value.
    m_Values.emplace(std::next(m_Values.begin(), index + 1), &m_Info, 0.0f, true);
}

void TuningControl::CLeaf::RemoveValue(int index)
{
    // A value is removed only while at least two remain, so the last remaining value is never
    // removed here.
    if (m_Values.size() >= 2)
        m_Values.erase(std::next(m_Values.begin(), index));
}

bool TuningControl::CLeaf::IsModified() const
{
    // Hidden leaves never count as modified, even if their values changed.
    return m_Visible && std::any_of(m_Values.begin(), m_Values.end(), [](const CValue& v) { return v.IsModified(); });
}

TuningControl::CValue& TuningControl::CLeaf::RequestFirstValue()
{
    // Requesting uncomments the leaf and marks the first value, so WriteValues writes the line
    // without '#'.
    m_Info.m_Commented = false;
    CValue& first = m_Values.front();
    first.SetRequested(true);
    return first;
}

std::vector<float*> TuningControl::CLeaf::RequestAllValues()
{
    m_Info.m_Commented = false;
    // Every value is marked requested, and the pointers to their storage come back in value order.
    std::vector<float*> pointers;
    for (CValue& value : m_Values) {
        value.SetRequested(true);
        pointers.push_back(value.GetValuePointer());
    }
    return pointers;
}

// ---- CBranch ----------------------------------------------------------------------------

void TuningControl::CBranch::SetExpanded(bool expanded)
{
    m_Expanded = expanded;
    // Explicit expansion or collapse discards every auto-expansion the filter set in this subtree.
    ClearAutoExpanded();
}

bool TuningControl::CBranch::AnyAutoExpanded() const
{
    return m_AutoExpanded || std::any_of(m_Branches.begin(), m_Branches.end(),
                                         [](const auto& child) { return child.second.AnyAutoExpanded(); });
}

// A branch is open when set so, or when it or any descendant was auto-expanded by the filter.
bool TuningControl::CBranch::IsExpanded() const { return m_Expanded || AnyAutoExpanded(); }

int TuningControl::CBranch::GetLineCount() const
{
    if (!IsVisible())
        return 0;
    if (!IsExpanded())
        return 1;
    // An open branch counts its own line plus the lines of its branches first and then its leaves.
    // GetLine and GetRowOf walk the children in this same order.
    int count = 1;
    for (const auto& child : m_Branches)
        count += child.second.GetLineCount();
    for (const auto& child : m_Leaves)
        count += child.second.GetLineCount();
    return count;
}

TuningControl::CLineRef TuningControl::CBranch::GetLine(int n, const std::string& fullName)
{
    if (n == 0)
        return {this, -1, fullName};
    int running = 1;
    auto visit = [&](CNode& child, const std::string& name, CLineRef& found) {
        int count = child.GetLineCount();
        if (n < running + count) {
            found = child.GetLine(n - running, ChildName(fullName, name));
            return true;
        }
        running += count;
        return false;
    };
    CLineRef found;
    for (auto& child : m_Branches)
        if (visit(child.second, child.first, found))
            return found;
    for (auto& child : m_Leaves)
        if (visit(child.second, child.first, found))
            return found;
    // An n past the last line gives an empty reference.
    return {};
}

void TuningControl::CBranch::WriteValues(FILE* file, std::string fullName) const
{
    // Branches are written before leaves at each level, in the same order the editor lists them.
    for (const auto& child : m_Branches)
        child.second.WriteValues(file, ChildName(fullName, child.first));
    for (const auto& child : m_Leaves)
        child.second.WriteValues(file, ChildName(fullName, child.first));
}

void TuningControl::CBranch::WriteDeclarations(FILE* file, std::string fullName) const
{
    // The root has an empty name and writes no declaration; FinishLoad expands it after each load
    // instead.
    if (m_Expanded && !fullName.empty())
        std::fprintf(file, "%%%s \n", fullName.c_str());
    for (const auto& child : m_Branches)
        child.second.WriteDeclarations(file, ChildName(fullName, child.first));
    for (const auto& child : m_Leaves)
        child.second.WriteDeclarations(file, ChildName(fullName, child.first));
}

bool TuningControl::CBranch::IsCommented() const
{
    // A branch is commented when every child is, so one with no children counts as commented. The
    // root never does.
    if (m_IsRoot)
        return false;
    return std::all_of(m_Branches.begin(), m_Branches.end(), [](const auto& c) { return c.second.IsCommented(); }) &&
           std::all_of(m_Leaves.begin(), m_Leaves.end(), [](const auto& c) { return c.second.IsCommented(); });
}

bool TuningControl::CBranch::IsVisible() const
{
    // Visibility comes only from descendants. A non-root branch with no visible node under it is
    // hidden and takes no lines.
    if (m_IsRoot)
        return true;
    return std::any_of(m_Branches.begin(), m_Branches.end(), [](const auto& c) { return c.second.IsVisible(); }) ||
           std::any_of(m_Leaves.begin(), m_Leaves.end(), [](const auto& c) { return c.second.IsVisible(); });
}

void TuningControl::CBranch::Comment()
{
    for (auto& child : m_Branches)
        child.second.Comment();
    for (auto& child : m_Leaves)
        child.second.Comment();
}

void TuningControl::CBranch::SetVisible(bool visible)
{
    for (auto& child : m_Branches)
        child.second.SetVisible(visible);
    for (auto& child : m_Leaves)
        child.second.SetVisible(visible);
}

TuningControl::CBranch* TuningControl::CBranch::FindBranch(const std::string& name)
{
    // Linear search over the children in insertion order; the first child with an equal name wins.
    for (auto& child : m_Branches)
        if (child.first == name)
            return &child.second;
    return nullptr;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeaf(const std::string& name)
{
    for (auto& child : m_Leaves)
        if (child.first == name)
            return &child.second;
    return nullptr;
}

TuningControl::CBranch* TuningControl::CBranch::FindBranchByPath(const NameParts& parts)
{
    CBranch* branch = this;
    for (const std::string& part : parts)
        if (!(branch = branch->FindBranch(part)))
            return nullptr;
    return branch;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeafByPath(const NameParts& parts)
{
    // Every part but the last names a branch and the last names the leaf, e.g. {"cam","fov"} finds
    // leaf fov under branch cam.
    if (parts.empty())
        return nullptr;
    CBranch* branch = this;
    for (auto part = parts.begin(); part + 1 != parts.end(); ++part)
        if (!(branch = branch->FindBranch(*part)))
            return nullptr;
    return branch->FindLeaf(parts.back());
}

TuningControl::CLeaf& TuningControl::CBranch::DefineLeaf(const NameParts& parts, const CValueInfo& info,
                                                         const std::vector<float>& values)
{
    // parts must not be empty. Missing branches along the path are created, and an existing leaf
    // is redefined in place rather than duplicated.
    CBranch* branch = this;
    for (auto part = parts.begin(); part + 1 != parts.end(); ++part) {
        CBranch* child = branch->FindBranch(*part);
        if (!child)
            child = &branch->m_Branches.emplace_back(*part, CBranch()).second;
        branch = child;
    }
    CLeaf* leaf = branch->FindLeaf(parts.back());
    if (!leaf)
        leaf = &branch->m_Leaves.emplace_back(parts.back(), CLeaf()).second;
    leaf->Define(info, values);
    return *leaf;
}

bool TuningControl::CBranch::IsModified() const
{
    return std::any_of(m_Branches.begin(), m_Branches.end(), [](const auto& c) { return c.second.IsModified(); }) ||
           std::any_of(m_Leaves.begin(), m_Leaves.end(), [](const auto& c) { return c.second.IsModified(); });
}

void TuningControl::CBranch::ClearActive()
{
    m_Active = false;
    for (auto& child : m_Branches)
        child.second.ClearActive();
    for (auto& child : m_Leaves)
        child.second.SetActive(false);
}

void TuningControl::CBranch::ClearAutoExpanded()
{
    m_AutoExpanded = false;
    for (auto& child : m_Branches)
        child.second.ClearAutoExpanded();
}

void TuningControl::CBranch::SetExpandedAll(bool expanded)
{
    // Children's flags are set directly rather than through SetExpanded, so auto-expansion marks
    // survive. This branch's own flag is left alone.
    for (auto& child : m_Branches) {
        child.second.m_Expanded = expanded;
        child.second.SetExpandedAll(expanded);
    }
    for (auto& child : m_Leaves)
        child.second.SetExpanded(expanded);
}

void TuningControl::CBranch::ApplyFilter(const NameParts& words) { ApplyFilter(words.begin(), words.end()); }

void TuningControl::CBranch::ApplyFilter(PartIterator first, PartIterator last)
{
    // With no words left the whole subtree is shown, so a branch matching the last word shows
    // everything beneath it.
    if (first == last) {
        SetVisible(true);
        return;
    }
    // A branch whose name contains the current word consumes that word for its subtree, and other
    // branches get the same words, so the words match at any depth in order. With words CAM and
    // SPEED, branch Camera passes SPEED down, and a leaf MaxSpeed below it shows.
    for (auto& child : m_Branches) {
        if (NameContains(child.first, *first)) {
            child.second.ApplyFilter(first + 1, last);
            // When the last word matched a child branch, this branch opens so the match can be
            // seen.
            if (first + 1 == last)
                m_AutoExpanded = true;
        } else {
            child.second.ApplyFilter(first, last);
        }
    }
    for (auto& child : m_Leaves) {
        // Leaves show only when they match the final word; every other leaf is hidden, including
        // one matching an earlier word.
        bool visible = first + 1 == last && NameContains(child.first, *first);
        child.second.SetVisible(visible);
        if (visible)
            m_AutoExpanded = true;
    }
}

void TuningControl::CBranch::ExpandPath(const NameParts& parts) { ExpandPath(parts.begin(), parts.end()); }

void TuningControl::CBranch::ExpandPath(PartIterator first, PartIterator last)
{
    if (first == last)
        return;
    // Each branch along the path is expanded in turn, and the walk stops quietly at the first name
    // not found.
    if (CBranch* child = FindBranch(*first)) {
        child->SetExpanded(true);
        child->ExpandPath(first + 1, last);
    }
}

int TuningControl::CBranch::GetRowOf(const NameParts& parts, int index) const
{
    return GetRowOf(parts.begin(), parts.end(), index);
}

int TuningControl::CBranch::GetRowOf(PartIterator first, PartIterator last, int index) const
{
    // Rows count from this branch's own row 0, in the same child order as GetLine.
    if (first == last)
        return 0;
    int running = 0;
    for (const auto& child : m_Branches) {
        if (child.first == *first) {
            // INT_MIN marks a path through a hidden node. A name that is found nowhere yields 0.
            if (!child.second.IsVisible())
                return INT_MIN;
            return child.second.GetRowOf(first + 1, last, index) + 1 + running;
        }
        running += child.second.GetLineCount();
    }
    // Only the last part may name a leaf, so a longer remaining path with no matching branch
    // fails.
    if (last - first > 1)
        return INT_MIN;
    for (const auto& child : m_Leaves) {
        if (child.first == *first) {
            if (!child.second.IsVisible())
                return INT_MIN;
            // A leaf's header sits at running + 1, and array value i sits at running + i + 2, so
            // value 0 is just below the header.
            return child.second.GetInfo().m_IsArray ? running + index + 2 : running + 1;
        }
        running += child.second.GetLineCount();
    }
    return 0;
}
