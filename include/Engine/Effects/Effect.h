#pragma once
// Effects: what one effect file describes, its name, the texture maps it is made for (its
// conditions) and its techniques of passes over named variables.
//
// Ownership. The effect manager owns one effect per effect file and the Lua host in which
// meta effects expand; a material takes its own copy of the effect it selects. An effect owns
// its techniques, a technique its passes and its variable table; variables are shared by
// shared pointer between the table, the pass bindings and whoever writes them. A pass holds
// one reference to each of its shaders and vertex declarations. Textures and array data in
// variables are borrowed: their owners keep them alive while passes read them.
//
// A device reset drops nothing here: shaders and declarations survive it, and the textures
// belong to their maps.
//
// A meta effect is a file whose text holds <lua> blocks: it keeps the unexpanded text, takes
// its name and one-line conditions from the literal text at load, and has techniques only
// after a material has expanded the blocks with its own variables and the output was read.

#include "Engine/Effects/LuaMetaText.h"
#include "Engine/Effects/Technique.h"

#include <deque>
#include <string>
#include <vector>

struct EffectCondition {
    std::string mapName;
    std::string type; // the condition's "Type", empty when absent
};

class Effect {
public:
    void SetName(const std::string& name) { m_Name = name; }
    std::string GetName() const { return m_Name; }
    void SetPath(const std::string& path) { m_Path = path; }
    std::string GetPath() const { return m_Path; }
    bool IsMeta() const { return m_IsMeta; }
    bool IsMetaParsed() const { return m_MetaParsed; }
    void ClearMetaParsed() { m_MetaParsed = false; }

    // Appends a copy named after this effect. Techniques never move once added.
    void AddTechnique(const Technique& technique);
    int GetTechniqueCount() const { return static_cast<int>(m_Techniques.size()); }
    Technique& GetTechnique(int index) { return m_Techniques[size_t(index)]; }
    const Technique& GetTechnique(int index) const { return m_Techniques[size_t(index)]; }

    // A null type is the empty type.
    void AddCondition(const char* mapName, const char* type);
    const std::vector<EffectCondition>& GetConditions() const { return m_Conditions; }
    void GetConditionNames(std::vector<std::string>& names) const;
    // True when the maps are the conditions' map names, each as often, in any order.
    bool ConditionsEqual(const std::vector<std::string>& maps) const;

    // Splits the file text into literals and Lua blocks. Without blocks answers false and the
    // effect stays as it is; with blocks the effect becomes a meta effect named by its
    // one-line Name element and conditioned by its one-line Condition element.
    bool LoadMeta(const char* text, size_t length);
    // Reads the first <block>...</block> element written on one line of the file text.
    void ExtractStaticBlock(const std::string& block);
    // Reads the expanded text into conditions and techniques; logs the reader's messages.
    void ParseMetaOutput();
    CLuaMetaText& GetMetaText() { return m_MetaText; }
    const CLuaMetaText& GetMetaText() const { return m_MetaText; }

    // Reads effect text into this effect without logging; true when the XML was well formed
    // and held an effect.
    bool ParseText(const std::string& text);
    // The first technique whose passes all validate on the device (one without passes counts),
    // else a shared empty technique after a log line.
    Technique* FindValidTechnique();

private:
    void ClearContent();

    std::deque<Technique> m_Techniques;
    std::string m_Name;
    std::vector<EffectCondition> m_Conditions;
    CLuaMetaText m_MetaText;
    bool m_IsMeta = false;
    bool m_MetaParsed = false;
    std::string m_Path;
};

// Whether both lists hold the same names, each as often, in any order.
bool SameMapNames(std::vector<std::string> a, std::vector<std::string> b);

// Expands a meta effect that has not been expanded yet with the given variables (none when
// null) and reads its output, unless that was done already.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const LuaVariableTable* variables);
