// The YUV packing and the DirectDraw 7 overlay renderer of the read-back wallpaper output.
#include "Engine/D3DApplication/RenderToDesktop.h"

#include "Engine/Utils/Log.h"

#include <initializer_list>

namespace {

// One packed group of two pixels: each pixel has its own luma sample and both share one U and one
// V; the field order is the UYVY byte order.
struct CYuvPair {
    uint8_t u, y0, v, y1;
};

// Pixels are 32-bit with blue in the low byte, green next and red in bits 16–23; the top byte is
// ignored.
int Blue(uint32_t pixel) { return int(pixel & 0xFF); }
int Green(uint32_t pixel) { return int((pixel >> 8) & 0xFF); }
int Red(uint32_t pixel) { return int((pixel >> 16) & 0xFF); }

// Integer products, each shifted right by 7 before summing.
uint8_t ConvertedY(uint32_t p) { return uint8_t(((65 * Green(p)) >> 7) + ((13 * Blue(p)) >> 7) + (Red(p) >> 2) + 16); }

// Each term is shifted before summing and the pair's sum plus 256 is halved, giving the pair's
// average offset by 128. Two black pixels give U=V=128 and Y=16; two white ones give Y=233 and
// U=V=129.
CYuvPair ConvertPair(uint32_t p0, uint32_t p1)
{
    const int u = (((56 * Blue(p0)) >> 7) + ((56 * Blue(p1)) >> 7) - ((19 * Red(p1)) >> 7) - ((37 * Green(p1)) >> 7) -
                   ((19 * Red(p0)) >> 7) - ((37 * Green(p0)) >> 7) + 256) >>
                  1;
    const int v = (((56 * Red(p1)) >> 7) + ((56 * Red(p0)) >> 7) - ((47 * Green(p1)) >> 7) - ((9 * Blue(p1)) >> 7) -
                   ((47 * Green(p0)) >> 7) - ((9 * Blue(p0)) >> 7) + 256) >>
                  1;
    return {uint8_t(u), ConvertedY(p0), uint8_t(v), ConvertedY(p1)};
}

// The pixels are taken as already converted: red carries Y, blue U and green V, and the chroma is
// averaged over the pair.
CYuvPair PreconvertedPair(uint32_t p0, uint32_t p1)
{
    return {uint8_t((Blue(p0) + Blue(p1)) >> 1), uint8_t(Red(p0)), uint8_t((Green(p0) + Green(p1)) >> 1),
            uint8_t(Red(p1))};
}

// Conversion to uint8_t truncates; white gives 235.045, stored as 235.
uint8_t ExactY(uint32_t p) { return uint8_t(0.257f * Red(p) + 0.504f * Green(p) + 0.098f * Blue(p) + 16.0f); }

CYuvPair ConvertPairExact(uint32_t p0, uint32_t p1)
{
    // The channels of both pixels are summed, so the coefficients act on twice the average. U and
    // V then stay within about 16..240 for any input.
    const float r = float(Red(p0) + Red(p1)), g = float(Green(p0) + Green(p1)), b = float(Blue(p0) + Blue(p1));
    return {uint8_t(0.2195f * b - 0.074f * r - 0.1455f * g + 128.0f), ExactY(p0),
            uint8_t(0.2195f * r - 0.184f * g - 0.0355f * b + 128.0f), ExactY(p1)};
}

// pixels must hold width*height values in tight rows. Each target row needs ((width+1)/2)*4 bytes:
// for an odd width the last pixel is paired with itself, so width 5 writes pairs at x=0, 2 and 4,
// which is 12 bytes.
template <class Convert>
void PackRows(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch, EYuvLayout layout,
              bool bottomUp, Convert convert)
{
    for (UINT y = 0; y < height; ++y) {
        const uint32_t* row = pixels + size_t(y) * width;
        // Bottom-up writes source row y into target row height-1-y. LONG_PTR keeps the offset in
        // pointer width for large or negative pitches.
        uint8_t* out = target + LONG_PTR(bottomUp ? height - 1 - y : y) * pitch;
        for (UINT x = 0; x < width; x += 2, out += 4) {
            const CYuvPair pair = convert(row[x], row[x + 1 < width ? x + 1 : x]);
            // UYVY stores U Y0 V Y1; any other layout is written in the YUY2 order Y0 U Y1 V.
            if (layout == kYuvLayoutUyvy) {
                out[0] = pair.u, out[1] = pair.y0, out[2] = pair.v, out[3] = pair.y1;
            } else {
                out[0] = pair.y0, out[1] = pair.u, out[2] = pair.y1, out[3] = pair.v;
            }
        }
    }
}

// CreateOverlay tries these formats in this order.
constexpr DWORD kFourCCUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kFourCCYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');

DDSURFACEDESC2 SurfaceDescription()
{
    // A zeroed description with dwSize set, which DirectDraw needs to accept the structure.
    DDSURFACEDESC2 description = {};
    description.dwSize = sizeof(description);
    return description;
}

const char* TrueOrFalse(bool value) { return value ? "true" : "false"; }

} // namespace

