// The values a material writes into its techniques before every pass: the six variables of
// each map, and the automatic parameters (transforms, camera, lights, fog, time) that effect
// files read by name.
#include "Engine/Effects/Material.h"

#include "Engine/Graphics/MapCamera.h"
#include "Engine/Graphics/NormalizationCubeMap.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Graphics/SceneLights.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Divisors nearer to zero than this are taken as this (with their sign), so that a light with
// no attenuation or smoothness, or fog that starts where it ends, gives large but finite values.
constexpr double kSmallestDivisor = 1e-6;

float FiniteQuotient(double numerator, double denominator)
{
    // A divisor closer to zero than 1e-6 is replaced by 1e-6 with the divisor's own sign. So
    // FiniteQuotient(1, 0) gives 1e6 and FiniteQuotient(1, -0.0) gives -1e6.
    if (std::fabs(denominator) < kSmallestDivisor)
        denominator = std::signbit(denominator) ? -kSmallestDivisor : kSmallestDivisor;
    // The quotient is computed in double and clamped into float range before narrowing, so a
    // result such as 1e40 becomes FLT_MAX rather than infinity.
    return float(std::clamp(numerator / denominator, double(-FLT_MAX), double(FLT_MAX)));
}

// Reinterprets the bits of a render-state DWORD as a float. Direct3D 9 stores float states such as
// fog start, fog end, fog density and depth bias as raw float bits.
float FloatBits(DWORD value)
{
    float result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

D3DXVECTOR4 ColourVector(D3DCOLOR colour)
{
    // D3DCOLOR packs alpha, red, green and blue from the top byte down, and this reorders them
    // into (r, g, b, a), each in 0..1. For example, 0xFF804000 gives about (0.502, 0.251, 0, 1).
    return D3DXVECTOR4(float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                       float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f);
}

void SetVector(EffectVariable& variable, const D3DXVECTOR4& value)
{
    variable.SetVector(value.x, value.y, value.z, value.w);
}

// Shader constants read matrices column by column.
void SetTransposed(EffectVariable& variable, const D3DXMATRIX& matrix)
{
    D3DXMATRIX transposed;
    // The transpose is written instead of the matrix, so that the shader reads the rows of the
    // row-vector matrix as its columns.
    D3DXMatrixTranspose(&transposed, &matrix);
    variable.SetMatrix(transposed);
}

// A singular matrix has no inverse: identity stands in for it.
D3DXMATRIX Inverse(const D3DXMATRIX& matrix)
{
    D3DXMATRIX inverse;
    // D3DXMatrixInverse returns null when the matrix cannot be inverted, and that case is what
    // selects the identity.
    if (!D3DXMatrixInverse(&inverse, nullptr, &matrix))
        D3DXMatrixIdentity(&inverse);
    return inverse;
}

D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX product;
    // D3DX multiplies row-vector matrices, so Product(a, b) applies a first and then b.
    D3DXMatrixMultiply(&product, &a, &b);
    return product;
}

// ---- Per-light values shared by the single and array forms ----

D3DXVECTOR4 RangeValues(const D3DLIGHT9& light)
{
    // The first three components are the light's own attenuation factors. The fourth is 0.04
    // divided by Attenuation1: Attenuation1 = 0.02 gives 2, and Attenuation1 = 0 gives 40000
    // through FiniteQuotient.
    return D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2,
                       FiniteQuotient(0.04, light.Attenuation1));
}

D3DXVECTOR4 MaterialAmbient(const D3DMATERIAL9& material, const D3DLIGHT9& light, const D3DXVECTOR4& global)
{
    // The material's ambient colour is lit by the light's ambient plus the global ambient colour.
    // The alpha is fixed at 0.
    return D3DXVECTOR4(material.Ambient.r * (light.Ambient.r + global.x), material.Ambient.g * (light.Ambient.g + global.y),
                       material.Ambient.b * (light.Ambient.b + global.z), 0.0f);
}

D3DXVECTOR4 MaterialDiffuse(const D3DMATERIAL9& material, const D3DLIGHT9& light)
{
    // Diffuse alpha is fixed at 1, unlike the other two material products.
    return D3DXVECTOR4(material.Diffuse.r * light.Diffuse.r, material.Diffuse.g * light.Diffuse.g,
                       material.Diffuse.b * light.Diffuse.b, 1.0f);
}

