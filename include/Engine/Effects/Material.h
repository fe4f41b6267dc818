#pragma once
// Materials: what a mesh part is drawn with. A material holds the fixed-function colours, a
// two-sided flag and an alpha reference, eleven texture-map slots, named integer variables
// that effects and their Lua blocks read, optional JSON metadata, and the effect state it
// chose for the maps it has: the effect is found by name pattern and exact map set, expanded
// with the material's own values when it is a meta effect, and drawn in passes whose
// automatic parameters (transforms, lights, fog, time, map values) the material fills before
// every pass. A technique named "OmniPass" is drawn once per enabled light on top of an
// ambient pass set.
//
// Ownership. The owner of a material (the scene, a mesh's default material, a clone) deletes
// it; a material registers itself with the effect manager for its whole life. Each material
// owns its copy of its effect and of its ambient effect, the techniques in them, and its eleven
// maps; the maps borrow their textures from the scene's texture cache. Bound parameters and
// map binders point at variables of the material's own techniques. The normalization cube map
// is one managed texture, kept until the process ends or the device's owner releases it.
//
// A device reset drops nothing here: textures are managed, shaders survive it.
//
// Changes only mark a material dirty; it brings its effect state up to date the next time its
// technique, pass count or passes are asked for. Everything runs on the rendering thread.
//
// Contents:
//   ---- Map kinds and process-wide settings ----
//   ---- Records ----                 MaterialVariable, MaterialSlot, MapVariableBinder
//   ---- Automatic parameters ----    AutoParameterId, the normalization cube map
//   ---- Effect state ----            MaterialEffect
//   ---- Material ----                Material

#include "Engine/Effects/EffectManager.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Graphics/TexMap.h"
#include "Engine/Utils/Timer.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack {
class Material;
}
class TuningControl;

// ---- Map kinds and process-wide settings ----

constexpr int kMaterialSlotCount = 11;

// The kind of a scene map type name ("Diffuse", "EnvAlpha", ...; exact case); kMapKindNone
// for any other name.
int32_t MapKind(const std::string& typeName);
// The name under which scene files know the kind.
const char* MapKindName(int32_t kind);
// Scene maps of a disabled kind are skipped when materials load; every kind starts enabled.
void SetMapKindEnabled(int32_t kind, bool enabled);
bool IsMapKindEnabled(int32_t kind);

// The depth bias of every omni pass after the first (0.001 at start).
void SetMultipassDepthBias(float bias);
float GetMultipassDepthBias();

// Writes every expanded meta effect to "CompiledMetaEffects\<effect name>.xml".
void SetDumpCompiledMetaEffects(bool dump);

// The object whose part is being drawn, as material messages name it. Geometry objects
// implement it and publish themselves around their draw.
class IDrawnObject {
public:
    virtual std::string GetInformationName() const = 0;

protected:
    ~IDrawnObject() = default;
};
void SetCurrentDrawnObject(const IDrawnObject* object);
const IDrawnObject* GetCurrentDrawnObject();

// ---- Records ----

// One named integer variable of a material.
struct MaterialVariable {
    EffectVariablePtr boundVariable; // of the current technique; empty while unbound
    bool used = false;               // the effect's Lua reads it, or the metadata set it
    int32_t value = 0;
};

struct MaterialSlot {
    std::string name; // the name effects know the map by
    Map* map = nullptr;
    bool present = false;
};

// The six variables a technique may read of one map: the texture, its texture-coordinate
// index, transform matrix and flags, and its U and V address modes, named after the slot.
class MapVariableBinder {
public:
    // Takes the variables that a pass of the technique uses; the others stay unbound.
    void Bind(Technique& technique, const std::string& slotName);
    // Writes the map's values when it changed, always when it animates frames, or with force.
    void Write(Map& map, bool force);
    void Clear() { m_Variables.fill(nullptr); }

private:
    enum EVariable { kTexture, kTexCoordIndex, kTransformMatrix, kTransformFlags, kAddressU, kAddressV, kCount };
    // Owned by the technique they were taken from.
    std::array<EffectVariable*, kCount> m_Variables = {};
};

// ---- Automatic parameters ----

