// Creation of buffers and textures through the manager's device, counted in its byte
// counters, and the size estimates of textures and surfaces. Without a device every creation
// fails as Direct3D fails a call without one (D3DX checks that itself).
#include "Engine/Graphics/DeviceStateManager.h"

namespace {

// Edge length of the cube made by CreateCubeTexture.
constexpr UINT kDefaultCubeEdge = 256;

using CounterAdd = void (DeviceStateManager::*)(uint32_t);

// Adds the size of a successfully created resource to the manager's counters.
template <class Resource, class SizeOf>
HRESULT Counted(DeviceStateManager& manager, CounterAdd add, HRESULT hr, Resource** resource, SizeOf sizeOf)
{
    // Nothing is counted when creation failed or returned no resource; the member pointer picks
    // which counter grows.
    if (SUCCEEDED(hr) && resource && *resource)
        (manager.*add)(sizeOf(*resource));
    return hr;
}

uint32_t LevelBytes(D3DFORMAT format, uint32_t width, uint32_t height)
{
    switch (format) {
    case D3DFMT_DXT1:
        // DXT1 stores each 4×4 block in 8 bytes, so a 256×256 level is 65536 / 16 × 8 = 32768
        // bytes. Integer division makes levels under 16 pixels, such as 2×2, count as 0.
        return width * height / 16 * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        // DXT2..5 use 16 bytes per 4×4 block, which is one byte per pixel.
        return width * height;
    default:
        // Formats that GetFormatBytesPerPixel does not list count as 0 bytes.
        return width * height * GetFormatBytesPerPixel(format);
    }
}

template <class Texture, class Desc>
uint32_t SumLevels(Texture* texture, HRESULT (STDMETHODCALLTYPE Texture::*levelDesc)(UINT, Desc*))
{
    uint32_t bytes = 0;
    // The member pointer lets one routine serve both plain and cube textures, whose GetLevelDesc
    // argument types differ.
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        Desc desc;
        // A level whose description cannot be read adds nothing.
        if (SUCCEEDED((texture->*levelDesc)(level, &desc)))
            bytes += LevelBytes(desc.Format, desc.Width, desc.Height);
    }
    return bytes;
}

} // namespace

uint32_t GetFormatBytesPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_G16R16F:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F:
        return 2;
    default:
        // Any format not listed gives 0.
        return 0;
    }
}

uint32_t GetTextureMemorySize(IDirect3DTexture9* texture)
{
    return texture ? SumLevels(texture, &IDirect3DTexture9::GetLevelDesc) : 0;
}

uint32_t GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture)
{
    // GetLevelDesc describes one face's chain, so the sum is multiplied by the six faces.
    return texture ? SumLevels(texture, &IDirect3DCubeTexture9::GetLevelDesc) * 6 : 0;
}

uint32_t GetSurfaceMemorySize(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc;
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return 0;
    // A surface has a single level.
    return LevelBytes(desc.Format, desc.Width, desc.Height);
}

HRESULT DeviceStateManager::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer9** buffer)
{
    if (!m_Device)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_Device->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr);
    // Counts the requested length, not the size the driver allocates.
    return Counted(*this, &DeviceStateManager::AddVertexBufferMemory, hr, buffer, [length](auto*) { return length; });
}

HRESULT DeviceStateManager::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DIndexBuffer9** buffer)
{
    if (!m_Device)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_Device->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr);
    return Counted(*this, &DeviceStateManager::AddIndexBufferMemory, hr, buffer, [length](auto*) { return length; });
}

HRESULT DeviceStateManager::CreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture)
{
    if (!m_Device)
        return D3DERR_INVALIDCALL;
    // Always one level, a render target in the default pool; counted as created texture memory.
    const HRESULT hr =
        m_Device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, texture, nullptr);
    return Counted(*this, &DeviceStateManager::AddCreatedTextureMemory, hr, texture, GetTextureMemorySize);
}

HRESULT DeviceStateManager::D3DXCreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture)
{
    const HRESULT hr =
        ::D3DXCreateTexture(m_Device, width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, texture);
    return Counted(*this, &DeviceStateManager::AddCreatedTextureMemory, hr, texture, GetTextureMemorySize);
}

HRESULT DeviceStateManager::D3DXCreateCubeTexture(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9** texture)
{
    // One level in the managed pool, counted as created texture memory even though D3DX makes it.
    const HRESULT hr = ::D3DXCreateCubeTexture(m_Device, edge, 1, 0, format, D3DPOOL_MANAGED, texture);
    return Counted(*this, &DeviceStateManager::AddCreatedTextureMemory, hr, texture, GetCubeTextureMemorySize);
}

