#include "Engine/Sound/Volume.h"

#include <algorithm>
#include <cmath>

int ClampPercent(int percent) { return std::clamp(percent, 0, 100); }

// Computed in single precision, as every volume of the sound code always was.
int32_t VolumeToDecibels(int percent)
{
    percent = ClampPercent(percent);
    if (percent == 0)
        return kSilenceDecibels;
    return static_cast<int32_t>(std::floor(5000.0f * std::log10(static_cast<float>(percent) * 0.01f) + 0.5f));
}

int VolumeFromDecibels(int32_t hundredths)
{
    if (hundredths <= kSilenceDecibels)
        return 0;
    return static_cast<int>(std::floor(100.0f * std::pow(10.0f, static_cast<float>(hundredths) * 0.0002f) + 0.5f));
}
