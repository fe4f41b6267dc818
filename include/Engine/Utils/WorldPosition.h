#pragma once
// Something with a place in the world that others can follow: a sound follows a scene object
// through this, so the sound code needs nothing else of the scene graph.

#include <d3dx9math.h>

class IWorldPosition {
public:
    virtual ~IWorldPosition() = default;
    // The translation of the world matrix: x, y, z in the scene's own axes (z up).
    virtual D3DXVECTOR3 GetWorldPosition() const = 0;
};
