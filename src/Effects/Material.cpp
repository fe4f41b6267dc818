// The material's data: construction from the scene and by copy, map slots and their loading,
// integer variables, metadata, and the update that brings the effect state up to date.
#include "Engine/Effects/Material.h"

#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/JsonMetadata.h"
#include "Engine/Utils/Log.h"

#include "Engine/ScenePack/Scene.pb.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// slotName is the name a slot carries in m_Slots (InitMapSlots copies it there). kindName is the
// type name that MapKind matches against scene entries and that MapKindName returns. The two
// differ only for the merged diffuse-and-alpha entry and the environment-alpha entry.
struct CSlotDescription {
    const char* slotName;
    const char* kindName;
};

// Slot i holds the map of kind i. A merged diffuse-and-alpha map is a diffuse map to effects.
constexpr CSlotDescription kSlots[kMaterialSlotCount] = {
    {"Diffuse", "Diffuse"},       {"Diffuse2", "Diffuse2"},  {"Diffuse3", "Diffuse3"},
    {"Bump", "Bump"},             {"Environment", "Environment"}, {"Alpha", "Alpha"},
    {"Light", "Light"},           {"Diffuse", "DiffuseAlpha"},    {"EnvironmentAlpha", "EnvAlpha"},
    {"Projection", "Projection"}, {"Specular", "Specular"},
};

// Process-wide and shared by every material. A kind never given an entry counts as enabled, so an
// empty filter lets every map load.
LIRABELLE_GLOBAL(kGlobalRowMaterialMap) std::map<int32_t, bool> g_MapKindFilter;

// Process-wide; it stays null until SetCurrentDrawnObject is called and holds whatever was set
// last.
const IDrawnObject* g_CurrentDrawnObject = nullptr;

D3DCOLORVALUE ColourOf(const ScenePack::Color& colour)
{
    return {colour.r(), colour.g(), colour.b(), colour.a()};
}

// A function-local static, built on the first call. The lookup is case-sensitive, so "overlay" is
// not found.
const std::map<std::string, int32_t>& DiffuseMixModes()
{
    static const std::map<std::string, int32_t> s_Modes = {
        {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5},
    };
    return s_Modes;
}

// A JSON number or boolean as the integer the effect reads, fractions cut toward zero.
int32_t MixIndexOf(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // Both integer branches narrow straight to int32_t.
    if (value.is_number_integer())
        return int32_t(value.get<int64_t>());
    if (value.is_number_unsigned())
        return int32_t(value.get<uint64_t>());
    // Callers pass only numbers or booleans (CheckMetadataTypes refuses anything else), so
    // get<double> does not meet a string here.
    const double number = value.get<double>();
    // The range test keeps the double-to-int conversion defined. For example, 3.9 gives 3 and -3.9
    // gives -3, while 1e10 and NaN fail both comparisons and give 0.
    return number > -2147483648.0 && number < 2147483648.0 ? int32_t(number) : 0;
}

} // namespace

// ---- Map kinds and process-wide settings ----

int32_t MapKind(const std::string& typeName)
{
    // A linear search by kind name, where the index found is both the kind and the slot. "Diffuse"
    // gives 0 and never 7, because slot 7's kind name is "DiffuseAlpha". An unknown name gives
    // kMapKindNone.
    for (int32_t kind = 0; kind < kMaterialSlotCount; ++kind)
        if (typeName == kSlots[kind].kindName)
            return kind;
    return kMapKindNone;
}

const char* MapKindName(int32_t kind)
{
    // A kind outside 0..kMaterialSlotCount-1, such as kMapKindNone, gets an empty name.
    return kind >= 0 && kind < kMaterialSlotCount ? kSlots[kind].kindName : "";
}

void SetMapKindEnabled(int32_t kind, bool enabled)
{
    g_MapKindFilter[kind] = enabled;
}

bool IsMapKindEnabled(int32_t kind)
{
    const auto entry = g_MapKindFilter.find(kind);
    return entry == g_MapKindFilter.end() || entry->second;
}

void SetCurrentDrawnObject(const IDrawnObject* object)
{
    g_CurrentDrawnObject = object;
}

const IDrawnObject* GetCurrentDrawnObject()
{
    return g_CurrentDrawnObject;
}

// ---- Effect state: slots and maps ----

