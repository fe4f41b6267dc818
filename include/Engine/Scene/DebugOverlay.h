#pragma once
// What the scene graph's debug drawing asks of the debug overlay: 3-D lines and screen text
// collected during a frame and drawn together at its end. The overlay implements it and
// installs itself; without an installed overlay debug drawing draws nothing.

#include <d3dx9math.h>

#include <string>

class IDebugOverlay {
public:
    virtual void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) = 0;
    // Text at a pixel position; immediate draws it at once instead of with the frame's text.
    virtual void AddText(float x, float y, const std::string& text, const D3DXCOLOR& colour, bool immediate) = 0;
    virtual int GetTextWidth(const std::string& text) = 0;
    virtual int GetLineHeight() = 0;

protected:
    ~IDebugOverlay() = default;
};

// The installed overlay (not owned), or null.
IDebugOverlay* GetDebugOverlay();
void SetDebugOverlay(IDebugOverlay* overlay);
