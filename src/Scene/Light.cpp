/*
 * Turns a scene file's light record into a Direct3D light and keeps its position and direction in
 * step with the world matrix. SceneLightList hands the device's light slots to its lights.
 * Renumber and Apply both give enabled lights consecutive slots in list order and give nothing to
 * disabled ones. Apply also uploads each light through the shared device state manager, after
 * first switching off every slot that is on.
 */
#include "Engine/Scene/Light.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/Log.h"

#include <algorithm>

D3DXCOLOR ColorToFloat4(const ScenePack::Color& colour)
{
    return D3DXCOLOR(colour.r(), colour.g(), colour.b(), colour.a());
}

Light::Light(const ScenePack::Light& message) : Object(message.object()), m_Manager(DeviceStateManager::GetInstance())
{
    m_Light.Ambient = ColorToFloat4(message.ambient());
    m_Light.Diffuse = ColorToFloat4(message.diffuse());
    m_Light.Specular = ColorToFloat4(message.specular());
    // The parser drops a type it does not know, so a missing type is an unknown one too.
    if (!message.has_type() || !ScenePack::Light::Type_IsValid(message.type()))
        LogPrint("Light \"%s\": unknown type, taken as a point light\n", GetName().c_str());
    // A missing or unknown type falls to the default branch and becomes a point light. Falloff,
    // theta and phi are read only for spot lights.
    switch (message.type()) {
    case ScenePack::Light::DIRECTIONAL:
        m_Light.Type = D3DLIGHT_DIRECTIONAL;
        break;
    case ScenePack::Light::SPOT:
        m_Light.Type = D3DLIGHT_SPOT;
        m_Light.Falloff = message.falloff();
        m_Light.Theta = message.theta();
        m_Light.Phi = message.phi();
        break;
    default:
        m_Light.Type = D3DLIGHT_POINT;
        break;
    }
    // Directional lights keep whatever attenuation and range they already held.
    if (m_Light.Type != D3DLIGHT_DIRECTIONAL) {
        SetAttenuation(message.attenconst(), message.attenlinear(), message.attenquad());
        m_Light.Range = message.range();
        m_ShaderRange = message.range();
    }
    m_ExcludedObjects.assign(message.excludedobject().begin(), message.excludedobject().end());
}

void Light::Update(const D3DXMATRIX& parentWorld)
{
    if (!m_Enabled)
        return;
    Object::Update(parentWorld);
    const D3DXMATRIX& world = GetWorldMatrix();
    m_Light.Position = D3DXVECTOR3(world._41, world._42, world._43);
    // The direction is the negated third row of the world matrix, and the position is its
    // translation row.
    m_Light.Direction = D3DXVECTOR3(-world._31, -world._32, -world._33);
}

void Light::SetDeviceLightEnabled(bool enabled)
{
    // A disabled light, or one whose index is -1 or past the device slots, leaves the device
    // untouched.
    if (m_Enabled && m_DeviceIndex >= 0 && m_DeviceIndex < SceneLightList::kDeviceSlots)
        m_Manager->LightEnable(DWORD(m_DeviceIndex), enabled);
}

void Light::SetAttenuation(float constant, float linear, float quadratic)
{
    m_Light.Attenuation0 = constant;
    m_Light.Attenuation1 = linear;
    m_Light.Attenuation2 = quadratic;
}

D3DXVECTOR4 Light::GetWorldTranslation() const
{
    const D3DXMATRIX& world = GetWorldMatrix();
    return D3DXVECTOR4(world._41, world._42, world._43, world._44);
}

bool Light::IsExcluded(const std::string& name) const
{
    // Names must match exactly.
    return std::find(m_ExcludedObjects.begin(), m_ExcludedObjects.end(), name) != m_ExcludedObjects.end();
}

SceneLightList::SceneLightList() : m_Manager(DeviceStateManager::GetInstance()) {}

void SceneLightList::AddLight(Light* light, bool renumber)
{
    m_Lights.push_back(light);
    if (renumber)
        Renumber();
}

void SceneLightList::Renumber()
{
    int index = 0;
    for (Light* light : m_Lights)
        light->SetDeviceIndex(light->IsEnabled() ? index++ : -1);
}

Light* SceneLightList::GetLight(int index) const
{
    return index >= 0 && index < GetLightCount() ? m_Lights[index] : nullptr;
}

Light* SceneLightList::GetAppliedLight(int index) const
{
    return index >= 0 && index < GetAppliedCount() ? m_AppliedLights[index] : nullptr;
}

// The manager's own light calls keep its records: a record changes only when the device
// call succeeded.
void SceneLightList::Apply()
{
    m_Manager->SetSceneLightList(this);
    // Clearing every enabled slot first keeps slots from an earlier apply from staying lit.
    for (DWORD slot = 0; slot < DWORD(kDeviceSlots); ++slot)
        if (m_Manager->IsLightEnabled(slot))
            m_Manager->LightEnable(slot, FALSE);
    m_AppliedLights.clear();
    int slot = 0;
    for (Light* light : m_Lights) {
        // Once every slot is filled, later lights keep whatever device index they had before.
        if (slot == kDeviceSlots)
            break;
        if (!light->IsEnabled())
            continue;
        light->SetDeviceIndex(slot);
        light->SetPosition(light->GetWorldPosition());
        m_Manager->SetLight(DWORD(slot), light->GetLight());
        m_Manager->LightEnable(DWORD(slot), TRUE);
        m_AppliedLights.push_back(light);
        ++slot;
    }
}
