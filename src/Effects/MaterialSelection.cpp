// How a material finds its effect (by name pattern and exact map set), expands a meta effect
// with its own variables through the manager's cache, and finds its ambient effect.
#include "Engine/Effects/Material.h"

#include "Engine/Storage/Storage.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

#include <windows.h>

#include <fstream>

namespace {

// Visible only in this file; CompileMetaEffect reads it and SetDumpCompiledMetaEffects sets it. It
// starts off, so nothing is written to disk unless it is turned on.
bool g_DumpCompiledMetaEffects = false;

// A Lua block that keeps asking for names it has not asked for before would expand forever.
constexpr int kMaxExpansions = 64;

// Every lookup and cache call in this file goes through this one manager. Meta effects expanded
// with the same path and values are therefore shared between materials and ambient effects.
EffectManager& Manager()
{
    return *EffectManager::GetInstance(Storage::CMainStorage::GetInstance());
}

// Writes the expanded text to a file named after the effect in CompiledMetaEffects. Creating a
// folder that already exists just fails, and binary mode keeps line endings as they are.
void DumpCompiledMetaEffect(const Effect& effect)
{
    CreateDirectoryA("CompiledMetaEffects", nullptr);
    std::ofstream file("CompiledMetaEffects\\" + PlainFileName(effect.GetName()) + ".xml", std::ios::binary);
    file << effect.GetMetaText().GetOutput();
}

} // namespace

void SetDumpCompiledMetaEffects(bool dump)
{
    g_DumpCompiledMetaEffects = dump;
}

// Drops every binding into the current effect's techniques, so it must run before m_Effect is
// replaced. Otherwise binders, parameters and light variables would keep pointing at variables of
// the effect being overwritten.
void MaterialEffect::UnbindTechniques()
{
    m_CurrentTechnique = nullptr;
    for (MapVariableBinder& binder : m_MapBinders)
        binder.Clear();
    m_BoundParameters.clear();
    m_LightArrays.clear();
    for (EffectVariablePtr& variable : m_LightVariables)
        variable.reset();
    ClearAmbientBindings();
}

void MaterialEffect::ClearAmbientBindings()
{
    for (MapVariableBinder* binder : {&m_AmbientDiffuseBinder, &m_AmbientLightBinder, &m_AmbientEnvironmentBinder,
                                      &m_AmbientBumpBinder, &m_AmbientEnvironmentAlphaBinder})
        binder->Clear();
    m_AmbientTextureFactor.reset();
}

void MaterialEffect::ResetAmbientTechnique()
{
    ClearAmbientBindings();
    m_AmbientTechnique.Reset();
}

// Looks up an effect whose name fits m_EffectPattern and whose map set equals the names of the
// present slots. On success the material gets its own copy and m_NewlySelected is raised, so the
// next CompileMetaEffect starts its table afresh. On failure the previous effect stays. m_Ready is
// cleared either way.
void MaterialEffect::SelectEffect()
{
    m_Omni = false;
    std::vector<std::string> names;
    for (const MaterialSlot& slot : m_Slots)
        if (slot.present)
            names.push_back(slot.name);
    if (Effect* found = Manager().FindEffect(names, m_EffectPattern.c_str())) {
        UnbindTechniques();
        m_Effect = *found;
        if (m_Effect.IsMeta()) {
            // The copy is expanded with this material's values alone, whatever expanded the
            // manager's effect before.
            CLuaMetaText& text = m_Effect.GetMetaText();
            // Parsing the source again and clearing the output and the parsed flag makes
            // CompileMetaEffect run both the expansion and the cache lookup for this material.
            text.Parse();
            text.ClearOutput();
            m_Effect.ClearMetaParsed();
        }
        m_EffectFound = true;
        m_NewlySelected = true;
        m_TechniqueName.clear();
    } else {
        LogPrint("%s: FAILED to find suitable effect \"%s\" with maps:%s\n", m_Owner ? m_Owner->GetName().c_str() : "",
                 m_EffectPattern.c_str(), PresentSlotNames().c_str());
    }
    m_Ready = false;
}

// Acts once per selection: it empties the expansion table and marks every material variable
// unused, so only names the new effect asks for become used again. It then clears the flag, so
// later compiles keep the table.
void ResetMetaVariables(Material& material)
{
    MaterialEffect& state = material.GetEffectState();
    if (!state.IsNewlySelected())
        return;
    material.GetExpansionTable().clear();
    for (auto& [name, variable] : material.GetVariables())
        variable.used = false;
    state.ClearNewlySelected();
}

