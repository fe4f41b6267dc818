#pragma once
// The device's gamma ramp, scaled from the ramp the device had when the program first set it.

#include <d3d9.h>

// A transfer function: the new ramp entry for an entry of the saved ramp and a gamma value;
// the result is stored truncated to 16 bits.
typedef int (*GammaTransfer)(WORD entry, double gamma);

int GammaScaleLinear(WORD entry, double gamma); // entry x gamma; for gamma up to 1
int GammaPowerCurve(WORD entry, double gamma);  // (entry / 65535) ^ (1 / gamma) x 65535; for gamma above 1

// Sets the ramp made by BuildGammaRamp from the saved ramp on swap chain 0 without calibration.
// The first call saves the device's ramp (through PrepareSavedGammaRamp); later calls start
// from that saved ramp again, so they do not compound.
void ApplyGammaRamp(IDirect3DDevice9* device, GammaTransfer transfer, double gamma);

// Turns a ramp read from the device into the saved ramp: every entry keeps its high byte, so
// byte value b becomes b x 256 whether the device stored b x 257 or b x 256. A ramp of zeros
// (a device that gives none) becomes the identity.
void PrepareSavedGammaRamp(D3DGAMMARAMP& ramp);

// The saved ramp with entries 2 to 255 of every channel passed through the transfer function;
// entries 0 and 1 keep their saved values.
D3DGAMMARAMP BuildGammaRamp(const D3DGAMMARAMP& saved, GammaTransfer transfer, double gamma);
