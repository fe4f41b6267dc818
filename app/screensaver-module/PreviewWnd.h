#pragma once
// The still picture the module paints into the display settings' preview area ("/p").
//
// Ownership: the preview mode keeps one window object while it runs; the object owns the
// decoded picture (one reference, released with the object, before COM is shut down) and its
// child window inside the preview area. The system destroys that window with the area, which
// ends the mode.

#include "WindowLayer.h"

#include "Engine/Utils/ComHolder.h"

#include <ocidl.h>
#include <olectl.h>

class CPreviewWnd : public CChildWindow {
public:
    CPreviewWnd() = default;
    ~CPreviewWnd() override = default;

    // Decodes the module's preview JPEG; false, with no picture, when it cannot be read.
    bool LoadPicture();
    bool HasPicture() const { return static_cast<bool>(m_pPicture); }

    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void OnPaint();

    CComHolder<IPicture> m_pPicture;
    // The picture's size in HIMETRIC units, whose y axis grows upward.
    OLE_XSIZE_HIMETRIC m_PictureWidth = 0;
    OLE_YSIZE_HIMETRIC m_PictureHeight = 0;
};

// Covers the parent's client area with the picture until the parent goes. Without a parent
// (no number after "/p") no child can be made and the mode ends at once.
void RunPreview(HWND parent);