MaterialEffect::MaterialEffect() : m_States(DeviceStateManager::GetInstance()), m_Clock(1.0f, 0.0, GetGlobalTimer())
{
    // Every constructor must run this, because m_Slots holds pointers to this object's own map
    // members.
    InitMapSlots();
}

MaterialEffect::MaterialEffect(const MaterialEffect& source, Material* owner)
    : m_Effect(source.m_Effect),
      m_EffectFound(source.m_EffectFound),
      m_NewlySelected(source.m_NewlySelected),
      m_ReportMissingEffect(source.m_ReportMissingEffect),
      m_EffectPattern(source.m_EffectPattern),
      m_States(source.m_States),
      m_Owner(owner),
      m_Clock(source.m_Clock),
      m_Slots(source.m_Slots),
      m_DiffuseMap(source.m_DiffuseMap),
      m_Diffuse2Map(source.m_Diffuse2Map),
      m_Diffuse3Map(source.m_Diffuse3Map),
      m_BumpMap(source.m_BumpMap),
      m_EnvironmentMap(source.m_EnvironmentMap),
      m_AlphaMap(source.m_AlphaMap),
      m_LightMap(source.m_LightMap),
      m_DiffuseAlphaMap(source.m_DiffuseAlphaMap),
      m_EnvironmentAlphaMap(source.m_EnvironmentAlphaMap),
      m_ProjectionMap(source.m_ProjectionMap),
      m_SpecularMap(source.m_SpecularMap),
      m_AmbientEffect(source.m_AmbientEffect ? std::make_unique<Effect>(*source.m_AmbientEffect) : nullptr),
      m_AmbientPattern(source.m_AmbientPattern),
      m_TechniqueName(source.m_TechniqueName)
{
    // m_Slots was copied from the source with pointers into the source's maps; this re-points them
    // at the copy's own. The ambient effect above is deep-copied for the same reason: the copy
    // owns its own.
    InitMapSlots();
}

void MaterialEffect::InitMapSlots()
{
    // The order must match kSlots and the kind numbering, since slot i is given the map of kind i.
    Map* maps[kMaterialSlotCount] = {&m_DiffuseMap,      &m_Diffuse2Map,     &m_Diffuse3Map,         &m_BumpMap,
                                     &m_EnvironmentMap,  &m_AlphaMap,        &m_LightMap,            &m_DiffuseAlphaMap,
                                     &m_EnvironmentAlphaMap, &m_ProjectionMap, &m_SpecularMap};
    for (int slot = 0; slot < kMaterialSlotCount; ++slot) {
        m_Slots[size_t(slot)].name = kSlots[slot].slotName;
        m_Slots[size_t(slot)].map = maps[slot];
    }
}

void MaterialEffect::LoadMaps(const ScenePack::Material& message, const TextureImageMap& images,
                              CTextureCache& cache)
{
    for (const ScenePack::TextureMap& entry : message.texturemap()) {
        const int32_t kind = MapKind(entry.typename_());
        // This also filters kMapKindNone, which is enabled unless the filter was given an entry
        // for it.
        if (!IsMapKindEnabled(kind))
            continue;
        switch (kind) {
        case kMapKindDiffuse:
        case kMapKindDiffuse2:
        case kMapKindDiffuse3:
        case kMapKindBump:
        case kMapKindLight:
        case kMapKindEnvAlpha:
        case kMapKindEnvironment: {
            Map& map = GetMap(kind);
            map.Load(entry, images, cache);
            // An environment map may hold only a cube.
            SetMapPresent(kind, map.GetFrameCount() > 0 || (kind == kMapKindEnvironment && map.GetCurrentTexture()));
            break;
        }
        case kMapKindAlpha:
            // An alpha map after a diffuse map that asks for it becomes one texture with both.
            if (IsMapPresent(kMapKindDiffuse) && (m_DiffuseMap.GetAddressModeBits() & 2)) {
                m_DiffuseAlphaMap.LoadFromDiffuse(entry, images, cache, &m_DiffuseMap);
                // The merged map takes over the diffuse role, so the plain diffuse slot is cleared
                // and only one of them reaches the effect.
                SetMapPresent(kMapKindDiffuse, false);
                SetMapPresent(kMapKindDiffuseAlpha, m_DiffuseAlphaMap.GetFrameCount() > 0);
            } else {
                m_AlphaMap.Load(entry, images, cache);
                SetMapPresent(kMapKindAlpha, m_AlphaMap.GetFrameCount() > 0);
            }
            break;
        case kMapKindDiffuseAlpha:
            m_DiffuseAlphaMap.LoadFromDiffuse(entry, images, cache, nullptr);
            SetMapPresent(kMapKindDiffuseAlpha, m_DiffuseAlphaMap.GetFrameCount() > 0);
            break;
        // This catches kMapKindNone as well as projection and specular entries; all are logged and
        // skipped.
        default:
            // Projection and specular maps are filled by the application at run time.
            LogPrint("ERROR: material %s, unknown map id %s\n", message.name().c_str(), entry.typename_().c_str());
            break;
        }
    }
}

