#pragma once
// The read-back wallpaper output: where wallpaper mode cannot draw into a window behind the
// desktop icons, every frame is read back into system memory and handed to a desktop
// renderer. The one in use is the DirectDraw 7 YUV overlay, which the display hardware shows
// wherever the desktop has the key colour; for that the desktop gets the program's key picture
// and background colour, and the user's desktop is given back when the wallpaper stops.
//
// Ownership: the framework owns the one RenderToDesktop (CD3DApplication, D3DApp.h), which
// owns its renderers; ReleaseRenderers deletes them (DirectDraw and GDI objects go with them).
// Nothing here holds Direct3D resources, so a device reset drops nothing.
// While the program's desktop is applied, the user's own style, picture and colour are also
// kept in a per-user registry record, so a run that dies without restoring (a crash, being
// killed) is mended by the next start of the renderer or by the crash callback.
//
// Index: the YUV packing; the renderers; the desktop settings and their record;
// RenderToDesktop.

#include "Engine/Graphics/AdapterQueries.h"
#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/ScreensaverSettings.h"

#include <windows.h>

#include <ddraw.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The colour the overlay shows through: the desktop picture and background colour are set to
// it (COLORREF red 16, green 0, blue 16).
constexpr COLORREF kDesktopKeyColour = 0x100010;

// ---- YUV packing ----

// Byte order of one 32-bit word holding a pair of horizontal pixels.
enum EYuvLayout {
    kYuvLayoutUyvy, // U, Y0, V, Y1
    kYuvLayoutYuy2, // Y0, U, Y1, V
};

// Frames are X8R8G8B8 words (blue in bits 0-7), width × height, rows of width words, top row
// first. The target gets (width + 1) / 2 words per row at its pitch; an odd width pairs the
// last pixel with itself.

// RGB to YUV with integer products shifted right by 7 (the CPU path).
void PackConvertedYuv(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch,
                      EYuvLayout layout);
// Pixels the overlay shader already converted (Y in red, V in green, U in blue): U and V are
// the pair's averages.
void PackPreconvertedYuv(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch,
                         EYuvLayout layout);
// RGB to YUV with float coefficients, the frame's first row written to the target's last.
void PackConvertedYuvFlipped(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch,
                             EYuvLayout layout);

// ---- Renderers ----

class DesktopRenderer {
public:
    virtual ~DesktopRenderer() = default;
    // One frame (see the packing above for the pixel layout).
    virtual HRESULT Render(const uint32_t* pixels) = 0;
    // Shows the output where the desktop has the key colour.
    virtual HRESULT UpdateOverlay(COLORREF key) { return S_OK; }
    virtual bool IsInitialised() { return m_Initialised; }
    // The frames come already converted by the overlay shader.
    virtual void SetShaderInput(bool shaderInput) { m_ShaderInput = shaderInput; }

protected:
    bool m_Initialised = false;
    bool m_ShaderInput = false;
};

// The DirectDraw 7 overlay, a flip chain of "UYVY" (else "YUY2") surfaces of the frame size.
// DirectDraw is loaded at run time; the library stays loaded while the renderer lives.
class OverlayRenderer : public DesktopRenderer {
public:
    OverlayRenderer() = default;
    ~OverlayRenderer() override;
    OverlayRenderer(const OverlayRenderer&) = delete;
    OverlayRenderer& operator=(const OverlayRenderer&) = delete;

    HRESULT Init(UINT width, UINT height);
    // DirectDraw, its cooperative level and the primary surface with its pixel format.
    HRESULT InitDirectDraw();
    // The capability check, then the overlay surfaces.
    HRESULT CreateOverlay();
    // The overlay flip chain in the first format of the list that DirectDraw creates, cleared,
    // with its back buffer.
    HRESULT CreateOverlaySurfaces(const std::vector<DWORD>& fourCCs);
    void ReleaseDirectDraw();

    HRESULT Render(const uint32_t* pixels) override;
    HRESULT UpdateOverlay(COLORREF key) override;
    HRESULT RenderConverted(const uint32_t* pixels);
    HRESULT RenderPreconverted(const uint32_t* pixels);
    // The float conversion written into the overlay itself, bottom row first, without a flip.
    HRESULT RenderConvertedFlipped(const uint32_t* pixels);

    // The overlay's format (0 before one exists) and its packing.
    DWORD GetFourCC() const { return m_FourCC; }
    EYuvLayout GetLayout() const;
    IDirectDrawSurface7* GetOverlaySurface() const { return m_Overlay.Get(); }

private:
    using Packer = void (*)(const uint32_t*, UINT, UINT, uint8_t*, LONG, EYuvLayout);
    HRESULT RestoreLostSurfaces();
    HRESULT PackInto(IDirectDrawSurface7* surface, const uint32_t* pixels, Packer pack);
    HRESULT RenderPacked(const uint32_t* pixels, Packer pack);

    UINT m_Width = 0;
    UINT m_Height = 0;
    bool m_OverlayCaps = false;
    bool m_StretchCaps = false;
    bool m_DestKeyCaps = false;
    PixelFormatInfo m_PrimaryFormat = {};
    HMODULE m_DirectDrawLibrary = nullptr;
    CComHolder<IDirectDraw7> m_DirectDraw;
    CComHolder<IDirectDrawSurface7> m_Primary;
    CComHolder<IDirectDrawSurface7> m_Overlay;
    CComHolder<IDirectDrawSurface7> m_BackBuffer;
    DWORD m_FourCC = 0;
    COLORREF m_LastKey = 0;
};

