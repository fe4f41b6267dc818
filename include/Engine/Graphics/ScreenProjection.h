#pragma once
// World points in viewport pixels, through the transforms the device state manager caches.

#include <d3dx9.h>

// x and y in pixels of the device's current viewport (its X and Y offsets not added); z is
// the projected depth before the division by w.
void ProjectToScreen(D3DXVECTOR3& screen, const D3DXVECTOR3& world);
