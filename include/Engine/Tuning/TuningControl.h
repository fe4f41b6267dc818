#pragma once
// Named tuning parameters: a tree of branches and parameter leaves addressed by dotted names
// ("Tuning.Colors.Leaves.r"), filled from the parameter file, read by value, observed through
// bound callbacks and edited on screen.
//
// Nodes and values live in lists, so a pointer to a node, to a value or to the float inside a
// value stays valid while other nodes or values are added next to it.
//
// Ownership: the control owns its tree, its values and the callbacks bound to them (until
// RemoveBindings drops them); the change handler and the text batch the editor draws into
// belong to the caller. Nothing here holds a device resource.
//
// Sections of this header:
//   Values           CValueInfo, CValue: one parameter's floats and their shared description
//   Editor lines     CLineRef, CEditorStyle: what the on-screen editor shows and how
//   Tree nodes       CNode, CLeaf, CBranch: the named tree, its walks and per-value edits
//   Loading, filter  CStructLoader, CVisibleFilter, CChangeHandler
//   Control object   values by name, bindings, the parameter file, the editor and its cursor

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

class CachedText;
class CTuningScanner;

// Hands the lines of a text file read through the main storage to onLine, one at a time,
// until it answers false; holds no more than the file's text. False, with a log line, when
// the file cannot be opened.
bool ReadStringsFile(const std::string& name, const std::function<bool(const std::string&)>& onLine);

class TuningControl {
public:
    using NameParts = std::vector<std::string>;

    // ---- Values ----

    // The description that all values of one parameter share.
    struct CValueInfo {
        enum EType { kTypeFloat = 0, kTypeInt = 1, kTypeBool = 2 };
        static constexpr int kDefaultPrecision = -5;

        int m_StepExponent = 0; // the editing step is 10 to this power
        int m_Precision = kDefaultPrecision; // labels match within 0.5 * 10^precision
        float m_Max = 0.0f;
        bool m_HasMax = false;
        float m_Min = 0.0f;
        bool m_HasMin = false;
        std::vector<std::pair<std::string, float>> m_Labels;
        int m_Type = kTypeFloat;
        bool m_IsArray = false;
        bool m_Commented = false;

        void Reset() { *this = CValueInfo(); }
        // Int steps and precisions are whole numbers; bools have neither.
        void Normalize();
    };

    // One value of a parameter: its current and loaded value and how the editor shows it.
    class CValue {
    public:
        CValue(const CValueInfo* owner, float value, bool labelsAllowed);

        void SetValue(float value); // stores, then clamps
        void Clamp();
        bool IsModified() const;
        int GetLabelIndex() const; // -1 when no label matches
        std::string GetText() const; // what the editor shows
        void CommitEditText();

        float GetValue() const { return m_Value; }
        float* GetValuePointer() { return &m_Value; }
        float GetLoadedValue() const { return m_LoadedValue; }
        bool AsBool() const;
        int AsInt() const;
        std::string AsString() const;
        bool Equals(float other) const;

        bool IsRequested() const { return m_Requested; }
        void SetRequested(bool requested) { m_Requested = requested; }
        bool GetShowLabel() const { return m_ShowLabel; }
        void SetShowLabel(bool show); // refused unless labels exist and are allowed
        const std::string& GetEditText() const { return m_EditText; }
        void AppendEditText(char c) { m_EditText += c; }

        const CValueInfo& GetInfo() const { return *m_Owner; }
        void SetOwner(const CValueInfo* owner) { m_Owner = owner; }

    private:
        float m_LoadedValue;
        float m_Value;
        bool m_Requested = false;
        const CValueInfo* m_Owner;
        bool m_ShowLabel;
        bool m_LabelsAllowed;
        std::string m_EditText;
    };

    // ---- Editor lines ----

    class CNode;

    // One line of the editor: the node, the value index (-1 for a branch or an array header)
    // and the node's full dotted name. A line that does not exist has no node.
    struct CLineRef {
        CNode* m_Node = nullptr;
        int m_Index = 0;
        std::string m_FullName;
    };

