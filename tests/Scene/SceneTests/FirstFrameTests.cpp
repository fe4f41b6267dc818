// The first frame of the fixture scene "first-frame.qpk", read back: the background, a lit
// textured cube that one light must not light, an alpha-blended quad over an opaque plane
// behind it, a light-mapped plane, and a box hidden by an occluder. first-frame.jpg stays in
// the test's folder for looking at.
#include "SceneTestSupport.h"

#include <cstdlib>

namespace {

using FirstFrame = SceneFixture;

constexpr uint32_t kBackground = 0x203040;

struct CProbe {
    const char* what;
    unsigned x, y;
    uint32_t expected;
};

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

} // namespace

// Camera01 looks down on the XY plane from 20 units up: +X to the right, +Y up the picture.
// The sun (0.5 grey) shines straight down, the ember (0.25 red) too but not on the cube, and
// the environment adds 0.25 grey ambient to every object.
TEST_F(FirstFrame, SceneFileBecomesALitTexturedFrame)
{
    CLogWatch log;
    m_Scene->LoadScene("first-frame.qpk", nullptr);
    const std::vector<uint32_t> pixels = DrawFrame(kBackground);
    SaveFrame("first-frame.jpg");
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(log.Text(), "");

    const CProbe probes[] = {
        {"top left corner", 0, 0, kBackground},
        {"top right corner", 255, 0, kBackground},
        {"bottom left corner", 0, 255, kBackground},
        {"bottom right corner", 255, 255, kBackground},
        // (200, 100, 40) × (0.25 ambient + 0.5 sun); the ember would add red.
        {"cube's top face", 50, 50, 0x964B1E},
        // (40, 60, 200) × (0.25 + 0.5 + 0.25 ember, 0.75, 0.75).
        {"opaque plane", 170, 50, 0x282D96},
        // White lit to (1, 0.75, 0.75) at alpha 0.5 over the plane: drawn after it.
        {"glass over the plane", 190, 70, 0x9376AB},
        // (200, 200, 200) × light map (128, 64, 255), unlit.
        {"light-mapped plane", 128, 190, 0x6432C8},
        // A red box under an occluder quad, which is not drawn itself.
        {"occluded box", 50, 190, kBackground},
    };
    for (const CProbe& probe : probes)
        EXPECT_PRED3(Near, Pixel(pixels, probe.x, probe.y), probe.expected, 3)
            << probe.what << std::hex << ": " << Pixel(pixels, probe.x, probe.y);
}
