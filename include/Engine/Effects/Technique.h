#pragma once
// A technique: an ordered list of passes and the table of named variables they share. A copy
// of a technique gets fresh variables holding copies of the values, and its passes read them,
// so writes to one copy never reach another.

#include "Engine/Effects/EffectVariable.h"
#include "Engine/Effects/Pass.h"

#include <array>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class Technique;
class TuningControl;

// The owner of a current technique that tuning bindings write into (a material). It brings
// itself up to date first and answers its current technique, or null when it has none.
class ITechniqueOwner {
public:
    virtual Technique* GetTechniqueForTuning() = 0;

protected:
    ~ITechniqueOwner() = default;
};

using TuningNames = std::array<std::string, 4>;

class Technique {
public:
    using BeforePass = std::function<void(Technique&)>;

    Technique();
    Technique(const Technique& other);
    Technique& operator=(const Technique& other);
    ~Technique() = default;

    // Unique for the life of the process: every construction, copy and Reset takes a new one.
    int GetId() const { return m_Id; }

    void SetName(const std::string& name) { m_Name = name; }
    std::string GetName() const { return m_Name; }
    // Also makes the effect the owner of every variable, for their messages.
    void SetEffectName(const char* name);
    const std::string& GetEffectName() const { return m_EffectName; }

    // Enters the variable on its first declaration (an existing entry keeps its tuning names)
    // and records its use by the pass.
    void DeclareVariable(const std::string& name, int passIndex, const TuningNames& tuning);
    // The variable of that name, created when missing.
    EffectVariablePtr& GetVariable(const std::string& name);
    const TechniqueVariableTable& GetVariables() const { return m_Variables; }
    bool IsVariableUsedInPass(int passIndex, const std::string& name) const;
    bool HasVariableUsage(const std::string& name) const;

    void AddPass(const Pass& pass) { m_Passes.push_back(pass); }
    int GetPassCount() const { return static_cast<int>(m_Passes.size()); }
    Pass& GetPass(int index) { return m_Passes[size_t(index)]; }
    const Pass& GetPass(int index) const { return m_Passes[size_t(index)]; }
    // Runs the before-pass callback, then applies the pass when the index names one.
    void ApplyPass(int index);
    bool NeedsTangents() const;
    // Empties the technique (name, passes, variables) and takes a new id.
    void Reset();
    void SetBeforePass(BeforePass callback) { m_BeforePass = std::move(callback); }

    // Writes an existing variable; a missing name is logged and nothing is created.
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* texture);
    void SetInt(const std::string& name, int value);
    void SetMatrix(const std::string& name, const D3DMATRIX& matrix);
    void SetVector(const std::string& name, float x, float y, float z, float w);
    void SetMatrixArray(const std::string& name, const float* data, unsigned count);
    void SetVectorArray(const std::string& name, const float* data, unsigned count);

    // Binds every tuned vector component to the tuning parameter prefix + its tuning name.
    // The callbacks keep a pointer to the owner (or to this technique): it must outlive the
    // bindings or remove them.
    void BindTuning(ITechniqueOwner& owner, TuningControl& tuning, const std::string& prefix);
    void BindTuning(TuningControl& tuning, const std::string& prefix);

    void DumpVariables() const;

private:
    template <class Write>
    void BindTunedComponents(TuningControl& tuning, const std::string& prefix, Write write);
    EffectVariable* FindForSetting(const std::string& name);

    int m_Id;
    std::vector<Pass> m_Passes;
    TechniqueVariableTable m_Variables;
    std::unordered_map<std::string, std::set<int>> m_Usage;
    std::string m_Name;
    std::string m_EffectName;
    BeforePass m_BeforePass;
};

// Replaces one component of a used vector variable of the owner's current technique.
void SetMaterialVariableComponent(ITechniqueOwner& material, const std::string& name, int component, float value);
void SetTechniqueVariableComponent(Technique& technique, const std::string& name, int component, float value);
