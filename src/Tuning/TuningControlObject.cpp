// The control object: parameter access by dotted name, change notification, bindings, name
// mappings, the editor's filter and its cursor.
#include "Engine/Tuning/TuningControl.h"
#include "TuningScanner.h"

#include <algorithm>
#include <climits>
#include <set>
#include <tuple>

// The loader and the filter are both given the address of m_Root, so all three work on the one
// parameter tree this object owns.
TuningControl::TuningControl() : m_Loader(&m_Root), m_Filter(&m_Root) { m_Root.SetRoot(true); }

// Splits a dotted name into its parts, and a run of dots counts as one separator: "Tuning..Pos.x"
// gives {"Tuning", "Pos", "x"}. The result always holds at least one part, so "" gives {""}, and a
// leading or trailing dot gives an empty first or last part, as in "a." giving {"a", ""}.
TuningControl::NameParts TuningControl::SplitName(const std::string& name)
{
    NameParts parts(1);
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '.') {
            parts.back() += name[i];
            continue;
        }
        while (i + 1 < name.size() && name[i + 1] == '.')
            ++i;
        parts.emplace_back();
    }
    return parts;
}

// ---- Parameter access -------------------------------------------------------------------

TuningControl::CLeaf& TuningControl::GetOrCreateLeaf(const std::string& name, bool isArray)
{
    // An existing leaf is returned unchanged, so isArray only matters when the leaf is new. A new
    // leaf starts with the single value 0.
    NameParts parts = SplitName(name);
    if (CLeaf* leaf = m_Root.FindLeafByPath(parts))
        return *leaf;
    CValueInfo info;
    info.m_IsArray = isArray;
    return m_Root.DefineLeaf(parts, info, {0.0f});
}

bool TuningControl::Exists(const std::string& name) { return m_Root.FindLeafByPath(SplitName(name)) != nullptr; }

float* TuningControl::GetFloat(const std::string& name)
{
    // Reading a name defines it: a missing parameter is created as a plain leaf holding 0 before
    // its pointer is returned.
    return GetOrCreateLeaf(name, false).RequestFirstValue().GetValuePointer();
}

std::vector<float*> TuningControl::GetFloatVector(const std::string& name)
{
    return GetOrCreateLeaf(name, true).RequestAllValues();
}

float* TuningControl::GetFloatOr(const std::string& name, float defaultValue)
{
    // Exists is asked before GetOrCreateLeaf, because afterwards the leaf always exists. The
    // default is written only when this call created the leaf, so an earlier or loaded value wins.
    bool existed = Exists(name);
    CValue& value = GetOrCreateLeaf(name, false).RequestFirstValue();
    if (!existed)
        value.SetValue(defaultValue);
    return value.GetValuePointer();
}

TuningControl::CValue& TuningControl::GetItemOr(const std::string& name, float defaultValue)
{
    // Unlike GetFloatOr, an existing leaf is also un-commented, and its element 0 is returned
    // directly. Only a new leaf gets the default.
    if (CLeaf* leaf = m_Root.FindLeafByPath(SplitName(name))) {
        leaf->SetCommented(false);
        return leaf->GetValue(0);
    }
    CValue& value = GetOrCreateLeaf(name, false).RequestFirstValue();
    value.SetValue(defaultValue);
    return value;
}

// ---- Change notification and bindings ---------------------------------------------------

template <typename Callback, size_t N>
void TuningControl::CallBinding(const CVectorBinding<Callback, N>& binding)
{
    // Each component is read through GetFloat, so an unknown name is created at 0. The N values
    // become the callback's N arguments: names {x, y, z} call callback(x, y, z).
    std::array<float, N> values;
    for (size_t i = 0; i < N; ++i)
        values[i] = *GetFloat(binding.m_Names[i]);
    std::apply(binding.m_Callback, values);
}

template <typename Callback, size_t N>
void TuningControl::BindVector(VectorBindings<Callback, N>& bindings, const std::array<std::string, N>& names,
                               const Callback& callback)
{
    // One copy of the binding is stored under every component name, so a change to any one of them
    // finds it. The callback then runs once with the current values.
    CVectorBinding<Callback, N> binding{names, callback};
    for (const std::string& name : names)
        bindings.emplace(name, binding);
    CallBinding(binding);
}

template <typename Callback, size_t N>
void TuningControl::NotifyBindings(const VectorBindings<Callback, N>& bindings, const std::string& name)
{
    auto range = bindings.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        CallBinding(it->second);
}

template <typename Callback, size_t N>
void TuningControl::NotifyAllBindings(const VectorBindings<Callback, N>& bindings)
{
    for (const auto& entry : bindings)
        CallBinding(entry.second);
}

void TuningControl::NotifyVectorBindings(const std::string& name)
{
    NotifyBindings(m_Vector2Bindings, name);
    NotifyBindings(m_Vector3Bindings, name);
    NotifyBindings(m_Vector4Bindings, name);
    NotifyBindings(m_Vector5Bindings, name);
}

