#pragma once
// What material parameters read of the lights a scene set on the device's light slots. The
// scene graph's lights and light list implement it, so the effects layer never includes the
// scene graph. The device state manager names the list that set the slots last.

#include <d3d9.h>
#include <d3dx9.h>

class ISceneLight {
public:
    virtual const D3DLIGHT9& GetLight() const = 0;
    // The fourth row of the light's world matrix: its position and that row's w.
    virtual D3DXVECTOR4 GetWorldTranslation() const = 0;
    // The range and attenuation smoothness shaders use, apart from the device light's.
    virtual float GetShaderRange() const = 0;
    virtual float GetShaderAttenuationSmooth() const = 0;

protected:
    ~ISceneLight() = default;
};

class ISceneLightList {
public:
    // The lights set on the device, light i in slot i.
    virtual int GetAppliedCount() const = 0;
    // Null for a slot the list did not fill.
    virtual const ISceneLight* GetAppliedSceneLight(int slot) const = 0;

protected:
    ~ISceneLightList() = default;
};