    // How the on-screen editor looks: colours are red, green, blue with alpha 1; read every
    // frame from parameters under a prefix ("Tuning").
    struct CEditorStyle {
        float m_ActiveAdd[4] = {};       // added to the colour of the cursor line
        float m_Branches[4] = {};
        float m_Leaves[4] = {};          // leaf names, " = ", index brackets
        float m_Values[4] = {};
        float m_Details[4] = {};         // step and range in parentheses
        float m_BackgroundColour[4] = {}; // rectangles behind the lines
        float m_Filter[4] = {};          // the filter text in the header
        float m_Path[4] = {};            // the current path in the header
        bool m_EnableBackground = false;
        float m_BackgroundDisplX = 0, m_BackgroundDisplY = 0; // margins of the rectangles
        int m_TabShift = 0;              // indent per depth level, pixels
        float m_FontScale = 1;
        float m_PosX = 0, m_PosY = 0;    // where the cursor line stands
        int m_ShowedParametersDispl = 0; // rows drawn above and below the cursor line

        // Missing parameters are created with 0 (the font scale with 1).
        static CEditorStyle Read(TuningControl& control, const std::string& prefix);
    };

    // ---- Tree nodes ----

    class CNode {
    public:
        enum EType { kBranch = 0, kLeaf = 1 };

        virtual int GetType() const = 0;
        virtual void SetExpanded(bool expanded) { m_Expanded = expanded; }
        virtual bool IsExpanded() const { return m_Expanded; }
        virtual int GetLineCount() const = 0;
        virtual CLineRef GetLine(int n, const std::string& fullName) = 0;
        virtual void WriteValues(FILE* file, std::string fullName) const = 0;
        virtual void WriteDeclarations(FILE* file, std::string fullName) const = 0;
        virtual bool IsCommented() const = 0;
        virtual bool IsVisible() const = 0;
        virtual void Comment() = 0;
        virtual void SetVisible(bool visible) = 0;

        bool IsActive() const { return m_Active; }
        void SetActive(bool active) { m_Active = active; }
        bool GetExpandedFlag() const { return m_Expanded; }

    protected:
        CNode() = default;
        CNode(const CNode&) = default;
        CNode& operator=(const CNode&) = default;
        ~CNode() = default; // nodes live by value in their parent's lists

        bool m_Expanded = false;
        bool m_Active = false;
    };

    class CLeaf : public CNode {
    public:
        using ValueList = std::list<CValue>;

        CLeaf() = default;
        CLeaf(CLeaf&& other) noexcept;
        CLeaf& operator=(CLeaf&& other) noexcept;
        CLeaf(const CLeaf&) = delete;
        CLeaf& operator=(const CLeaf&) = delete;

        int GetType() const override { return kLeaf; }
        int GetLineCount() const override;
        CLineRef GetLine(int n, const std::string& fullName) override;
        void WriteValues(FILE* file, std::string fullName) const override;
        void WriteDeclarations(FILE* file, std::string fullName) const override;
        bool IsCommented() const override { return m_Info.m_Commented; }
        bool IsVisible() const override { return !m_Info.m_Commented && m_Visible; }
        void Comment() override { m_Info.m_Commented = true; }
        void SetVisible(bool visible) override { m_Visible = visible; }

        // Replaces the description and all values; values that stay keep their place.
        void Define(const CValueInfo& info, const std::vector<float>& values);
        void StepValue(int index, int delta);
        void ChangeStepExponent(int delta);
        void InsertValue(int index); // after position index; -1 inserts a new first value
        void RemoveValue(int index); // never removes the last value
        bool IsModified() const;