enum AutoParameterId {
    kAutoWorldViewProjectionMatrix = 0,
    kAutoViewProjectionMatrix = 1,
    kAutoWorldViewMatrix = 2,
    kAutoWorldMatrix = 3,
    kAutoInverseWorldMatrix = 4,
    kAutoEyePosition = 5,
    kAutoTextureFactor = 6,
    kAutoInverseTransposeWorldMatrix = 7,
    kAutoNormalizationCubeMap = 8,
    kAutoLightPosition = 9,
    kAutoLightRangeValues = 10,
    kAutoLightMaterialAmbient = 11,
    kAutoLightMaterialDiffuse = 12,
    kAutoLightMaterialSpecular = 13,
    kAutoMaterialDiffuse = 14,
    kAutoEnvironmentType = 15,
    kAutoInverseTransposeWorldViewMatrix = 16,
    kAutoSpecularType = 17,
    kAutoInverseTransposeViewMatrix = 18,
    kAutoFogColor = 20,
    kAutoFogDensity = 21,
    kAutoFogLinearParameters = 22,
    kAutoAmbient = 23,
    kAutoAmbientColor = 24,
    kAutoLightRange = 25,
    kAutoLightDirection = 26,
    kAutoShaderLightParameters = 27,
    kAutoTime = 28,
    kAutoProjectionMatrix = 29,
    kAutoViewMatrix = 30,
    kAutoDepthBias = 31,
    kAutoClipPlane = 32,
    kAutoFogParams = 33,
};

struct BoundAutoParameter {
    EffectVariablePtr variable;
    AutoParameterId id;
};
using BoundAutoParameterList = std::vector<BoundAutoParameter>;

// The 33 automatic parameter names, in name order.
const std::map<std::string, AutoParameterId>& GetAutoParameterNames();

// The first enabled device light slot's light (slots 0 to 7); false when none is enabled.
bool FindFirstEnabledLight(const DeviceStateManager& states, D3DLIGHT9& light);

// ---- Effect state ----

class Material;

class MaterialEffect {
public:
    MaterialEffect();
    // The copy a copied material starts from: the selection, patterns, flags, maps and what
    // the effect copies hold, but no binding into the source's techniques and not ready.
    MaterialEffect(const MaterialEffect& source, Material* owner);
    MaterialEffect(const MaterialEffect&) = delete;
    MaterialEffect& operator=(const MaterialEffect&) = delete;

    void SetOwner(Material* owner) { m_Owner = owner; }

    // ---- Maps ----
    void LoadMaps(const ScenePack::Material& message, const TextureImageMap& images, CTextureCache& cache);
    // Names the eleven slots and points them at this object's maps; the present flags stay.
    void InitMapSlots();
    void SetMapPresent(int slot, bool present) { m_Slots[size_t(slot)].present = present; }
    bool IsMapPresent(int slot) const { return m_Slots[size_t(slot)].present; }
    uint32_t GetMapMask() const;
    bool HasAlphaMap() const;
    void SetMapFrameRate(unsigned rate, int slot);
    Map& GetMap(int slot) { return *m_Slots[size_t(slot)].map; }
    const MaterialSlot& GetSlot(int slot) const { return m_Slots[size_t(slot)]; }

    // ---- Selection and meta compilation ----
    void SetEffectPattern(const std::string& pattern) { m_EffectPattern = pattern; }
    const std::string& GetEffectPattern() const { return m_EffectPattern; }
    void SetAmbientEffectPattern(const std::string& pattern) { m_AmbientPattern = pattern; }
    const std::string& GetAmbientEffectPattern() const { return m_AmbientPattern; }
    // Selects the main effect for the present maps (not ready afterwards either way).
    void SelectEffect();
    // Selects again for the maps and pattern the state has now, whether or not an effect was
    // found before. The state keeps no device of its own: the effect's shaders are made on the
    // state cache's device when the effect loads.
    void Reselect() { SelectEffect(); }
    // Expands a meta effect with the material's variables until its Lua reads no new name,
    // then takes the techniques from the manager's cache or parses and caches them.
    HRESULT CompileMetaEffect(Material& material);
    bool ResolveTexCoordVariable(LuaVariableTable::value_type& entry);
    void RefreshTexCoordIndices();
    void SelectAmbientEffect();
    void BindAmbientVariables();
    bool IsEffectFound() const { return m_EffectFound; }
    bool IsNewlySelected() const { return m_NewlySelected; }
    void ClearNewlySelected() { m_NewlySelected = false; }
    const Effect& GetEffect() const { return m_Effect; }
    Effect& GetEffect() { return m_Effect; }
    // The private copy of the ambient effect, or null.
    const Effect* GetAmbientEffect() const { return m_AmbientEffect.get(); }

