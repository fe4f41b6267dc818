// The YUV packing and the DirectDraw 7 overlay renderer of the read-back wallpaper output.
#include "Engine/Wallpaper/RenderToDesktop.h"

#include "Engine/Utils/Log.h"

#include <cstring>
#include <initializer_list>

namespace {

// Two horizontally adjacent pixels sharing one U and one V, in UYVY byte order.
struct CYuvPair {
    uint8_t u, y0, v, y1;
};

// Blue is the low byte of a pixel, then green, then red.
int Blue(uint32_t pixel) { return int(pixel & 0xFF); }
int Green(uint32_t pixel) { return int((pixel >> 8) & 0xFF); }
int Red(uint32_t pixel) { return int((pixel >> 16) & 0xFF); }

// The integer conversion's products, each shifted right by 7 before summing, looked up: the
// same bytes as multiplying, in fewer processor cycles a pixel.
struct CShiftedProducts {
    uint16_t times65[256], times13[256], times56[256], times19[256], times37[256], times47[256], times9[256];
};

// Entry i of each table is (coefficient * i) >> 7. 65 * 255 = 16575 gives 129, the largest entry
// in any table.
constexpr CShiftedProducts MakeShiftedProducts()
{
    CShiftedProducts products = {};
    for (int i = 0; i < 256; ++i) {
        products.times65[i] = uint16_t((65 * i) >> 7);
        products.times13[i] = uint16_t((13 * i) >> 7);
        products.times56[i] = uint16_t((56 * i) >> 7);
        products.times19[i] = uint16_t((19 * i) >> 7);
        products.times37[i] = uint16_t((37 * i) >> 7);
        products.times47[i] = uint16_t((47 * i) >> 7);
        products.times9[i] = uint16_t((9 * i) >> 7);
    }
    return products;
}

constexpr CShiftedProducts kProducts = MakeShiftedProducts();

uint8_t ConvertedY(uint32_t p)
{
    // Y = 65G/128 + 13B/128 + R/4 + 16, so white gives 129 + 25 + 63 + 16 = 233 and black gives
    // 16.
    return uint8_t(kProducts.times65[Green(p)] + kProducts.times13[Blue(p)] + (Red(p) >> 2) + 16);
}

CYuvPair ConvertPair(uint32_t p0, uint32_t p1)
{
    const CShiftedProducts& k = kProducts;
    // Both pixels are summed and the total halved, so the pair gets averaged chroma. The +256
    // becomes a bias of 128 and keeps the sum non-negative. White gives (111 + 111 - 37 - 73 - 37
    // - 73 + 256) >> 1 = 129; the extremes are 18 for yellow and 239 for blue.
    const int u = (k.times56[Blue(p0)] + k.times56[Blue(p1)] - k.times19[Red(p1)] - k.times37[Green(p1)] -
                   k.times19[Red(p0)] - k.times37[Green(p0)] + 256) >>
                  1;
    const int v = (k.times56[Red(p1)] + k.times56[Red(p0)] - k.times47[Green(p1)] - k.times9[Blue(p1)] -
                   k.times47[Green(p0)] - k.times9[Blue(p0)] + 256) >>
                  1;
    return {uint8_t(u), ConvertedY(p0), uint8_t(v), ConvertedY(p1)};
}

CYuvPair PreconvertedPair(uint32_t p0, uint32_t p1)
{
    // For frames the shader already converted: red carries each pixel's Y, blue U and green V,
    // with the chroma averaged over the pair.
    return {uint8_t((Blue(p0) + Blue(p1)) >> 1), uint8_t(Red(p0)), uint8_t((Green(p0) + Green(p1)) >> 1),
            uint8_t(Red(p1))};
}

// The cast truncates: white gives 0.859 * 255 + 16 = 235.045, so 235.
uint8_t ExactY(uint32_t p) { return uint8_t(0.257f * Red(p) + 0.504f * Green(p) + 0.098f * Blue(p) + 16.0f); }

CYuvPair ConvertPairExact(uint32_t p0, uint32_t p1)
{
    // r, g and b are pair sums, so these weights are half the per-pixel ones. Each chroma row's
    // weights sum to zero, so grey comes out at or near 128.
    const float r = float(Red(p0) + Red(p1)), g = float(Green(p0) + Green(p1)), b = float(Blue(p0) + Blue(p1));
    return {uint8_t(0.2195f * b - 0.074f * r - 0.1455f * g + 128.0f), ExactY(p0),
            uint8_t(0.2195f * r - 0.184f * g - 0.0355f * b + 128.0f), ExactY(p1)};
}

// One 32-bit word in memory order: U, Y0, V, Y1 for UYVY; Y0, U, Y1, V for YUY2.
template <EYuvLayout layout>
uint32_t PackedWord(const CYuvPair& pair)
{
    // The layout is a template argument, so this choice is fixed per instantiation. Byte 0 in
    // memory is the word's low byte on little-endian processors.
    if (layout == kYuvLayoutUyvy)
        return uint32_t(pair.u) | uint32_t(pair.y0) << 8 | uint32_t(pair.v) << 16 | uint32_t(pair.y1) << 24;
    return uint32_t(pair.y0) | uint32_t(pair.u) << 8 | uint32_t(pair.y1) << 16 | uint32_t(pair.v) << 24;
}

template <EYuvLayout layout, class Convert>
void PackRowsAs(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch, bool bottomUp,
                Convert convert)
{
    // Source rows are exactly width pixels apart. Each pair becomes a 4-byte word, so a target row
    // needs 4 * ceil(width / 2) bytes within pitch.
    const UINT pairs = width / 2;
    for (UINT y = 0; y < height; ++y) {
        const uint32_t* row = pixels + size_t(y) * width;
        // Bottom-up puts source row y at target row height - 1 - y; with height 480, row 0 lands
        // in row 479.
        uint8_t* out = target + LONG_PTR(bottomUp ? height - 1 - y : y) * pitch;
        for (UINT pair = 0; pair < pairs; ++pair) {
            const uint32_t word = PackedWord<layout>(convert(row[2 * pair], row[2 * pair + 1]));
            std::memcpy(out + 4 * size_t(pair), &word, sizeof(word));
        }
        if (width % 2) { // the last pixel pairs with itself
            const uint32_t word = PackedWord<layout>(convert(row[width - 1], row[width - 1]));
            std::memcpy(out + 4 * size_t(pairs), &word, sizeof(word));
        }
    }
}

// The conversion comes as a lambda, so each packing is compiled with its own inlined.
template <class Convert>
void PackRows(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch, EYuvLayout layout,
              bool bottomUp, Convert convert)
{
    if (layout == kYuvLayoutUyvy)
        PackRowsAs<kYuvLayoutUyvy>(pixels, width, height, target, pitch, bottomUp, convert);
    else
        PackRowsAs<kYuvLayoutYuy2>(pixels, width, height, target, pitch, bottomUp, convert);
}

// Packed 4:2:2 formats, with UYVY tried first.
constexpr DWORD kFourCCUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kFourCCYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');

// DirectDraw expects dwSize to be set in every description it is handed.
DDSURFACEDESC2 SurfaceDescription()
{
    DDSURFACEDESC2 description = {};
    description.dwSize = sizeof(description);
    return description;
}

const char* TrueOrFalse(bool value) { return value ? "true" : "false"; }

} // namespace