D3DXVECTOR4 MaterialSpecular(const D3DMATERIAL9& material, const D3DLIGHT9& light, float factor)
{
    // All four channels, including alpha, are multiplied, and then the whole vector is scaled by
    // factor. The single form passes 3.3 and the array form passes 1.
    return D3DXVECTOR4(material.Specular.r * light.Specular.r, material.Specular.g * light.Specular.g,
                       material.Specular.b * light.Specular.b, material.Specular.a * light.Specular.a) *
           factor;
}

D3DXVECTOR4 ShaderLightParameters(const ISceneLight& light)
{
    const double range = light.GetShaderRange();
    const double smooth = light.GetShaderAttenuationSmooth();
    // For example, range 100 and smooth 20 give ratio 100/20 + 1 = 6. The result is then (-0.01,
    // -0.05, 6, 0.1667). A zero range or smooth gives large finite values instead of infinities.
    const float ratio = FiniteQuotient(range, smooth) + 1.0f;
    return D3DXVECTOR4(FiniteQuotient(-1.0, range), FiniteQuotient(-1.0, smooth), ratio, FiniteQuotient(1.0, ratio));
}

D3DXVECTOR4 Modulate(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return D3DXVECTOR4(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

D3DXVECTOR4 Direction(const D3DLIGHT9& light)
{
    return D3DXVECTOR4(light.Direction.x, light.Direction.y, light.Direction.z, 0.0f);
}

} // namespace

// ---- Map variables ----

void MapVariableBinder::Bind(Technique& technique, const std::string& slotName)
{
    // The suffixes are indexed like m_Variables. For a slot named "Diffuse" they look up
    // "Diffuse", "DiffuseTexCoordIndex", "DiffuseTransformMatrix" and so on.
    static const char* const kSuffixes[kCount] = {"",         "TexCoordIndex", "TransformMatrix", "TransformFlags",
                                                  "AddressU", "AddressV"};
    for (int i = 0; i < kCount; ++i) {
        const std::string name = slotName + kSuffixes[i];
        // A name the technique does not use leaves a null entry, and Write skips every null entry.
        // Rebinding therefore clears the pointers left over from a previous technique.
        m_Variables[size_t(i)] = technique.HasVariableUsage(name) ? technique.GetVariable(name).get() : nullptr;
    }
}

void MapVariableBinder::Write(Map& map, bool force)
{
    // Asked every time: the question clears the map's changed flag.
    if (!map.TakeChanged() && !force)
        return;
    // The texture, then the texture coordinate index, transform, transform flags and both address
    // modes, each written only if its variable is bound.
    if (EffectVariable* v = m_Variables[kTexture])
        v->SetTexture(map.GetCurrentTexture());
    if (EffectVariable* v = m_Variables[kTexCoordIndex])
        v->SetInt(int(map.GetTexCoordIndex()));
    if (EffectVariable* v = m_Variables[kTransformMatrix])
        v->SetMatrix(map.GetTransform());
    if (EffectVariable* v = m_Variables[kTransformFlags])
        v->SetInt(int(map.GetTransformFlags()));
    if (EffectVariable* v = m_Variables[kAddressU])
        v->SetInt(int(map.GetAddressU()));
    if (EffectVariable* v = m_Variables[kAddressV])
        v->SetInt(int(map.GetAddressV()));
}

void MaterialEffect::BindMapVariables()
{
    // Slots 0 and 7 both bind the "Diffuse" names; with both present slot 7 writes last.
    for (int slot = 0; slot < kMaterialSlotCount; ++slot) {
        MaterialSlot& record = m_Slots[size_t(slot)];
        // Every slot is rebound, present or not, so absent slots also drop stale variables.
        // Present maps are then written with force, so the new technique gets their full state
        // even if nothing changed.
        m_MapBinders[size_t(slot)].Bind(*m_CurrentTechnique, record.name);
        if (record.present) {
            record.map->UpdateTransform();
            m_MapBinders[size_t(slot)].Write(*record.map, true);
        }
    }
}

void MaterialEffect::UpdateParameters(int light)
{
    for (int slot = 0; slot < kMaterialSlotCount; ++slot) {
        MaterialSlot& record = m_Slots[size_t(slot)];
        if (record.present) {
            record.map->UpdateTransform();
            // This write is not forced, so a map is rewritten only when it reports a change. The
            // automatic parameters below are rewritten on every call.
            m_MapBinders[size_t(slot)].Write(*record.map, false);
        }
    }
    UpdateAutoParameters(light);
}

// ---- Automatic parameters ----

const std::map<std::string, AutoParameterId>& GetAutoParameterNames()
{
    // The table is built once, on the first call. std::map iterates in name order, so that is the
    // order in which BindAutoParameters appends parameters and UpdateAutoParameters writes them.
    static const std::map<std::string, AutoParameterId> s_Names = {
        {"WorldViewProjectionMatrix", kAutoWorldViewProjectionMatrix},
        {"ViewProjectionMatrix", kAutoViewProjectionMatrix},
        {"WorldViewMatrix", kAutoWorldViewMatrix},
        {"WorldMatrix", kAutoWorldMatrix},
        {"InverseWorldMatrix", kAutoInverseWorldMatrix},
        {"EyePosition", kAutoEyePosition},
        {"TextureFactor", kAutoTextureFactor},
        {"InverseTransposeWorldMatrix", kAutoInverseTransposeWorldMatrix},
        {"NormalizationCubeMap", kAutoNormalizationCubeMap},
        {"LightPosition", kAutoLightPosition},
        {"LightRangeValues", kAutoLightRangeValues},
        {"LightMaterialAmbient", kAutoLightMaterialAmbient},
        {"LightMaterialDiffuse", kAutoLightMaterialDiffuse},
        {"LightMaterialSpecular", kAutoLightMaterialSpecular},
        {"MaterialDiffuse", kAutoMaterialDiffuse},
        {"EnvironmentType", kAutoEnvironmentType},
        {"InverseTransposeWorldViewMatrix", kAutoInverseTransposeWorldViewMatrix},
        {"SpecularType", kAutoSpecularType},
        {"InverseTransposeViewMatrix", kAutoInverseTransposeViewMatrix},
        {"FogColor", kAutoFogColor},
        {"FogDensity", kAutoFogDensity},
        {"FogLinearParameters", kAutoFogLinearParameters},
        {"Ambient", kAutoAmbient},
        {"AmbientColor", kAutoAmbientColor},
        {"LightRange", kAutoLightRange},
        {"LightDirection", kAutoLightDirection},
        {"ShaderLightParameters", kAutoShaderLightParameters},
        {"Time", kAutoTime},
        {"ProjectionMatrix", kAutoProjectionMatrix},
        {"ViewMatrix", kAutoViewMatrix},
        {"DepthBias", kAutoDepthBias},
        {"ClipPlane", kAutoClipPlane},
        {"FogParams", kAutoFogParams},
    };
    return s_Names;
}

void MaterialEffect::BindAutoParameters(Technique& technique, BoundAutoParameterList& list)
{
    // Entries are appended to list, never replaced. Callers clear the list first, so that a
    // technique switch does not keep the old technique's variables.
    for (const auto& [name, id] : GetAutoParameterNames())
        if (technique.HasVariableUsage(name))
            list.push_back({technique.GetVariable(name), id});
}

void MaterialEffect::UpdateAutoParameters(int light)
{
    for (const BoundAutoParameter& parameter : m_BoundParameters)
        WriteAutoParameter(*parameter.variable, parameter.id, light);
}

bool FindFirstEnabledLight(const DeviceStateManager& states, D3DLIGHT9& light)
{
    // Returns the lowest enabled slot in the device state cache. When no slot is enabled, light is
    // left as the caller gave it and the result is false.
    for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot) {
        const DeviceStateManager::CLightCacheEntry& entry = states.GetLightCacheEntry(slot);
        if (entry.enabled) {
            light = entry.light;
            return true;
        }
    }
    return false;
}

