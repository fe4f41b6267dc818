#pragma once
// What the font and editor tests share: one real device for the whole program (the buffer
// pools and the state manager are process-wide, so they keep one device), the shipped font
// files from this program's resources, and pictures of what was drawn.

#include "TestDevice.h"

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/DeviceStateManager.h"

#include <cstdint>
#include <string>
#include <vector>

// The program's device, handed to the device state manager on first use.
CTestDevice& FontTestDevice();

// Clears the back buffer to a colour before a test draws.
void ClearBackBuffer(D3DCOLOR colour);

// The bytes of an RCDATA resource of this program; empty when it has none.
std::vector<uint8_t> ResourceBytes(const char* name);

// Saves the back buffer as a BMP under the test's working directory, to be looked at.
void SaveBackBuffer(const std::string& fileName);

// One back-buffer pixel as 0xRRGGBB.
inline uint32_t Pixel(const std::vector<uint32_t>& pixels, int x, int y)
{
    return pixels[size_t(y) * FontTestDevice().Width() + x];
}
inline int Red(uint32_t pixel)
{
    return int(pixel >> 16 & 0xFF);
}
inline int Green(uint32_t pixel)
{
    return int(pixel >> 8 & 0xFF);
}
inline int Blue(uint32_t pixel)
{
    return int(pixel & 0xFF);
}