// Composes the frame with a capture of the desktop's icon list through GDI and draws the
// result onto the list. Offered: the program uses the overlay.
class BitBltRenderer : public DesktopRenderer {
public:
    BitBltRenderer() = default;
    ~BitBltRenderer() override;
    BitBltRenderer(const BitBltRenderer&) = delete;
    BitBltRenderer& operator=(const BitBltRenderer&) = delete;

    // Finds the icon list ("SysListView32" in "SHELLDLL_DefView" in "Progman") and makes the
    // capture, composition and frame bitmaps; E_FAIL, with nothing left made, when there is no
    // list or its client area is smaller than the frame.
    HRESULT Init(UINT width, UINT height);
    HRESULT Render(const uint32_t* pixels) override;
    void Release();

    HWND GetListWindow() const { return m_List; }
    HBITMAP GetFrameBitmap() const { return m_Frame.bitmap; }

private:
    struct CMemoryBitmap {
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ previous = nullptr;
    };
    static void ReleaseBitmap(CMemoryBitmap& bitmap);

    UINT m_Width = 0;
    UINT m_Height = 0;
    HWND m_List = nullptr;
    HDC m_ListDC = nullptr;
    RECT m_ListClient = {};
    CMemoryBitmap m_Capture;
    CMemoryBitmap m_Composition;
    CMemoryBitmap m_Frame; // a 32-bit top-down DIB section of the frame size
};

// ---- The desktop settings and their record ----

// The user's desktop before the program's picture and colour.
struct CSavedDesktop {
    bool hasStyle = false;     // "WallpaperStyle" existed
    std::string style;         // its text
    std::string wallpaper;     // SPI_GETDESKWALLPAPER
    COLORREF backgroundColour = 0;
    std::string picture;       // the program's key picture that replaced the wallpaper
};

// Gives the saved desktop back, leaving alone what the user changed meanwhile: the style only
// while it is still "2", the picture only while it is still the program's (a changed picture
// is set again under the restored style), the colour only while it is still the key colour.
HRESULT RestoreSavedDesktop(const CSavedDesktop& saved, bool colourHandling, COLORREF keyColour);

// The per-user record: HKCU "Software\Quillbyte" "SavedDesktop", written by the process that
// applies the program's desktop and removed once it restored it.
constexpr const char* kDesktopRecordKey = kMakerKey;
constexpr const char* kDesktopRecordValue = "SavedDesktop";

enum EDesktopRecordOwner {
    kDesktopRecordOfEndedRun,    // restore only when the process that wrote it no longer runs
    kDesktopRecordOfThisProcess, // restore only when this process wrote it (the crash path)
};

bool WriteDesktopRecord(const CSavedDesktop& saved);
void DeleteDesktopRecord();
// Restores the recorded desktop (the key colour's rule with kDesktopKeyColour) when the record
// belongs to the owner asked for, then removes the record; true when it restored. A damaged
// record is logged and removed.
bool RestoreRecordedDesktop(EDesktopRecordOwner owner);

// The current desktop picture and whether "WallpaperStyle" is exactly "2".
std::string GetCurrentWallpaper();
bool IsProgramWallpaperStyle();

// ---- RenderToDesktop ----

class RenderToDesktop {
public:
    RenderToDesktop();
    ~RenderToDesktop();
    RenderToDesktop(const RenderToDesktop&) = delete;
    RenderToDesktop& operator=(const RenderToDesktop&) = delete;

    HRESULT SaveDesktop();
    HRESULT ApplyDesktop();
    HRESULT SetColourKey();
    HRESULT RestoreDesktop();
    // Deletes the renderers (their DirectDraw and GDI objects go with them).
    void ReleaseRenderers();

    // An overlay renderer of that size becomes the one in use.
    HRESULT Init(UINT width, UINT height);
    // A renderer of the caller's becomes the one in use (the BitBlt renderer, or a test's).
    void UseRenderer(std::unique_ptr<DesktopRenderer> renderer);
    bool IsInitialised() const { return m_Initialised; }
    HRESULT Render(const uint32_t* pixels);
    void EnableShaderInput();

    bool IsWallpaperChanged() const;
    bool IsWallpaperStyleChanged() const;
    bool IsBackgroundColourChanged() const;

    DesktopRenderer* GetRenderer() const { return m_Renderer; }
    const std::string& GetBackgroundPicture() const { return m_Saved.picture; }
    COLORREF GetKeyColour() const { return m_KeyColour; }

private:
    void RecordDesktop();

    bool m_Initialised = false;
    DesktopRenderer* m_Renderer = nullptr; // the one in use, owned by one of the two below
    std::unique_ptr<OverlayRenderer> m_OverlayRenderer;
    std::unique_ptr<DesktopRenderer> m_OtherRenderer; // given by UseRenderer
    bool m_DesktopSaved = false;
    bool m_DesktopRecorded = false;
    CSavedDesktop m_Saved;
    COLORREF m_KeyColour = 0;
    bool m_ColourHandling = false;
};