D3DMATERIAL9 MaterialEffect::GetDeviceMaterial() const
{
    // Zero-initialised, so a missing device gives an all-zero material rather than undefined
    // values.
    D3DMATERIAL9 material = {};
    if (IDirect3DDevice9* device = m_States->GetDevice())
        device->GetMaterial(&material);
    return material;
}

void MaterialEffect::WriteAutoParameter(EffectVariable& variable, AutoParameterId id, int light)
{
    // The transforms and the fog start and end are read once, before the switch, whichever
    // parameter is being written.
    const D3DXMATRIX& world = *m_States->GetTransform(D3DTS_WORLD);
    const D3DXMATRIX& view = *m_States->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX& projection = *m_States->GetTransform(D3DTS_PROJECTION);
    const auto state = [this](D3DRENDERSTATETYPE type) { return m_States->GetRenderState(type); };
    const float fogStart = FloatBits(state(D3DRS_FOGSTART));
    const float fogEnd = FloatBits(state(D3DRS_FOGEND));
    switch (id) {
    case kAutoWorldViewProjectionMatrix:
        // The world, then view, then projection transform, as the row-vector convention needs. The
        // shader receives the product transposed.
        SetTransposed(variable, Product(Product(world, view), projection));
        break;
    case kAutoViewProjectionMatrix:
        SetTransposed(variable, Product(view, projection));
        break;
    case kAutoWorldViewMatrix:
        SetTransposed(variable, Product(world, view));
        break;
    case kAutoWorldMatrix:
        SetTransposed(variable, world);
        break;
    case kAutoInverseWorldMatrix:
        SetTransposed(variable, Inverse(world));
        break;
    case kAutoInverseTransposeWorldMatrix:
        // These three are set without the transpose, so the shader, which reads column by column,
        // sees the transpose of the inverse. That is the inverse transpose the names call for.
        variable.SetMatrix(Inverse(world));
        break;
    case kAutoInverseTransposeWorldViewMatrix:
        variable.SetMatrix(Inverse(Product(world, view)));
        break;
    case kAutoInverseTransposeViewMatrix:
        variable.SetMatrix(Inverse(view));
        break;
    case kAutoProjectionMatrix:
        SetTransposed(variable, projection);
        break;
    case kAutoViewMatrix:
        SetTransposed(variable, view);
        break;
    case kAutoEyePosition: {
        const IMapCamera* camera = m_States->GetCurrentCamera();
        // Without a current camera, the eye is taken to be at the origin.
        const D3DXVECTOR3 eye = camera ? camera->GetWorldPosition() : D3DXVECTOR3(0, 0, 0);
        variable.SetVector(eye.x, eye.y, eye.z, 0.0f);
        break;
    }
    case kAutoTextureFactor: {
        // The diffuse map takes priority, then the projection map, and the diffuse alpha map is
        // the last resort. The chosen map's tag is shifted into the top byte, so a tag of 0x80 is
        // written as 0x80000000.
        const DiffuseMap& map = IsMapPresent(kMapKindDiffuse)      ? m_DiffuseMap
                                : IsMapPresent(kMapKindProjection) ? static_cast<const DiffuseMap&>(m_ProjectionMap)
                                                                   : m_DiffuseAlphaMap;
        variable.SetInt(int(uint32_t(map.GetTag()) << 24));
        break;
    }
    case kAutoNormalizationCubeMap:
        if (IDirect3DCubeTexture9* cube = GetNormalizationCubeMap())
            variable.SetTexture(cube);
        break;
    case kAutoMaterialDiffuse: {
        const D3DCOLORVALUE diffuse = GetDeviceMaterial().Diffuse;
        variable.SetVector(diffuse.r, diffuse.g, diffuse.b, diffuse.a);
        break;
    }
    case kAutoEnvironmentType:
        variable.SetInt(m_EnvironmentMap.GetCubeTexture() ? 3 : 2);
        break;
    case kAutoSpecularType:
        variable.SetInt(m_SpecularMap.GetCubeTexture() ? 3 : 2);
        break;
    case kAutoFogColor:
        SetVector(variable, ColourVector(state(D3DRS_FOGCOLOR)));
        break;
    case kAutoFogDensity: {
        const float density = FloatBits(state(D3DRS_FOGDENSITY));
        variable.SetVector(density, density, density, density);
        break;
    }
    case kAutoFogLinearParameters:
        // The vector is (1 / (end - start), end, 0, 0). For example, start 10 and end 110 give
        // (0.01, 110, 0, 0). When start equals end, the first component is 1e6 instead of a
        // division by zero.
        variable.SetVector(FiniteQuotient(1.0, double(fogEnd) - fogStart), fogEnd, 0.0f, 0.0f);
        break;
    case kAutoFogParams:
        // The fog vertex mode is converted as an integer value, while the density is reinterpreted
        // from its float bits.
        variable.SetVector(float(state(D3DRS_FOGVERTEXMODE)), FloatBits(state(D3DRS_FOGDENSITY)),
                           FiniteQuotient(1.0, double(fogEnd) - fogStart), fogEnd);
        break;
    case kAutoAmbient:
        variable.SetInt(int(state(D3DRS_AMBIENT)));
        break;
    case kAutoAmbientColor:
        SetVector(variable, ColourVector(state(D3DRS_AMBIENT)));
        break;
    case kAutoTime: {
        const float time = float(m_Clock.GetTime());
        variable.SetVector(time, time, time, time);
        break;
    }
    case kAutoDepthBias:
        variable.SetVector(FloatBits(state(D3DRS_DEPTHBIAS)), 0.0f, 0.0f, 0.0f);
        break;
    case kAutoClipPlane: {
        // Plane 0 is read only when bit 0 of the clip-plane enable mask is set and a device
        // exists. Otherwise the shader gets (0, 0, 0, 1).
        float plane[4] = {0, 0, 0, 1};
        if (state(D3DRS_CLIPPLANEENABLE) & 1)
            if (IDirect3DDevice9* device = m_States->GetDevice())
                device->GetClipPlane(0, plane);
        variable.SetVector(plane[0], plane[1], plane[2], plane[3]);
        break;
    }
    case kAutoLightPosition:
    case kAutoLightRangeValues:
    case kAutoLightMaterialAmbient:
    case kAutoLightMaterialDiffuse:
    case kAutoLightMaterialSpecular:
    case kAutoLightRange:
    case kAutoLightDirection:
    case kAutoShaderLightParameters:
        // Array variables receive every applied scene light. Vector or untyped variables receive a
        // single light. A light parameter of any other kind is left unwritten.
        if (variable.GetKind() == TVVectorArray)
            WriteLightArray(variable, id);
        else if (variable.GetKind() == TVVector || variable.GetKind() == TVUndefined)
            WriteSingleLightParameter(variable, id, light);
        break;
    }
}

