/*
 * Writes a GDI bitmap to disk as an uncompressed 24-bit BMP file. ReadBitmapRows asks GDI for the
 * bitmap's size, fills a BITMAPINFOHEADER for 24-bit rows and copies the pixels out through the
 * screen DC. SaveBitmapFile then puts a BITMAPFILEHEADER in front and writes the file header, info
 * header and pixels in that order. Each failure is logged and returned as an HRESULT.
 */
#include "Engine/Graphics/BitmapFile.h"

#include "Engine/Utils/Log.h"

#include <cstdio>
#include <vector>

namespace {

constexpr WORD kBmpMagic = 0x4D42; // "BM"

// The bitmap's pixels as 24-bit bottom-up rows; false when GDI cannot give them.
bool ReadBitmapRows(HBITMAP bitmap, BITMAPINFOHEADER& header, std::vector<BYTE>& pixels)
{
    BITMAP described;
    if (!GetObjectA(bitmap, sizeof described, &described) || described.bmWidth <= 0 || described.bmHeight <= 0)
        return false;
    header = {};
    header.biSize = sizeof header;
    header.biWidth = described.bmWidth;
    header.biHeight = described.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Each row is padded to a multiple of four bytes: a width of 5 gives 15 bytes, which rounds up
    // to 16.
    const DWORD stride = (DWORD(described.bmWidth) * 3 + 3) & ~3u;
    header.biSizeImage = stride * DWORD(described.bmHeight);
    pixels.resize(header.biSizeImage);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, UINT(described.bmHeight), pixels.data(),
                               reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetDIBits returns the number of rows it copied, so any count short of the full height counts
    // as failure.
    return rows == described.bmHeight;
}

} // namespace

HRESULT SaveBitmapFile(HBITMAP bitmap, const char* path)
{
    BITMAPINFOHEADER header;
    std::vector<BYTE> pixels;
    if (!bitmap || !ReadBitmapRows(bitmap, header, pixels)) {
        LogPrint("SaveBitmapFile: no bitmap to save in %s\n", path ? path : "(null)");
        return E_INVALIDARG;
    }
    BITMAPFILEHEADER file = {};
    file.bfType = kBmpMagic;
    // Pixels start right after both headers, 14 + 40 = 54 bytes into the file.
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + header.biSizeImage;

    FILE* out = path ? std::fopen(path, "wb") : nullptr;
    if (!out) {
        LogPrint("SaveBitmapFile: can't create %s\n", path ? path : "(null)");
        return HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
    }
    const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                         std::fwrite(&header, sizeof header, 1, out) == 1 &&
                         std::fwrite(pixels.data(), pixels.size(), 1, out) == 1;
    // The file is closed even when a write failed, and a failed close also counts as a write
    // error.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        LogPrint("SaveBitmapFile: can't write %s\n", path);
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
    return S_OK;
}