uint32_t MaterialEffect::GetMapMask() const
{
    // One bit per present slot. For example, diffuse (slot 0) and bump (slot 3) give 1 + 8 = 9.
    uint32_t mask = 0;
    for (int slot = 0; slot < kMaterialSlotCount; ++slot)
        if (IsMapPresent(slot))
            mask |= 1u << slot;
    return mask;
}

bool MaterialEffect::HasAlphaMap() const
{
    return IsMapPresent(kMapKindDiffuseAlpha) || IsMapPresent(kMapKindAlpha);
}

void MaterialEffect::SetMapFrameRate(unsigned rate, int slot)
{
    // The slot index doubles as the map kind for GetMap; the integer rate is handed over as a
    // float.
    GetMap(slot).SetFrameRate(float(rate));
}

std::string MaterialEffect::PresentSlotNames() const
{
    // Each present name gets a leading space, e.g. " Diffuse Bump". The merged diffuse-alpha slot
    // also reads "Diffuse".
    std::string names;
    for (const MaterialSlot& slot : m_Slots)
        if (slot.present)
            names += " " + slot.name;
    return names;
}

bool MaterialEffect::TakeTexCoordsChanged()
{
    // Read-and-clear, so each change is seen once; ApplyPass relies on this to expand the meta
    // effect again only once per change.
    const bool changed = m_TexCoordsChanged;
    m_TexCoordsChanged = false;
    return changed;
}

// ---- Material ----

Material::Material()
{
    // Diffuse and ambient start white.
    m_Colours.Diffuse = {1, 1, 1, 1};
    m_Colours.Ambient = {1, 1, 1, 1};
    m_Effect.SetOwner(this);
}

Material::Material(const ScenePack::Material& message, const TextureImageMap& images, CTextureCache& cache)
    : m_Name(message.name())
{
    m_Effect.SetOwner(this);
    m_Colours.Diffuse = ColourOf(message.diffuse());
    m_Colours.Ambient = ColourOf(message.ambient());
    m_Colours.Specular = ColourOf(message.specular());
    m_Colours.Emissive = ColourOf(message.emissive());
    m_Colours.Power = message.power();
    // Metadata is parsed only when the message carries it. A missing alpharef gives 0 and a
    // missing twosided flag gives false.
    if (message.has_metadata())
        ParseMetadata(message.metadata());
    m_AlphaRef = message.has_alpharef() ? message.alpharef() : 0;
    m_TwoSided = message.has_twosided() && message.twosided();
    // SetOwner above runs first, so the effect already knows its material while maps load.
    m_Effect.LoadMaps(message, images, cache);
}

Material::Material(const Material& source, const std::string& name)
    : EffectUpdateObserver(source),
      m_Colours(source.m_Colours),
      m_Name(name),
      m_TwoSided(source.m_TwoSided),
      m_Effect(source.m_Effect, this),
      m_AlphaRef(source.m_AlphaRef),
      m_Variables(source.m_Variables),
      m_Metadata(source.m_Metadata)
{
    // The source's bindings are variables of its own techniques: the copy binds to its own on
    // its first pass. Its expansion table pointed at the source's values.
    for (auto& [variableName, variable] : m_Variables)
        variable.boundVariable.reset();
    // The copy selects its effect straight away from the pattern it copied.
    m_Effect.SelectEffect();
}

Material::~Material() = default;

void Material::ParseMetadata(const std::string& text)
{
    std::string problem;
    nlohmann::json metadata = ParseMetadataJson(text, problem);
    if (!problem.empty()) {
        // A parse problem drops any earlier metadata as well, so a bad text never leaves stale
        // settings behind.
        LogPrint("Error: material %s has metadata that %s; it is ignored\n", m_Name.c_str(), problem.c_str());
        m_Metadata.reset();
        return;
    }
    // The parsed JSON is shared, not copied, by the copy constructor, which is why it is held as
    // const.
    m_Metadata = std::make_shared<const nlohmann::json>(std::move(metadata));
}

