#pragma once
// Single pixels of locked Direct3D 9 surfaces in their stored format, as red, green and blue
// from 0 to 1, and the colour copy from one texture into another on that.

#include <d3d9.h>

struct CPixelColour {
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

// True for the formats ReadPixel and WritePixel convert.
bool IsPixelFormatConvertible(D3DFORMAT format);

// Reads pixel x of a locked row; for a format that is not convertible the colour is left as it was.
void ReadPixel(const void* row, D3DFORMAT format, unsigned x, CPixelColour& colour);

// Stores red, green and blue into pixel x of a locked row and keeps every other bit of the
// pixel; a format that is not convertible is left alone.
void WritePixel(void* row, D3DFORMAT format, unsigned x, const CPixelColour& colour);

// Gives the destination the source's red, green and blue level by level, keeping its own alpha.
// True when every level was copied in full: same level count and same sizes. A source whose
// format cannot be read is refused before anything is locked.
bool TextureChannelCopy(IDirect3DTexture9* destination, IDirect3DTexture9* source);