void PackConvertedYuv(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch, EYuvLayout layout)
{
    PackRows(pixels, width, height, target, pitch, layout, false,
             [](uint32_t p0, uint32_t p1) { return ConvertPair(p0, p1); });
}

void PackPreconvertedYuv(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch,
                         EYuvLayout layout)
{
    PackRows(pixels, width, height, target, pitch, layout, false,
             [](uint32_t p0, uint32_t p1) { return PreconvertedPair(p0, p1); });
}

void PackConvertedYuvFlipped(const uint32_t* pixels, UINT width, UINT height, uint8_t* target, LONG pitch,
                             EYuvLayout layout)
{
    // Unlike the other two packers, this one uses the float conversion and writes rows bottom-up.
    PackRows(pixels, width, height, target, pitch, layout, true,
             [](uint32_t p0, uint32_t p1) { return ConvertPairExact(p0, p1); });
}

// ---- Set-up ----

OverlayRenderer::~OverlayRenderer() { ReleaseDirectDraw(); }

// m_Initialised turns true only when DirectDraw and the overlay both come up. Objects made before
// a failure stay until ReleaseDirectDraw.
HRESULT OverlayRenderer::Init(UINT width, UINT height)
{
    LogPrint("Initializing overlay desktop renderer.\n");
    m_Width = width;
    m_Height = height;
    m_Initialised = false;
    HRESULT result = InitDirectDraw();
    if (FAILED(result))
        return result;
    LogPrint("Direct draw initialized correctly.\n");
    result = CreateOverlay();
    if (SUCCEEDED(result)) {
        LogPrint("Overlay initialized correctly.\n");
        m_Initialised = true;
    }
    return result;
}