// Expands a meta effect with this material's values. Each Update returns the names the Lua text
// asked for and the table lacks; those names are added and Update runs again until none are
// missing. The resulting values are the cache key, so an identical expansion parsed before is
// copied from the manager. Non-meta effects drop the material's variables, and every path returns
// S_OK.
HRESULT MaterialEffect::CompileMetaEffect(Material& material)
{
    Material::VariableMap& variables = material.GetVariables();
    LuaVariableTable& table = material.GetExpansionTable();
    if (!m_Effect.IsMeta()) {
        variables.clear();
        return S_OK;
    }
    // Tested before ResetMetaVariables, which clears the newly-selected flag this test reads.
    if (m_NewlySelected)
        m_TexCoordRecords.clear(); // the table that pointed into them goes too
    ResetMetaVariables(material);

    CLuaMetaText& text = m_Effect.GetMetaText();
    if (!text.IsUpdated()) {
        m_Effect.ClearMetaParsed();
        for (int expansion = 0;; ++expansion) {
            SetCurrentEffectPath(m_Effect.GetPath());
            const LuaNameSet missing = text.Update(table);
            if (missing.empty())
                break;
            // With kMaxExpansions at 64, Update runs at most 65 times: names are added after each
            // of the first 64 runs, and the 65th result is only checked.
            if (expansion == kMaxExpansions) {
                LogPrint("Error: meta effect %s asks for new variables at every expansion; it stays as expanded %d "
                         "times\n",
                         m_Effect.GetName().c_str(), kMaxExpansions);
                break;
            }
            for (const std::string& name : missing) {
                MaterialVariable& variable = variables[name];
                variable.used = true;
                // The material's own value, bound or not: metadata sets its variables before
                // any technique exists to bind them to, and nothing would expand them again.
                auto entry = table.insert_or_assign(name, nullptr).first;
                // A name of the form <slot name>TexCoordIndex for a present slot points at that
                // slot's map index instead of at a material variable.
                if (!ResolveTexCoordVariable(*entry))
                    entry->second = &variable.value;
            }
        }
        if (g_DumpCompiledMetaEffects)
            DumpCompiledMetaEffect(m_Effect);
    }
    if (m_Effect.IsMetaParsed())
        return S_OK;

    MetaEffectValues values;
    for (const auto& [name, value] : table)
        if (value)
            values[name] = *value;
    const std::string path = m_Effect.GetPath();
    UnbindTechniques();
    if (Effect* cached = Manager().FindCachedMetaEffect(path, values)) {
        m_Effect = *cached;
    } else {
        m_Effect.ParseMetaOutput();
        Manager().CacheMetaEffect(path, values, m_Effect);
    }
    m_Ready = false;
    return S_OK;
}

// Matches the entry name against each present slot, e.g. a slot named Bump against
// BumpTexCoordIndex. It stores that slot's current map index in m_TexCoordRecords and points the
// entry at it; when several slots match, the last one is kept. Returns whether any slot matched.
bool MaterialEffect::ResolveTexCoordVariable(LuaVariableTable::value_type& entry)
{
    bool matched = false;
    for (int slot = 0; slot < kMaterialSlotCount; ++slot) {
        const MaterialSlot& record = m_Slots[size_t(slot)];
        if (!record.present || record.name + "TexCoordIndex" != entry.first)
            continue;
        int32_t& index = m_TexCoordRecords[slot];
        index = int32_t(record.map->GetTexCoordIndex());
        entry.second = &index;
        matched = true;
    }
    return matched;
}

// Re-reads each recorded slot's map index. Expansion table entries point at these records, so a
// change is seen by the next expansion. m_TexCoordsChanged is raised here but never lowered.
void MaterialEffect::RefreshTexCoordIndices()
{
    for (auto& [slot, index] : m_TexCoordRecords) {
        const int32_t current = int32_t(m_Slots[size_t(slot)].map->GetTexCoordIndex());
        if (current != index) {
            index = current;
            m_TexCoordsChanged = true;
        }
    }
}