        const CValueInfo& GetInfo() const { return m_Info; }
        const ValueList& GetValues() const { return m_Values; }
        int GetValueCount() const { return static_cast<int>(m_Values.size()); }
        CValue& GetValue(int index);
        const CValue& GetValue(int index) const;
        void SetCommented(bool commented) { m_Info.m_Commented = commented; }
        bool GetVisibleFlag() const { return m_Visible; }
        int GetSelectedIndex() const { return m_SelectedIndex; }
        void SetSelectedIndex(int index) { m_SelectedIndex = index; }

        // The on-screen editor's line or lines of this node (and, for an open branch, of its
        // children) at the given row and depth, within the rows shown around the cursor.
        void Draw(CachedText& text, const CEditorStyle& style, int row, int depth, const std::string& label,
                  int cursorRow, bool info) const;

        // Handing values to the program uncomments the parameter and marks them requested.
        CValue& RequestFirstValue();
        std::vector<float*> RequestAllValues();

    private:
        void RepointValues();

        bool m_Visible = true;
        CValueInfo m_Info;
        ValueList m_Values;
        int m_SelectedIndex = 0;
    };

    class CBranch : public CNode {
    public:
        using BranchList = std::list<std::pair<std::string, CBranch>>;
        using LeafList = std::list<std::pair<std::string, CLeaf>>;

        CBranch() = default;
        CBranch(CBranch&&) noexcept = default;
        CBranch& operator=(CBranch&&) noexcept = default;
        CBranch(const CBranch&) = delete;
        CBranch& operator=(const CBranch&) = delete;

        int GetType() const override { return kBranch; }
        void SetExpanded(bool expanded) override;
        bool IsExpanded() const override;
        int GetLineCount() const override;
        CLineRef GetLine(int n, const std::string& fullName) override;
        void WriteValues(FILE* file, std::string fullName) const override;
        void WriteDeclarations(FILE* file, std::string fullName) const override;
        bool IsCommented() const override;
        bool IsVisible() const override;
        void Comment() override;
        void SetVisible(bool visible) override;

        CBranch* FindBranch(const std::string& name);
        CLeaf* FindLeaf(const std::string& name);
        CBranch* FindBranchByPath(const NameParts& parts);
        CLeaf* FindLeafByPath(const NameParts& parts);
        // Creates the missing branches and the leaf, then defines the leaf. parts is not empty.
        CLeaf& DefineLeaf(const NameParts& parts, const CValueInfo& info, const std::vector<float>& values);

        // The on-screen editor's line or lines of this node (and, for an open branch, of its
        // children) at the given row and depth, within the rows shown around the cursor.
        void Draw(CachedText& text, const CEditorStyle& style, int row, int depth, const std::string& label,
                  int cursorRow, bool info) const;

        bool IsModified() const;
        void ClearActive();
        void ClearAutoExpanded();
        void SetExpandedAll(bool expanded);
        void ApplyFilter(const NameParts& words);
        void ExpandPath(const NameParts& parts);
        // The editor row of the named node relative to this branch's line; hidden nodes give
        // a large negative row.
        int GetRowOf(const NameParts& parts, int index) const;

        bool IsRoot() const { return m_IsRoot; }
        void SetRoot(bool isRoot) { m_IsRoot = isRoot; }
        bool IsAutoExpanded() const { return m_AutoExpanded; }
        const BranchList& GetBranches() const { return m_Branches; }
        const LeafList& GetLeaves() const { return m_Leaves; }
        BranchList& GetBranches() { return m_Branches; }
        LeafList& GetLeaves() { return m_Leaves; }

    private:
        using PartIterator = NameParts::const_iterator;

        bool AnyAutoExpanded() const;
        void ApplyFilter(PartIterator first, PartIterator last);
        void ExpandPath(PartIterator first, PartIterator last);
        int GetRowOf(PartIterator first, PartIterator last, int index) const;

        BranchList m_Branches;
        LeafList m_Leaves;
        bool m_IsRoot = false;
        bool m_AutoExpanded = false;
    };

    // ---- Loading, filter ----

    // Reads parameter-file lines into the tree.
    class CStructLoader {
    public:
        explicit CStructLoader(CBranch* root) : m_Root(root) {}