    // ---- Parameters ----
    void BindAutoParameters(Technique& technique, BoundAutoParameterList& list);
    // light: the device light slot of the single light forms, −1 for none.
    void UpdateAutoParameters(int light);
    void BindMapVariables();
    void UpdateParameters(int light);
    const BoundAutoParameterList& GetBoundParameters() const { return m_BoundParameters; }

    // ---- Techniques and passes ----
    HRESULT SetupTechnique();
    // The passes to draw now: in omni mode one set per light enabled on the device at the
    // time of asking, so a caller asks once per draw.
    int GetPassCount();
    void ApplyPass(int pass);
    void ApplyOmniPass(int pass);
    void ApplyAmbientPass(DeviceStateManager& states, int index);
    void ApplyFallbackStates();
    int GetLightForPass(int pass) const;
    int GetTechniquePassIndex(int pass) const;
    void SetLightParameters(int slot);
    void BindLightVariables();
    bool SelectTechnique(const std::string& name);
    bool NeedsTangents() const;
    bool IsOmni() const { return m_Omni; }
    // Draws the current technique once per enabled light from now on, as an "OmniPass"
    // technique is drawn, its light variables bound; the next selection ends it. True.
    bool SetOmni();
    bool IsReady() const { return m_Ready; }
    Technique* GetTechnique() const { return m_CurrentTechnique; }
    Technique& GetAmbientTechnique() { return m_AmbientTechnique; }
    const std::string& GetTechniqueName() const { return m_TechniqueName; }
    bool TakeTexCoordsChanged();
    CLocalTimer& GetClock() { return m_Clock; }

private:
    int GetAmbientPassCount() const { return m_AmbientTechnique.GetPassCount(); }
    // Forgets every pointer into the current and ambient techniques.
    void UnbindTechniques();
    void ClearAmbientBindings();
    // Empties the ambient technique and forgets its bindings.
    void ResetAmbientTechnique();
    // Appends " <name>" for every present slot, in slot order.
    std::string PresentSlotNames() const;
    // The Lua expansion of the ambient effect copy, from the manager's cache when it holds one.
    void ExpandAmbientEffect();
    void WriteAutoParameter(EffectVariable& variable, AutoParameterId id, int light);
    void WriteSingleLightParameter(EffectVariable& variable, AutoParameterId id, int light);
    void WriteLightArray(EffectVariable& variable, AutoParameterId id);
    D3DMATERIAL9 GetDeviceMaterial() const;

    Effect m_Effect;
    bool m_EffectFound = false;
    bool m_NewlySelected = false;
    bool m_ReportMissingEffect = true;
    std::string m_EffectPattern = "Basic.*";
    Technique* m_CurrentTechnique = nullptr;
    DeviceStateManager* m_States;
    Material* m_Owner = nullptr;
    CLocalTimer m_Clock;

    std::array<MaterialSlot, kMaterialSlotCount> m_Slots;
    DiffuseMap m_DiffuseMap;
    DiffuseMap m_Diffuse2Map;
    DiffuseMap m_Diffuse3Map;
    DiffuseMap m_BumpMap;
    EnvironmentMap m_EnvironmentMap;
    AlphaMap m_AlphaMap;
    LightMap m_LightMap;
    DiffuseAlphaMap m_DiffuseAlphaMap;
    AlphaMap m_EnvironmentAlphaMap;
    ProjectionMap m_ProjectionMap;
    EnvironmentMap m_SpecularMap;
    std::array<MapVariableBinder, kMaterialSlotCount> m_MapBinders;

    BoundAutoParameterList m_BoundParameters;

    bool m_Omni = false;
    std::unique_ptr<Effect> m_AmbientEffect;
    Technique m_AmbientTechnique;
    std::array<EffectVariablePtr, 8> m_LightVariables;
    MapVariableBinder m_AmbientDiffuseBinder;
    MapVariableBinder m_AmbientLightBinder;
    EffectVariablePtr m_AmbientTextureFactor;
    MapVariableBinder m_AmbientEnvironmentBinder;
    MapVariableBinder m_AmbientBumpBinder;
    MapVariableBinder m_AmbientEnvironmentAlphaBinder;
    std::string m_AmbientPattern = "Basic.*";