void PackConvertedYuv(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch, EYuvLayout layout)
{
    PackRows(pixels, width, height, target, pitch, layout, false, ConvertPair);
}

void PackPreconvertedYuv(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch,
                         EYuvLayout layout)
{
    PackRows(pixels, width, height, target, pitch, layout, false, PreconvertedPair);
}

void PackConvertedYuvFlipped(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch,
                             EYuvLayout layout)
{
    // The flipped packer alone uses the float conversion and writes rows bottom-up.
    PackRows(pixels, width, height, target, pitch, layout, true, ConvertPairExact);
}

// ---- Set-up ----

OverlayRenderer::~OverlayRenderer() { ReleaseDirectDraw(); }

HRESULT OverlayRenderer::Init(UINT width, UINT height)
{
    LogPrint("Initializing overlay desktop renderer.\n");
    m_Width = width;
    m_Height = height;
    // m_bInitialised becomes true only when both DirectDraw and the overlay succeed. A failure
    // leaves what was already created, which ReleaseDirectDraw and the destructor free.
    m_bInitialised = false;
    HRESULT result = InitDirectDraw();
    if (FAILED(result))
        return result;
    LogPrint("Direct draw initialized correctly.\n");
    result = CreateOverlay();
    if (SUCCEEDED(result)) {
        LogPrint("Overlay initialized correctly.\n");
        m_bInitialised = true;
    }
    return result;
}

