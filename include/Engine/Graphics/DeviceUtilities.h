#pragma once
// Small device helpers for callers that set up fixed-function scenes by hand: fog through the
// device state manager, index sizes, the render target's description, material and light
// records, the six view matrices of a cube map and a box test against view-volume planes.
//
// Nothing here owns device resources; fog goes through DeviceStateManager, so its cache stays
// true. Everything belongs to the main thread.

#include <d3d9.h>
#include <d3dx9.h>

// ---- Fog ----

// Fog computed per pixel from depth (D3DRS_FOGTABLEMODE), vertex fog off. Linear fog runs from
// start to end; the exponential modes use density.
void SetTableFog(D3DFOGMODE mode, D3DCOLOR colour, float start, float end, float density);

// Fog computed per vertex (D3DRS_FOGVERTEXMODE), table fog off; with rangeFog the distance to
// the eye rather than the depth.
void SetVertexFog(D3DFOGMODE mode, D3DCOLOR colour, float start, float end, float density, bool rangeFog);

// ---- Queries ----

// Bytes of one index: 2 for D3DFMT_INDEX16, 4 for anything else.
UINT GetIndexSize(D3DFORMAT format);

// The description of render target 0; the failing call's error otherwise.
HRESULT GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC& desc);

// ---- Records ----

// A material whose diffuse and ambient colours are the colour; no specular, no emission.
void InitMaterial(D3DMATERIAL9& material, float red, float green, float blue, float alpha = 1.0f);

// A white light of the type at (x, y, z), or shining along (x, y, z) (normalised) for a
// directional light; unlimited range, no attenuation.
void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z);

// ---- Matrices and visibility ----

// The view matrix from the origin through one face of a cube map, with the face's up direction,
// for rendering a scene into that face.
D3DXMATRIX GetCubeMapViewMatrix(D3DCUBEMAP_FACES face);

// Whether any part of the box (min and max corners) may be inside the planes, which point
// inwards (a point inside gives a non-negative distance to each): false only when all eight
// corners lie outside one plane.
bool IsBoxVisible(const D3DXPLANE* planes, unsigned planeCount, const D3DXVECTOR3& min, const D3DXVECTOR3& max);
