#pragma once
// Screenshots as JPEG files, by default in the user's My Pictures folder.

#include <d3d9.h>

#include <string>

// The first free name of the folder (which ends with a backslash) made of the prefix and
// " Screenshot %02i.jpg" with 1 to 999; the name with 999 when all are taken.
std::string MakeScreenshotNameInFolder(const std::string& folder, const std::string& prefix);

// The next free screenshot name in My Pictures, or in "C:\" when that folder is unknown.
void MakeScreenshotName(std::string& path, const char* prefix);

// Saves what the device's adapter shows as a JPEG at path, or at MakeScreenshotName(prefix)
// when path is null. The picture comes from the front buffer of swap chain 0 (of the swap chain
// numbered like the adapter when adapterIsSwapChain); when that cannot be read or comes back
// all black, from a copy of the adapter's monitor rectangle on the screen. Returns 0; throws
// std::invalid_argument for a null device and std::runtime_error when the shot fails.
int Screenshot(UINT adapter, bool adapterIsSwapChain, IDirect3DDevice9* device, const char* prefix,
               const char* path);