void MaterialEffect::WriteSingleLightParameter(EffectVariable& variable, AutoParameterId id, int light)
{
    if (id == kAutoLightRange || id == kAutoLightDirection || id == kAutoShaderLightParameters) {
        // The light in the given device slot.
        const ISceneLightList* list = m_States->GetSceneLightList();
        // A negative light index, or a missing light list, leaves the variable unchanged.
        const ISceneLight* sceneLight = list && light >= 0 ? list->GetAppliedSceneLight(light) : nullptr;
        if (!sceneLight)
            return;
        const float range = sceneLight->GetShaderRange();
        if (id == kAutoLightRange)
            variable.SetVector(range, range, range, range);
        else
            SetVector(variable, id == kAutoLightDirection ? Direction(sceneLight->GetLight())
                                                          : ShaderLightParameters(*sceneLight));
        return;
    }
    // In omni mode every light pass writes its own light's values.
    if (m_Omni)
        return;
    // The single forms outside omni mode use the first enabled device light. When there is none,
    // position, range values and specular are not written. Ambient and diffuse are still written,
    // from a zeroed light, giving material ambient times the global ambient and a black diffuse.
    D3DLIGHT9 first = {};
    const bool lit = FindFirstEnabledLight(*m_States, first);
    const D3DMATERIAL9 material = GetDeviceMaterial();
    switch (id) {
    case kAutoLightPosition:
        if (lit)
            variable.SetVector(first.Position.x, first.Position.y, first.Position.z, 0.0f);
        break;
    case kAutoLightRangeValues:
        if (lit)
            SetVector(variable, RangeValues(first));
        break;
    case kAutoLightMaterialAmbient:
        SetVector(variable, MaterialAmbient(material, first, ColourVector(m_States->GetRenderState(D3DRS_AMBIENT))));
        break;
    case kAutoLightMaterialDiffuse:
        SetVector(variable, MaterialDiffuse(material, first));
        break;
    case kAutoLightMaterialSpecular:
        if (lit)
            SetVector(variable, MaterialSpecular(material, first, 3.3f));
        break;
    default:
        break;
    }
}

