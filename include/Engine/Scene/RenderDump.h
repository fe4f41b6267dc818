#pragma once
// Render dumps: the Direct3D 9 state of one draw written into a folder as text files and
// bitmaps ("RenderStates.txt", "TextureStageStates.txt", "Matrices.txt", the bound textures as
// "Texture_<stage>_<level>.bmp" or "Texture_<stage>_<face>_<level>.bmp", "Material.txt",
// "Shaders.txt"), so that a wrong-looking mesh pass can be inspected outside the program.
// Mesh drawing writes one for every pass of a part whose render-dump flag is set, into a
// folder named after the owner reduced to a plain file name.
//
// The states, textures, material and shaders are read from the device of the device state
// manager, the transforms from the manager's cache. A file whose path would not fit a Windows
// path, or that cannot be opened, is skipped; names never become format texts. Nothing is
// kept between dumps. Main thread only, while the device holds the pass's states.

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>

// Creates the folder (an existing one is fine) and writes the whole dump into it.
void RenderInfoDump(const std::string& folder);

// The steps, usable alone.
void DumpRenderStates(const std::string& path);
void DumpTextureStageStates(const std::string& path);
void DumpTransforms(const std::string& path);
void DumpTextures(const std::string& folder);
void DumpMaterial(const std::string& path);
void DumpShaders(const std::string& path);

// Direct3D 9 values as the dump prints them: "Undefined: <n>" for a state no table lists, an
// empty text for a value a table does not list.
std::string RenderStateName(DWORD state);
std::string RenderStateValueText(DWORD state, DWORD value);
std::string TextureStageStateName(DWORD type);
std::string TextureStageStateValueText(DWORD type, DWORD value);
std::string SamplerStateName(DWORD state);
std::string SamplerStateValueText(DWORD state, DWORD value);
std::string TransformName(DWORD type);
// The sixteen values as "%f" separated by ", ", a line feed after every fourth.
std::string MatrixText(const D3DXMATRIX& matrix);

// The same, reading the value from the device first.
std::string RenderStateText(IDirect3DDevice9* device, D3DRENDERSTATETYPE state);
std::string TextureStageStateText(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type);
// The whole surface as a Windows bitmap.
HRESULT SaveSurfaceAsBmp(IDirect3DSurface9* surface, const std::string& path);
