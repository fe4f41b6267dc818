// The overlay renderer on Wine's DirectDraw 7: the start-up that ends at the capability check
// (Wine offers no hardware overlay), and frames through a real overlay flip chain, which Wine
// makes when asked directly.
#include "LogWatch.h"

#include "Engine/Wallpaper/RenderToDesktop.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The two packed formats offered to CreateOverlaySurfaces in these tests; each case below pairs
// one with the EYuvLayout its bytes are expected in.
constexpr DWORD kUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');

// A 6 × 3 frame of distinct colours.
std::vector<uint32_t> TestFrame()
{
    std::vector<uint32_t> frame;
    // Eighteen values fill the 6 × 3 frame row after row, and Render reads it in that order.
    for (uint32_t i = 0; i < 18; ++i)
        frame.push_back((i * 0x0E0000u) ^ (i * 0x00170Bu) ^ 0x204060u);
    return frame;
}

// The surface's rows of (width + 1) / 2 words.
std::vector<uint8_t> SurfaceBytes(IDirectDrawSurface7* surface, UINT width, UINT height)
{
    std::vector<uint8_t> bytes;
    DDSURFACEDESC2 locked = {};
    locked.dwSize = sizeof(locked);
    // A failed lock gives an empty vector, which differs from any packed frame, so the comparison
    // fails instead of reading a surface that is not locked.
    if (FAILED(surface->Lock(nullptr, &locked, DDLOCK_READONLY | DDLOCK_WAIT, nullptr)))
        return bytes;
    // Two pixels share one four-byte word, so a row of width w needs (w + 1) / 2 words: width 6
    // gives 3 words, or 12 bytes, and width 5 also rounds up to 3. Only these bytes are kept from
    // each row.
    const size_t rowBytes = (width + 1) / 2 * 4;
    for (UINT y = 0; y < height; ++y) {
        // Rows are stepped by the locked pitch, which may exceed rowBytes, so any padding at a
        // row's end stays out of the comparison.
        const uint8_t* row = static_cast<const uint8_t*>(locked.lpSurface) + size_t(y) * locked.lPitch;
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    surface->Unlock(nullptr);
    return bytes;
}

std::vector<uint8_t> Packed(void (*pack)(const uint32_t*, UINT, UINT, uint8_t*, LONG, EYuvLayout),
                            const std::vector<uint32_t>& frame, UINT width, UINT height, EYuvLayout layout)
{
    // The pitch handed to the packer equals the row size, so the result has no padding and lines
    // up byte for byte with what SurfaceBytes returns.
    std::vector<uint8_t> bytes((width + 1) / 2 * 4 * height);
    pack(frame.data(), width, height, bytes.data(), LONG((width + 1) / 2 * 4), layout);
    return bytes;
}

} // namespace

TEST(OverlayRenderer, WineRefusesAtTheCapabilityCheck)
{
    CLogWatch log;
    OverlayRenderer renderer;
    // The expected log shows that DirectDraw came up and that every overlay capability was
    // reported false.
    EXPECT_EQ(renderer.Init(64, 32), E_FAIL);
    EXPECT_FALSE(renderer.IsInitialised());
    EXPECT_NE(log.Text().find("Initializing overlay desktop renderer.\n"
                              "Direct draw initialized correctly.\n"
                              "Bad overlay caps.\n"
                              "Overlay.Enabled (false).\n"
                              "Overlay.Stretch(false).\n"
                              "Overlay.DestCKey(false).\n"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(renderer.GetOverlaySurface(), nullptr);
}

TEST(OverlayRenderer, FramesReachTheOverlayInItsOwnFormat)
{
    struct CCase {
        const char* name;
        std::vector<DWORD> offered;
        bool shaderInput;
        DWORD fourCC;
        EYuvLayout layout;
    };
    // The first two cases show that the chosen fourCC follows the order of the offer, and the
    // third shows that SetShaderInput switches Render to the preconverted packing.
    const CCase cases[] = {
        {"UYVY first", {kUyvy, kYuy2}, false, kUyvy, kYuvLayoutUyvy},
        {"only YUY2", {kYuy2}, false, kYuy2, kYuvLayoutYuy2},
        {"shader input", {kUyvy, kYuy2}, true, kUyvy, kYuvLayoutUyvy},
    };
    const std::vector<uint32_t> frame = TestFrame();
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayRenderer renderer;
        // Init's result is left unchecked because it is E_FAIL here; what counts is the DirectDraw
        // object it leaves behind, without which CreateOverlaySurfaces fails, as the last test
        // shows.
        renderer.Init(6, 3); // stops at the capability check with DirectDraw ready
        ASSERT_EQ(renderer.CreateOverlaySurfaces(c.offered), S_OK);
        EXPECT_EQ(renderer.GetFourCC(), c.fourCC);
        renderer.SetShaderInput(c.shaderInput);
        ASSERT_EQ(renderer.Render(frame.data()), S_OK);
        // Written into the back buffer, then flipped to the front.
        EXPECT_EQ(SurfaceBytes(renderer.GetOverlaySurface(), 6, 3),
                  Packed(c.shaderInput ? PackPreconvertedYuv : PackConvertedYuv, frame, 6, 3, c.layout));
    }
}

TEST(OverlayRenderer, FlippedRenderingWritesTheOverlayItselfBottomUp)
{
    const std::vector<uint32_t> frame = TestFrame();
    OverlayRenderer renderer;
    renderer.Init(6, 3);
    ASSERT_EQ(renderer.CreateOverlaySurfaces({kUyvy}), S_OK);
    // Only UYVY is offered, so the expected bytes use the UYVY layout.
    ASSERT_EQ(renderer.RenderConvertedFlipped(frame.data()), S_OK);
    EXPECT_EQ(SurfaceBytes(renderer.GetOverlaySurface(), 6, 3),
              Packed(PackConvertedYuvFlipped, frame, 6, 3, kYuvLayoutUyvy));
}

TEST(OverlayRenderer, NoSurfacesNoFrame)
{
    const std::vector<uint32_t> frame = TestFrame();
    OverlayRenderer renderer;
    // Nothing was initialised, so each call answers E_FAIL instead of touching a surface.
    EXPECT_EQ(renderer.Render(frame.data()), E_FAIL);
    EXPECT_EQ(renderer.UpdateOverlay(kDesktopKeyColour), E_FAIL);
    EXPECT_EQ(renderer.CreateOverlaySurfaces({kUyvy}), E_FAIL) << "DirectDraw is not there yet";
}
