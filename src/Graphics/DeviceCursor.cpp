/*
 * Turns a Windows cursor into top-down 32-bit ARGB pixels and installs them as the Direct3D device
 * cursor. ReadCursorImage gets the icon's mask and colour bitmaps and reads both as bottom-up
 * 32-bit rows through a memory DC compatible with the screen. It then combines them so that masked
 * pixels become fully transparent. SetDeviceCursor copies that image into a scratch surface and
 * passes it, with the hot spot, to SetCursorProperties. Two small holders release the bitmaps and
 * device contexts on every return path.
 */
#include "Engine/Graphics/DeviceCursor.h"

#include "Engine/Utils/ComHolder.h"

#include <cstring>

namespace {

// The icon's bitmaps, deleted on every path.
struct CIconBitmaps {
    // GetIconInfo creates both bitmaps for the caller, who must delete them; hbmColor stays null
    // for a monochrome cursor.
    ICONINFO info = {};
    ~CIconBitmaps()
    {
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
    }
};

// A memory device context compatible with the screen's.
struct CMemoryDC {
    // Declared before memory so it is initialised first; the destructor frees the two in reverse
    // order.
    HDC screen = GetDC(nullptr);
    HDC memory = screen ? CreateCompatibleDC(screen) : nullptr;
    ~CMemoryDC()
    {
        if (memory)
            DeleteDC(memory);
        if (screen)
            ReleaseDC(nullptr, screen);
    }
};

// The bitmap's rows as 32-bit pixels, bottom row first.
bool ReadBottomUpRows(HDC dc, HBITMAP bitmap, UINT width, UINT rows, std::vector<uint32_t>& pixels)
{
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = LONG(width);
    // A positive height asks for a bottom-up DIB, so pixels[0] holds the bottom row.
    format.bmiHeader.biHeight = LONG(rows);
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    pixels.assign(size_t(width) * rows, 0);
    // True only when every requested row was copied.
    return GetDIBits(dc, bitmap, 0, rows, pixels.data(), &format, DIB_RGB_COLORS) == int(rows);
}

} // namespace

HRESULT ReadCursorImage(HCURSOR cursor, CCursorImage& image)
{
    CIconBitmaps icon;
    BITMAP mask;
    if (!cursor || !GetIconInfo(cursor, &icon.info) || !GetObjectA(icon.info.hbmMask, sizeof(mask), &mask))
        return E_FAIL;
    const bool blackAndWhite = icon.info.hbmColor == nullptr;
    const UINT width = UINT(mask.bmWidth);
    const UINT maskHeight = UINT(mask.bmHeight);
    // A monochrome mask holds the AND half above the XOR half, so a 32×64 mask gives a 32×32
    // cursor.
    const UINT height = blackAndWhite ? maskHeight / 2 : maskHeight;

    CMemoryDC dc;
    if (!dc.memory)
        return E_FAIL;
    std::vector<uint32_t> maskRows, colourRows;
    if (!ReadBottomUpRows(dc.memory, icon.info.hbmMask, width, maskHeight, maskRows) ||
        (!blackAndWhite && !ReadBottomUpRows(dc.memory, icon.info.hbmColor, width, height, colourRows)))
        return E_FAIL;
    const std::vector<uint32_t>& colours = blackAndWhite ? maskRows : colourRows;

    image.width = width;
    image.height = height;
    image.hotSpot = {LONG(icon.info.xHotspot), LONG(icon.info.yHotspot)};
    image.pixels.assign(size_t(width) * height, 0);
    for (UINT y = 0; y < height; ++y) {
        const uint32_t* andRow = &maskRows[size_t(maskHeight - 1 - y) * width];
        // Bottom-up row height−1−y is top-down row y of the colour bitmap; for a monochrome cursor
        // this falls in the mask's lower (XOR) half, because maskHeight is twice height.
        const uint32_t* colourRow = &colours[size_t(height - 1 - y) * width];
        // A set AND pixel becomes 0, fully transparent; any other pixel takes the colour with
        // alpha forced to 0xFF.
        for (UINT x = 0; x < width; ++x)
            image.pixels[size_t(y) * width + x] = andRow[x] ? 0u : (colourRow[x] | 0xFF000000u);
    }
    return S_OK;
}

HRESULT SetDeviceCursor(IDirect3DDevice9* device, HCURSOR cursor)
{
    CCursorImage image;
    HRESULT hr = ReadCursorImage(cursor, image);
    if (FAILED(hr))
        return hr;
    CComHolder<IDirect3DSurface9> surface;
    hr = device->CreateOffscreenPlainSurface(image.width, image.height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                             surface.Receive(), nullptr);
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked;
    hr = surface->LockRect(&locked, nullptr, 0);
    if (SUCCEEDED(hr)) {
        // Copied row by row because the surface pitch may be larger than width × 4 bytes.
        for (UINT y = 0; y < image.height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                        &image.pixels[size_t(y) * image.width], image.width * sizeof(uint32_t));
        // Unlocked before the surface is passed to SetCursorProperties.
        surface->UnlockRect();
        hr = device->SetCursorProperties(UINT(image.hotSpot.x), UINT(image.hotSpot.y), surface.Get());
    }
    return hr;
}
