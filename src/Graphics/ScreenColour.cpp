/*
 * Packs float colour channels into an ARGB D3DCOLOR, clamping each to 0..1 and rounding to the
 * nearest byte, so 0.5 becomes 128.
 */
#include "Engine/Graphics/ScreenColour.h"

#include <cstdint>

namespace {

uint8_t ChannelByte(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return uint8_t(c * 255.0f + 0.5f);
}

} // namespace

D3DCOLOR ColourFromFloats(float red, float green, float blue, float alpha)
{
    return D3DCOLOR(ChannelByte(alpha)) << 24 | D3DCOLOR(ChannelByte(red)) << 16 | D3DCOLOR(ChannelByte(green)) << 8 |
           D3DCOLOR(ChannelByte(blue));
}
