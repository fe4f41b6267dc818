/*
 * Holds a technique's passes, a table of named variables with four tuning parameter names each,
 * and for every declared name the set of passes using it. Every construction, copy and Reset takes
 * a new id from a process-wide counter. Copying gives the new technique its own variables and
 * rebinds its passes to them. Setters find variables by name and log unknown ones, and tuning
 * bindings write single vector components.
 */
#include "Engine/Effects/Technique.h"

#include "Engine/Tuning/TuningControl.h"
#include "Engine/Utils/Log.h"

namespace {

// Starts at 1 and only counts up, so ids are not handed out twice within a run.
int TakeTechniqueId()
{
    static int s_NextId = 1;
    return s_NextId++;
}

} // namespace

Technique::Technique() : m_Id(TakeTechniqueId()) {}

// operator= takes another id, so the copy ends with the later one.
Technique::Technique(const Technique& other) : m_Id(TakeTechniqueId())
{
    *this = other;
}

// Passes are copied while still pointing at other's variables. The variables are then copied one
// by one and the passes rebound to them, so the copy's passes read the copy's values.
// Self-assignment returns early and keeps the id.
Technique& Technique::operator=(const Technique& other)
{
    if (this == &other)
        return *this;
    m_Passes = other.m_Passes;
    m_Name = other.m_Name;
    m_EffectName = other.m_EffectName;
    m_BeforePass = other.m_BeforePass;
    m_Usage = other.m_Usage;
    m_Variables.clear();
    for (const auto& [name, entry] : other.m_Variables) {
        EffectVariablePtr copy = entry.variable ? std::make_shared<EffectVariable>(*entry.variable) : nullptr;
        m_Variables.emplace(name, TechniqueVariable{std::move(copy), entry.tuningParameter});
    }
    for (Pass& pass : m_Passes)
        pass.RebindVariables(m_Variables);
    m_Id = TakeTechniqueId();
    return *this;
}

// A null name becomes empty, and the name is also written into every existing variable.
void Technique::SetEffectName(const char* name)
{
    m_EffectName = name ? name : "";
    for (auto& [variableName, entry] : m_Variables)
        if (entry.variable)
            entry.variable->SetOwnerEffectName(m_EffectName.c_str());
}

// The first declaration creates the variable with its tuning names. Later ones keep both and only
// add the pass index to the usage set.
void Technique::DeclareVariable(const std::string& name, int passIndex, const TuningNames& tuning)
{
    if (m_Variables.find(name) == m_Variables.end())
        m_Variables.emplace(
            name, TechniqueVariable{std::make_shared<EffectVariable>(name.c_str(), m_EffectName.c_str()), tuning});
    m_Usage[name].insert(passIndex);
}

// Creates a missing entry and variable on demand without recording usage, so HasVariableUsage
// stays false for names only fetched here.
EffectVariablePtr& Technique::GetVariable(const std::string& name)
{
    EffectVariablePtr& variable = m_Variables[name].variable;
    if (!variable)
        variable = std::make_shared<EffectVariable>(name.c_str(), m_EffectName.c_str());
    return variable;
}

bool Technique::IsVariableUsedInPass(int passIndex, const std::string& name) const
{
    auto usage = m_Usage.find(name);
    return usage != m_Usage.end() && usage->second.count(passIndex) > 0;
}

bool Technique::HasVariableUsage(const std::string& name) const
{
    return m_Usage.find(name) != m_Usage.end();
}

// The before-pass callback runs on every call, even when the index is out of range and no pass is
// applied.
void Technique::ApplyPass(int index)
{
    if (m_BeforePass)
        m_BeforePass(*this);
    if (index >= 0 && index < GetPassCount())
        m_Passes[size_t(index)].Apply();
}

bool Technique::NeedsTangents() const
{
    for (const Pass& pass : m_Passes)
        if (pass.UsesTangents())
            return true;
    return false;
}

// Keeps the effect name and the before-pass callback.
void Technique::Reset()
{
    m_Name.clear();
    m_Passes.clear();
    m_Variables.clear();
    m_Usage.clear();
    m_Id = TakeTechniqueId();
}

EffectVariable* Technique::FindForSetting(const std::string& name)
{
    auto entry = m_Variables.find(name);
    if (entry == m_Variables.end() || !entry->second.variable) {
        LogPrint("Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(), m_EffectName.c_str());
        return nullptr;
    }
    return entry->second.variable.get();
}

void Technique::SetTexture(const std::string& name, IDirect3DBaseTexture9* texture)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetTexture(texture);
}

void Technique::SetInt(const std::string& name, int value)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetInt(value);
}

void Technique::SetMatrix(const std::string& name, const D3DMATRIX& matrix)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetMatrix(matrix);
}

void Technique::SetVector(const std::string& name, float x, float y, float z, float w)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetVector(x, y, z, w);
}

void Technique::SetMatrixArray(const std::string& name, const float* data, unsigned count)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetMatrixArray(data, count);
}

void Technique::SetVectorArray(const std::string& name, const float* data, unsigned count)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetVectorArray(data, count);
}

// Each variable has four tuning names, one per vector component, and each non-empty one is bound
// as prefix plus name. For example, prefix Glow. and name R on component 0 bind Glow.R to write
// component 0. The variable name is captured by value so the callback outlives the loop.
template <class Write>
void Technique::BindTunedComponents(TuningControl& tuning, const std::string& prefix, Write write)
{
    for (const auto& [name, entry] : m_Variables)
        for (int component = 0; component < 4; ++component)
            if (!entry.tuningParameter[size_t(component)].empty())
                tuning.BindFloat(prefix + entry.tuningParameter[size_t(component)],
                                 [write, name = name, component](float value) { write(name, component, value); });
}

// The callback asks the owner for its technique at each change, so it follows whichever technique
// the owner reports then. The owner must outlive the binding.
void Technique::BindTuning(ITechniqueOwner& owner, TuningControl& tuning, const std::string& prefix)
{
    ITechniqueOwner* material = &owner;
    BindTunedComponents(tuning, prefix, [material](const std::string& name, int component, float value) {
        SetMaterialVariableComponent(*material, name, component, value);
    });
}

void Technique::BindTuning(TuningControl& tuning, const std::string& prefix)
{
    Technique* technique = this;
    BindTunedComponents(tuning, prefix, [technique](const std::string& name, int component, float value) {
        SetTechniqueVariableComponent(*technique, name, component, value);
    });
}

void Technique::DumpVariables() const
{
    LogPrint("Variables========================= \n");
    for (const auto& [name, entry] : m_Variables) {
        LogPrint(">>> %s >>>", name.c_str());
        if (entry.variable)
            entry.variable->Dump();
        LogPrint("\n");
    }
    LogPrint("================================== \n");
}

void SetMaterialVariableComponent(ITechniqueOwner& material, const std::string& name, int component, float value)
{
    if (Technique* technique = material.GetTechniqueForTuning())
        SetTechniqueVariableComponent(*technique, name, component, value);
}

// Ignores undeclared names and components outside 0 to 3. It reads the vector, replaces one
// component and writes all four back.
void SetTechniqueVariableComponent(Technique& technique, const std::string& name, int component, float value)
{
    if (!technique.HasVariableUsage(name) || component < 0 || component > 3)
        return;
    EffectVariable& variable = *technique.GetVariable(name);
    std::array<float, 4> vector = variable.GetVector();
    vector[size_t(component)] = value;
    variable.SetVector(vector[0], vector[1], vector[2], vector[3]);
}
