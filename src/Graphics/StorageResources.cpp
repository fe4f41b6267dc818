/*
 * Loads textures and vertex shaders from the engine's main storage, and one texture kind from a
 * plain file path. Each loader reads the whole file into a string. It refuses bytes that
 * CheckTextureFile rejects with D3DXERR_INVALIDDATA, then hands the rest to the in-memory D3DX
 * creators reached through DeviceStateManager. Logged writes failed HRESULTs to the log and passes
 * them back unchanged, so each loader returns the first error it meets.
 */
#include "Engine/Graphics/StorageResources.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/Log.h"
#include "TextureLoading.h"

#include <d3dx9.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// The whole named file of the main storage; false (logged) when no source has it.
bool ReadStorageFile(const char* name, std::string& bytes)
{
    Storage::IStorage* storage = Storage::CMainStorage::GetInstance();
    // A null name skips Open and is logged as "(null)".
    Storage::IStorageFile* file = name ? storage->Open(name) : nullptr;
    if (!file) {
        LogPrint("Can't open %s\n", name ? name : "(null)");
        return false;
    }
    const uint32_t size = file->Size();
    const char* data = static_cast<const char*>(file->GetData(size));
    // When GetData gives null, bytes ends up empty, yet the read still reports success.
    bytes.assign(data ? data : "", data ? size : 0);
    // The data is released and the file closed before returning, so bytes holds the only copy.
    file->ReleaseData();
    storage->Close(file);
    return true;
}

// The assembler's messages on one line.
std::string OneLine(ID3DXBuffer* messages)
{
    std::string text = messages ? std::string(static_cast<const char*>(messages->GetBufferPointer()),
                                               messages->GetBufferSize())
                                : std::string();
    // Line breaks and any NUL in the buffer become spaces, then trailing spaces are cut; "bad
    // op\r\n" becomes "bad op".
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    }
    const size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Returns hr unchanged, logging only failures along with the call and file names.
HRESULT Logged(HRESULT hr, const char* call, const char* name)
{
    if (FAILED(hr))
        LogPrint("%s failed for %s: %s\n", call, name ? name : "(null)", DXGetErrorString(hr));
    return hr;
}

// The file's bytes when they may go to D3DX; the error to answer otherwise.
HRESULT ReadTextureFile(const char* name, std::string& bytes)
{
    if (!ReadStorageFile(name, bytes))
        return E_FAIL;
    // A file that exists but fails CheckTextureFile gives D3DXERR_INVALIDDATA, unlike the E_FAIL
    // for a file that cannot be read.
    return CheckTextureFile(name, bytes.data(), uint32_t(bytes.size())) ? S_OK : D3DXERR_INVALIDDATA;
}

HRESULT LoadSizedStorageTexture(const char* name, UINT width, UINT height, IDirect3DTexture9** texture)
{
    std::string bytes;
    HRESULT hr = ReadTextureFile(name, bytes);
    // Mip levels, format and filters stay at the D3DX defaults; only the size comes from the
    // caller.
    if (SUCCEEDED(hr))
        hr = Logged(DeviceStateManager::GetInstance()->D3DXCreateTextureFromFileInMemoryEx(
                        bytes.data(), UINT(bytes.size()), width, height, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_DEFAULT,
                        D3DX_DEFAULT, nullptr, texture),
                    "D3DXCreateTextureFromFileInMemoryEx", name);
    return hr;
}

} // namespace

HRESULT LoadStorageTexture(const char* name, IDirect3DTexture9** texture)
{
    // D3DX_DEFAULT_NONPOW2 keeps the file's own width and height without rounding them to powers
    // of two.
    return LoadSizedStorageTexture(name, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, texture);
}

HRESULT LoadStorageTexture512x256(const char* name, IDirect3DTexture9** texture)
{
    // The image is scaled to exactly 512 × 256 whatever its own size.
    return LoadSizedStorageTexture(name, 512, 256, texture);
}

HRESULT LoadStorageCubeTexture(const char* name, IDirect3DCubeTexture9** texture)
{
    std::string bytes;
    HRESULT hr = ReadTextureFile(name, bytes);
    if (SUCCEEDED(hr))
        hr = Logged(DeviceStateManager::GetInstance()->D3DXCreateCubeTextureFromFileInMemory(
                        bytes.data(), UINT(bytes.size()), texture),
                    "D3DXCreateCubeTextureFromFileInMemory", name);
    return hr;
}

HRESULT LoadRegisteredTexture(const char* path, IDirect3DTexture9** texture)
{
    // A null path opens an empty name, which fails and is logged as "(null)".
    std::ifstream file(path ? path : "", std::ios::binary);
    if (!file) {
        LogPrint("Can't open %s\n", path ? path : "(null)");
        return E_FAIL;
    }
    // Reads the whole stream as raw bytes; the extra parentheses stop the line from parsing as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!CheckTextureFile(path, bytes.data(), uint32_t(bytes.size())))
        return D3DXERR_INVALIDDATA;
    // Unlike the storage loaders, this one asks for a single mip level.
    const HRESULT hr = Logged(DeviceStateManager::GetInstance()->D3DXCreateTextureFromFileInMemoryEx(
                                  bytes.data(), UINT(bytes.size()), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
                                  D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT, nullptr, texture),
                              "D3DXCreateTextureFromFileInMemoryEx", path);
    if (SUCCEEDED(hr))
        CResourceManager::GetInstance()->AddTextureMemory(*texture);
    return hr;
}

HRESULT LoadVertexShaderFile(IDirect3DDevice9* device, const char* name, IDirect3DVertexShader9** shader)
{
    std::string source;
    // A null device or an unreadable file gives E_FAIL; only the unreadable file is logged.
    if (!device || !ReadStorageFile(name, source))
        return E_FAIL;
    CComHolder<ID3DXBuffer> code, errors;
    // Assembled with no macros, include handler or flags, so the source must stand alone;
    // assembler messages are logged on one line.
    HRESULT hr = D3DXAssembleShader(source.data(), UINT(source.size()), nullptr, nullptr, 0, code.Receive(),
                                    errors.Receive());
    if (FAILED(hr)) {
        LogPrint("D3DXAssembleShader failed for %s: %s %s\n", name, DXGetErrorString(hr),
                 OneLine(errors.Get()).c_str());
        return hr;
    }
    // The assembled buffer holds the shader tokens, which CreateVertexShader takes as DWORDs.
    return Logged(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader),
                  "CreateVertexShader", name);
}
