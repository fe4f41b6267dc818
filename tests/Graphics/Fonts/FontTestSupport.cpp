/*
 * Keeps one 640 x 360 test device for the whole process, made and handed to the device state
 * manager on the first call to FontTestDevice; the back-buffer clear and save both go through that
 * call, so the manager always has the device before either touches it. ResourceBytes copies an
 * RCDATA resource of the running module, or returns empty when any lookup step fails.
 */
#include "FontTestSupport.h"

#include <d3dx9.h>

CTestDevice& FontTestDevice()
{
    static CTestDevice* device = [] {
        auto* created = new CTestDevice(640, 360);
        DeviceStateManager::GetInstance()->SetDevice(created->Device());
        return created;
    }();
    return *device;
}

void ClearBackBuffer(D3DCOLOR colour)
{
    FontTestDevice().Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
}

std::vector<uint8_t> ResourceBytes(const char* name)
{
    HRSRC found = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const uint8_t* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (!bytes)
        return {};
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(nullptr, found));
}

void SaveBackBuffer(const std::string& fileName)
{
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(FontTestDevice().Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        D3DXSaveSurfaceToFileA(fileName.c_str(), D3DXIFF_BMP, backBuffer, nullptr, nullptr);
        backBuffer->Release();
    }
}
