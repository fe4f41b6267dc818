#pragma once
// Colours given as four floats 0 to 1 (red, green, blue, alpha) become one D3DCOLOR by one
// rule: a channel is 255 at 1 or more, 0 at 0 or less, otherwise trunc(c × 255 + 0.5).

#include <d3d9.h>

D3DCOLOR ColourFromFloats(float red, float green, float blue, float alpha);