HRESULT Material::Update()
{
    // The order matters here. ApplyMetadata may switch the effect pattern and reselect, so it runs
    // before the meta effect compiles. The technique is set up only when the compiled effect is
    // not ready.
    m_Effect.SelectEffect();
    ApplyMetadata();
    HRESULT result = m_Effect.CompileMetaEffect(*this);
    if (!m_Effect.IsReady())
        result = m_Effect.SetupTechnique();
    // This is cleared whatever the result, so a failed update is not tried again until something
    // marks the material dirty.
    m_Dirty = false;
    return result;
}

Technique* Material::GetTechnique()
{
    // Updates lazily; it answers null, like GetAmbientTechnique, while the effect is not ready.
    if (m_Dirty)
        Update();
    return m_Effect.IsReady() ? m_Effect.GetTechnique() : nullptr;
}

Technique* Material::GetAmbientTechnique()
{
    if (m_Dirty)
        Update();
    return m_Effect.IsReady() ? &m_Effect.GetAmbientTechnique() : nullptr;
}

Technique* Material::GetTechniqueForTuning()
{
    return GetTechnique();
}

int Material::GetPassCount()
{
    if (m_Dirty)
        Update();
    return m_Effect.IsReady() ? m_Effect.GetPassCount() : 0;
}

void Material::BindTuning(TuningControl& tuning, const std::string& prefix)
{
    // When there is no ready technique, nothing is bound.
    if (Technique* technique = GetTechnique())
        technique->BindTuning(*this, tuning, prefix);
}

void Material::SetEffectPattern(const std::string& pattern)
{
    m_Effect.SetEffectPattern(pattern);
    m_Dirty = true;
}

void Material::SetAmbientEffectPattern(const std::string& pattern)
{
    m_Effect.SetAmbientEffectPattern(pattern);
    m_Dirty = true;
}

void Material::SetMapPresent(int slot, bool present)
{
    // Reporting an unchanged presence does not dirty the material, so it does not trigger a
    // recompile.
    if (m_Effect.IsMapPresent(slot) == present)
        return;
    m_Effect.SetMapPresent(slot, present);
    m_Dirty = true;
}

void Material::SetIntVariable(const std::string& name, int32_t value)
{
    // operator[] creates the variable on first use. A variable not marked used only stores the
    // value, yet BindVariables still pushes it to a bound effect variable.
    MaterialVariable& variable = m_Variables[name];
    const int32_t old = variable.value;
    variable.value = value;
    if (variable.used && value != old)
        m_Dirty = true;
}

void Material::BindVariables()
{
    // The update may remove variables, so it runs before the walk over them.
    const bool anyUnbound = std::any_of(m_Variables.begin(), m_Variables.end(),
                                        [](const auto& entry) { return !entry.second.boundVariable; });
    // An update happens here only when some variable still lacks a binding and the material is
    // dirty.
    if (anyUnbound && m_Dirty)
        Update();
    Technique* technique = m_Effect.IsReady() ? m_Effect.GetTechnique() : nullptr;
    // Every update copies the effect afresh: bound variables move to the new technique's.
    const bool techniqueChanged = technique && technique->GetId() != m_BoundTechniqueId;
    if (technique)
        m_BoundTechniqueId = technique->GetId();
    for (auto& [name, variable] : m_Variables) {
        // Rebinds when unbound or when the technique changed. GetVariable may answer null, so the
        // binding is checked again before use.
        if (technique && (!variable.boundVariable || techniqueChanged))
            variable.boundVariable = technique->GetVariable(name);
        // The value is pushed on every call, changed or not.
        if (variable.boundVariable)
            variable.boundVariable->SetInt(variable.value);
    }
}

bool Material::CheckMetadataTypes()
{
    // The caller guarantees this is a non-null object holding "diffuseMixMode", so at() below does
    // not throw.
    const nlohmann::json& metadata = *m_Metadata;
    const auto index = metadata.find("diffuseMixIndex");
    const bool indexUsable = index == metadata.end() || index->is_number() || index->is_boolean();
    if (metadata.at("diffuseMixMode").is_string() && indexUsable)
        return true;
    LogPrint("Error: material %s: metadata \"diffuseMixMode\" must be a text and \"diffuseMixIndex\" a number; the "
             "metadata is ignored\n",
             m_Name.c_str());
    // Dropping the metadata means a bad type is logged once rather than on every update.
    m_Metadata.reset();
    return false;
}

