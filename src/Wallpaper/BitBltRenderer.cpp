// The GDI renderer of the read-back wallpaper output: the frame under a capture of the icon
// list, whose key-coloured background lets the frame through.
#include "Engine/Wallpaper/RenderToDesktop.h"

#include <initializer_list>

namespace {

// Shared by Init, which creates the frame's DIB section from it, and by Render, which writes each
// frame in with SetDIBits.
BITMAPINFO FrameBitmapInfo(UINT width, UINT height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height); // top row first, as the frames come
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Null when the ProgMan window, its SHELLDLL_DefView child or that child's SysListView32 is
// missing.
HWND FindIconList()
{
    HWND progman = FindWindowA("ProgMan", nullptr);
    HWND view = progman ? FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr) : nullptr;
    return view ? FindWindowExA(view, nullptr, "SysListView32", nullptr) : nullptr;
}

} // namespace

BitBltRenderer::~BitBltRenderer() { Release(); }

HRESULT BitBltRenderer::Init(UINT width, UINT height)
{
    Release();
    m_Width = width;
    m_Height = height;
    m_List = FindIconList();
    if (!m_List || !(m_ListDC = GetDC(m_List)) || !GetClientRect(m_List, &m_ListClient)) {
        Release();
        return E_FAIL;
    }
    const int clientWidth = m_ListClient.right - m_ListClient.left;
    const int clientHeight = m_ListClient.bottom - m_ListClient.top;
    // The capture and composition bitmaps take the list's client size and the frame only width by
    // height, so the client must be at least the frame's size.
    bool made = clientWidth >= int(width) && clientHeight >= int(height);
    // Once made is false, no further object is created; Release frees whatever was made.
    for (CMemoryBitmap* bitmap : {&m_Capture, &m_Composition}) {
        if (made && (bitmap->dc = CreateCompatibleDC(m_ListDC)) &&
            (bitmap->bitmap = CreateCompatibleBitmap(m_ListDC, clientWidth, clientHeight)))
            bitmap->previous = SelectObject(bitmap->dc, bitmap->bitmap);
        else
            made = false;
    }
    const BITMAPINFO frameInfo = FrameBitmapInfo(width, height);
    void* bits = nullptr;
    if (made && (m_Frame.dc = CreateCompatibleDC(m_ListDC)) &&
        (m_Frame.bitmap = CreateDIBSection(m_Frame.dc, &frameInfo, DIB_RGB_COLORS, &bits, nullptr, 0)))
        m_Frame.previous = SelectObject(m_Frame.dc, m_Frame.bitmap);
    else
        made = false;
    if (!made) {
        Release();
        return E_FAIL;
    }
    m_Initialised = true;
    return S_OK;
}

HRESULT BitBltRenderer::Render(const uint32_t* pixels)
{
    if (!m_Initialised)
        return E_FAIL;
    const BITMAPINFO frameInfo = FrameBitmapInfo(m_Width, m_Height);
    const int width = m_ListClient.right - m_ListClient.left, height = m_ListClient.bottom - m_ListClient.top;
    // The frame goes into its bitmap and the icon list is captured. The frame is copied to the
    // composition's top-left, and the capture is laid over it with kDesktopKeyColour pixels left
    // out, so the frame shows through the list's background. The result is then drawn onto the
    // list.
    SetDIBits(m_Frame.dc, m_Frame.bitmap, 0, m_Height, pixels, &frameInfo, DIB_RGB_COLORS);
    PrintWindow(m_List, m_Capture.dc, 0);
    BitBlt(m_Composition.dc, 0, 0, int(m_Width), int(m_Height), m_Frame.dc, 0, 0, SRCCOPY);
    TransparentBlt(m_Composition.dc, 0, 0, width, height, m_Capture.dc, 0, 0, width, height, kDesktopKeyColour);
    BitBlt(m_ListDC, 0, 0, width, height, m_Composition.dc, 0, 0, SRCCOPY);
    return S_OK;
}

void BitBltRenderer::ReleaseBitmap(CMemoryBitmap& bitmap)
{
    // The original object goes back into the DC before the bitmap is deleted, since GDI won't
    // delete a bitmap that is selected into a DC.
    if (bitmap.dc && bitmap.previous)
        SelectObject(bitmap.dc, bitmap.previous);
    if (bitmap.bitmap)
        DeleteObject(bitmap.bitmap);
    if (bitmap.dc)
        DeleteDC(bitmap.dc);
    // Zeroed so that a repeated Release, as from Init and then the destructor, does nothing.
    bitmap = {};
}

void BitBltRenderer::Release()
{
    ReleaseBitmap(m_Frame);
    ReleaseBitmap(m_Composition);
    ReleaseBitmap(m_Capture);
    if (m_ListDC)
        ReleaseDC(m_List, m_ListDC);
    m_ListDC = nullptr;
    m_List = nullptr;
    m_Initialised = false;
}
