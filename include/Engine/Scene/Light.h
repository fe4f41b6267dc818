#pragma once
// Light: a scene object that carries one Direct3D 9 light, and SceneLightList, which sets the
// first eight enabled lights of a scene on the device's fixed-function light slots once per
// frame.
//
// A light shines along its object's local −Z axis from its object's world position. A
// disabled light neither moves nor takes a slot. The list keeps the device state manager's
// light records true and names itself the manager's current light list, from which material
// parameters read the lights it applied.

#include "Engine/Graphics/SceneLights.h"
#include "Engine/Scene/Object.h"

#include <d3d9.h>

#include <string>
#include <vector>

class DeviceStateManager;

// r, g, b, a of a scene-file colour.
D3DXCOLOR ColorToFloat4(const ScenePack::Color& colour);

class alignas(16) Light : public Object, public ISceneLight {
public:
    // The light of the scene file: colours, and by its type the range, attenuation and cone.
    // Fields its type does not use are zero; an unknown type is taken as a point light.
    // Built disabled.
    explicit Light(const ScenePack::Light& message);

    int GetType() const override { return kObjectTypeLight; }
    // An enabled light moves with its object: position from the world translation,
    // direction along the world's −Z row.
    void Update(const D3DXMATRIX& parentWorld) override;

    const D3DLIGHT9& GetLight() const override { return m_Light; }
    D3DXVECTOR4 GetWorldTranslation() const override;
    D3DXVECTOR3 GetDirection() const { return D3DXVECTOR3(m_Light.Direction); }
    void SetPosition(const D3DXVECTOR3& position) { m_Light.Position = position; }

    void SetDevice(IDirect3DDevice9* device) { m_Device = device; }
    IDirect3DDevice9* GetDevice() const { return m_Device; }
    void Enable() { m_Enabled = true; }
    void Disable() { m_Enabled = false; }
    bool IsEnabled() const { return m_Enabled; }
    void SetDeviceIndex(int index) { m_DeviceIndex = index; }
    int GetDeviceIndex() const { return m_DeviceIndex; }
    // Switches this light's device slot on or off, when it has one (around the drawing of
    // objects it must not light).
    void SetDeviceLightEnabled(bool enabled);

    void SetDiffuse(const D3DXCOLOR& colour) { m_Light.Diffuse = colour; }
    void SetDiffuseRGB(float r, float g, float b) { m_Light.Diffuse = D3DXCOLOR(r, g, b, 1); }
    void SetSpecular(const D3DXCOLOR& colour) { m_Light.Specular = colour; }
    void SetSpecularRGB(float r, float g, float b) { m_Light.Specular = D3DXCOLOR(r, g, b, 1); }
    void SetAttenuation(float constant, float linear, float quadratic);
    void SetRange(float range) { m_Light.Range = range; }
    // The range and attenuation smoothness that shaders use, apart from the device light's.
    void SetShaderRange(float range) { m_ShaderRange = range; }
    float GetShaderRange() const override { return m_ShaderRange; }
    void SetShaderAttenuationSmooth(float smoothness) { m_ShaderAttenuationSmooth = smoothness; }
    float GetShaderAttenuationSmooth() const override { return m_ShaderAttenuationSmooth; }

    // Whether this light must not light the named object (exact, case-sensitive).
    bool IsExcluded(const std::string& name) const;
    const std::vector<std::string>& GetExcludedObjects() const { return m_ExcludedObjects; }

private:
    D3DLIGHT9 m_Light = {};
    bool m_Enabled = false;
    int m_DeviceIndex = 0;
    IDirect3DDevice9* m_Device = nullptr;
    std::vector<std::string> m_ExcludedObjects;
    DeviceStateManager* m_Manager;
    float m_ShaderAttenuationSmooth = 0;
    float m_ShaderRange = 0;
};

class SceneLightList final : public ISceneLightList {
public:
    static constexpr int kDeviceSlots = 8;

    SceneLightList();

    // Registers a light (not owned), renumbering the list when asked.
    void AddLight(Light* light, bool renumber);
    // Gives every enabled light its slot in registration order, −1 to the disabled ones.
    void Renumber();
    // Switches every device light off, then sets the first eight enabled lights in slots 0
    // to 7 and switches them on. Enabled lights past the eighth keep their numbers and stay
    // off. A failed device call leaves its slot's record as it was, so the next frame tries
    // again.
    void Apply();

    int GetLightCount() const { return int(m_Lights.size()); }
    Light* GetLight(int index) const;
    // The lights set by the last Apply, in slot order.
    int GetAppliedCount() const override { return int(m_AppliedLights.size()); }
    Light* GetAppliedLight(int index) const;
    const ISceneLight* GetAppliedSceneLight(int slot) const override { return GetAppliedLight(slot); }

private:
    std::vector<Light*> m_Lights;
    std::vector<Light*> m_AppliedLights;
    DeviceStateManager* m_Manager;
};