void Material::ApplyMetadata()
{
    // The checks short-circuit in the order CheckMetadataTypes needs.
    if (!m_Metadata || !m_Metadata->is_object() || !m_Metadata->contains("diffuseMixMode") || !CheckMetadataTypes())
        return;
    const nlohmann::json& metadata = *m_Metadata;
    // Any effect whose name lacks "MatDiffMix" is replaced by one matching the pattern.
    if (m_Effect.GetEffect().GetName().find("MatDiffMix") == std::string::npos) {
        m_Effect.SetEffectPattern("MatDiffMix.*");
        m_Effect.SelectEffect();
    }
    // Marked used so that later changes dirty the material. A change made here, inside Update, is
    // wiped when Update clears m_Dirty.
    m_Variables["MatDiffMixType"].used = true;
    m_Variables["MatDiffMixIndex"].used = true;

    const std::string mode = metadata.at("diffuseMixMode").get<std::string>();
    const auto found = DiffuseMixModes().find(mode);
    // An unknown mode is logged and falls back to 1. For example, "overlay" gives 1 because the
    // lookup is case-sensitive.
    int32_t type = 1;
    if (found != DiffuseMixModes().end())
        type = found->second;
    else
        LogPrint("Error: Unknown color mix mode: %s in material %s.\n", mode.c_str(), m_Name.c_str());
    SetIntVariable("MatDiffMixType", type);
    const auto index = metadata.find("diffuseMixIndex");
    // A missing index gives 0. A fractional index is cut toward zero, so 2.7 gives 2.
    SetIntVariable("MatDiffMixIndex", index == metadata.end() ? 0 : MixIndexOf(*index));
}

void Material::DumpMaps() const
{
    std::vector<std::string> names;
    for (int slot = 0; slot < kMaterialSlotCount; ++slot)
        if (IsMapPresent(slot))
            names.push_back(MapKindName(slot));
    // Kind names are sorted and joined with commas. For example, bump and merged diffuse-alpha
    // give "Bump, DiffuseAlpha".
    std::sort(names.begin(), names.end());
    std::string line;
    for (const std::string& name : names)
        line += (line.empty() ? "" : ", ") + name;
    LogPrint("Material: %s\n", m_Name.c_str());
    LogPrint("Maps: %s\n", line.c_str());
}

void Material::OnEffectsUpdated(std::weak_ptr<Effect> effect)
{
    const std::shared_ptr<Effect> updated = effect.lock();
    // An effect already destroyed is ignored.
    if (!updated)
        return;
    const Effect* ambient = m_Effect.GetAmbientEffect();
    const std::string name = updated->GetName();
    // Only an update of this material's main or ambient effect counts; without an ambient effect,
    // the name is compared with an empty string.
    if (name != m_Effect.GetEffect().GetName() && name != (ambient ? ambient->GetName() : std::string()))
        return;
    m_Dirty = true;
    // Dropped bindings make BindVariables look the variables up again in the new effect.
    for (auto& [variableName, variable] : m_Variables)
        variable.boundVariable.reset();
}

HRESULT Material::ApplyPass(IDirect3DDevice9* device, int pass)
{
    if (m_Dirty)
        Update();
    if (!m_Effect.IsReady())
        return E_FAIL;
    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    // Falls back to the state manager's device; when both are null, the material colours are not
    // set.
    if (IDirect3DDevice9* target = device ? device : states.GetDevice())
        target->SetMaterial(&m_Colours);
    states.SetRenderState(D3DRS_ALPHAREF, DWORD(m_AlphaRef));
    // A two-sided material turns culling off; otherwise counter-clockwise faces are culled.
    states.SetRenderState(D3DRS_CULLMODE, m_TwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    // Variables are bound before the pass is applied, so the pass sees this material's values.
    BindVariables();
    m_Effect.ApplyPass(pass);
    // A map's texture channel changed: the meta effect expands again with the new index.
    if (m_Effect.TakeTexCoordsChanged()) {
        m_Effect.GetEffect().GetMetaText().ClearOutput();
        m_Dirty = true;
    }
    return S_OK;
}
