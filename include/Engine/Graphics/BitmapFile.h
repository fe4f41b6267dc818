#pragma once
// Writes a GDI bitmap as a BMP file (24-bit, bottom-up rows padded to four bytes), for saving
// what GDI drew. The caller keeps the bitmap; nothing here holds device resources.

#include <windows.h>

// S_OK, or E_INVALIDARG for a handle that is no bitmap, or the file error as an HRESULT.
HRESULT SaveBitmapFile(HBITMAP bitmap, const char* path);