// Builds the map names from the present maps, with diffuse or diffuse-alpha both giving Diffuse.
// It copies the matching effect into m_AmbientEffect, expands it and binds technique 0. When no
// effect is found or it has no technique, the ambient technique is reset; a found effect without a
// technique is kept.
void MaterialEffect::SelectAmbientEffect()
{
    std::vector<std::string> names;
    if (IsMapPresent(kMapKindDiffuse) || IsMapPresent(kMapKindDiffuseAlpha))
        names.push_back("Diffuse");
    if (IsMapPresent(kMapKindLight))
        names.push_back("Light");
    // Bump and environment-alpha maps take part only with an environment map.
    if (IsMapPresent(kMapKindEnvironment)) {
        names.push_back("Environment");
        if (IsMapPresent(kMapKindBump))
            names.push_back("Bump");
        if (IsMapPresent(kMapKindEnvAlpha))
            names.push_back("EnvironmentAlpha");
    }
    const std::string owner = m_Owner ? m_Owner->GetName() : std::string();
    Effect* found = Manager().FindEffect(names, m_AmbientPattern.c_str());
    if (found) {
        m_AmbientEffect = std::make_unique<Effect>(*found);
        ExpandAmbientEffect();
        if (m_AmbientEffect->GetTechniqueCount() > 0) {
            m_AmbientTechnique = m_AmbientEffect->GetTechnique(0);
            BindAmbientVariables();
            return;
        }
        LogPrint("%s: ambient effect %s has no technique; drawn without ambient passes\n", owner.c_str(),
                 m_AmbientEffect->GetName().c_str());
    } else {
        std::string list;
        for (const std::string& name : names)
            list += " " + name;
        LogPrint("%s: FAILED to find suitable ambient effect \"%s\" with maps:%s\n", owner.c_str(),
                 m_AmbientPattern.c_str(), list.c_str());
        m_AmbientEffect.reset();
    }
    // An ambient technique kept from earlier maps would be drawn with parameters nobody writes.
    ResetAmbientTechnique();
}

// Ambient meta effects take only these three texture coordinate indices and a single Update, with
// no loop over missing names. The path and values are the cache key, so a hit replaces the copy
// and skips parsing.
void MaterialEffect::ExpandAmbientEffect()
{
    Effect& effect = *m_AmbientEffect;
    if (!effect.IsMeta())
        return;
    const MetaEffectValues values = {
        {"BumpTexCoordIndex", int32_t(m_BumpMap.GetTexCoordIndex())},
        {"EnvironmentAlphaTexCoordIndex", int32_t(m_EnvironmentAlphaMap.GetTexCoordIndex())},
        {"LightTexCoordIndex", int32_t(m_LightMap.GetTexCoordIndex())},
    };
    const std::string path = effect.GetPath();
    if (Effect* cached = Manager().FindCachedMetaEffect(path, values)) {
        effect = *cached;
        return;
    }
    LuaVariableTable table;
    for (const auto& [name, value] : values)
        table[name] = &value;
    effect.GetMetaText().Parse();
    SetCurrentEffectPath(path);
    effect.GetMetaText().Update(table);
    effect.ParseMetaOutput();
    Manager().CacheMetaEffect(path, values, effect);
}

// Binds the same names SelectAmbientEffect used to choose the effect, under the same conditions.
// TextureFactor is bound only when the technique declares it. Finally, m_BoundParameters is filled
// with the technique's automatic parameters.
void MaterialEffect::BindAmbientVariables()
{
    ClearAmbientBindings();
    if (IsMapPresent(kMapKindDiffuseAlpha) || IsMapPresent(kMapKindDiffuse))
        m_AmbientDiffuseBinder.Bind(m_AmbientTechnique, "Diffuse");
    if (IsMapPresent(kMapKindLight))
        m_AmbientLightBinder.Bind(m_AmbientTechnique, "Light");
    if (m_AmbientTechnique.HasVariableUsage("TextureFactor"))
        m_AmbientTextureFactor = m_AmbientTechnique.GetVariable("TextureFactor");
    if (IsMapPresent(kMapKindEnvironment)) {
        m_AmbientEnvironmentBinder.Bind(m_AmbientTechnique, "Environment");
        if (IsMapPresent(kMapKindBump))
            m_AmbientBumpBinder.Bind(m_AmbientTechnique, "Bump");
        if (IsMapPresent(kMapKindEnvAlpha))
            m_AmbientEnvironmentAlphaBinder.Bind(m_AmbientTechnique, "EnvironmentAlpha");
    }
    BindAutoParameters(m_AmbientTechnique, m_BoundParameters);
}