HRESULT OverlayRenderer::InitDirectDraw()
{
    // The library is loaded once and kept over repeated calls; ReleaseDirectDraw frees it.
    if (!m_hDirectDrawLibrary)
        m_hDirectDrawLibrary = LoadLibraryA("DDRAW.DLL");
    if (!m_hDirectDrawLibrary) {
        LogPrint("Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    using DirectDrawCreateExFunction = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);
    // The cast through void* turns the FARPROC into the real function type.
    const auto create = reinterpret_cast<DirectDrawCreateExFunction>(
        reinterpret_cast<void*>(GetProcAddress(m_hDirectDrawLibrary, "DirectDrawCreateEx")));
    if (!create) {
        LogPrint("Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }
    HRESULT result = create(nullptr, reinterpret_cast<void**>(m_pDirectDraw.Receive()), IID_IDirectDraw7, nullptr);
    if (FAILED(result)) {
        LogPrint("Error failed to creat IID_IDirectDraw7.\n");
        return result;
    }
    // Normal cooperative level on the desktop window shares the display and takes no exclusive
    // mode.
    result = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
    if (FAILED(result)) {
        LogPrint("Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return result;
    }
    DDSURFACEDESC2 primary = SurfaceDescription();
    primary.dwFlags = DDSD_CAPS;
    primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    // The primary surface is the destination on which UpdateOverlay shows the overlay.
    result = m_pDirectDraw->CreateSurface(&primary, m_pPrimary.Receive(), nullptr);
    if (FAILED(result)) {
        LogPrint("Failed to creat surface.\n");
        return result;
    }
    result = GetPixelFormatInfo(m_pPrimary.Get(), m_PrimaryFormat);
    if (FAILED(result)) {
        LogPrint("Failed to get pixel format from surface.\n");
        return result;
    }
    return S_OK;
}

HRESULT OverlayRenderer::CreateOverlay()
{
    DDCAPS caps = {};
    caps.dwSize = sizeof(caps);
    HRESULT result = m_pDirectDraw->GetCaps(&caps, nullptr);
    if (FAILED(result)) {
        LogPrint("Failed to get overlay caps.\n");
        return result;
    }
    m_bOverlayCaps = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
    m_bStretchCaps = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
    m_bDestKeyCaps = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
    // All three capabilities are needed: overlay, stretching and a destination colour key. Each is
    // logged when one is missing.
    if (!m_bOverlayCaps || !m_bStretchCaps || !m_bDestKeyCaps) {
        LogPrint("Bad overlay caps.\n");
        LogPrint("Overlay.Enabled (%s).\n", TrueOrFalse(m_bOverlayCaps));
        LogPrint("Overlay.Stretch(%s).\n", TrueOrFalse(m_bStretchCaps));
        LogPrint("Overlay.DestCKey(%s).\n", TrueOrFalse(m_bDestKeyCaps));
        return E_FAIL;
    }
    return CreateOverlaySurfaces({kFourCCUyvy, kFourCCYuy2});
}

HRESULT OverlayRenderer::CreateOverlaySurfaces(const std::vector<DWORD>& fourCCs)
{
    // Earlier surfaces are dropped first, so a repeated call starts clean. m_FourCC stays 0 until
    // a surface exists.
    m_pBackBuffer.Reset();
    m_pOverlay.Reset();
    m_FourCC = 0;
    if (!m_pDirectDraw)
        return E_FAIL;
    for (DWORD fourCC : fourCCs) {
        DDSURFACEDESC2 overlay = SurfaceDescription();
        overlay.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_BACKBUFFERCOUNT;
        overlay.dwWidth = m_Width;
        overlay.dwHeight = m_Height;
        overlay.dwBackBufferCount = 1;
        // A complex flipping chain in video memory: the visible overlay plus one attached back
        // buffer.
        overlay.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
        overlay.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        overlay.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        overlay.ddpfPixelFormat.dwFourCC = fourCC;
        // The first format the driver accepts wins; earlier refusals are silent.
        if (SUCCEEDED(m_pDirectDraw->CreateSurface(&overlay, m_pOverlay.Receive(), nullptr))) {
            m_FourCC = fourCC;
            break;
        }
    }
    if (!m_pOverlay) {
        LogPrint("Error while creating overlay no overlay formats support.\n");
        LogPrint("Failed to create overaly.\n");
        return E_FAIL;
    }
    DDBLTFX fill = {};
    fill.dwSize = sizeof(fill);
    fill.dwFillColor = 0;
    // The new overlay is filled with 0 before it is first shown; the result of the fill is not
    // checked.
    m_pOverlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
    DDSCAPS2 backBuffer = {};
    backBuffer.dwCaps = DDSCAPS_BACKBUFFER;
    // The chain's back buffer is fetched; its HRESULT is the method's result.
    return m_pOverlay->GetAttachedSurface(&backBuffer, m_pBackBuffer.Receive());
}

void OverlayRenderer::ReleaseDirectDraw()
{
    // Surfaces go first, then the DirectDraw object, and only then the library that implements
    // them.
    m_pBackBuffer.Reset();
    m_pOverlay.Reset();
    m_pPrimary.Reset();
    m_pDirectDraw.Reset();
    if (m_hDirectDrawLibrary)
        FreeLibrary(m_hDirectDrawLibrary);
    m_hDirectDrawLibrary = nullptr;
    m_bInitialised = false;
}

// With m_FourCC 0, before any surface exists, the layout defaults to UYVY.
EYuvLayout OverlayRenderer::GetLayout() const { return m_FourCC == kFourCCYuy2 ? kYuvLayoutYuy2 : kYuvLayoutUyvy; }

// ---- Frames ----

HRESULT OverlayRenderer::UpdateOverlay(COLORREF key)
{
    if (!m_pOverlay || !m_pPrimary)
        return E_FAIL;
    // The whole overlay is shown over the whole primary; with DDOVER_KEYDESTOVERRIDE it appears
    // only where primary pixels equal key.
    RECT source = {0, 0, LONG(m_Width), LONG(m_Height)};
    DDOVERLAYFX effects = {};
    effects.dwSize = sizeof(effects);
    effects.dckDestColorkey.dwColorSpaceLowValue = key;
    effects.dckDestColorkey.dwColorSpaceHighValue = key;
    // The key is kept so RestoreLostSurfaces can show the overlay again with it.
    m_LastKey = key;
    return m_pOverlay->UpdateOverlay(&source, m_pPrimary.Get(), nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE,
                                     &effects);
}

HRESULT OverlayRenderer::Render(const uint32_t* pixels)
{
    return m_bShaderInput ? RenderPreconverted(pixels) : RenderConverted(pixels);
}

HRESULT OverlayRenderer::RenderConverted(const uint32_t* pixels) { return RenderPacked(pixels, PackConvertedYuv); }

HRESULT OverlayRenderer::RenderPreconverted(const uint32_t* pixels)
{
    return RenderPacked(pixels, PackPreconvertedYuv);
}

HRESULT OverlayRenderer::RenderConvertedFlipped(const uint32_t* pixels)
{
    // This variant writes straight into the visible overlay and never flips.
    if (FAILED(RestoreLostSurfaces()))
        return E_FAIL;
    return PackInto(m_pOverlay.Get(), pixels, PackConvertedYuvFlipped);
}

HRESULT OverlayRenderer::RenderPacked(const uint32_t* pixels, Packer pack)
{
    // The frame goes into the back buffer and then a flip shows it. A failed restore or lock
    // returns E_FAIL without a flip; the flip's own result is ignored.
    if (FAILED(RestoreLostSurfaces()) || FAILED(PackInto(m_pBackBuffer.Get(), pixels, pack)))
        return E_FAIL;
    m_pOverlay->Flip(nullptr, DDFLIP_WAIT);
    return S_OK;
}

// A display change loses the surfaces: they come back, and the overlay is shown again with
// the key it had.
HRESULT OverlayRenderer::RestoreLostSurfaces()
{
    // Without all three surfaces there is nothing to restore.
    if (!m_pPrimary || !m_pOverlay || !m_pBackBuffer)
        return E_FAIL;
    bool restored = false;
    for (IDirectDrawSurface7* surface : {m_pPrimary.Get(), m_pOverlay.Get()}) {
        if (surface->IsLost() == DDERR_SURFACELOST) {
            if (FAILED(surface->Restore()))
                return E_FAIL;
            restored = true;
        }
    }
    if (m_pBackBuffer->IsLost() == DDERR_SURFACELOST) {
        if (FAILED(m_pBackBuffer->Restore()))
            return E_FAIL;
        restored = true;
    }
    // Restored surfaces hide the overlay, so it is shown again with the last key.
    if (restored)
        UpdateOverlay(m_LastKey);
    return S_OK;
}

HRESULT OverlayRenderer::PackInto(IDirectDrawSurface7* surface, const uint32_t* pixels, Packer pack)
{
    DDSURFACEDESC2 locked = SurfaceDescription();
    // With DDLOCK_DONOTWAIT a busy surface makes the lock fail, and the frame is skipped rather
    // than blocking.
    if (FAILED(surface->Lock(nullptr, &locked, DDLOCK_WRITEONLY | DDLOCK_DONOTWAIT, nullptr)))
        return E_FAIL;
    if (!locked.lpSurface) {
        surface->Unlock(nullptr);
        return E_FAIL;
    }
    // The packer writes m_Width by m_Height pixels, using the pitch of the locked surface and the
    // layout chosen by the surface's format.
    pack(pixels, m_Width, m_Height, static_cast<uint8_t*>(locked.lpSurface), locked.lPitch, GetLayout());
    surface->Unlock(nullptr);
    return S_OK;
}
