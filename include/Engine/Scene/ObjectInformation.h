#pragma once
// CObjectInformation: what the object-information panel asks of a scene object to describe it.
// Every one registers itself for its whole life in one process-wide list, in registration
// order, which the panel walks; geometry objects implement it. Material messages name the
// object being drawn through the same interface.

#include "Engine/Effects/Material.h"

#include <d3dx9math.h>

#include <string>
#include <vector>

class CObjectInformation : public IDrawnObject {
public:
    CObjectInformation();
    CObjectInformation(const CObjectInformation& source);
    CObjectInformation& operator=(const CObjectInformation&) { return *this; }
    virtual ~CObjectInformation();

    virtual const std::string& GetName() const = 0;
    virtual unsigned GetVertexCount() const = 0;
    virtual unsigned GetFaceCount() const = 0;
    virtual D3DXVECTOR3 GetWorldPosition() const = 0;
    // Whether the pick ray through the viewport pixel hits the object; the distance (when
    // asked for) is positive in front of the eye.
    virtual bool IntersectRay(int x, int y, float* distance) = 0;
    virtual bool IsVisible() const = 0;

    std::string GetInformationName() const override { return GetName(); }
    bool IsPickable() const { return m_Pickable; }

    // The living objects, in registration order.
    static const std::vector<CObjectInformation*>& GetRegisteredObjects();

private:
    bool m_Pickable = true;
};
