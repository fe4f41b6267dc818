#pragma once
// What the texture maps do to texture files and textures besides loading them: the checks of
// damaged files and oversized requests, the format rules, the DXT mip cut, pixel masks, alpha
// taken from colour and the colour copy into an alpha texture.

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

// Where the maps' place messages ("Error in %s, line %u") say they come from.
extern const char* const kTexMapSourcePath;
void LogTexMapPlace(unsigned line);

// Line numbers of the place messages.
enum ETexMapLine : unsigned {
    kLineAlphaNoMasks = 1012,
    kLineAlphaLock = 1020,
    kLineCopyNoMasks = 1107,
    kLineCopyLockSource = 1114,
    kLineCopyLockDestination = 1121,
    kLineEnvironmentTexture = 1414,
    kLineEnvironmentFace = 1452,
};

// Format choice: the first format of the rule's list for the display's depth that the adapter
// takes as a texture, else D3DFMT_UNKNOWN (the file's own format).
enum ETextureFormatRule { kFormatRuleAlpha, kFormatRuleDiffuseAlpha, kFormatRuleOpaque, kFormatRuleLight };
D3DFORMAT ChooseTextureFormat(IDirect3DDevice9* device, ETextureFormatRule rule);

// Whether adapter 0 takes the format as a texture in its display format. The Direct3D object
// and display mode are read once per device, and again when refresh is set.
bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh);

// Bit layout of the formats the pixel code reads; bitsPerPixel 0 for any other format.
struct PixelFormatMasks {
    uint32_t bitsPerPixel = 0;
    uint32_t alphaMask = 0, alphaShift = 0;
    uint32_t redMask = 0, redShift = 0;
    uint32_t greenMask = 0, greenShift = 0;
    uint32_t blueMask = 0, blueShift = 0;

    bool operator==(const PixelFormatMasks& other) const
    {
        return bitsPerPixel == other.bitsPerPixel && alphaMask == other.alphaMask && redMask == other.redMask &&
               greenMask == other.greenMask && blueMask == other.blueMask;
    }
};
PixelFormatMasks GetPixelFormatMasks(D3DFORMAT format);

// Whether texture file bytes may go to D3DX: a DDS file must be whole (its header complete, a
// pixel format of known size, no more mip levels than its size has, every level of every face
// present). Other files are left to D3DX. A refusal is logged with the name and what is wrong.
bool CheckTextureFile(const std::string& name, const void* data, uint32_t size);

// A requested texture size bounded by the picture's own size and the device's largest
// texture, so a small picture is never blown up to a huge texture; 0 (the file's own) stays.
void BoundRequestedSize(IDirect3DDevice9* device, const void* data, uint32_t size, unsigned& width,
                        unsigned& height);

// A whole plain DXT file with its top mip levels cut out (at most levels, always leaving one), so it
// loads smaller without decoding. False, and reduced untouched, for anything that is not a
// whole DXT file with levels to cut.
bool DropDdsMipLevels(const void* data, uint32_t size, unsigned levels, std::vector<uint8_t>& reduced);

// Every 16- and 32-bit level's alpha becomes the average of its raw colour channels; with
// threshold, 0 below an average of 5 and full above. A format without masks stops it.
void DeriveAlphaFromColour(IDirect3DTexture9* texture, bool threshold);

// Gives an alpha texture the colours of a diffuse texture, level by level, keeping its alpha.
void CopyColourIntoTexture(const std::string& diffuseName, const std::string& alphaName,
                           IDirect3DTexture9* destination, IDirect3DTexture9* source);