    // Backing of the light parameters' array forms, one per variable, which points into it
    // until its next write.
    std::map<const EffectVariable*, std::vector<D3DXVECTOR4>> m_LightArrays;

    bool m_Ready = false;
    bool m_TexCoordsChanged = false;
    std::map<int, int32_t> m_TexCoordRecords;
    std::string m_TechniqueName;
};

// Empties the expansion table and clears every variable's used flag when the effect was newly
// selected, then clears that flag.
void ResetMetaVariables(Material& material);

// ---- Material ----

class Material : public EffectUpdateObserver, public ITechniqueOwner {
public:
    using VariableMap = std::map<std::string, MaterialVariable>;

    // The default material: white diffuse and ambient, two-sided, no maps.
    Material();
    // The scene's material: colours, flags, metadata and maps loaded through the scene's
    // texture cache from its embedded images or the storage.
    Material(const ScenePack::Material& message, const TextureImageMap& images, CTextureCache& cache);
    // A copy under a new name, selecting its effect afresh; nothing of it is bound to the
    // source's techniques.
    Material(const Material& source, const std::string& name);
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    ~Material() override;

    // Selection, metadata, meta compilation and technique set-up.
    HRESULT Update();
    Technique* GetTechnique();
    Technique* GetAmbientTechnique();
    int GetPassCount();
    HRESULT ApplyPass(IDirect3DDevice9* device, int pass);
    bool SelectTechnique(const std::string& name) { return m_Effect.SelectTechnique(name); }
    bool NeedsTangents() const { return m_Effect.NeedsTangents(); }
    bool IsOmni() const { return m_Effect.IsOmni(); }
    void BindTuning(TuningControl& tuning, const std::string& prefix);
    Technique* GetTechniqueForTuning() override;

    void SetEffectPattern(const std::string& pattern);
    void SetAmbientEffectPattern(const std::string& pattern);
    void SetMapPresent(int slot, bool present);
    void SetMapFrameRate(unsigned rate, int slot) { m_Effect.SetMapFrameRate(rate, slot); }
    void SetAlphaRef(int32_t value) { m_AlphaRef = value; }
    int32_t GetAlphaRef() const { return m_AlphaRef; }
    void SetIntVariable(const std::string& name, int32_t value);
    void BindVariables();
    void ApplyMetadata();

    std::string GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    const D3DMATERIAL9& GetColours() const { return m_Colours; }
    bool IsTwoSided() const { return m_TwoSided; }
    bool IsDirty() const { return m_Dirty; }
    // Null when the scene gave none or it was not usable.
    const nlohmann::json* GetMetadata() const { return m_Metadata.get(); }
    MaterialEffect& GetEffectState() { return m_Effect; }
    const MaterialEffect& GetEffectState() const { return m_Effect; }
    const std::string& GetEffectPattern() const { return m_Effect.GetEffectPattern(); }
    CLocalTimer& GetClock() { return m_Effect.GetClock(); }
    Map& GetMap(int slot) { return m_Effect.GetMap(slot); }
    VariableMap& GetVariables() { return m_Variables; }
    LuaVariableTable& GetExpansionTable() { return m_ExpansionTable; }

    bool IsMapPresent(int slot) const { return m_Effect.IsMapPresent(slot); }
    uint32_t GetMapMask() const { return m_Effect.GetMapMask(); }
    bool HasAlphaMap() const { return m_Effect.HasAlphaMap(); }
    void DumpMaps() const;

    void OnEffectsUpdated(std::weak_ptr<Effect> effect) override;

private:
    void ParseMetadata(const std::string& text);
    // Forgets metadata that does not have the types the diffuse mix needs, with a log line.
    bool CheckMetadataTypes();

    D3DMATERIAL9 m_Colours = {};
    std::string m_Name;
    bool m_TwoSided = true;
    MaterialEffect m_Effect;
    int32_t m_AlphaRef = 0;
    VariableMap m_Variables;
    LuaVariableTable m_ExpansionTable;
    // The technique the bound variables belong to.
    int m_BoundTechniqueId = 0;
    bool m_Dirty = true;
    std::shared_ptr<const nlohmann::json> m_Metadata;
};
