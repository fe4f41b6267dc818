#pragma once
// The normalization cube map on the device state manager's device: texel (x, y) of a face
// holds the unit direction through that texel's corner, each component c as (c + 1) / 2 in
// red, green and blue. Made on first use; a failure is logged once and the answer stays null.
//
// Ownership: one cube texture for the process, in the managed pool (a device reset keeps it).
// Whoever releases the device drops the cube map first; the next use makes it again.

#include <d3d9.h>

IDirect3DCubeTexture9* GetNormalizationCubeMap();
bool CreateNormalizationCubeMap();
bool FillNormalizationCubeMap(IDirect3DCubeTexture9* cube);
void ReleaseNormalizationCubeMap();