void TuningControl::SetValue(float value, const std::string& name)
{
    // The change handler gets a pointer to a local copy and may alter it. Float bindings receive
    // that possibly altered copy, while vector bindings reread the values stored in the tree
    // through GetFloat.
    float local = value;
    if (m_ChangeHandler)
        m_ChangeHandler->OnChange(name, &local);
    auto range = m_FloatBindings.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        it->second(local);
    NotifyVectorBindings(name);
}

void TuningControl::BindFloat(const std::string& name, FloatCallback callback)
{
    // The multimap keeps every callback bound to the same name. The new one is called at once with
    // the current value, which creates the parameter at 0 if it is missing.
    const FloatCallback& stored = m_FloatBindings.emplace(name, std::move(callback))->second;
    stored(*GetFloat(name));
}

void TuningControl::BindVector2(const std::string& x, const std::string& y, Vector2Callback callback)
{
    BindVector<Vector2Callback, 2>(m_Vector2Bindings, {x, y}, callback);
}

void TuningControl::BindVector3(const std::string& x, const std::string& y, const std::string& z,
                                Vector3Callback callback)
{
    BindVector<Vector3Callback, 3>(m_Vector3Bindings, {x, y, z}, callback);
}

void TuningControl::BindVector4(const std::string& x, const std::string& y, const std::string& z,
                                const std::string& w, Vector4Callback callback)
{
    BindVector<Vector4Callback, 4>(m_Vector4Bindings, {x, y, z, w}, callback);
}

void TuningControl::BindVector5(const std::string& a, const std::string& b, const std::string& c,
                                const std::string& d, const std::string& e, Vector5Callback callback)
{
    BindVector<Vector5Callback, 5>(m_Vector5Bindings, {a, b, c, d, e}, callback);
}

void TuningControl::NotifyAll()
{
    for (const auto& entry : m_FloatBindings)
        entry.second(*GetFloat(entry.first));
    NotifyAllBindings(m_Vector2Bindings);
    NotifyAllBindings(m_Vector3Bindings);
    NotifyAllBindings(m_Vector4Bindings);
    NotifyAllBindings(m_Vector5Bindings);
}

void TuningControl::NotifyName(const std::string& name)
{
    auto range = m_FloatBindings.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        it->second(*GetFloat(name));
    NotifyVectorBindings(name);
}

// ---- Name mappings ----------------------------------------------------------------------

void TuningControl::AddNameMapping(const std::string& pattern, const std::string& replacement)
{
    // Mappings are tried in the order they were added, and the first regex that matches the whole
    // name wins. Renames are gathered first and applied afterwards, because erasing and inserting
    // keys while walking m_FloatBindings would disturb the walk. Only float bindings move. The
    // leaf under each old name is created if needed and commented out, and each new name is
    // created and its bindings called.
    m_NameMappings.emplace_back(std::regex(pattern, std::regex::ECMAScript), replacement);

    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> newNames;
    // upper_bound jumps past every callback sharing a name, so each distinct name is mapped once.
    for (auto it = m_FloatBindings.begin(); it != m_FloatBindings.end(); it = m_FloatBindings.upper_bound(it->first)) {
        std::string mapped = MapName(it->first);
        if (!mapped.empty()) {
            moves.emplace_back(it->first, mapped);
            newNames.insert(mapped);
        }
    }
    for (const auto& move : moves) {
        auto range = m_FloatBindings.equal_range(move.first);
        std::vector<FloatCallback> callbacks;
        for (auto it = range.first; it != range.second; ++it)
            callbacks.push_back(it->second);
        m_FloatBindings.erase(range.first, range.second);
        for (FloatCallback& callback : callbacks)
            m_FloatBindings.emplace(move.second, std::move(callback));
        GetOrCreateLeaf(move.first, false).Comment();
    }
    for (const std::string& name : newNames) {
        GetFloat(name);
        NotifyName(name);
    }
}

// Returns the replacement built from the first mapping whose regex matches the whole name, or an
// empty string when none matches; callers treat empty as no mapping. With pattern "Old\.(.*)" and
// replacement "New.\1", "Old.Speed" gives "New.Speed". A group digit beyond the match's groups
// adds nothing, and a backslash as the last character is kept as it is.
std::string TuningControl::MapName(const std::string& name) const
{
    for (const auto& mapping : m_NameMappings) {
        std::smatch match;
        if (!std::regex_match(name, match, mapping.first))
            continue;
        // "&" is the whole name, "\d" group d, "\c" the character c.
        const std::string& replacement = mapping.second;
        std::string result;
        for (size_t i = 0; i < replacement.size(); ++i) {
            char c = replacement[i];
            if (c == '&') {
                result += match.str(0);
            } else if (c == '\\' && i + 1 < replacement.size()) {
                char next = replacement[++i];
                if (next >= '0' && next <= '9') {
                    size_t group = static_cast<size_t>(next - '0');
                    if (group < match.size())
                        result += match.str(group);
                } else {
                    result += next;
                }
            } else {
                result += c;
            }
        }
        return result;
    }
    return {};
}