void MaterialEffect::WriteLightArray(EffectVariable& variable, AutoParameterId id)
{
    const ISceneLightList* list = m_States->GetSceneLightList();
    if (!list)
        return;
    // Example with an array capacity of 8 and 3 applied lights. Positions and diffuse get 8
    // entries. Range values and ambient get 3, which is the light count even when that exceeds
    // capacity. Specular and shader parameters get min(8, 3) = 3.
    const unsigned lights = unsigned(std::max(list->GetAppliedCount(), 0));
    const unsigned capacity = variable.GetCapacity();
    const unsigned filled = std::min(capacity, lights);
    unsigned count = capacity;
    D3DXVECTOR4 empty(0, 0, 0, 0);
    switch (id) {
    case kAutoLightPosition:
        // Array positions past the last applied light are filled with FLT_MAX instead of zeros.
        empty = D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
        break;
    case kAutoLightRangeValues:
        // With no applied lights, range values leave the variable untouched. The other parameters
        // still write their padding.
        if (lights == 0)
            return;
        count = lights;
        break;
    case kAutoLightMaterialAmbient:
        count = lights;
        break;
    case kAutoLightMaterialSpecular:
    case kAutoShaderLightParameters:
        count = filled;
        break;
    default:
        break;
    }
    const D3DMATERIAL9 material = GetDeviceMaterial();
    const D3DXVECTOR4 global = ColourVector(m_States->GetRenderState(D3DRS_AMBIENT));
    // Each variable keeps its own buffer, keyed by its address, and that buffer is reused on every
    // call. Its contents are refilled entirely each time.
    std::vector<D3DXVECTOR4>& values = m_LightArrays[&variable];
    values.assign(count, empty);
    // Entries past the applied light count keep the empty value. So does an entry whose scene
    // light is missing.
    for (unsigned i = 0; i < std::min(count, lights); ++i) {
        const ISceneLight* light = list->GetAppliedSceneLight(int(i));
        if (!light)
            continue;
        const D3DLIGHT9& device = light->GetLight();
        D3DXVECTOR4& value = values[i];
        switch (id) {
        case kAutoLightPosition:
            // Positions come from the scene light's world translation, not from the device light's
            // position.
            value = light->GetWorldTranslation();
            break;
        case kAutoLightRangeValues:
            value = RangeValues(device);
            break;
        case kAutoLightMaterialAmbient:
            value = MaterialAmbient(material, device, global);
            break;
        case kAutoLightMaterialDiffuse:
            value = MaterialDiffuse(material, device);
            break;
        case kAutoLightMaterialSpecular:
            value = MaterialSpecular(material, device, 1.0f);
            break;
        case kAutoLightRange:
            value = D3DXVECTOR4(1, 1, 1, 1) * light->GetShaderRange();
            break;
        case kAutoLightDirection:
            value = Direction(device);
            break;
        default:
            value = ShaderLightParameters(*light);
            break;
        }
    }
    // An empty buffer is passed as null with a count of zero.
    variable.SetVectorArray(values.empty() ? nullptr : &values[0].x, count);
}

