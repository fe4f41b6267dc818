/*
 * Names Direct3D 9 formats for logging, picks a render-target texture format the default adapter
 * supports, and rounds sizes to powers of two. RoundToPowerOfTwo builds on IsPowerOfTwo and
 * RoundDownToPowerOfTwo. It goes up only when n is at least halfway, in log2 terms, from the power
 * below it to the next.
 */
#include "Engine/Graphics/TextureFormat.h"

#include "Engine/Utils/ComHolder.h"

#include <cmath>

// Each use expands to a case label that returns the enumerator's own identifier as text.
#define FORMAT_NAME(name) \
    case name: return #name

const char* GetD3DFormatName(D3DFORMAT format)
{
    switch (format) {
        FORMAT_NAME(D3DFMT_UNKNOWN);
        FORMAT_NAME(D3DFMT_R8G8B8);
        FORMAT_NAME(D3DFMT_A8R8G8B8);
        FORMAT_NAME(D3DFMT_X8R8G8B8);
        FORMAT_NAME(D3DFMT_R5G6B5);
        FORMAT_NAME(D3DFMT_X1R5G5B5);
        FORMAT_NAME(D3DFMT_A1R5G5B5);
        FORMAT_NAME(D3DFMT_A4R4G4B4);
        FORMAT_NAME(D3DFMT_R3G3B2);
        FORMAT_NAME(D3DFMT_A8);
        FORMAT_NAME(D3DFMT_A8R3G3B2);
        FORMAT_NAME(D3DFMT_X4R4G4B4);
        FORMAT_NAME(D3DFMT_A8P8);
        FORMAT_NAME(D3DFMT_P8);
        FORMAT_NAME(D3DFMT_L8);
        FORMAT_NAME(D3DFMT_A8L8);
        FORMAT_NAME(D3DFMT_A4L4);
        FORMAT_NAME(D3DFMT_V8U8);
        FORMAT_NAME(D3DFMT_L6V5U5);
        FORMAT_NAME(D3DFMT_X8L8V8U8);
        FORMAT_NAME(D3DFMT_Q8W8V8U8);
        FORMAT_NAME(D3DFMT_V16U16);
        FORMAT_NAME(D3DFMT_UYVY);
        FORMAT_NAME(D3DFMT_YUY2);
        FORMAT_NAME(D3DFMT_DXT1);
        FORMAT_NAME(D3DFMT_DXT2);
        FORMAT_NAME(D3DFMT_DXT3);
        FORMAT_NAME(D3DFMT_DXT4);
        FORMAT_NAME(D3DFMT_DXT5);
        FORMAT_NAME(D3DFMT_D16_LOCKABLE);
        FORMAT_NAME(D3DFMT_D32);
        FORMAT_NAME(D3DFMT_D15S1);
        FORMAT_NAME(D3DFMT_D24S8);
        FORMAT_NAME(D3DFMT_D16);
        FORMAT_NAME(D3DFMT_D24X8);
        FORMAT_NAME(D3DFMT_D24X4S4);
        FORMAT_NAME(D3DFMT_VERTEXDATA);
        FORMAT_NAME(D3DFMT_INDEX16);
        FORMAT_NAME(D3DFMT_INDEX32);
        FORMAT_NAME(D3DFMT_D32_LOCKABLE);
        FORMAT_NAME(D3DFMT_S8_LOCKABLE);
        FORMAT_NAME(D3DFMT_L16);
        FORMAT_NAME(D3DFMT_Q16W16V16U16);
        FORMAT_NAME(D3DFMT_MULTI2_ARGB8);
        FORMAT_NAME(D3DFMT_R16F);
        FORMAT_NAME(D3DFMT_G16R16F);
        FORMAT_NAME(D3DFMT_A16B16G16R16F);
        FORMAT_NAME(D3DFMT_R32F);
        FORMAT_NAME(D3DFMT_G32R32F);
        FORMAT_NAME(D3DFMT_A32B32G32R32F);
        FORMAT_NAME(D3DFMT_CxV8U8);
    // Any format not listed above falls here, whatever its value.
    default: return "UNKNOWN FORMAT";
    }
}

#undef FORMAT_NAME

D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device)
{
    // Tried in this order; the first one the HAL device accepts as a render-target texture on the
    // default adapter's current display format wins.
    static const D3DFORMAT kCandidates[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5};
    CComHolder<IDirect3D9> direct3D;
    // A null device, a failed query or no supported candidate all give D3DFMT_UNKNOWN.
    if (!device || FAILED(device->GetDirect3D(direct3D.Receive())))
        return D3DFMT_UNKNOWN;
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    D3DDISPLAYMODE mode;
    if (SUCCEEDED(direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) {
        for (D3DFORMAT candidate : kCandidates) {
            if (SUCCEEDED(direct3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format,
                                                      D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, candidate))) {
                chosen = candidate;
                break;
            }
        }
    }
    return chosen;
}

namespace {

// The binary logarithm in single precision, as the size rules define it.
float Log2(float x) { return std::log(x) * 1.4426950f; }

} // namespace

// Powers of two are judged by their bits: in single precision log2 of 8192 and 32768 lies just
// below the whole number, which would take them for non-powers and round 8192 down to 4096.
bool IsPowerOfTwo(unsigned n) { return n != 0 && (n & (n - 1)) == 0; }

// Gives the largest power of two not above n, with 0 and 1 both giving 1; 1000 gives 512.
// Comparing against n / 2 keeps power from overflowing when n is near the top of the range.
unsigned RoundDownToPowerOfTwo(unsigned n)
{
    unsigned power = 1;
    while (power <= n / 2)
        power *= 2;
    return power;
}

unsigned RoundToPowerOfTwo(unsigned n)
{
    // 0 becomes 1, while 1 and exact powers are returned unchanged.
    if (n <= 1 || IsPowerOfTwo(n))
        return n ? n : 1;
    // The fraction of log2(n) is taken from n over the power below it, so that sizes just
    // above a power keep that power.
    const unsigned down = RoundDownToPowerOfTwo(n);
    // Rounds up when n / down is about 1.414 or more: 1000 / 512 ≈ 1.95 gives 1024, and 700 / 512
    // ≈ 1.37 gives 512. The bound on down keeps down * 2 within 32 bits.
    const bool up = Log2(float(n) / float(down)) >= 0.5f && down < 0x80000000u;
    return up ? down * 2 : down;
}
