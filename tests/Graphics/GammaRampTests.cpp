// Gamma ramps: the saved ramp, the transfer functions and the ramp set on a device.
#include "Engine/Graphics/GammaRamp.h"
#include "ForwardingDevice.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

D3DGAMMARAMP UniformRamp(WORD (*entry)(int))
{
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry(i);
    return ramp;
}

} // namespace

TEST(GammaRampArithmetic, SavedRampKeepsTheHighByteOfEveryEntry)
{
    struct CCase {
        const char* name;
        WORD (*device)(int);
    };
    const CCase cases[] = {
        {"b x 257", [](int i) { return WORD(i * 257); }},
        {"b x 256", [](int i) { return WORD(i * 256); }},
        {"b x 256 + 0x7F", [](int i) { return WORD(i * 256 + 0x7F); }},
        {"nothing given", [](int) { return WORD(0); }},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        D3DGAMMARAMP ramp = UniformRamp(c.device);
        PrepareSavedGammaRamp(ramp);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(ramp.red[i], i * 256) << i;
            ASSERT_EQ(ramp.green[i], i * 256) << i;
            ASSERT_EQ(ramp.blue[i], i * 256) << i;
        }
    }
    // One channel given is a ramp, not an empty one.
    D3DGAMMARAMP dark = {};
    dark.red[255] = 0x8000;
    PrepareSavedGammaRamp(dark);
    EXPECT_EQ(dark.red[255], 0x8000);
    EXPECT_EQ(dark.green[255], 0);
}

TEST(GammaRampArithmetic, TransferFunctionsScaleEntriesTwoTo255)
{
    EXPECT_EQ(GammaPowerCurve(16384, 2.0), 32767);
    EXPECT_EQ(GammaPowerCurve(0, 2.0), 0);
    EXPECT_EQ(GammaPowerCurve(65535, 0.5), 65535);
    EXPECT_EQ(GammaScaleLinear(1000, 0.5), 500);
    EXPECT_EQ(GammaScaleLinear(65280, 1.0), 65280);

    // A saved ramp whose channels differ: red rises, green falls, blue stays at half.
    D3DGAMMARAMP saved;
    for (int i = 0; i < 256; ++i) {
        saved.red[i] = WORD(i * 256);
        saved.green[i] = WORD((255 - i) * 256);
        saved.blue[i] = 0x8000;
    }
    struct CPin {
        int index;
        WORD red, green, blue;
    };
    struct CCase {
        const char* name;
        GammaTransfer transfer;
        double gamma;
        std::vector<CPin> pins;
    };
    // Worked out by hand: truncate(entry x 0.6) and truncate((entry / 65535)^(1 / 2.2) x 65535);
    // entries 0 and 1 keep the saved values.
    const CCase cases[] = {
        {"linear 0.6", GammaScaleLinear, 0.6,
         {{0, 0, 65280, 32768}, {1, 256, 65024, 32768}, {2, 307, 38860, 19660}, {255, 39168, 0, 19660}}},
        {"power 2.2", GammaPowerCurve, 2.2,
         {{0, 0, 65280, 32768}, {1, 256, 65024, 32768}, {2, 7221, 65185, 47823}, {128, 47823, 47653, 47823},
          {255, 65418, 0, 47823}}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const D3DGAMMARAMP ramp = BuildGammaRamp(saved, c.transfer, c.gamma);
        for (const CPin& pin : c.pins) {
            EXPECT_EQ(ramp.red[pin.index], pin.red) << pin.index;
            EXPECT_EQ(ramp.green[pin.index], pin.green) << pin.index;
            EXPECT_EQ(ramp.blue[pin.index], pin.blue) << pin.index;
        }
        for (int i = 2; i < 256; ++i)
            ASSERT_EQ(ramp.blue[i], c.pins.back().blue) << "every entry from 2 on is scaled: " << i;
    }
    const D3DGAMMARAMP unchanged = BuildGammaRamp(saved, GammaScaleLinear, 1.0);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(unchanged.red[i], i * 256) << i;
        ASSERT_EQ(unchanged.green[i], (255 - i) * 256) << i;
    }
    // The brightening curve stays monotonic and inside the range.
    const D3DGAMMARAMP bright = BuildGammaRamp(saved, GammaPowerCurve, 2.2);
    for (int i = 3; i < 256; ++i)
        ASSERT_GT(bright.red[i], bright.red[i - 1]) << i;
}

namespace {

// The real device, reporting a ramp of b x 256 entries (which Wine never reports) and keeping
// the last ramp set.
class CRampDevice : public CForwardingDevice {
public:
    using CForwardingDevice::CForwardingDevice;

    D3DGAMMARAMP lastSet = {};
    UINT lastSwapChain = 99;
    DWORD lastFlags = 99;

    void STDMETHODCALLTYPE GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override
    {
        CForwardingDevice::GetGammaRamp(swapChain, ramp);
        *ramp = UniformRamp([](int i) { return WORD(i * 256); });
    }
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override
    {
        CForwardingDevice::SetGammaRamp(swapChain, flags, ramp);
        lastSwapChain = swapChain;
        lastFlags = flags;
        lastSet = *ramp;
    }
};

} // namespace

TEST(GammaRampOnDevice, StartsFromTheSavedRampEveryTime)
{
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    CRampDevice ramps(device.Device());
    // Whether the ramp is saved now or was saved earlier in the process from a device that
    // gave none, the saved ramp is b x 256.
    for (double gamma : {0.5, 1.0, 0.5}) {
        SCOPED_TRACE(gamma);
        ApplyGammaRamp(&ramps, GammaScaleLinear, gamma);
        EXPECT_EQ(ramps.lastSwapChain, 0u);
        EXPECT_EQ(ramps.lastFlags, DWORD(D3DSGR_NO_CALIBRATION));
        EXPECT_EQ(ramps.lastSet.red[1], 256);
        EXPECT_EQ(ramps.lastSet.green[128], WORD(128 * 256 * gamma));
        EXPECT_EQ(ramps.lastSet.blue[255], WORD(255 * 256 * gamma));
    }
    EXPECT_LE(ramps.Calls(CForwardingDevice::kGetGammaRamp), 1u) << "the device's ramp is read once";
}
