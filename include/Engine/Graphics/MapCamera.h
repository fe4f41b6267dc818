#pragma once
// What texture maps and material parameters need of a camera: its view matrix, brought up to
// date on request, and its place in the world. The scene graph's cameras implement it.

#include <d3dx9.h>

class IMapCamera {
public:
    virtual ~IMapCamera() = default;
    virtual void UpdateView() = 0;
    virtual const D3DXMATRIX& GetViewMatrix() const = 0;
    virtual D3DXVECTOR3 GetWorldPosition() const = 0;
};
