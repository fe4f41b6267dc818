#pragma once
// Hardware cursors of the device made from Windows cursors.

#include <d3d9.h>

#include <cstdint>
#include <vector>

struct CCursorImage {
    UINT width = 0, height = 0;
    POINT hotSpot = {};
    std::vector<uint32_t> pixels; // A8R8G8B8, top row first; transparent pixels are 0
};

// The cursor's picture: where the AND mask is set the pixel is transparent, elsewhere the
// colour bitmap's pixel (the XOR half of the mask for a black-and-white cursor) with full alpha.
HRESULT ReadCursorImage(HCURSOR cursor, CCursorImage& image);

// Gives the device the cursor's picture and hot spot as its hardware cursor.
HRESULT SetDeviceCursor(IDirect3DDevice9* device, HCURSOR cursor);
