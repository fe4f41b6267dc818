/*
 * Projects a world point to viewport pixels using the state manager's view and projection
 * transforms. y is flipped to grow downward, and z is clip-space z before the divide.
 */
#include "Engine/Graphics/ScreenProjection.h"

#include "Engine/Graphics/DeviceStateManager.h"

void ProjectToScreen(D3DXVECTOR3& screen, const D3DXVECTOR3& world)
{
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    D3DVIEWPORT9 viewport = {};
    // Without a device the viewport stays zero, so x and y come out 0.
    if (IDirect3DDevice9* device = manager->GetDevice())
        device->GetViewport(&viewport);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, manager->GetTransform(D3DTS_VIEW), manager->GetTransform(D3DTS_PROJECTION));
    D3DXVECTOR4 projected;
    D3DXVec3Transform(&projected, &world, &viewProjection);
    screen.x = (0.5f * projected.x / projected.w + 0.5f) * float(viewport.Width);
    screen.y = (0.5f - 0.5f * projected.y / projected.w) * float(viewport.Height);
    screen.z = projected.z;
}