template <typename Callback, size_t N>
void TuningControl::RemoveMatching(VectorBindings<Callback, N>& bindings, const std::regex& pattern)
{
    for (auto it = bindings.begin(); it != bindings.end();)
        it = std::regex_match(it->first, pattern) ? bindings.erase(it) : std::next(it);
}

void TuningControl::RemoveBindings(const std::string& pattern)
{
    // The regex must match a whole binding name. A vector binding is stored under each of its
    // component names, so only the entries under matching names are removed and those under the
    // others stay.
    std::regex expression(pattern, std::regex::ECMAScript);
    for (auto it = m_FloatBindings.begin(); it != m_FloatBindings.end();)
        it = std::regex_match(it->first, expression) ? m_FloatBindings.erase(it) : std::next(it);
    RemoveMatching(m_Vector2Bindings, expression);
    RemoveMatching(m_Vector3Bindings, expression);
    RemoveMatching(m_Vector4Bindings, expression);
    RemoveMatching(m_Vector5Bindings, expression);
}

// ---- Visible filter ---------------------------------------------------------------------

bool TuningControl::CVisibleFilter::Parse(const std::string& text)
{
    // Collects the dot-separated words of the filter. An empty word between dots, as in "a..b", is
    // passed over, and the scanner skips spaces around words and dots.
    CTuningScanner scanner(text);
    for (;;) {
        size_t save = scanner.GetPosition();
        std::string word;
        if (scanner.NamePart(word))
            m_Words.push_back(word);
        if (!scanner.Literal(".")) {
            scanner.SetPosition(save);
            break;
        }
    }
    scanner.SkipSpace();
    return scanner.AtEnd();
}

bool TuningControl::CVisibleFilter::Apply()
{
    // Words are cleared first because Parse appends to them. Auto-expansion from the previous
    // filter is dropped before the new words are applied, and the text is then rewritten from the
    // words.
    m_Words.clear();
    bool parsed = Parse(m_Text);
    m_Root->ClearAutoExpanded();
    m_Root->ApplyFilter(m_Words);
    Normalize();
    return parsed;
}

void TuningControl::CVisibleFilter::Normalize()
{
    // Rebuilds the text from the words with single dots and keeps a trailing dot so typing can go
    // on: "a..b." becomes "a.b.", and " a . b" becomes "a.b".
    if (m_Text.empty())
        return;
    bool endsWithDot = m_Text.back() == '.';
    m_Text.clear();
    for (size_t i = 0; i < m_Words.size(); ++i)
        m_Text += (i ? "." : "") + m_Words[i];
    if (endsWithDot)
        m_Text += '.';
}

bool TuningControl::CVisibleFilter::Clear()
{
    m_Text.clear();
    return Apply();
}

bool TuningControl::CVisibleFilter::AppendChar(char c)
{
    m_Text += c;
    return Apply();
}

bool TuningControl::CVisibleFilter::SetText(const std::string& text)
{
    m_Text = text;
    return Apply();
}

bool TuningControl::CVisibleFilter::Backspace()
{
    // Empty text is left as it is, and the tree is not refiltered.
    if (m_Text.empty())
        return true;
    m_Text.pop_back();
    return Apply();
}

// ---- Editor cursor ----------------------------------------------------------------------

void TuningControl::MoveCursor(int delta)
{
    m_Root.ClearActive();
    m_CursorRow += delta;
    // The row is clamped to the visible lines: with 5 lines, row 3 moved by +4 gives 7, which is
    // clamped to 4. With no lines, the min gives -1 and the max lifts it to 0.
    m_CursorRow = std::max(std::min(m_CursorRow, m_Root.GetLineCount() - 1), 0);
    CLineRef line = m_Root.GetLine(m_CursorRow, "");
    m_CursorNode = line.m_Node;
    m_CursorIndex = line.m_Index;
    m_CurrentPath = line.m_FullName;
    if (!m_CursorNode)
        return;
    m_CursorNode->SetActive(true);
    if (m_CursorNode->GetType() == CNode::kLeaf)
        static_cast<CLeaf*>(m_CursorNode)->SetSelectedIndex(m_CursorIndex);
}

void TuningControl::SetCursorPath(const NameParts& parts, int index)
{
    if (!parts.empty()) {
        // Every ancestor is expanded first so that the target has a row. With empty parts, the
        // current row is kept and only refreshed.
        m_Root.ExpandPath(NameParts(parts.begin(), parts.end() - 1));
        m_CursorRow = m_Root.GetRowOf(parts, index);
    }
    MoveCursor(0);
}

void TuningControl::ExpandAll(bool expanded)
{
    m_Root.SetExpandedAll(expanded);
    // Expanding or collapsing everything changes every row, so the cursor goes back to the top.
    m_CursorRow = 0;
    MoveCursor(0);
}
