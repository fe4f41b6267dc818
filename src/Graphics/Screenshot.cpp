/*
 * Saves an adapter's display as a JPEG file, either at a given path or under a free numbered name
 * in the user's Pictures folder. Screenshot creates a scratch A8R8G8B8 surface the size of the
 * adapter's display mode and fills it from the device's front buffer. When that read fails or
 * gives only black pixels, CopyScreen fills the surface from the adapter's monitor through GDI
 * instead. Failures are thrown as exceptions whose text starts with the function's name, and D3DX
 * writes the file.
 */
#include "Engine/Graphics/Screenshot.h"

#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/FormatString.h"

#include <d3dx9.h>
#include <shlobj.h>

#include <cstdint>
#include <stdexcept>

namespace {

// Names run from 01 to 999; past 99 the %02i field simply widens, as in 100.
constexpr int kMaxScreenshotNumber = 999;

bool FileExists(const std::string& path)
{
    WIN32_FIND_DATAA found;
    // A successful find of the exact path counts as existing; the search handle is closed at once,
    // never iterated.
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("Function \"Screenshot\": " + what); }

// True when some pixel of the 32-bit surface has colour.
bool HasPicture(IDirect3DSurface9* surface, UINT width, UINT height)
{
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return false;
    bool picture = false;
    // Stops at the first pixel whose red, green or blue byte is non-zero. The top byte is masked
    // off, so a black frame counts as empty whatever its alpha.
    for (UINT y = 0; y < height && !picture; ++y) {
        // Rows are stepped by the locked Pitch, which may be larger than width × 4.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                size_t(y) * locked.Pitch);
        for (UINT x = 0; x < width && !picture; ++x)
            picture = (row[x] & 0x00FFFFFF) != 0;
    }
    surface->UnlockRect();
    return picture;
}

// Copies the monitor's rectangle of the screen into the 32-bit surface through GDI.
bool CopyScreen(HMONITOR monitor, IDirect3DSurface9* surface, UINT width, UINT height)
{
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!monitor || !GetMonitorInfoA(monitor, &info))
        return false;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = LONG(width);
    format.bmiHeader.biHeight = -LONG(height); // top-down rows
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // Each GDI object is made only if the one before it was, and the cleanup at the end frees
    // whichever exist.
    HBITMAP bitmap = memory ? CreateDIBSection(memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool copied = false;
    if (bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        // Copies from the monitor's top-left corner in virtual-screen coordinates, so on a monitor
        // placed at x = 1920 the blit starts there rather than at 0.
        copied = BitBlt(memory, 0, 0, int(width), int(height), screen, info.rcMonitor.left, info.rcMonitor.top,
                        SRCCOPY) != FALSE;
        // Makes sure the blit has landed in the DIB bits before they are read below.
        GdiFlush();
        SelectObject(memory, previous);
    }
    D3DLOCKED_RECT locked;
    if (copied && SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) {
        for (UINT y = 0; y < height; ++y) {
            // At 32 bits the DIB rows are exactly width pixels apart, while the surface rows
            // follow its Pitch.
            const uint32_t* from = static_cast<const uint32_t*>(bits) + size_t(y) * width;
            uint32_t* to = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
            for (UINT x = 0; x < width; ++x)
                to[x] = from[x] | 0xFF000000u;
        }
        surface->UnlockRect();
    } else {
        // If the lock fails, nothing was written, so the result is false even though the blit
        // worked.
        copied = false;
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return copied;
}

} // namespace

// Returns the first name not yet on disk. For example, folder "C:\Pics\" and prefix "Game" try
// "C:\Pics\Game Screenshot 01.jpg", then 02 and so on. The folder must end in a separator, since
// it is joined directly. When all 999 exist, the 999 name is returned anyway.
std::string MakeScreenshotNameInFolder(const std::string& folder, const std::string& prefix)
{
    std::string candidate;
    for (int number = 1; number <= kMaxScreenshotNumber; ++number) {
        candidate = folder + prefix + FormatString(" Screenshot %02i.jpg", number);
        if (!FileExists(candidate))
            break;
    }
    return candidate;
}

void MakeScreenshotName(std::string& path, const char* prefix)
{
    char folder[MAX_PATH] = {};
    std::string base = "C:\\";
    // Falls back to the root of drive C when the Pictures folder cannot be found. A null prefix
    // becomes empty, giving names such as " Screenshot 01.jpg" with a leading space.
    if (SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE))
        base = std::string(folder) + "\\";
    path = MakeScreenshotNameInFolder(base, prefix ? prefix : "");
}

int Screenshot(UINT adapter, bool adapterIsSwapChain, IDirect3DDevice9* device, const char* prefix,
               const char* path)
{
    // A null device is thrown as an argument error before any name is made.
    if (!device)
        throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    std::string target;
    if (path)
        target = path;
    else
        MakeScreenshotName(target, prefix);

    CComHolder<IDirect3D9> direct3D;
    if (FAILED(device->GetDirect3D(direct3D.Receive())))
        Fail("IDirect3DDevice9::GetDirect3D failed.");
    D3DDISPLAYMODE mode;
    if (FAILED(direct3D->GetAdapterDisplayMode(adapter, &mode)))
        Fail("IDirect3D9::GetAdapterDisplayMode failed.");

    CComHolder<IDirect3DSurface9> surface;
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                   surface.Receive(), nullptr)))
        Fail("IDirect3DDevice8::CreateOffscreenPlainSurface failed.");

    // With adapterIsSwapChain set, the adapter number is also used as the swap-chain index;
    // otherwise swap chain 0 is read.
    const bool frontRead = SUCCEEDED(device->GetFrontBufferData(adapterIsSwapChain ? adapter : 0, surface.Get()));
    if (!frontRead || !HasPicture(surface.Get(), mode.Width, mode.Height)) {
        const bool copied = CopyScreen(direct3D->GetAdapterMonitor(adapter), surface.Get(), mode.Width, mode.Height);
        // Only both sources failing is fatal. If the front-buffer read worked but was black and
        // GDI failed, the black image is still saved.
        if (!frontRead && !copied)
            Fail("IDirect3DDevice8::GetFrontBuffer failed.");
    }

    // Written as JPEG whatever extension the target name has.
    if (FAILED(D3DXSaveSurfaceToFileA(target.c_str(), D3DXIFF_JPG, surface.Get(), nullptr, nullptr)))
        Fail("The file \"" + target + "\" could not be created.");
    // Every path that does not throw returns 0.
    return 0;
}
