/*
 * Sets the device gamma ramp from a snapshot taken on first use. Each 16-bit entry from index 2 on
 * goes through a transfer function with the gamma value, while entries 0 and 1 keep the snapshot.
 * The snapshot is taken once per process and reused by every later call.
 */
#include "Engine/Graphics/GammaRamp.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr int kFirstScaledEntry = 2;

bool IsEmpty(const D3DGAMMARAMP& ramp)
{
    for (int i = 0; i < 256; ++i)
        if (ramp.red[i] || ramp.green[i] || ramp.blue[i])
            return false;
    return true;
}

} // namespace

int GammaScaleLinear(WORD entry, double gamma) { return int(entry * gamma); }

int GammaPowerCurve(WORD entry, double gamma)
{
    return int(std::pow(entry * 1.5259021896696422e-05, 1.0 / gamma) * 65535);
}

void PrepareSavedGammaRamp(D3DGAMMARAMP& ramp)
{
    const bool empty = IsEmpty(ramp);
    for (int i = 0; i < 256; ++i) {
        // The identity entry is i × 257, so 0 maps to 0 and 255 to 65535; after masking the low
        // byte, i = 1 gives 256.
        const WORD identity = WORD(i * 257);
        for (WORD* channel : {ramp.red, ramp.green, ramp.blue})
            channel[i] = (empty ? identity : channel[i]) & 0xFF00;
    }
}

D3DGAMMARAMP BuildGammaRamp(const D3DGAMMARAMP& saved, GammaTransfer transfer, double gamma)
{
    D3DGAMMARAMP ramp = saved;
    for (int i = kFirstScaledEntry; i < 256; ++i) {
        ramp.red[i] = WORD(transfer(saved.red[i], gamma));
        ramp.green[i] = WORD(transfer(saved.green[i], gamma));
        ramp.blue[i] = WORD(transfer(saved.blue[i], gamma));
    }
    return ramp;
}

void ApplyGammaRamp(IDirect3DDevice9* device, GammaTransfer transfer, double gamma)
{
    static bool s_Saved = false;
    static D3DGAMMARAMP s_SavedRamp;
    if (!s_Saved) {
        // The ramp is zeroed before reading, so if the device writes nothing IsEmpty sees all
        // zeros and the identity ramp is used.
        s_SavedRamp = D3DGAMMARAMP{};
        device->GetGammaRamp(0, &s_SavedRamp);
        PrepareSavedGammaRamp(s_SavedRamp);
        s_Saved = true;
    }
    const D3DGAMMARAMP ramp = BuildGammaRamp(s_SavedRamp, transfer, gamma);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}