HRESULT OverlayRenderer::InitDirectDraw()
{
    // The library stays loaded across repeated Init calls and is freed only in ReleaseDirectDraw.
    if (!m_DirectDrawLibrary)
        m_DirectDrawLibrary = LoadLibraryA("DDRAW.DLL");
    if (!m_DirectDrawLibrary) {
        LogPrint("Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    using DirectDrawCreateExFunction = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);
    // DirectDrawCreateEx is looked up at run time, so no link-time dependency on ddraw is needed.
    const auto create = reinterpret_cast<DirectDrawCreateExFunction>(
        reinterpret_cast<void*>(GetProcAddress(m_DirectDrawLibrary, "DirectDrawCreateEx")));
    if (!create) {
        LogPrint("Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }
    HRESULT result = create(nullptr, reinterpret_cast<void**>(m_DirectDraw.Receive()), IID_IDirectDraw7, nullptr);
    if (FAILED(result)) {
        LogPrint("Error failed to creat IID_IDirectDraw7.\n");
        return result;
    }
    // Normal level on the desktop window: windowed sharing, with no exclusive mode.
    result = m_DirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
    if (FAILED(result)) {
        LogPrint("Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return result;
    }
    DDSURFACEDESC2 primary = SurfaceDescription();
    primary.dwFlags = DDSD_CAPS;
    primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    // The primary surface is the destination that UpdateOverlay shows the overlay on.
    result = m_DirectDraw->CreateSurface(&primary, m_Primary.Receive(), nullptr);
    if (FAILED(result)) {
        LogPrint("Failed to creat surface.\n");
        return result;
    }
    result = GetPixelFormatInfo(m_Primary.Get(), m_PrimaryFormat);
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
    HRESULT result = m_DirectDraw->GetCaps(&caps, nullptr);
    if (FAILED(result)) {
        LogPrint("Failed to get overlay caps.\n");
        return result;
    }
    m_OverlayCaps = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
    m_StretchCaps = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
    m_DestKeyCaps = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
    // All three are needed: the overlay, stretching, and the destination colour key that
    // UpdateOverlay uses.
    if (!m_OverlayCaps || !m_StretchCaps || !m_DestKeyCaps) {
        LogPrint("Bad overlay caps.\n");
        LogPrint("Overlay.Enabled (%s).\n", TrueOrFalse(m_OverlayCaps));
        LogPrint("Overlay.Stretch(%s).\n", TrueOrFalse(m_StretchCaps));
        LogPrint("Overlay.DestCKey(%s).\n", TrueOrFalse(m_DestKeyCaps));
        return E_FAIL;
    }
    return CreateOverlaySurfaces({kFourCCUyvy, kFourCCYuy2});
}

HRESULT OverlayRenderer::CreateOverlaySurfaces(const std::vector<DWORD>& fourCCs)
{
    // Cleared first so that a failure leaves no overlay and m_FourCC at 0, which GetLayout reads
    // as UYVY.
    m_BackBuffer.Reset();
    m_Overlay.Reset();
    m_FourCC = 0;
    if (!m_DirectDraw)
        return E_FAIL;
    for (DWORD fourCC : fourCCs) {
        DDSURFACEDESC2 overlay = SurfaceDescription();
        overlay.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_BACKBUFFERCOUNT;
        overlay.dwWidth = m_Width;
        overlay.dwHeight = m_Height;
        overlay.dwBackBufferCount = 1;
        // A flipping chain of the overlay and one back buffer in video memory; the first format
        // the driver accepts is kept.
        overlay.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
        overlay.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        overlay.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        overlay.ddpfPixelFormat.dwFourCC = fourCC;
        if (SUCCEEDED(m_DirectDraw->CreateSurface(&overlay, m_Overlay.Receive(), nullptr))) {
            m_FourCC = fourCC;
            break;
        }
    }
    if (!m_Overlay) {
        LogPrint("Error while creating overlay no overlay formats support.\n");
        LogPrint("Failed to create overaly.\n");
        return E_FAIL;
    }
    DDBLTFX fill = {};
    fill.dwSize = sizeof(fill);
    fill.dwFillColor = 0;
    // The front surface gets a zero colour fill before it is first shown.
    m_Overlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
    DDSCAPS2 backBuffer = {};
    backBuffer.dwCaps = DDSCAPS_BACKBUFFER;
    // The back buffer is where RenderPacked writes before each Flip.
    return m_Overlay->GetAttachedSurface(&backBuffer, m_BackBuffer.Receive());
}

void OverlayRenderer::ReleaseDirectDraw()
{
    // Interfaces are released before the DirectDraw object, and the library last, once nothing
    // from it is held.
    m_BackBuffer.Reset();
    m_Overlay.Reset();
    m_Primary.Reset();
    m_DirectDraw.Reset();
    if (m_DirectDrawLibrary)
        FreeLibrary(m_DirectDrawLibrary);
    m_DirectDrawLibrary = nullptr;
    m_Initialised = false;
}

EYuvLayout OverlayRenderer::GetLayout() const { return m_FourCC == kFourCCYuy2 ? kYuvLayoutYuy2 : kYuvLayoutUyvy; }

// ---- Frames ----

HRESULT OverlayRenderer::UpdateOverlay(COLORREF key)
{
    if (!m_Overlay || !m_Primary)
        return E_FAIL;
    // The whole overlay goes to the whole primary, since the destination rectangle is null. With
    // low and high equal, the key is one colour, and the overlay shows only where the primary has
    // it.
    RECT source = {0, 0, LONG(m_Width), LONG(m_Height)};
    DDOVERLAYFX effects = {};
    effects.dwSize = sizeof(effects);
    effects.dckDestColorkey.dwColorSpaceLowValue = key;
    effects.dckDestColorkey.dwColorSpaceHighValue = key;
    m_LastKey = key;
    return m_Overlay->UpdateOverlay(&source, m_Primary.Get(), nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE,
                                     &effects);
}

HRESULT OverlayRenderer::Render(const uint32_t* pixels)
{
    // m_ShaderInput chooses packing of shader-converted frames over conversion on the CPU.
    return m_ShaderInput ? RenderPreconverted(pixels) : RenderConverted(pixels);
}

HRESULT OverlayRenderer::RenderConverted(const uint32_t* pixels) { return RenderPacked(pixels, PackConvertedYuv); }

HRESULT OverlayRenderer::RenderPreconverted(const uint32_t* pixels)
{
    return RenderPacked(pixels, PackPreconvertedYuv);
}

HRESULT OverlayRenderer::RenderConvertedFlipped(const uint32_t* pixels)
{
    if (FAILED(RestoreLostSurfaces()))
        return E_FAIL;
    // Writes straight into the visible overlay, without the back buffer or a flip.
    return PackInto(m_Overlay.Get(), pixels, PackConvertedYuvFlipped);
}

HRESULT OverlayRenderer::RenderPacked(const uint32_t* pixels, Packer pack)
{
    if (FAILED(RestoreLostSurfaces()) || FAILED(PackInto(m_BackBuffer.Get(), pixels, pack)))
        return E_FAIL;
    // Flip swaps the packed back buffer to the front; DDFLIP_WAIT waits until the hardware can
    // flip rather than failing.
    m_Overlay->Flip(nullptr, DDFLIP_WAIT);
    return S_OK;
}

// A display change loses the surfaces: they come back, and the overlay is shown again with
// the key it had.
HRESULT OverlayRenderer::RestoreLostSurfaces()
{
    if (!m_Primary || !m_Overlay || !m_BackBuffer)
        return E_FAIL;
    bool restored = false;
    for (IDirectDrawSurface7* surface : {m_Primary.Get(), m_Overlay.Get()}) {
        // The primary and overlay are checked first and the back buffer after; a failed Restore
        // stops with E_FAIL.
        if (surface->IsLost() == DDERR_SURFACELOST) {
            if (FAILED(surface->Restore()))
                return E_FAIL;
            restored = true;
        }
    }
    if (m_BackBuffer->IsLost() == DDERR_SURFACELOST) {
        if (FAILED(m_BackBuffer->Restore()))
            return E_FAIL;
        restored = true;
    }
    // Only a restore triggers this, so frames without a loss don't redo the overlay.
    if (restored)
        UpdateOverlay(m_LastKey);
    return S_OK;
}

HRESULT OverlayRenderer::PackInto(IDirectDrawSurface7* surface, const uint32_t* pixels, Packer pack)
{
    DDSURFACEDESC2 locked = SurfaceDescription();
    // DDLOCK_DONOTWAIT makes a busy surface fail the lock at once, dropping the frame with E_FAIL
    // instead of blocking.
    if (FAILED(surface->Lock(nullptr, &locked, DDLOCK_WRITEONLY | DDLOCK_DONOTWAIT, nullptr)))
        return E_FAIL;
    // A null pointer counts as failure, and the lock is released first.
    if (!locked.lpSurface) {
        surface->Unlock(nullptr);
        return E_FAIL;
    }
    // The packer gets the surface's own pitch, so any padding past each row stays as it was.
    pack(pixels, m_Width, m_Height, static_cast<uint8_t*>(locked.lpSurface), locked.lPitch, GetLayout());
    surface->Unlock(nullptr);
    return S_OK;
}
