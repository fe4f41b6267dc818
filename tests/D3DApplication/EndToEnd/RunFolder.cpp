/*
 * Helpers for end-to-end runs: each run gets a temporary folder, and starting a program there
 * first writes that folder into the "LogsRootDir" switch value so the program's log lands beside
 * its shots. The constructor saves whatever "LogsRootDir" held and the destructor writes it back
 * or deletes it, so a CRunFolder must be built before Start and outlive the reads of its log. Logs
 * are read without their time prefixes, and pictures are decoded through D3DX into 0xRRGGBB
 * pixels. Free functions write, delete and read values of a product's settings key and compare or
 * print colours.
 */
#include "RunFolder.h"

#include "Engine/Utils/Registry.h"

#include <d3dx9.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The key that holds the "LogsRootDir" switch; kRendererProductKey is a subkey of it.
constexpr const char* kSwitchesKey = "Software\\Quillbyte";

// Removes only the value, never the key; a key that cannot be opened, or a missing value, leaves
// nothing to do, and failures are ignored.
void DeleteLogsRootDir()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSwitchesKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "LogsRootDir");
        RegCloseKey(key);
    }
}

} // namespace

// A non-null value is written and the function returns; null deletes the value, so restoring "no
// value" after a test and deleting a value that was never set both end the same way.
void SetProductValue(const char* name, const char* value, const char* key)
{
    if (value) {
        RegWriteString(HKEY_LOCAL_MACHINE, key, name, value, true);
        return;
    }
    HKEY opened;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &opened) == ERROR_SUCCESS) {
        RegDeleteValueA(opened, name);
        RegCloseKey(opened);
    }
}

// The read's result is ignored, so the caller gets whatever text holds after the read.
std::string ProductValue(const char* name, const char* key)
{
    std::string text;
    RegReadString(HKEY_LOCAL_MACHINE, key, name, text, true);
    return text;
}

// Saves the value before any Start overwrites it; m_HadLogsRootDir keeps an absent value apart
// from an empty one.
CRunFolder::CRunFolder(const std::string& name) : m_Folder(name)
{
    m_HadLogsRootDir = SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kSwitchesKey, "LogsRootDir", m_SavedLogsRootDir, true));
}

// Restores the saved value, or deletes the one Start wrote, so later runs do not log into a folder
// that is gone.
CRunFolder::~CRunFolder()
{
    if (m_HadLogsRootDir)
        RegWriteString(HKEY_LOCAL_MACHINE, kSwitchesKey, "LogsRootDir", m_SavedLogsRootDir, true);
    else
        DeleteLogsRootDir();
}

// Any attributes count, so a directory with the file's name also exists.
bool CRunFolder::Exists(const std::string& file) const
{
    return GetFileAttributesA(Path(file).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string CRunFolder::Log(const std::string& file) const { return WithoutLogPrefixes(ReadWholeFile(Path(file))); }

// ~0 cannot be a real pixel, because Picture masks every pixel to 24 bits.
uint32_t CRunFolder::ShotCentre(const std::string& file) const
{
    const CPicture picture = Picture(file);
    return picture.pixels.empty() ? ~0u : picture.At(picture.width / 2, picture.height / 2);
}

// Each failure returns a picture with zero width and no pixels. The file's size is read first so
// that the scratch surface matches it.
CPicture CRunFolder::Picture(const std::string& file) const
{
    CPicture picture;
    D3DXIMAGE_INFO info;
    if (FAILED(D3DXGetImageInfoFromFileA(Path(file).c_str(), &info)))
        return picture;
    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3D)
        return picture;
    // A null-reference device is enough to decode into a scratch surface.
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferWidth = parameters.BackBufferHeight = 8;
    parameters.hDeviceWindow = GetDesktopWindow();
    IDirect3DDevice9* device = nullptr;
    if (SUCCEEDED(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, GetDesktopWindow(),
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device))) {
        IDirect3DSurface9* surface = nullptr;
        // A8R8G8B8 makes each pixel one uint32_t, and D3DX_FILTER_NONE keeps the pixels unscaled
        // because the surface already has the file's size.
        if (SUCCEEDED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                          &surface, nullptr)) &&
            SUCCEEDED(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, Path(file).c_str(), nullptr,
                                               D3DX_FILTER_NONE, 0, nullptr))) {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
                picture.width = info.Width;
                picture.height = info.Height;
                picture.pixels.reserve(size_t(info.Width) * info.Height);
                for (UINT y = 0; y < info.Height; ++y) {
                    // Rows are stepped by Pitch, which may be wider than Width * 4 bytes.
                    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                        size_t(y) * locked.Pitch);
                    for (UINT x = 0; x < info.Width; ++x)
                        picture.pixels.push_back(row[x] & 0x00FFFFFF);
                }
                surface->UnlockRect();
            }
        }
        // The surface may exist even when the load failed, so it is released in both cases.
        if (surface)
            surface->Release();
        device->Release();
    }
    direct3D->Release();
    return picture;
}

std::unique_ptr<CChildProcess> CRunFolder::Start(const std::string& program, const std::string& arguments,
                                                 const CEnvironment& environment)
{
    // Removes Path()'s final character, its trailing separator, before the folder becomes the log
    // root; the value is written before the process starts so that it reads the value at start.
    std::string folder = Path();
    folder.pop_back();
    RegWriteString(HKEY_LOCAL_MACHINE, kSwitchesKey, "LogsRootDir", folder, true);
    return std::make_unique<CChildProcess>(program, arguments, CChildProcess::COptions{Path(), {}, environment});
}

std::unique_ptr<CChildProcess> CRunFolder::StartRenderer(const std::string& arguments, const std::string& program,
                                                         const CEnvironment& environment)
{
    // An empty program means the built renderer.
    return Start(program.empty() ? ProgramFolder() + RENDERER_PATH : program, arguments, environment);
}

std::unique_ptr<CChildProcess> CRunFolder::StartTestApp(const std::string& arguments)
{
    return Start(ProgramFolder() + "FrameworkTestApp.exe", arguments);
}

// Only the three low bytes are compared. For example, 0x204060 against 0x304060 with tolerance 16
// differs by 16 in red and passes; with a difference of 17 it fails.
bool NearColour(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

std::string ColourText(uint32_t colour)
{
    char text[16];
    // Always six hex digits, zero-padded, so black prints as 0x000000.
    std::snprintf(text, sizeof(text), "0x%06X", unsigned(colour));
    return text;
}