HRESULT DeviceStateManager::CreateCubeTexture()
{
    if (!m_Device)
        return D3DERR_INVALIDCALL;
    CComHolder<IDirect3DCubeTexture9> texture;
    // A 256 × 256 X8R8G8B8 cube with one level takes 262144 bytes per face, so 1572864 bytes are
    // counted for six faces.
    const HRESULT hr = m_Device->CreateCubeTexture(kDefaultCubeEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                   texture.Receive(), nullptr);
    if (SUCCEEDED(hr) && texture) {
        AddCreatedTextureMemory(GetCubeTextureMemorySize(texture.Get()));
        // The new cube replaces any earlier default cube held by the manager.
        m_DefaultCubeTexture = std::move(texture);
    }
    return hr;
}

HRESULT DeviceStateManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                      IDirect3DSurface9** surface)
{
    if (!m_Device)
        return D3DERR_INVALIDCALL;
    // No multisampling, and TRUE lets the driver discard the contents after presenting. Counted
    // with created textures; D24S8 and D24X8 give 4 bytes a pixel.
    const HRESULT hr = m_Device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                           surface, nullptr);
    return Counted(*this, &DeviceStateManager::AddCreatedTextureMemory, hr, surface, GetSurfaceMemorySize);
}

HRESULT DeviceStateManager::D3DXCreateTextureFromFileInMemoryEx(const void* data, UINT size, UINT width, UINT height,
                                                                UINT mipLevels, D3DFORMAT format, DWORD filter,
                                                                DWORD mipFilter, D3DXIMAGE_INFO* info,
                                                                IDirect3DTexture9** texture)
{
    // mipLevels comes from the caller, and SumLevels counts every level made; counted as loaded
    // texture memory.
    const HRESULT hr = ::D3DXCreateTextureFromFileInMemoryEx(m_Device, data, size, width, height, mipLevels, 0, format,
                                                             D3DPOOL_MANAGED, filter, mipFilter, 0, info, nullptr,
                                                             texture);
    return Counted(*this, &DeviceStateManager::AddLoadedTextureMemory, hr, texture, GetTextureMemorySize);
}

HRESULT DeviceStateManager::D3DXCreateTextureFromFileInMemory(const void* data, UINT size, IDirect3DTexture9** texture)
{
    const HRESULT hr = ::D3DXCreateTextureFromFileInMemory(m_Device, data, size, texture);
    return Counted(*this, &DeviceStateManager::AddLoadedTextureMemory, hr, texture, GetTextureMemorySize);
}

HRESULT DeviceStateManager::D3DXCreateCubeTextureFromFileInMemory(const void* data, UINT size,
                                                                  IDirect3DCubeTexture9** texture)
{
    const HRESULT hr = ::D3DXCreateCubeTextureFromFileInMemory(m_Device, data, size, texture);
    return Counted(*this, &DeviceStateManager::AddLoadedTextureMemory, hr, texture, GetCubeTextureMemorySize);
}

HRESULT DeviceStateManager::D3DXCreateTextureFromFileExA(const char* file, UINT width, UINT height,
                                                         D3DXIMAGE_INFO* info, IDirect3DTexture9** texture)
{
    // One level, format taken from the file, default filters, managed pool.
    const HRESULT hr = ::D3DXCreateTextureFromFileExA(m_Device, file, width, height, 1, 0, D3DFMT_UNKNOWN,
                                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr,
                                                      texture);
    return Counted(*this, &DeviceStateManager::AddLoadedTextureMemory, hr, texture, GetTextureMemorySize);
}

HRESULT DeviceStateManager::D3DXCreateTextureFromFileA(const char* file, IDirect3DTexture9** texture)
{
    // D3DX's defaults apply here, and every level it makes is counted.
    const HRESULT hr = ::D3DXCreateTextureFromFileA(m_Device, file, texture);
    return Counted(*this, &DeviceStateManager::AddLoadedTextureMemory, hr, texture, GetTextureMemorySize);
}

HRESULT DeviceStateManager::D3DXCreateTextureFromResourceA(HMODULE module, const char* resource,
                                                           IDirect3DTexture9** texture)
{
    const HRESULT hr = ::D3DXCreateTextureFromResourceA(m_Device, module, resource, texture);
    return Counted(*this, &DeviceStateManager::AddLoadedTextureMemory, hr, texture, GetTextureMemorySize);
}

HRESULT DeviceStateManager::CreateTextureFromResourceEx(const char* resource, UINT width, UINT height,
                                                        D3DXIMAGE_INFO* info, IDirect3DTexture9** texture)
{
    // Reads the resource from the executable's own module, whereas D3DXCreateTextureFromResourceA
    // takes the module from the caller.
    const HRESULT hr = ::D3DXCreateTextureFromResourceExA(m_Device, GetModuleHandleA(nullptr), resource, width, height,
                                                          1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                          D3DX_DEFAULT, 0, info, nullptr, texture);
    return Counted(*this, &DeviceStateManager::AddLoadedTextureMemory, hr, texture, GetTextureMemorySize);
}
