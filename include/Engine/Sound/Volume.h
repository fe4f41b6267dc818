#pragma once
// Volumes in percent and in hundredths of decibels (DirectSound's and DirectShow's unit).
// Percentages come from the settings and from range mapping, so they may be out of 0..100
// (a hand-edited negative value, 150, an inverted range); they are clamped here, where they
// would otherwise become levels above 0 dB that DirectSound refuses.

#include <cstdint>

constexpr int32_t kSilenceDecibels = -10000;

int ClampPercent(int percent);

// 0 (or less) is silence, -10000; 100 (or more) is 0 dB; 50 is -1505.
int32_t VolumeToDecibels(int percent);

// -10000 (or less) is 0; 0 dB is 100; -1505 is 50.
int VolumeFromDecibels(int32_t hundredths);
