/*
 * Shows a still picture for preview mode. The picture's bytes are copied from the module's
 * resources into a stream, decoded with OLE into an IPicture that the window keeps, and painted
 * stretched over the child window on every WM_PAINT. RunPreview creates the child over the
 * parent's client area, loads the picture, and then pumps messages until WM_DESTROY posts the quit
 * message.
 */
#include "PreviewWnd.h"

#include "ModuleNames.h"

#include <cstring>

namespace {

// The resource's bytes in a movable block, which the stream made over it frees with itself.
CComHolder<IStream> StreamOfResource(int id, const char* type, DWORD& size)
{
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    size = resource ? SizeofResource(nullptr, resource) : 0;
    if (!bytes || size == 0)
        return nullptr;
    // CreateStreamOnHGlobal builds its stream over an HGLOBAL, so the locked resource bytes are
    // copied into a movable global block. With TRUE the stream frees that block on its release, so
    // the block is freed here only on the paths where no stream took it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    void* copy = block ? GlobalLock(block) : nullptr;
    if (!copy) {
        if (block)
            GlobalFree(block);
        return nullptr;
    }
    memcpy(copy, bytes, size);
    GlobalUnlock(block);
    CComHolder<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.Receive()))) {
        GlobalFree(block);
        return nullptr;
    }
    return stream;
}

} // namespace

bool CPreviewWnd::LoadPicture()
{
    // Dropping any earlier picture first means a failed load leaves no picture, which is what
    // HasPicture then reports.
    m_pPicture.Reset();
    DWORD size = 0;
    CComHolder<IStream> stream = StreamOfResource(kPreviewPicture, kPreviewPictureType, size);
    if (!stream || FAILED(OleLoadPicture(stream.Get(), static_cast<LONG>(size), FALSE, IID_IPicture,
                                         reinterpret_cast<void**>(m_pPicture.Receive()))))
        return false;
    m_pPicture->get_Width(&m_PictureWidth);
    m_pPicture->get_Height(&m_PictureHeight);
    return true;
}

bool CPreviewWnd::ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result)
{
    switch (message) {
    case WM_PAINT:
        OnPaint();
        result = 0;
        return true;
    case WM_DESTROY:
        PostQuitMessage(0);
        result = 0;
        return true;
    default:
        return false;
    }
}

void CPreviewWnd::OnPaint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client;
    GetClientRect(m_hWnd, &client);
    // HIMETRIC grows upward: starting at the picture's bottom edge with a negative height
    // draws it upright, stretched over the whole window.
    if (m_pPicture)
        m_pPicture->Render(dc, 0, 0, client.right, client.bottom, 0, m_PictureHeight, m_PictureWidth,
                           -m_PictureHeight, nullptr);
    EndPaint(m_hWnd, &paint);
}

void RunPreview(HWND parent)
{
    RECT area = {};
    GetClientRect(parent, &area);
    CPreviewWnd preview;
    if (!preview.Create(parent, area, std::wstring(), WS_CHILD | WS_VISIBLE))
        return;
    // A failed load still enters the loop: OnPaint then draws nothing, but the window still ends
    // together with the parent.
    preview.LoadPicture();
    ShowWindow(preview, SW_SHOW);
    RunMessageLoop();
}
