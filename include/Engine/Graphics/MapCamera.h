#pragma once
// What the environment and projection maps need of a camera: its view matrix, brought up to
// date on request. The scene graph's cameras implement it.

#include <d3dx9.h>

class IMapCamera {
public:
    virtual ~IMapCamera() = default;
    virtual void UpdateView() = 0;
    virtual const D3DXMATRIX& GetViewMatrix() const = 0;
};
