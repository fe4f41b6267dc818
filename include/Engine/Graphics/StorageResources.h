#pragma once
// Device resources made from files: textures read through the main storage (at their own size,
// at 512 x 256, as cubes), a texture read from a disk file and registered with
// CResourceManager, and a vertex shader assembled from a file of the main storage.
//
// The caller owns what it receives (one reference). Textures are made in the managed pool and
// survive a device reset; a vertex shader is not a default-pool resource either. Every texture
// made is added to the device state manager's loaded-texture counter. Main thread only.

#include <d3d9.h>

// A texture of the named storage file at the file's own size with every mip level.
HRESULT LoadStorageTexture(const char* name, IDirect3DTexture9** texture);

// The same picture scaled to 512 x 256 (a wide band such as a sky or a panorama).
HRESULT LoadStorageTexture512x256(const char* name, IDirect3DTexture9** texture);

// A cube texture of the named storage file (a DDS cube).
HRESULT LoadStorageCubeTexture(const char* name, IDirect3DCubeTexture9** texture);

// A texture of a disk file at its own size with one level, also counted by CResourceManager.
HRESULT LoadRegisteredTexture(const char* path, IDirect3DTexture9** texture);

// A vertex shader assembled from the named storage file of shader assembly.
HRESULT LoadVertexShaderFile(IDirect3DDevice9* device, const char* name, IDirect3DVertexShader9** shader);