// ---- Omni light passes ----

namespace {

// In the order of the effect state's light variables.
constexpr const char* kLightVariableNames[8] = {
    "LightPosition",    "LightMaterialDiffuse", "LightMaterialAmbient", "LightMaterialSpecular",
    "LightRangeValues", "LightAttenuations",    "LightRange",           "ShaderLightParameters",
};

void SetIfBound(const EffectVariablePtr& variable, const D3DXVECTOR4& value)
{
    // A technique without the named variable leaves its entry null, so the write is skipped.
    if (variable)
        SetVector(*variable, value);
}

} // namespace

void MaterialEffect::BindLightVariables()
{
    for (size_t i = 0; i < m_LightVariables.size(); ++i)
        m_LightVariables[i] = m_CurrentTechnique->GetVariable(kLightVariableNames[i]);
}

// The light's own values, without the global ambient and the specular factor of the
// automatic single forms. "LightRange" and "ShaderLightParameters" are automatic parameters.
void MaterialEffect::SetLightParameters(int slot)
{
    // Reads the cached light in the given device slot, whether or not that slot is enabled.
    const D3DLIGHT9& light = m_States->GetLightCacheEntry(DWORD(slot)).light;
    const D3DMATERIAL9 material = GetDeviceMaterial();
    SetIfBound(m_LightVariables[0], D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0.0f));
    SetIfBound(m_LightVariables[1], Modulate(material.Diffuse, light.Diffuse));
    SetIfBound(m_LightVariables[2], Modulate(material.Ambient, light.Ambient));
    SetIfBound(m_LightVariables[3], Modulate(material.Specular, light.Specular));
    SetIfBound(m_LightVariables[4], RangeValues(light));
    SetIfBound(m_LightVariables[5], D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f));
}
