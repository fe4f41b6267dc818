#pragma once
// Texture format names, render-target format choice and power-of-two sizes.

#include <d3d9.h>

// The Direct3D 9 enumerator name of a format, or "UNKNOWN FORMAT".
const char* GetD3DFormatName(D3DFORMAT format);

// The first of X8R8G8B8, A8R8G8B8, X1R5G5B5 and R5G6B5 that the device's adapter accepts as a
// render-target texture in the current display format; D3DFMT_UNKNOWN (0) when none.
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device);

// The nearest power of two by the binary logarithm: up when its fraction is 0.5 or more.
unsigned RoundToPowerOfTwo(unsigned n);
unsigned RoundDownToPowerOfTwo(unsigned n);
bool IsPowerOfTwo(unsigned n);