        // True when the line holds a statement (or is empty).
        bool ParseLine(const std::string& line, int loadMode);
        const NameParts& GetCurrentPathWords() const { return m_CurrentPathWords; }

    private:
        void ResetLine();
        bool ParseValueLine(CTuningScanner& scanner);
        bool ParseDeclaration(CTuningScanner& scanner);
        bool ParseCurrentPath(CTuningScanner& scanner);
        bool ParseName(CTuningScanner& scanner);
        bool ParseDottedName(CTuningScanner& scanner);
        bool ParseValueList(CTuningScanner& scanner);
        void ParseRange(CTuningScanner& scanner);
        void ParseTypeOrPrecision(CTuningScanner& scanner);
        bool ParseLabel(CTuningScanner& scanner);
        void AddValue(float value);
        void SetStep(float step);
        void SetType(const std::string& identifier);
        void CommitValueLine();

        CBranch* m_Root;
        int m_LoadMode = 2;
        CValueInfo m_Info;
        std::vector<float> m_Values;
        NameParts m_NameParts;
        std::string m_LabelName;
        NameParts m_CurrentPathWords;
    };

    // The editor's filter: dot-separated words; a node shows when its upper-cased name
    // contains the word of its level.
    class CVisibleFilter {
    public:
        explicit CVisibleFilter(CBranch* root) : m_Root(root) {}

        bool Parse(const std::string& text); // true when the whole text was read
        bool Apply();
        void Normalize();
        bool Clear();
        bool AppendChar(char c);
        bool SetText(const std::string& text);
        bool Backspace();

        const std::string& GetText() const { return m_Text; }
        const NameParts& GetWords() const { return m_Words; }

    private:
        CBranch* m_Root;
        NameParts m_Words;
        std::string m_Text;
    };

    // Told of every change the editor makes; may change the value before bindings see it.
    class CChangeHandler {
    public:
        virtual ~CChangeHandler() = default;
        virtual void OnChange(const std::string& name, float* value) = 0;
    };

    // ---- Control object ----

    using FloatCallback = std::function<void(float)>;
    using Vector2Callback = std::function<void(float, float)>;
    using Vector3Callback = std::function<void(float, float, float)>;
    using Vector4Callback = std::function<void(float, float, float, float)>;
    using Vector5Callback = std::function<void(float, float, float, float, float)>;

    // The most levels a name of the parameter file may have: deeper names are refused as
    // bad lines, since the tree's walks go down one call per level.
    static constexpr size_t kMaxNameDepth = 32;

    static constexpr uint16_t kControlResourceId = 106;
    static constexpr const char* kControlResourceType = "CONTROLFILE";

    TuningControl();
    virtual ~TuningControl() = default;
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    // A run of dots is one separator; a leading or trailing dot gives an empty part.
    static NameParts SplitName(const std::string& name);

    // Parameter access; a missing name is created with the value 0.
    CLeaf& GetOrCreateLeaf(const std::string& name, bool isArray);
    bool Exists(const std::string& name);
    float* GetFloat(const std::string& name);
    std::vector<float*> GetFloatVector(const std::string& name);
    float* GetFloatOr(const std::string& name, float defaultValue);
    CValue& GetItemOr(const std::string& name, float defaultValue);

    // Change notification and bindings.
    void SetChangeHandler(CChangeHandler* handler) { m_ChangeHandler = handler; }
    void SetValue(float value, const std::string& name);
    void BindFloat(const std::string& name, FloatCallback callback);
    void BindVector2(const std::string& x, const std::string& y, Vector2Callback callback);
    void BindVector3(const std::string& x, const std::string& y, const std::string& z, Vector3Callback callback);
    void BindVector4(const std::string& x, const std::string& y, const std::string& z, const std::string& w,
                     Vector4Callback callback);
    void BindVector5(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                     const std::string& e, Vector5Callback callback);
    void NotifyAll();
    void NotifyName(const std::string& name);
    void AddNameMapping(const std::string& pattern, const std::string& replacement);
    std::string MapName(const std::string& name) const;
    void RemoveBindings(const std::string& pattern);

    // The parameter file.
    bool LoadControlResource();
    bool LoadFileOrResource(const std::string& path, uint16_t resourceId, int loadMode);
    bool LoadFile(const std::string& path, int loadMode);
    // The lines of a file opened through the main storage.
    bool LoadStringsFile(const std::string& path, int loadMode);
    bool Save(const std::string& fileName);

    // On-screen editor: DrawEditor adds the header and the tree's lines to the text batch
    // (background rectangles are drawn at once, beneath the batch); OnKey takes every
    // key-down's virtual-key code while the keyboard goes to the editor.
    void DrawEditor(CachedText& text, const CEditorStyle& style);
    void Draw(CachedText& text, const CEditorStyle& style);
    void OnKey(int key);

    // Editor cursor.
    void MoveCursor(int delta);
    void SetCursorPath(const NameParts& parts, int index);
    void ExpandAll(bool expanded);
    CNode* GetCursorNode() const { return m_CursorNode; }
    int GetCursorIndex() const { return m_CursorIndex; }
    const std::string& GetCurrentPath() const { return m_CurrentPath; }
    int GetCursorRow() const { return m_CursorRow; }
    bool GetInfoFlag() const { return m_InfoFlag; }
    void SetInfoFlag(bool info) { m_InfoFlag = info; }

    CBranch& GetRoot() { return m_Root; }
    CVisibleFilter& GetFilter() { return m_Filter; }
    CStructLoader& GetLoader() { return m_Loader; }

private:
    // A binding of several names, stored once under each of its names.
    template <typename Callback, size_t N>
    struct CVectorBinding {
        std::array<std::string, N> m_Names;
        Callback m_Callback;
    };
    template <typename Callback, size_t N>
    using VectorBindings = std::multimap<std::string, CVectorBinding<Callback, N>>;

    template <typename Callback, size_t N>
    void BindVector(VectorBindings<Callback, N>& bindings, const std::array<std::string, N>& names,
                    const Callback& callback);
    template <typename Callback, size_t N>
    void CallBinding(const CVectorBinding<Callback, N>& binding);
    template <typename Callback, size_t N>
    void NotifyBindings(const VectorBindings<Callback, N>& bindings, const std::string& name);
    void NotifyVectorBindings(const std::string& name);
    template <typename Callback, size_t N>
    void NotifyAllBindings(const VectorBindings<Callback, N>& bindings);
    template <typename Callback, size_t N>
    static void RemoveMatching(VectorBindings<Callback, N>& bindings, const std::regex& pattern);
    void FinishLoad();

    // Editor keys.
    CLeaf* GetCursorLeaf() const;
    CValue* GetCursorValue() const; // the value under the cursor; null on a branch or array header
    void ReportCursorChange();      // uncomments the cursor leaf and tells of its first value
    void RestoreCursorPath();
    void ToggleParameter(const char* name, bool report);
    void OnShiftDelete();
    void OnCommandKey(int key);

    CStructLoader m_Loader;
    CVisibleFilter m_Filter;
    CBranch m_Root;
    CChangeHandler* m_ChangeHandler = nullptr;
    CNode* m_CursorNode = nullptr;
    int m_CursorIndex = 0;
    std::string m_CurrentPath;
    int m_CursorRow = 0;
    bool m_InfoFlag = true;

    std::multimap<std::string, FloatCallback> m_FloatBindings;
    VectorBindings<Vector2Callback, 2> m_Vector2Bindings;
    VectorBindings<Vector3Callback, 3> m_Vector3Bindings;
    VectorBindings<Vector4Callback, 4> m_Vector4Bindings;
    VectorBindings<Vector5Callback, 5> m_Vector5Bindings;
    std::vector<std::pair<std::regex, std::string>> m_NameMappings;
};
